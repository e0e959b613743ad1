/*
 * Shows one race's detail page and the bottom sheet used to register for one of its turns. The
 * page rebuilds its whole column from the race as found again in DatiGlobali::arciere. It does so
 * when global data, the club name, the club logo or remembered preferences change, and it reuses
 * three member widgets across rebuilds. Registration and unregistration first change the global
 * record and rebuild. They then send the member's whole "vet" list and a notice through the save
 * services, followed by the timestamp, a local save and the counter step. The sheet hands the
 * chosen bow, division, target face and notes back to the page inside std::any.
 */
#include "app/dettaglio_gara.h"

#include <glib.h>

#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/gestore_rete.h"
#include "app/salvataggio_score.h"
#include "app/web_view_page.h"
#include "app/widget_comuni.h"
#include "engine/https.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

const char* const kCss = R"(
.tirella-gara-colonna { padding: 12px 12px 24px 12px; }
.tirella-gara-sezione { font-weight: bold; font-size: 17px; margin: 14px 6px 4px 6px; }
.tirella-gara-info { padding: 14px 16px; }
.tirella-gara-etichetta { color: alpha(@t_on_surface, 0.65); font-size: 12px; }
.tirella-gara-valore { font-weight: bold; }
.tirella-gara-logo { background-color: white; border-radius: 6px; min-width: 50px; min-height: 50px; }
.tirella-gara-avviso { background-color: alpha(#ffc107, 0.22); border: 1px solid #ffb300; border-radius: 10px;
                       padding: 10px 12px; margin: 4px 6px; }
.tirella-gara-precedente { background-color: alpha(#ff9800, 0.15); border: 1px solid #ff9800; border-radius: 10px;
                           padding: 10px 12px; margin: 4px 6px; }
.tirella-gara-turno { border-radius: 12px; padding: 10px 12px; margin: 4px 6px; background-image: none;
                      background-color: @t_card; border: 1px solid alpha(@t_on_surface, 0.12); box-shadow: none;
                      text-shadow: none; }
.tirella-gara-iscritto { border: 2px solid #43a047; background-color: alpha(#43a047, 0.12); }
.tirella-gara-disiscritto { border: 2px solid #fb8c00; background-color: alpha(#fb8c00, 0.12); }
.tirella-gara-chiusa { background-color: alpha(@t_on_surface, 0.08); }
.tirella-gara-turno-titolo { font-weight: bold; }
.tirella-gara-turno-sotto { color: alpha(@t_on_surface, 0.75); }
.tirella-gara-segno-iscritto { color: #43a047; }
.tirella-gara-segno-disiscritto { color: #fb8c00; }
.tirella-gara-segno-chiusa { color: alpha(@t_on_surface, 0.5); }
.tirella-gara-segno-aperta { color: @t_primary; }
.tirella-gara-croce { background: none; border: none; box-shadow: none; padding: 4px; }
.tirella-gara-croce image { color: #d32f2f; }
.tirella-gara-azione { padding: 10px; border-radius: 10px; }
.tirella-gara-foglio { padding: 18px; }
.tirella-gara-foglio-titolo { font-weight: bold; font-size: 18px; }
)";

// Pictures from the network are trusted only as small PNG or JPEG files.
constexpr size_t kMassimoImmagine = 2 * 1024 * 1024;

Glib::RefPtr<Gdk::Pixbuf> leggiImmagine(const std::string& dati) {
    // Only data that starts with the fixed signature tested for each format, and is no larger than
    // kMassimoImmagine, reaches the decoder.
    bool png = dati.size() > 8 && dati.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    bool jpeg = dati.size() > 3 && dati.compare(0, 3, "\xff\xd8\xff") == 0;
    if ((!png && !jpeg) || dati.size() > kMassimoImmagine) return {};
    try {
        // The loader is bound to the format that the signature matched, so a body that does not
        // match fails to decode.
        auto loader = Gdk::PixbufLoader::create(png ? "png" : "jpeg");
        loader->write(reinterpret_cast<const guint8*>(dati.data()), dati.size());
        loader->close();
        auto pb = loader->get_pixbuf();
        if (!pb) return {};
        // Scaled to 50×50, the same size the logo image requests on the page.
        return pb->scale_simple(50, 50, Gdk::INTERP_BILINEAR);
    } catch (const Glib::Error& e) {
        log("Logo non leggibile: ", e.what());
        return {};
    }
}

std::string codifica(const std::string& s) {
    // With no reserved characters allowed, every character outside the unreserved set is
    // percent-escaped, so "A B&C" becomes "A%20B%26C" and cannot split the query string; non-ASCII
    // bytes are escaped too.
    char* c = g_uri_escape_string(s.c_str(), nullptr, FALSE);
    std::string r = c ? c : "";
    g_free(c);
    return r;
}

std::string senzaSpazi(std::string s) {
    // Removes every whitespace character, not just those at the ends; the unsigned char cast keeps
    // isspace defined for bytes above 127.
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

// A left-aligned, wrapping label owned by whichever container it is packed into.
Gtk::Label* etichetta(const std::string& testo, const char* classeCss) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    l->set_line_wrap(true);
    l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    if (classeCss) classe(*l, classeCss);
    return l;
}

// Each entry uses its text as its id, so the choice is matched by text; after remove_all, a choice
// absent from voci leaves no entry active.
void riempiCombo(Gtk::ComboBoxText& c, const std::vector<std::string>& voci, const std::string& scelta) {
    c.remove_all();
    for (const auto& v : voci)
        c.append(v, v);
    c.set_active_id(scelta);
}

} // namespace

// ---- Registration sheet ------------------------------------------------------------------------

FoglioIscrizione::FoglioIscrizione(int turno, const VocabolarioIscrizione& vocabolario, SceltaIscrizione iniziale,
                                   bool note)
    : m_vocabolario(vocabolario), m_scelta(std::move(iniziale)), m_chiedeNote(note) {
    addScreenCss(kCss);
    m_cornice.set_spacing(8);
    classe(m_cornice, "tirella-gara-foglio");
    m_titolo.set_text("Iscrizione Turno " + std::to_string(turno));
    m_titolo.set_xalign(0);
    classe(m_titolo, "tirella-gara-foglio-titolo");
    m_cornice.pack_start(m_titolo, false, false);

    // Packs a caption and then the combo into the given box, or into the sheet's frame when none
    // is given.
    auto campo = [this](const char* nome, Gtk::ComboBoxText& c, Gtk::Box* box) {
        Gtk::Box* dove = box ? box : &m_cornice;
        dove->pack_start(*etichetta(nome, "tirella-gara-etichetta"), false, false);
        accessibile(c, nome);
        dove->pack_start(c, false, false);
    };
    campo("Arco", m_arco, nullptr);
    campo("Divisione", m_divisione, nullptr);
    campo("Visuale", m_visuale, &m_rigaVisuale);
    m_rigaVisuale.set_spacing(8);
    m_cornice.pack_start(m_rigaVisuale, false, false);
    // Filling a combo emits its changed signal; the flag makes the handlers ignore refills done by
    // the sheet itself, so a refill cannot overwrite the choice.
    m_aggiornando = true;
    riempiCombo(m_arco, m_vocabolario.archi, m_scelta.arco);
    riempiCombo(m_divisione, m_vocabolario.divisioni, m_scelta.divisione);
    m_aggiornando = false;
    _aggiornaVisuali();
    // A new bow or division can change which target faces are offered, so the face list is
    // recomputed.
    m_arco.signal_changed().connect([this] {
        if (m_aggiornando) return;
        m_scelta.arco = m_arco.get_active_id();
        _aggiornaVisuali();
    });
    m_divisione.signal_changed().connect([this] {
        if (m_aggiornando) return;
        m_scelta.divisione = m_divisione.get_active_id();
        _aggiornaVisuali();
    });
    m_visuale.signal_changed().connect([this] {
        if (!m_aggiornando) m_scelta.visuale = m_visuale.get_active_id();
    });
    if (m_chiedeNote) {
        m_cornice.pack_start(*etichetta("Inserisci il turno o note se necessario:", "tirella-gara-etichetta"), false,
                             false);
        accessibile(m_note, "Inserisci il turno o note se necessario:");
        m_note.set_activates_default(false);
        // Enter in the notes field confirms through the same handler as the button.
        m_note.signal_activate().connect([this] { m_conferma.clicked(); });
        m_cornice.pack_start(m_note, false, false);
    }
    classe(m_conferma, "tirella-primary-button");
    accessibile(m_conferma, "Conferma Iscrizione");
    m_conferma.set_margin_top(8);
    m_conferma.signal_clicked().connect([this] {
        // Notes are read only when the field exists; otherwise the initial choice's notes are
        // kept.
        if (m_chiedeNote) m_scelta.note = m_note.get_text();
        // The choice travels back in std::any, and the page any_casts it to SceltaIscrizione, so
        // closing the sheet any other way registers nothing.
        close(std::any(m_scelta));
    });
    m_cornice.pack_start(m_conferma, false, false);
    m_cornice.show_all();
    // Enter confirms at once: the notes field activates the button, and without it the focus starts
    // on the button (a drop-down would take Enter to open itself).
    setInitialFocus(m_chiedeNote ? static_cast<Gtk::Widget&>(m_note) : m_conferma);
    // show_all above made the face row visible again, so its visibility is applied once more:
    // hidden when only one face is offered.
    m_rigaVisuale.set_visible(calcolaVisualeDinamica(m_vocabolario.tipo, m_scelta.divisione, m_scelta.arco).size() > 1);
}

void FoglioIscrizione::_aggiornaVisuali() {
    auto visuali = calcolaVisualeDinamica(m_vocabolario.tipo, m_scelta.divisione, m_scelta.arco);
    // A face that the new bow and division no longer offer falls back to the first one offered, so
    // the list must hold at least one entry.
    if (std::find(visuali.begin(), visuali.end(), m_scelta.visuale) == visuali.end()) m_scelta.visuale = visuali[0];
    m_aggiornando = true;
    riempiCombo(m_visuale, visuali, m_scelta.visuale);
    m_aggiornando = false;
    // The row shows only when there are two or more faces to choose between.
    m_rigaVisuale.set_visible(visuali.size() > 1);
}

// ---- Detail page -------------------------------------------------------------------------------

DettaglioGaraPage::DettaglioGaraPage(Json gara, bool solaLettura)
    : m_gara(std::move(gara)), m_solaLettura(solaLettura) {}

DettaglioGaraPage::~DettaglioGaraPage() = default;

void DettaglioGaraPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Dettaglio Gara");
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_colonna.set_spacing(4);
    classe(m_colonna, "tirella-gara-colonna");
    m_scorri.add(m_colonna);
    // Moving keyboard focus inside the column scrolls the window so the focused widget stays
    // visible.
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());

    m_invito.set_label("Leggi Invito");
    m_meteo.set_label("Vedi Meteo");
    for (auto* b : {&m_invito, &m_meteo}) {
        classe(*b, "tirella-primary-button");
        classe(*b, "tirella-gara-azione");
        accessibile(*b, b->get_label());
    }
    // The handlers are connected only here; each rebuild repacks these buttons rather than
    // recreating them, so the connections persist.
    m_invito.signal_clicked().connect([this] {
        std::string url = Settings::get().supportSite + "/Fitarco/InvitoGara.php?codice=" +
                          codifica(campoGara(m_gara, "codice"));
        if (currentPalette().dark) url += "&mode=dark";
        navigator().show(std::make_shared<GenericWebViewPage>(url));
    });
    m_meteo.signal_clicked().connect([this] {
        // The place comes from the race as found in the current record, not from the copy the page
        // was opened with.
        std::string url = Settings::get().supportSite + "/meteo.php?luogo=" +
                          codifica(luogoMostrato(campoGara(garaMostrata(DatiGlobali::arciere, m_gara), "luogo")));
        if (currentPalette().dark) url += "&theme=dark";
        navigator().show(std::make_shared<GenericWebViewPage>(url));
    });
    m_societa.set_xalign(0);
    m_societa.set_line_wrap(true);
    classe(m_societa, "tirella-gara-valore");

    m_scorri.show_all();
    scaffold().setBody(m_scorri);
    // Global refresh notices are merged into one idle rebuild rather than each causing a rebuild.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _pianificaRicostruzione(); });
    // Built once at once, so the page shows the record's data while the club name and preferences
    // load; each loader rebuilds again when it finishes.
    _ricostruisci();
    spawn(_caricaInfoSocieta(), "Errore informazioni società: ");
    spawn(_caricaPreferenze(), "Errore preferenze iscrizione: ");
}

// Stops refresh notices from reaching the page once it is disposed.
void DettaglioGaraPage::dispose() { m_ascoltoTrigger.disconnect(); }

ServiziSalvataggioVet DettaglioGaraPage::_servizi() const {
    // Services set through impostaServiziSalvataggio take precedence over the session's.
    return m_servizi ? *m_servizi : serviziSalvataggioSessione();
}

void DettaglioGaraPage::_pianificaRicostruzione() {
    // Several notices before the main loop goes idle schedule just one rebuild.
    if (m_ricostruzionePendente) return;
    m_ricostruzionePendente = true;
    // The weak pointer guards the callback: if the page is destroyed before idle, it returns
    // without touching this.
    Glib::signal_idle().connect_once([w = weak_from_this(), this] {
        if (!w.lock()) return;
        // Cleared before rebuilding, so a notice raised during the rebuild schedules a new one.
        m_ricostruzionePendente = false;
        // An unmounted page keeps its widgets as they are.
        if (mounted()) _ricostruisci();
    });
}

void DettaglioGaraPage::_ricostruisci() {
    // The record is looked up again at every rebuild: a download may have replaced it.
    Json gara = garaMostrata(DatiGlobali::arciere, m_gara);
    // Our own widgets leave their containers first: a removed container destroys its children.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&m_societa), static_cast<Gtk::Widget*>(&m_invito),
                           static_cast<Gtk::Widget*>(&m_meteo)})
        if (auto* genitore = w->get_parent()) genitore->remove(*w);
    for (auto* c : m_colonna.get_children())
        m_colonna.remove(*c);
    // These pointed into widgets just destroyed with the old children, so they are reset before
    // the new ones are built.
    m_turni.clear();
    m_sezioneIscrizioni = nullptr;
    m_avviso = nullptr;
    m_precedente = nullptr;

    // "Informazioni Gara".
    m_colonna.pack_start(*etichetta("Informazioni Gara", "tirella-gara-sezione"), false, false);
    auto* info = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    classe(*info, "tirella-card");
    classe(*info, "tirella-gara-info");
    auto* testa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* societa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    societa->pack_start(*etichetta("Società Organizzatrice", "tirella-gara-etichetta"), false, false);
    // The club name comes from the cached text that _caricaInfoSocieta fills in, not from the
    // record looked up above.
    m_societa.set_text(m_testoSocieta);
    accessibile(m_societa, "Società Organizzatrice: " + m_testoSocieta);
    societa->pack_start(m_societa, false, false);
    testa->pack_start(*societa, true, true);
    // The logo slot appears as soon as an address is known; the image stays blank at 50×50 until
    // _caricaLogo stores a pixbuf.
    if (!m_indirizzoLogo.empty()) {
        auto* logo = Gtk::make_managed<Gtk::Image>();
        if (m_logo) logo->set(m_logo);
        logo->set_size_request(50, 50);
        logo->set_valign(Gtk::ALIGN_CENTER);
        classe(*logo, "tirella-gara-logo");
        testa->pack_end(*logo, false, false);
    }
    info->pack_start(*testa, false, false);
    for (auto [nome, chiave] : {std::pair{"Luogo", "luogo"}, {"Data", "data"}, {"Tipologia", "tipo"}}) {
        info->pack_start(*etichetta(nome, "tirella-gara-etichetta"), false, false);
        auto* v = etichetta(campoGara(gara, chiave), "tirella-gara-valore");
        accessibile(*v, std::string(nome) + ": " + campoGara(gara, chiave));
        info->pack_start(*v, false, false);
    }
    m_colonna.pack_start(*info, false, false);

    // A read-only page shows no registration section, and m_sezioneIscrizioni stays null.
    if (!m_solaLettura) {
        m_colonna.pack_start(*etichetta("Iscrizioni", "tirella-gara-sezione"), false, false);
        auto* sezione = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        _costruisciIscrizioni(*sezione, gara);
        m_sezioneIscrizioni = sezione;
        m_colonna.pack_start(*sezione, false, false);
    }

    m_colonna.pack_start(*etichetta("Azioni Rapide", "tirella-gara-sezione"), false, false);
    auto* azioni = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    azioni->set_homogeneous(true);
    // The same two buttons are repacked, keeping the handlers connected in build.
    azioni->pack_start(m_invito, true, true);
    azioni->pack_start(m_meteo, true, true);
    m_colonna.pack_start(*azioni, false, false);
    m_colonna.show_all();
}

void DettaglioGaraPage::_costruisciIscrizioni(Gtk::Box& sezione, const Json& gara) {
    // Whether the race is over is judged against local time under the calendar-detail date rule,
    // and that result is passed with the race to sezioneIscrizioni.
    bool passata = garaPassata(gara, oraLocale(), RegolaData::DettaglioCalendario);
    auto s = tirella::sezioneIscrizioni(gara, passata);
    if (s.avviso) {
        m_avviso = etichetta(*s.avviso, "tirella-gara-avviso");
        sezione.pack_start(*m_avviso, false, false);
    }
    if (s.precedente) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        classe(*box, "tirella-gara-precedente");
        box->pack_start(*etichetta("Precedente disiscrizione manuale", "tirella-gara-turno-titolo"), false, false);
        m_precedente = etichetta(*s.precedente, nullptr);
        box->pack_start(*m_precedente, false, false);
        sezione.pack_start(*box, false, false);
    }
    for (const auto& c : s.carte) {
        // Records each card's clickable body and unregister button, null when absent, in card
        // order.
        VistaTurno vista{c, nullptr, nullptr};
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        const char* icona = "list-add-symbolic";
        const char* segno = "tirella-gara-segno-aperta";
        const char* stile = nullptr;
        switch (c.tipo) {
        case TipoCarta::Iscritto:
        // Manual registrations share the registered look.
        case TipoCarta::Manuale:
            icona = "object-select-symbolic";
            segno = "tirella-gara-segno-iscritto";
            stile = "tirella-gara-iscritto";
            break;
        case TipoCarta::Disiscritto:
            icona = "system-users-symbolic";
            segno = "tirella-gara-segno-disiscritto";
            stile = "tirella-gara-disiscritto";
            break;
        case TipoCarta::Chiusa:
            icona = "action-unavailable-symbolic";
            segno = "tirella-gara-segno-chiusa";
            stile = "tirella-gara-chiusa";
            break;
        case TipoCarta::Aperta:
            break;
        }
        auto* img = Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
        img->set_valign(Gtk::ALIGN_CENTER);
        classe(*img, segno);
        riga->pack_start(*img, false, false);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testi->pack_start(*etichetta(c.titolo, "tirella-gara-turno-titolo"), false, false);
        testi->pack_start(*etichetta(c.sottotitolo, "tirella-gara-turno-sotto"), false, false);
        riga->pack_start(*testi, true, true);
        Gtk::Widget* carta = nullptr;
        // Copied so the click handlers below capture the turn number by value rather than a
        // reference to the loop element.
        int turno = c.turno;
        // Only cards that open the sheet are buttons; the others are plain boxes with the same
        // text and accessible name.
        if (c.apreFoglio) {
            auto* b = Gtk::make_managed<Gtk::Button>();
            b->add(*riga);
            accessibile(*b, c.titolo + ", " + c.sottotitolo);
            b->signal_clicked().connect(
                [this, turno] { spawn(_mostraDialogoIscrizione(turno), "Errore iscrizione gara: "); });
            vista.corpo = b;
            carta = b;
        } else {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
            box->pack_start(*riga, true, true);
            accessibile(*box, c.titolo + ", " + c.sottotitolo);
            carta = box;
        }
        // The cross is packed at the end of the card's row, which sits inside the card button when
        // the card also opens the sheet.
        if (c.disiscriviti) {
            auto* croce = Gtk::make_managed<Gtk::Button>();
            croce->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
            croce->set_tooltip_text("Disiscriviti");
            croce->set_valign(Gtk::ALIGN_CENTER);
            classe(*croce, "tirella-gara-croce");
            accessibile(*croce, "Disiscriviti " + c.titolo);
            croce->signal_clicked().connect(
                [this, turno] { spawn(_gestisciIscrizione(turno, true), "Errore disiscrizione gara: "); });
            riga->pack_end(*croce, false, false);
            vista.disiscrivi = croce;
        }
        classe(*carta, "tirella-gara-turno");
        if (stile) classe(*carta, stile);
        sezione.pack_start(*carta, false, false);
        m_turni.push_back(vista);
    }
}

