/*
 * Builds the competitions page: a header column holding two navigation buttons and an empty-list
 * label, set as the scrolling header of a ListaGare whose cards open a competition's detail. avvia
 * subscribes to DatiGlobali::triggerAggiornamento, lays out the cards from the member's record and
 * starts a cleanup of past competitions. Each burst of changes is folded into one idle pass that
 * rebuilds and cleans again. The cleanup saves and bumps the change counter only when it removed
 * something, and that bump schedules one more rebuild.
 */
#include "app/pagina_gare.h"

#include "app/dati_globali.h"
#include "app/dettaglio_gara.h"
#include "app/gare_italia_page.h"
#include "app/iscritti_gare_page.h"
#include "app/iscrizione_gare_regole.h"
#include "app/lista_gare.h"
#include "app/salvataggio_score.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

// Default factories. They are static, so the capture-less click lambdas read them at click time,
// and replacing them after construction still takes effect.
std::function<std::shared_ptr<Page>()> GarePage::creaIscritti = [] { return std::make_shared<IscrittiGarePage>(); };
std::function<std::shared_ptr<Page>(const Json&)> GarePage::creaDettaglio = [](const Json& gara) {
    return std::make_shared<DettaglioGaraPage>(gara, false);
};

namespace {
// The style rules for the button row, its buttons and the empty-list text. @t_on_surface is a
// named colour that the screen's CSS must define for the last rule to resolve.
const char* const kCss = R"(
.tirella-mie-gare-pulsanti { margin: 12px 12px 4px 12px; }
.tirella-mie-gare-pulsante { padding: 10px; border-radius: 10px; font-weight: bold; }
.tirella-mie-gare-vuoto { font-size: 16px; color: alpha(@t_on_surface, 0.7); padding: 32px 24px; }
)";

// Fills a button with a centred icon-and-label row. make_managed hands the row, image and label to
// GTK, so the button owns them. The same text also serves as the accessible name.
void preparaPulsante(Gtk::Button& b, const char* testo, const char* icona) {
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    riga->set_halign(Gtk::ALIGN_CENTER);
    riga->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_BUTTON), false, false);
    riga->pack_start(*Gtk::make_managed<Gtk::Label>(testo), false, false);
    b.add(*riga);
    classe(b, "tirella-primary-button");
    classe(b, "tirella-mie-gare-pulsante");
    accessibile(b, testo);
}
} // namespace

GarePage::GarePage() {
    addScreenCss(kCss);
    m_pulsanti.set_spacing(10);
    m_pulsanti.set_homogeneous(true);
    classe(m_pulsanti, "tirella-mie-gare-pulsanti");
    preparaPulsante(m_iscritti, "Iscritti", "system-users-symbolic");
    preparaPulsante(m_cerca, "Cerca Gare", "system-search-symbolic");
    m_pulsanti.pack_start(m_iscritti, true, true);
    m_pulsanti.pack_start(m_cerca, true, true);
    // Without an EngineView the click does nothing.
    m_iscritti.signal_clicked().connect([] {
        if (EngineView::exists()) EngineView::instance().navigator().show(creaIscritti());
    });
    m_cerca.signal_clicked().connect([] {
        if (EngineView::exists()) EngineView::instance().navigator().show(std::make_shared<GareItaliaPage>(false));
    });
    m_colonna.pack_start(m_pulsanti, false, false);
    m_vuoto.set_text("Al momento non ci sono gare disponibili.");
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    // Keeps the empty text hidden through show_all below. Only _ricostruisci's set_visible shows
    // it.
    m_vuoto.set_no_show_all(true);
    classe(m_vuoto, "tirella-mie-gare-vuoto");
    m_colonna.pack_start(m_vuoto, false, false);
    m_lista = std::make_unique<ListaGare>();
    m_lista->setBottomSpace(16);
    m_lista->onApri = [](const Json& gara) {
        if (EngineView::exists()) EngineView::instance().navigator().show(creaDettaglio(gara));
    };
    m_colonna.show_all();
    // The column goes into the list as its header, and widget() returns the list, so the buttons
    // scroll together with the cards.
    m_lista->setHeader(m_colonna);
    m_lista->show();
}

// Disconnecting stops the trigger from calling _alCambio on this page, since the listener captures
// a raw this.
GarePage::~GarePage() {
    *m_vivo = false;
    m_ascoltoTrigger.disconnect();
}

// Must run after a shared_ptr owns the page. The cleanup calls shared_from_this, which fails on a
// page no shared_ptr owns.
void GarePage::avvia() {
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _alCambio(); });
    _ricostruisci();
    spawn(_pulisciGarePassateAsync(), "Errore durante la pulizia asincrona delle gare: ");
}

void GarePage::_alCambio() {
    // Once per burst of changes, from idle: a change may come from inside a card's own handler.
    if (m_pendente) return;
    m_pendente = true;
    // The weak pointer tells whether the page still exists before the raw this is used. m_pendente
    // is cleared before rebuilding, so a change made during the rebuild schedules a new pass.
    Glib::signal_idle().connect_once([w = weak_from_this(), this] {
        if (!w.lock()) return;
        m_pendente = false;
        _ricostruisci();
        spawn(_pulisciGarePassateAsync(), "Errore durante la pulizia asincrona delle gare: ");
    });
}

void GarePage::_ricostruisci() {
    // Rebuilt from scratch at the current local time. The empty text is visible exactly when no
    // row results.
    auto righe = righeGare(gareDelSocio(DatiGlobali::arciere), oraLocale(), RegolaData::Lista);
    m_lista->mostra(righe);
    m_vuoto.set_visible(righe.empty());
    ++m_ricostruzioni;
}

// self keeps the page alive across the awaits. A throw from any step is only logged and skips
// everything after it, the counter bump included.
Task<void> GarePage::_pulisciGarePassateAsync() {
    auto self = shared_from_this();
    try {
        if (!DatiGlobali::recordDelSocio()) co_return; // nothing of the member's to clean
        if (pulisciGarePassate(DatiGlobali::arciere, oraLocale()) == 0) co_return;
        // Test services when set, otherwise the session's.
        auto servizi = m_servizi ? *m_servizi : serviziSalvataggioSessione();
        // Without a link nothing is sent and no stamp is stored, but the local save still runs.
        if (servizi.invia) {
            std::string timbro = co_await servizi.invia(richiestaSetVet(DatiGlobali::arciere["vet"]));
            if (servizi.impostaUltimaModifica) servizi.impostaUltimaModifica(std::move(timbro));
        }
        if (servizi.salvaLocale) co_await servizi.salvaLocale();
        // The next run finds nothing to remove, so the counter moves once.
        if (*m_vivo && servizi.incrementaContatore) servizi.incrementaContatore();
    } catch (const std::exception& e) {
        log("Errore durante la pulizia asincrona delle gare: ", e.what());
    }
}

} // namespace tirella
