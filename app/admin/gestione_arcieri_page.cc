/*
 * Two membership admin pages built on shared helpers. GestioneArcieriPage lists every member with
 * total and match counts and opens an action sheet per member: certificate expiry, log in as,
 * password, roles, delete. GestioneAtletiAdminPage lists the rows righeAtleti builds, and
 * activating one offers delete. Both fetch "get_tessere" through the ServiziSoci that
 * completaServizi fills in and pass the result to m_elenco. The list's onFiltrato and onAttiva
 * callbacks drive the counts and actions, and a successful add or delete reloads the list.
 */
#include "app/admin/gestione_arcieri_page.h"

#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/relayout.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Padding for the page column and the bold, dimmed style of the count labels.
const char* const kCss = R"(
.tirella-soci-colonna { padding: 12px 16px; }
.tirella-soci-conteggio { font-weight: bold; color: alpha(@t_on_surface, 0.75); }
)";

// Shared setup for both pages. The spinner gets no_show_all, so the later show_all on the column
// leaves its visibility to the page's own calls.
void preparaColonna(Gtk::Box& colonna, Gtk::Spinner& spinner) {
    addScreenCss(kCss);
    colonna.set_spacing(8);
    classe(colonna, "tirella-soci-colonna");
    spinner.set_size_request(28, 28);
    spinner.set_halign(Gtk::ALIGN_CENTER);
    spinner.set_no_show_all(true);
    accessibile(spinner, "Caricamento");
}

// Fills the floating button with an icon and the "Aggiungi Atleta" label. show_all is needed
// because the box is added after the button exists.
void preparaPulsanteAggiungi(Gtk::Button& b) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name("contact-new-symbolic", Gtk::ICON_SIZE_BUTTON);
    box->pack_start(*img, false, false);
    box->pack_start(*Gtk::make_managed<Gtk::Label>("Aggiungi Atleta"), false, false);
    b.add(*box);
    b.show_all();
    classe(b, "tirella-fab");
    accessibile(b, "Aggiungi Atleta");
}

// When no Overlay exists, the message is dropped silently.
void messaggio(const std::string& t, MessageKind k) {
    if (Overlay::exists()) Overlay::instance().showMessage(t, k);
}

} // namespace

// ---------------------------------------------------------------- administrators

GestioneArcieriPage::GestioneArcieriPage(ServiziSoci servizi) : m_servizi(completaServizi(std::move(servizi))) {}

// The counts row is moved to position 1 and the spinner to position 2 of m_elenco, right after its
// first child. The counts run once before the load so the labels hold text from the start.
void GestioneArcieriPage::build() {
    preparaColonna(m_colonna, m_spinner);
    scaffold().setTitle("Gestione Arcieri");
    m_conteggi.set_spacing(16);
    classe(m_totale, "tirella-soci-conteggio");
    classe(m_trovati, "tirella-soci-conteggio");
    m_trovati.set_no_show_all(true);
    keepResizeWithin(m_conteggi);
    m_conteggi.pack_start(m_totale, false, false);
    m_conteggi.pack_start(m_trovati, false, false);
    m_colonna.pack_start(m_elenco, true, true);
    m_elenco.pack_start(m_conteggi, false, false);
    m_elenco.reorder_child(m_conteggi, 1);
    m_elenco.pack_start(m_spinner, false, false);
    m_elenco.reorder_child(m_spinner, 2);
    m_elenco.onFiltrato = [this] { _aggiornaConteggi(); };
    m_elenco.onAttiva = [this](size_t p) { spawn(_apriAzioniArciere(p), "Errore azioni arciere: "); };
    preparaPulsanteAggiungi(m_aggiungi);
    m_aggiungi.signal_clicked().connect([this] { spawn(_mostraDialogAggiungi(), "Errore creazione atleta: "); });
    m_colonna.show_all();
    scaffold().setBody(m_colonna);
    scaffold().setFloatingButton(m_aggiungi);
    _aggiornaConteggi();
    spawn(_caricaDati(), "Errore caricamento arcieri: ");
}

// The total counts every entry, while the found text depends on the search and the number shown.
// When testoTrovati returns empty text, the found label hides. The spinner runs only while
// m_caricamento is set.
void GestioneArcieriPage::_aggiornaConteggi() {
    setTextIfChanged(m_totale, testoTotaleAdmin(m_elenco.voci().size()));
    std::string t = testoTrovati(m_elenco.ricerca(), m_elenco.mostrate());
    setTextIfChanged(m_trovati, t);
    m_trovati.set_visible(!t.empty());
    m_spinner.set_visible(m_caricamento);
    if (m_caricamento)
        m_spinner.start();
    else
        m_spinner.stop();
}