Task<void> DettaglioGaraPage::_caricaInfoSocieta() {
    // Holding a shared pointer keeps the page alive across the awaits below.
    auto self = shared_from_this();
    std::string societa = campoGara(m_gara, "societa");
    std::string codice = campoGara(m_gara, "codice");
    if (!societa.empty()) {
        // Example: the society "12345 - Arcieri" gives "12345 " before the first '-', then "12345"
        // without spaces, then "12345.png"; a name with no '-' is used whole.
        m_indirizzoLogo = Settings::get().federationSite + "/LogoSocieta/" +
                          codifica(senzaSpazi(societa.substr(0, societa.find('-')))) + ".png";
        m_testoSocieta = societa;
    } else {
        m_indirizzoLogo = Settings::get().supportSite + "/fotoSocietaDaGara.php?CodGara=" + codifica(codice);
        // Rebuilding here shows the logo slot while the club name downloads.
        _ricostruisci();
        std::string testo;
        try {
            testo = co_await GestoreRete::scaricaTesto(Settings::get().supportSite +
                                                       "/codiceSocietaDaGara.php?CodGara=" + codifica(codice));
        } catch (const std::exception& e) {
            log("Errore società organizzatrice: ", e.what());
        }
        // The page may have left during the download; nothing else is touched then.
        if (!mounted()) co_return;
        m_testoSocieta = testo.empty() ? "Non Disponibile..." : testo;
    }
    _ricostruisci();
    // The logo is fetched only after the club name is shown, from the address chosen above.
    co_await _caricaLogo();
}

Task<void> DettaglioGaraPage::_caricaLogo() {
    auto self = shared_from_this();
    // The address is copied before the await, so the request does not depend on the member
    // afterwards.
    std::string indirizzo = m_indirizzoLogo;
    Glib::RefPtr<Gdk::Pixbuf> pb;
    try {
        auto r = co_await httpGet(indirizzo);
        // Any status other than 200, or a body that leggiImmagine rejects, leaves pb empty.
        if (r.status == 200) pb = leggiImmagine(r.body);
    } catch (const std::exception& e) {
        log("Errore logo società: ", e.what());
    }
    // A failed logo leaves the blank slot; only a decoded pixbuf on a mounted page causes a
    // rebuild.
    if (!mounted() || !pb) co_return;
    m_logo = pb;
    _ricostruisci();
}

Task<void> DettaglioGaraPage::_caricaPreferenze() {
    auto self = shared_from_this();
    auto& prefs = PreferenceStore::instance();
    // The store is loaded only when it reports that it is not loaded yet.
    if (!prefs.loaded()) co_await prefs.load();
    if (!mounted()) co_return;
    // Missing preferences become empty strings, which sceltaIniziale then receives as the
    // remembered choices.
    m_ricordate.arco = prefs.getString(chiavi::prefArcoIscrizioneGare).value_or("");
    m_ricordate.divisione = prefs.getString(chiavi::prefDivisioneIscrizioneGare).value_or("");
    m_ricordate.visuale = prefs.getString(chiavi::prefVisualeIscrizioneGare).value_or("");
    _ricostruisci();
}