// A reply is decoded only if its first non-blank character is '['. An empty, blank or non-array
// reply is logged (its first 200 characters) and the current list stays. Either way the loading
// flag is cleared and the counts are refreshed.
Task<void> GestioneArcieriPage::_caricaDati() {
    auto self = shared_from_this();
    try {
        std::string r = co_await m_servizi.invia("get_tessere");
        if (!mounted()) co_return;
        auto a = r.find_first_not_of(" \t\r\n");
        auto voci = a != std::string::npos && r[a] == '[' ? decodificaTessere(r) : std::nullopt;
        if (!voci)
            log("Risposta ignorata perché non è un JSON valido: ", r.substr(0, 200));
        else
            m_elenco.imposta(std::move(*voci));
    } catch (const std::exception& e) {
        log("Errore caricamento arcieri: ", e.what());
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    _aggiornaConteggi();
}

// Stale positions and clicks while a modal is open are ignored. The entry is copied before any
// await, so later list changes don't alter it. A failed roles query leaves amministratore false.
// The own-account check wins over the administrator check.
Task<void> GestioneArcieriPage::_apriAzioniArciere(size_t posizione) {
    auto self = shared_from_this();
    if (posizione >= m_elenco.voci().size() || Overlay::instance().hasModal()) co_return;
    VoceArciere voce = m_elenco.voci()[posizione];
    auto stato = statoCertificato(voce.scadenza, m_servizi.oggi());
    bool amministratore = false;
    {
        ProgressScope attesa;
        try {
            auto ruoli = leggiRuoli(co_await m_servizi.invia("get_ruoli"));
            amministratore = ruoli && eAmministratore(*ruoli, voce.tessera);
        } catch (const std::exception& e) {
            log("Errore controllo ruoli: ", e.what());
        }
    }
    if (!mounted()) co_return;
    auto protezione = voce.tessera == m_servizi.tesseraPropria() ? FoglioAzioniArciere::Protezione::StessoAccount
                      : amministratore                           ? FoglioAzioniArciere::Protezione::Amministratore
                                                                 : FoglioAzioniArciere::Protezione::Nessuna;
    auto foglio = std::make_shared<FoglioAzioniArciere>(m_servizi.invia, voce, stato, protezione);
    // The sheet gets a shared reference to itself and the page keeps another in m_foglio. The
    // photo load runs alongside the open sheet instead of delaying it.
    foglio->self = foglio;
    m_foglio = foglio;
    spawn(foglio->caricaFoto(), "Errore foto arciere: ");
    // The sheet's result is a std::any. Only an AzioneArciere value runs an action, so a dismissal
    // with any other value does nothing.
    auto scelta = co_await Overlay::instance().showBottomSheet(foglio, 0.6, 0.9);
    if (!mounted()) co_return;
    if (auto* a = std::any_cast<AzioneArciere>(&scelta)) co_await _esegui(*a, voce);
}

// Of the five actions, only a delete that its dialog reports as done reloads the list; the others
// leave it untouched.
Task<void> GestioneArcieriPage::_esegui(AzioneArciere azione, VoceArciere voce) {
    auto self = shared_from_this();
    switch (azione) {
    case AzioneArciere::Certificato:
        co_await _mostraDialogScadenzaCertificato(voce);
        break;
    case AzioneArciere::Assistenza:
        co_await _accediCome(voce);
        break;
    case AzioneArciere::Password:
        co_await mostraDialogPassword(m_servizi.invia, voce);
        break;
    case AzioneArciere::Ruoli:
        co_await mostraDialogRuoli(m_servizi.invia, voce);
        break;
    case AzioneArciere::Elimina:
        if (co_await mostraDialogElimina(m_servizi.invia, voce) && mounted()) co_await _caricaDati();
        break;
    }
}

// The list is reloaded before the success message, so the new athlete is already listed when it
// appears.
Task<void> GestioneArcieriPage::_mostraDialogAggiungi() {
    auto self = shared_from_this();
    auto nome = co_await mostraDialogAggiungi(m_servizi.invia);
    if (!nome || !mounted()) co_return;
    co_await _caricaDati();
    messaggio("Atleta " + *nome + " aggiunto con successo!", MessageKind::Success);
}

// The picker starts at the stored expiry, or today if leggiDataServer can't read it, and is
// bounded to 2000 through 2100. Any reply but exactly "Ok" shows an error. On success only the
// first entry with that membership number is updated in place, with no reload.
Task<void> GestioneArcieriPage::_mostraDialogScadenzaCertificato(VoceArciere voce) {
    auto self = shared_from_this();
    auto oggi = m_servizi.oggi();
    auto attuale = leggiDataServer(voce.scadenza).value_or(oggi);
    auto glib = [](std::chrono::year_month_day d) {
        return Glib::Date(Glib::Date::Day(unsigned(d.day())), Glib::Date::Month(unsigned(d.month())),
                          Glib::Date::Year(int(d.year())));
    };
    auto scelta =
        co_await m_servizi.scegliData(glib(attuale), Glib::Date(1, Glib::Date::JANUARY, 2000),
                                      Glib::Date(1, Glib::Date::JANUARY, 2100), "Scadenza Certificato " + voce.cognome);
    if (!scelta || !mounted()) co_return;
    std::string data =
        testoDataServer(std::chrono::year(scelta->get_year()) / std::chrono::month(unsigned(scelta->get_month())) /
                        std::chrono::day(scelta->get_day()));
    try {
        std::string r;
        {
            ProgressScope attesa;
            r = co_await m_servizi.invia("set_scadenza_certificato_medico_atleta||" + voce.tessera + "||" + data);
        }
        if (!mounted()) co_return;
        if (r != "Ok") {
            messaggio("Errore durante il salvataggio sul server.", MessageKind::Error);
            co_return;
        }
        const auto& voci = m_elenco.voci();
        for (size_t i = 0; i < voci.size(); ++i)
            if (voci[i].tessera == voce.tessera) {
                VoceArciere v = voci[i];
                v.scadenza = data;
                m_elenco.aggiornaVoce(i, v);
                break;
            }
        messaggio("Certificato di " + voce.nome + " aggiornato a " + data, MessageKind::Success);
    } catch (const std::exception& e) {
        log("Errore invio data: ", e.what());
    }
}

// An exception counts as a failed login. The page stack is trimmed only if this page is still
// mounted, but the warning message is shown either way.
Task<void> GestioneArcieriPage::_accediCome(VoceArciere voce) {
    auto self = shared_from_this();
    bool entrato = false;
    {
        ProgressScope attesa;
        try {
            entrato = co_await m_servizi.accediCome(voce.tessera);
        } catch (const std::exception& e) {
            log("Errore accesso temporaneo: ", e.what());
        }
    }
    if (!entrato) {
        messaggio("Impossibile accedere al profilo.", MessageKind::Error);
        co_return;
    }
    if (mounted()) {
        // Every page above the home screen goes: they showed the officer's data.
        auto& nav = navigator();
        while (nav.depth() > 1)
            nav.pop();
    }
    messaggio("Accesso effettuato come " + voce.nome, MessageKind::Warning);
}

// ---------------------------------------------------------------- athletes managers

GestioneAtletiAdminPage::GestioneAtletiAdminPage(ServiziSoci servizi)
    : m_servizi(completaServizi(std::move(servizi))) {}

// The spinner is shown and started directly rather than through a counts method, and the total
// starts at the zero-count text until the load fills it.
void GestioneAtletiAdminPage::build() {
    preparaColonna(m_colonna, m_spinner);
    scaffold().setTitle("Gestione Atleti");
    classe(m_totale, "tirella-soci-conteggio");
    m_totale.set_xalign(0);
    keepResizeWithin(m_conteggi);
    m_conteggi.pack_start(m_totale, true, true);
    m_colonna.pack_start(m_elenco, true, true);
    m_elenco.pack_start(m_conteggi, false, false);
    m_elenco.reorder_child(m_conteggi, 1);
    m_elenco.pack_start(m_spinner, false, false);
    m_elenco.reorder_child(m_spinner, 2);
    m_elenco.onFiltrato = [this] { setTextIfChanged(m_totale, testoTotaleAtleti(m_elenco.mostrate())); };
    m_elenco.onAttiva = [this](size_t p) { spawn(_mostraDialogElimina(p), "Errore eliminazione atleta: "); };
    preparaPulsanteAggiungi(m_aggiungi);
    m_aggiungi.signal_clicked().connect([this] { spawn(_mostraDialogAggiungi(), "Errore creazione atleta: "); });
    m_colonna.show_all();
    m_spinner.show();
    m_spinner.start();
    scaffold().setBody(m_colonna);
    scaffold().setFloatingButton(m_aggiungi);
    m_totale.set_text(testoTotaleAtleti(0));
    spawn(_caricaDati(), "Errore caricamento arcieri: ");
}

// Unlike the administrators' page, the reply goes to decodificaTessere without the '[' check. A
// rejected reply leaves the list unchanged, and the spinner is stopped and hidden in every case.
Task<void> GestioneAtletiAdminPage::_caricaDati() {
    auto self = shared_from_this();
    try {
        std::string r = co_await m_servizi.invia("get_tessere");
        if (!mounted()) co_return;
        if (auto voci = decodificaTessere(r))
            m_elenco.imposta(righeAtleti(std::move(*voci), m_servizi.tesseraPropria()));
    } catch (const std::exception& e) {
        log("Errore caricamento arcieri: ", e.what());
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    m_spinner.stop();
    m_spinner.hide();
}

// Activating a row goes straight to the delete dialog. Stale positions and clicks during an open
// modal are ignored, and the list reloads only after a confirmed delete.
Task<void> GestioneAtletiAdminPage::_mostraDialogElimina(size_t posizione) {
    auto self = shared_from_this();
    if (posizione >= m_elenco.voci().size() || Overlay::instance().hasModal()) co_return;
    if (co_await mostraDialogElimina(m_servizi.invia, m_elenco.voci()[posizione]) && mounted()) co_await _caricaDati();
}

// Same flow as the administrators' page: reload, then announce the added name.
Task<void> GestioneAtletiAdminPage::_mostraDialogAggiungi() {
    auto self = shared_from_this();
    auto nome = co_await mostraDialogAggiungi(m_servizi.invia);
    if (!nome || !mounted()) co_return;
    co_await _caricaDati();
    messaggio("Atleta " + *nome + " aggiunto con successo!", MessageKind::Success);
}

} // namespace tirella