Task<void> DettaglioGaraPage::_mostraDialogoIscrizione(int turno) {
    auto self = shared_from_this();
    // A second tap while a sheet is open, or any tap on a read-only page, does nothing.
    if (m_solaLettura || m_foglio) co_return;
    std::string tipo = campoGara(m_gara, "tipo");
    bool giovanile = garaGiovanile(campoGara(m_gara, "codice"));
    auto vocabolario = vocabolarioIscrizione(tipo, giovanile);
    // Whether notes are asked for depends on the race as found in the member's local list.
    bool note = chiedeNote(garaLocale(DatiGlobali::arciere, campoGara(m_gara, "codice")));
    m_foglio = std::make_shared<FoglioIscrizione>(turno, vocabolario, sceltaIniziale(vocabolario, m_ricordate, giovanile),
                                                  note);
    // Waits until the sheet closes; the result is whatever the sheet passed to close, if anything.
    std::any r = co_await Overlay::instance().showBottomSheet(m_foglio, 0.6, 0.9);
    if (!mounted()) co_return;
    // Cleared after the await, so another sheet can be opened.
    m_foglio.reset();
    auto* scelta = std::any_cast<SceltaIscrizione>(&r);
    // A sheet closed without confirming carries no SceltaIscrizione and changes nothing.
    if (!scelta) co_return;

    // The confirmed choice becomes the default for the next sheet on this page, without the notes.
    m_ricordate = {scelta->arco, scelta->divisione, scelta->visuale, ""};
    auto& prefs = PreferenceStore::instance();
    // Preferences are written before the record changes; if the page leaves meanwhile, the check
    // below stops it before any registration.
    co_await prefs.setString(chiavi::prefArcoIscrizioneGare, scelta->arco);
    co_await prefs.setString(chiavi::prefDivisioneIscrizioneGare, scelta->divisione);
    co_await prefs.setString(chiavi::prefVisualeIscrizioneGare, scelta->visuale);
    if (!mounted()) co_return;

    std::string voce = testoIscrizione(*scelta, note);
    // The global record changes first, and the screen is rebuilt from it before the slower send.
    applicaIscrizione(DatiGlobali::arciere, m_gara, turno, voce);
    _ricostruisci();
    co_await _salvaEInviaNotifica(messaggioIscrizione(m_gara, turno, voce));
}

Task<void> DettaglioGaraPage::_gestisciIscrizione(int turno, bool disiscrivi) {
    auto self = shared_from_this();
    if (m_solaLettura) co_return;
    // Anything other than unregistering from a race present in the member's local list goes
    // through the registration sheet instead.
    if (!disiscrivi || !garaLocale(DatiGlobali::arciere, campoGara(m_gara, "codice"))) {
        co_await _mostraDialogoIscrizione(turno);
        co_return;
    }
    // Removes the turn from the global record, then rebuilds and sends as a registration does.
    applicaDisiscrizione(DatiGlobali::arciere, campoGara(m_gara, "codice"), turno);
    _ricostruisci();
    co_await _salvaEInviaNotifica(messaggioDisiscrizione(m_gara, turno));
}

Task<void> DettaglioGaraPage::_salvaEInviaNotifica(std::string messaggio) {
    auto self = shared_from_this();
    // Taken once, so the whole send uses the same services even if new ones are set meanwhile.
    auto servizi = _servizi();
    // Errors are shown only while the page is mounted and an overlay exists; the callers log them
    // in every case.
    auto errore = [this](const std::string& testo) {
        if (mounted() && Overlay::exists()) Overlay::instance().showMessage(testo, MessageKind::Error);
    };
    // Without a send function nothing is sent, saved or counted.
    if (!servizi.invia) {
        log("Attenzione: connessione assente, impossibile inviare al server.");
        errore("Connessione assente, impossibile inviare al server.");
        co_return;
    }
    // When recordDelSocio reports false, nothing is sent and the kRecordNonDelSocio text is
    // logged.
    if (!DatiGlobali::recordDelSocio()) {
        log("Errore salvataggio gara: ", kRecordNonDelSocio);
        errore("Errore salvataggio gara.");
        co_return;
    }
    std::string timbro;
    try {
        // The whole list as it is now: the record is found again, never kept across the wait.
        Json vet = DatiGlobali::arciere.is_object() && DatiGlobali::arciere.contains("vet")
                       ? DatiGlobali::arciere["vet"]
                       : Json::array();
        // The reply to the list send is kept as the timestamp for impostaUltimaModifica below.
        timbro = co_await servizi.invia(richiestaSetVet(vet));
    } catch (const std::exception& e) {
        log("Errore salvataggio gara: ", e.what());
        errore("Errore salvataggio gara.");
        // A failed list send returns before the notice, the timestamp, the local save and the
        // counter.
        co_return;
    }
    try {
        co_await servizi.invia(richiestaNotifica(DatiGlobali::arciere, messaggio));
    } catch (const std::exception& e) {
        // The list reached the club; only the notice is lost.
        log("Errore notifica gara: ", e.what());
    }
    // The timestamp is set even when the notice failed, since the list send succeeded.
    if (servizi.impostaUltimaModifica) servizi.impostaUltimaModifica(timbro);
    if (servizi.salvaLocale) {
        try {
            co_await servizi.salvaLocale();
        } catch (const std::exception& e) {
            // A failed local save is only logged, and the counter still advances.
            log("Errore salvataggio locale: ", e.what());
        }
    }
    if (servizi.incrementaContatore) servizi.incrementaContatore();
}

} // namespace tirella
