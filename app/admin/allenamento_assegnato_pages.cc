/*
 * Builds two coach pages: one assigns a new training to an athlete, and one shows or edits a
 * training already assigned. A labelled text field helper and a card button helper are shared by
 * both. Each page holds the athlete's whole list and sends it back whole with set_allenamenti
 * after every change, then closes with true once the server has stored it. Every coroutine holds
 * the page through shared_from_this and checks mounted() after each await before touching widgets.
 * The assigning page loads the coach's own sheets before showing its form; the detail page fetches
 * each attached sheet separately and adds its card when the reply arrives.
 */
#include "app/admin/allenamento_assegnato_pages.h"

#include <cstdio>

#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/allenamento_statistiche_helper.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/score_record.h"
#include "app/statistiche_allenamento.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {
// Shared styles of both pages; each builder that uses these classes calls addScreenCss with this
// text first.
const char* const kCss = R"(
.tirella-assegna-etichetta { color: alpha(@t_on_surface, 0.75); font-size: 13px; }
.tirella-assegna-campo { border: 1px solid alpha(@t_on_surface, 0.35); border-radius: 8px; }
.tirella-assegna-campo textview, .tirella-assegna-campo textview text { background-color: transparent; }
.tirella-assegna-fisso { background-color: alpha(@t_on_surface, 0.06); border-style: dashed; }
.tirella-assegna-sezione { font-weight: bold; font-size: 16px; }
.tirella-assegna-tipo { font-weight: bold; font-size: 16px; }
.tirella-assegna-grigio { color: alpha(@t_on_surface, 0.55); }
.tirella-assegna-errore { color: #d32f2f; }
.tirella-assegna-carta { background: none; border: none; box-shadow: none; padding: 10px 14px; border-radius: 12px; }
.tirella-assegna-carta:hover { background-color: alpha(@t_on_surface, 0.05); }
.tirella-assegna-icona-blu { color: #1E88E5; }
.tirella-assegna-icona-verde { color: #43A047; }
.tirella-assegna-titolo { font-weight: bold; font-size: 15px; }
.tirella-assegna-sotto { color: alpha(@t_on_surface, 0.7); font-size: 13px; }
button.tirella-assegna-rosso { background-image: none; background-color: #d32f2f; border: none; }
button.tirella-assegna-rosso label { color: white; }
)";

// The only failure text shown to the user; the details go to the log.
constexpr const char* kErroreConnessione = "Errore di connessione.";

void messaggio(const std::string& testo, MessageKind tipo) {
    // Does nothing when no engine view exists.
    if (EngineView::exists()) EngineView::instance().overlay().showMessage(testo, tipo);
}

// Gives empty text for a non-object, a missing key or a null value.
std::string testoChiave(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    return it == o.end() || it->is_null() ? "" : testoDiJson(*it);
}

// "dd-MM-yyyy" ⇄ Glib::Date.
std::optional<Glib::Date> dataDaTesto(const std::string& t) {
    // Parses "dd-MM-yyyy". Text that does not read as three numbers, or a day beyond its month's
    // length, gives nothing.
    unsigned g = 0, m = 0, a = 0;
    if (std::sscanf(t.c_str(), "%u-%u-%u", &g, &m, &a) != 3 || !g_date_valid_dmy(GDateDay(g), GDateMonth(m),
                                                                                   GDateYear(a)))
        return std::nullopt;
    return Glib::Date(Glib::Date::Day(g), Glib::Date::Month(m), Glib::Date::Year(a));
}
std::string testoDaData(const Glib::Date& d) {
    // Sixteen bytes hold the ten characters of a normal date plus the terminator; snprintf cuts
    // longer output rather than overflowing.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u-%02u-%04u", unsigned(d.get_day()), unsigned(d.get_month()),
                  unsigned(d.get_year()));
    return buf;
}

Gtk::Label* etichettaCarta(const std::string& testo, const char* stile) {
    // The managed label is owned by the box it is packed into.
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    classe(*l, stile);
    return l;
}
} // namespace

void campoTestoCoach(Gtk::Box& colonna, Gtk::Label& etichetta, Gtk::ScrolledWindow& cornice, Gtk::TextView& campo,
                     const std::string& nome, int righe, bool modificabile) {
    addScreenCss(kCss);
    etichetta.set_text(nome);
    etichetta.set_xalign(0);
    classe(etichetta, "tirella-assegna-etichetta");
    campo.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Tab moves the focus instead of typing a tab.
    campo.set_accepts_tab(false);
    campo.set_left_margin(10);
    campo.set_right_margin(10);
    campo.set_top_margin(8);
    campo.set_bottom_margin(8);
    campo.set_editable(modificabile);
    // A read-only field also hides its cursor and gets the dashed style below.
    campo.set_cursor_visible(modificabile);
    accessibile(campo, nome);
    cornice.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Four lines give 4 × 20 + 16 = 96 pixels as both minimum and maximum, so long text scrolls
    // instead of growing the field.
    int altezza = righe * 20 + 16;
    cornice.set_min_content_height(altezza);
    cornice.set_max_content_height(altezza);
    classe(cornice, "tirella-assegna-campo");
    if (!modificabile) classe(cornice, "tirella-assegna-fisso");
    cornice.add(campo);
    colonna.pack_start(etichetta, false, false);
    colonna.pack_start(cornice, false, false);
}

// Returns an owning pointer; the pages keep each card in a member vector for as long as it is
// packed.
std::unique_ptr<Gtk::Button> cartaCoach(const std::string& icona, const char* classeIcona, const std::string& titolo,
                                        const std::string& sottotitolo, const std::string& fine) {
    addScreenCss(kCss);
    auto b = std::make_unique<Gtk::Button>();
    classe(*b, "tirella-card");
    classe(*b, "tirella-assegna-carta");
    accessibile(*b, titolo);
    // The subtitle is used as the accessible description, and as a second label, only when it is
    // present.
    if (!sottotitolo.empty()) b->get_accessible()->set_description(sottotitolo);
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    auto* im = Gtk::make_managed<Gtk::Image>();
    im->set_from_icon_name(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    if (classeIcona) classe(*im, classeIcona);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    testi->set_valign(Gtk::ALIGN_CENTER);
    testi->pack_start(*etichettaCarta(titolo, "tirella-assegna-titolo"), false, false);
    if (!sottotitolo.empty()) testi->pack_start(*etichettaCarta(sottotitolo, "tirella-assegna-sotto"), false, false);
    auto* coda = Gtk::make_managed<Gtk::Image>();
    // fine names the trailing icon, such as go-next or view-reveal.
    coda->set_from_icon_name(fine, Gtk::ICON_SIZE_BUTTON);
    riga->pack_start(*im, false, false);
    riga->pack_start(*testi, true, true);
    riga->pack_start(*coda, false, false);
    b->add(*riga);
    return b;
}

// ---------------------------------------------------------------- new training

NuovoAllenamentoAdminPage::NuovoAllenamentoAdminPage(std::string tessera, Json lista)
    : m_tessera(std::move(tessera)), m_lista(std::move(lista)), m_invia(inviaSessione()), m_data(giornoOggi()) {}

// Keeps the stored date, the button label and its accessible name together; build calls this once
// for the starting day.
void NuovoAllenamentoAdminPage::impostaData(std::string data) {
    m_data = std::move(data);
    m_pulsanteData.set_label(m_data);
    accessibile(m_pulsanteData, "Data Allenamento " + m_data);
}

void NuovoAllenamentoAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Assegna Allenamento");
    m_progresso.set_size_request(36, 36);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_progresso, "Caricamento");
    // The stack starts on the spinner and switches to the form only after the attachment list has
    // loaded or failed.
    m_pila.add(m_progresso, "attesa");

    m_colonna.set_spacing(8);
    m_colonna.set_border_width(16);
    // Adds a caption in the label style to the column.
    auto titoletto = [this](Gtk::Label& l, const char* testo) {
        l.set_text(testo);
        l.set_xalign(0);
        classe(l, "tirella-assegna-etichetta");
        m_colonna.pack_start(l, false, false);
    };
    titoletto(m_etData, "Data Allenamento");
    m_pulsanteData.set_image_from_icon_name("x-office-calendar-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_pulsanteData.set_always_show_image(true);
    m_pulsanteData.set_image_position(Gtk::POS_RIGHT);
    m_pulsanteData.set_halign(Gtk::ALIGN_START);
    impostaData(m_data);
    m_pulsanteData.signal_clicked().connect([this] { spawn(_scegliData(), "Errore scelta data: "); });
    m_colonna.pack_start(m_pulsanteData, false, false);

    titoletto(m_etGara, "Tipo di Gara Fitarco");
    for (auto& g : gareUfficiali())
        m_gara.append(g);
    m_gara.set_active_text("18 m");
    accessibile(m_gara, "Tipo di Gara Fitarco");
    m_gara.signal_changed().connect([this] {
        // A new round starts again from the table sheet.
        _riempiVisuale();
        // Selecting index 0 after the refill forces the table sheet, even when _riempiVisuale kept
        // the old label.
        m_visuale.set_active(0);
    });
    m_colonna.pack_start(m_gara, false, false);

    titoletto(m_etVisuale, "Visuale / Inserimento Punti");
    accessibile(m_visuale, "Visuale / Inserimento Punti");
    // Fills the options once for the starting round, before the changed handler has ever run.
    _riempiVisuale();
    m_visuale.set_active(0);
    m_colonna.pack_start(m_visuale, false, false);

    campoTestoCoach(m_colonna, m_etIstruzioni, m_corniceIstruzioni, m_istruzioni, "Cose da fare", 4, true);

    m_etAllegati.set_text("Allega Schede Tecniche:");
    m_etAllegati.set_xalign(0);
    m_etAllegati.set_margin_top(8);
    classe(m_etAllegati, "tirella-assegna-sezione");
    m_colonna.pack_start(m_etAllegati, false, false);
    m_nessunAllegato.set_xalign(0);
    m_nessunAllegato.set_line_wrap(true);
    m_colonna.pack_start(m_nessunAllegato, false, false);
    m_boxAllegati.set_spacing(6);
    m_colonna.pack_start(m_boxAllegati, false, false);

    m_assegna.set_label("Assegna");
    classe(m_assegna, "suggested-action");
    accessibile(m_assegna, "Assegna");
    m_assegna.set_margin_top(12);
    m_assegna.signal_clicked().connect([this] { spawn(_assegna(), "Errore assegnazione: "); });
    m_colonna.pack_start(m_assegna, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_pila.add(m_scorri, "modulo");
    scaffold().setBody(m_pila);
    m_progresso.start();
    m_pila.set_visible_child("attesa");
    // Loading starts last so that every widget it fills already exists.
    spawn(_caricaAllegati(), "Errore caricamento allegati: ");
}

void NuovoAllenamentoAdminPage::_riempiVisuale() {
    // The current label is saved before clearing. Options carry the code as id and the label as
    // text.
    std::string attuale = m_visuale.get_active_text();
    m_visuale.remove_all();
    bool presente = false;
    for (auto& o : opzioniAssegnazione(macroCategoria(m_gara.get_active_text().raw()))) {
        m_visuale.append(o.codice, o.etichetta);
        // Options are matched by label, so a label shared by two rounds survives a change of
        // round.
        presente = presente || o.etichetta == attuale;
    }
    // A choice the new round does not offer falls back to the table sheet.
    if (presente) m_visuale.set_active_text(attuale);
    else m_visuale.set_active(0);
}

Task<void> NuovoAllenamentoAdminPage::_caricaAllegati() {
    // Holding self keeps the page and its widgets alive across the await, even if the page is
    // popped.
    auto self = shared_from_this();
    bool ok = false;
    try {
        m_allegati = leggiAllegatiPropri(co_await m_invia("get_allegati_allenamenti_propri"));
        ok = true;
    } catch (const std::exception& e) {
        log("Errore caricamento allegati: ", e.what());
    }
    // A page unmounted while waiting touches no widgets.
    if (!mounted()) co_return;
    m_caricamento = false;
    m_progresso.stop();
    if (!ok) {
        m_nessunAllegato.set_text(kErroreConnessione);
        classe(m_nessunAllegato, "tirella-assegna-errore");
    } else if (m_allegati.empty()) {
        m_nessunAllegato.set_text("Nessun allegato salvato nel tuo profilo.");
        classe(m_nessunAllegato, "tirella-assegna-grigio");
    }
    // The message shows only for an error or an empty library. After a failure m_allegati is never
    // assigned, so it still holds its earlier contents.
    m_nessunAllegato.set_visible(!ok || m_allegati.empty());
    // Switches and rows are stored in the same order as m_allegati; _assegna relies on that order
    // to map each switch to its sheet id.
    for (auto& a : m_allegati) {
        auto riga = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        // Only a sheet without a title key shows "Senza titolo"; a title that is present but empty
        // stays empty.
        std::string titolo = a.haTitolo ? a.titolo : "Senza titolo";
        auto* l = Gtk::make_managed<Gtk::Label>(titolo);
        l->set_xalign(0);
        l->set_ellipsize(Pango::ELLIPSIZE_END);
        auto s = std::make_unique<Gtk::Switch>();
        s->set_valign(Gtk::ALIGN_CENTER);
        accessibile(*s, titolo);
        riga->pack_start(*l, true, true);
        riga->pack_start(*s, false, false);
        m_boxAllegati.pack_start(*riga, false, false);
        riga->show_all();
        m_interruttori.push_back(std::move(s));
        m_righeAllegati.push_back(std::move(riga));
    }
    m_pila.set_visible_child("modulo");
}

Task<void> NuovoAllenamentoAdminPage::_scegliData() {
    auto self = shared_from_this();
    // A stored date that does not parse opens the picker at the lower bound of the allowed range.
    auto iniziale = dataDaTesto(m_data).value_or(Glib::Date(1, Glib::Date::JANUARY, 2020));
    auto scelta = co_await pickDate(iniziale, Glib::Date(1, Glib::Date::JANUARY, 2020),
                                    Glib::Date(1, Glib::Date::JANUARY, 2100));
    // A cancelled picker keeps the current date.
    if (!mounted() || !scelta) co_return;
    impostaData(testoDaData(*scelta));
}

Task<void> NuovoAllenamentoAdminPage::_assegna() {
    auto self = shared_from_this();
    std::vector<std::string> ids;
    // Both bounds are checked, so a switch without a matching sheet is ignored.
    for (size_t i = 0; i < m_interruttori.size() && i < m_allegati.size(); ++i)
        if (m_interruttori[i]->get_active()) ids.push_back(m_allegati[i].id);
    std::string codice = m_visuale.get_active_id().raw();
    // An option without an id falls back to the table sheet code "Score".
    Json record = allenamentoAssegnato(m_data, m_gara.get_active_text(), codice.empty() ? "Score" : codice,
                                       m_istruzioni.get_buffer()->get_text().raw(), ids);
    // A list that is not an array is replaced by an empty one, so the new record becomes its only
    // entry.
    Json lista = m_lista.is_array() ? m_lista : Json::array();
    lista.push_back(std::move(record));
    bool ok = false;
    {
        // The progress indicator lasts only for the request's scope and ends before any message or
        // close.
        ProgressScope progresso;
        try {
            co_await m_invia(richiestaSetAllenamenti(m_tessera, lista));
            ok = true;
        } catch (const std::exception& e) {
            log("Errore assegnazione allenamento: ", e.what());
        }
    }
    if (!mounted()) co_return;
    if (!ok) {
        messaggio(kErroreConnessione, MessageKind::Error);
        co_return;
    }
    // Only a stored list closes the page, with true for the caller.
    closeWith(true);
}

// ---------------------------------------------------------------- assigned detail

DettaglioAllenamentoAdminPage::DettaglioAllenamentoAdminPage(std::string tessera, Json allenamento, Json lista,
                                                             size_t indice)
    : m_tessera(std::move(tessera)), m_allenamento(std::move(allenamento)), m_lista(std::move(lista)),
      m_indice(indice), m_invia(inviaSessione()) {}

DettaglioAllenamentoAdminPage::~DettaglioAllenamentoAdminPage() = default;

void DettaglioAllenamentoAdminPage::build() {
    addScreenCss(kCss);
    // The page title is the training's date text.
    scaffold().setTitle(testoChiave(m_allenamento, "data"));
    m_elimina.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_elimina.set_relief(Gtk::RELIEF_NONE);
    accessibile(m_elimina, "Elimina allenamento");
    m_elimina.set_tooltip_text("Elimina allenamento");
    m_elimina.signal_clicked().connect([this] { spawn(_mostraDialogElimina(), "Errore eliminazione: "); });
    scaffold().addAction(m_elimina);

    m_colonna.set_spacing(8);
    m_colonna.set_border_width(16);
    m_tipo.set_text("Tipo: " + testoTipoAdmin(m_allenamento));
    m_tipo.set_xalign(0);
    m_tipo.set_line_wrap(true);
    classe(m_tipo, "tirella-assegna-tipo");
    m_colonna.pack_start(m_tipo, false, false);

    // The stored instructions are split into the editable text and the attachment ids; the ids
    // become cards, not editable text.
    auto cose = dividiCoseDaFare(testoChiave(m_allenamento, "cose_da_fare"));
    campoTestoCoach(m_colonna, m_etIstruzioni, m_corniceIstruzioni, m_istruzioni, "Cose da fare (Puoi modificare)", 4,
                    true);
    m_istruzioni.get_buffer()->set_text(cose.testo);
    m_salva.set_label("Salva Modifiche");
    accessibile(m_salva, "Salva Modifiche");
    m_salva.set_halign(Gtk::ALIGN_END);
    m_salva.signal_clicked().connect([this] { spawn(_salvaModifiche(), "Errore salvataggio: "); });
    m_colonna.pack_start(m_salva, false, false);

    if (!cose.allegati.empty()) {
        m_etAllegati.set_text("Allegati della scheda:");
        m_etAllegati.set_xalign(0);
        classe(m_etAllegati, "tirella-assegna-sezione");
        m_colonna.pack_start(m_etAllegati, false, false);
        m_boxAllegati.set_spacing(4);
        m_colonna.pack_start(m_boxAllegati, false, false);
        // One request is started per attached sheet, so the cards appear in the order the replies
        // arrive.
        for (auto& id : cose.allegati)
            spawn(_caricaAllegato(id), "Errore: ");
    }

    // The athlete's feedback is shown read-only.
    campoTestoCoach(m_colonna, m_etFeedback, m_corniceFeedback, m_feedback, "Feedback dell'atleta", 3, false);
    m_feedback.get_buffer()->set_text(testoChiave(m_allenamento, "descrizione"));

    // The statistics widget is built only when at least one score link exists.
    auto links = linkScore(m_allenamento);
    if (!links.empty()) {
        m_statistiche = std::make_unique<StatisticheAllenamentoWidget>(links, testoChiave(m_allenamento, "tipo"));
        m_colonna.pack_start(*m_statistiche, false, false);
    }
    m_etScore.set_text("Score Registrati:");
    m_etScore.set_xalign(0);
    classe(m_etScore, "tirella-assegna-sezione");
    m_colonna.pack_start(m_etScore, false, false);
    if (links.empty()) {
        m_vuotoScore.set_text("Nessuno score registrato.");
        m_vuotoScore.set_xalign(0);
        classe(m_vuotoScore, "tirella-assegna-grigio");
        m_colonna.pack_start(m_vuotoScore, false, false);
    }
    m_boxScore.set_spacing(2);
    m_colonna.pack_start(m_boxScore, false, false);
    for (size_t i = 0; i < links.size(); ++i) {
        // Cards are numbered from 1 in link order.
        auto b = cartaCoach("emblem-ok-symbolic", "tirella-assegna-icona-verde", "Score " + std::to_string(i + 1),
                            "", "view-reveal-symbolic");
        // The link is copied into each handler so that every card opens its own score.
        std::string link = links[i];
        b->signal_clicked().connect([this, link] { spawn(_apriScore(link), "Errore apertura score: "); });
        m_boxScore.pack_start(*b, false, false);
        m_carteScore.push_back(std::move(b));
    }

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    scaffold().setBody(m_scorri);
}

Task<void> DettaglioAllenamentoAdminPage::_caricaAllegato(std::string id) {
    auto self = shared_from_this();
    std::optional<Json> dati;
    try {
        std::string risposta = co_await m_invia("get_dati_allegato_allenamento||" + senzaSeparatore(id));
        // An empty or "no" reply leaves dati unset, so no card is added, just as after a failure.
        if (!risposta.empty() && risposta != "no") {
            auto j = leggiJsonSeValido(risposta);
            if (!j || !j->is_object()) throw std::runtime_error("risposta non valida");
            dati = std::move(*j);
        }
    } catch (const std::exception& e) {
        log("Errore: ", e.what());
    }
    if (!mounted() || !dati) co_return;
    // A missing or null title shows "Allegato".
    std::string titolo = dati->contains("titolo") && !(*dati)["titolo"].is_null() ? testoDiJson((*dati)["titolo"])
                                                                                   : "Allegato";
    auto b = cartaCoach("mail-attachment-symbolic", "tirella-assegna-icona-blu", titolo, "", "go-next-symbolic");
    b->signal_clicked().connect(
        [this, id, d = *dati] { spawn(_apriAllegato(id, d), "Errore apertura allegato: "); });
    m_boxAllegati.pack_start(*b, false, false);
    // show_all is needed because the card is added after the page is already visible.
    b->show_all();
    m_carteAllegato.push_back(std::move(b));
}

Task<void> DettaglioAllenamentoAdminPage::_apriAllegato(std::string id, Json dati) {
    auto self = shared_from_this();
    co_await navigator().pushAny(std::make_shared<VisualizzaAllegatoPage>(std::move(id), std::move(dati)));
}

Task<void> DettaglioAllenamentoAdminPage::_apriScore(std::string link) {
    auto self = shared_from_this();
    co_await navigator().pushAny(paginaScoreSolaLettura(link));
}

// The athlete's whole list under the progress indicator; a failure is logged and shown.
Task<bool> DettaglioAllenamentoAdminPage::_inviaLista(nlohmann::ordered_json nuova, std::string erroreLog) {
    auto self = shared_from_this();
    bool ok = false;
    {
        ProgressScope progresso;
        try {
            co_await m_invia(richiestaSetAllenamenti(m_tessera, nuova));
            ok = true;
        } catch (const std::exception& e) {
            log(erroreLog, e.what());
        }
    }
    // The error message appears only on a page that is still mounted; the result is returned
    // either way, so the caller decides what follows.
    if (!ok && mounted()) messaggio(kErroreConnessione, MessageKind::Error);
    co_return ok;
}

Task<void> DettaglioAllenamentoAdminPage::_salvaModifiche() {
    auto self = shared_from_this();
    Json nuova;
    try {
        // conIstruzioni works on a copy; m_lista is replaced only after the server has accepted
        // the new list.
        nuova = conIstruzioni(m_lista, m_indice, m_istruzioni.get_buffer()->get_text().raw());
    } catch (const std::exception& e) {
        log("Errore salvataggio istruzioni: ", e.what());
        co_return;
    }
    if (!co_await _inviaLista(nuova, "Errore salvataggio istruzioni: ") || !mounted()) co_return;
    m_lista = std::move(nuova);
    // m_modificato makes willPop report the change when the page is left.
    m_modificato = true;
    messaggio("Modifiche salvate!", MessageKind::Success);
}

Task<void> DettaglioAllenamentoAdminPage::_mostraDialogElimina() {
    auto self = shared_from_this();
    auto dialogo = std::make_shared<SimpleDialog>("Elimina Allenamento",
                                                  "Sei sicuro di voler eliminare questo allenamento?",
                                                  std::vector<std::string>{"Annulla", "Ok"});
    // Button 1, "Ok", gets the red style.
    classe(dialogo->button(1), "tirella-assegna-rosso");
    auto scelta = co_await EngineView::instance().overlay().showDialog(dialogo);
    if (!mounted()) co_return;
    auto* indice = std::any_cast<int>(&scelta);
    // Only an int result equal to 1 goes ahead; any other result cancels the deletion.
    if (!indice || *indice != 1) co_return;
    co_await elimina();
}

Task<void> DettaglioAllenamentoAdminPage::elimina() {
    auto self = shared_from_this();
    Json nuova;
    try {
        // An index out of range is logged and stops the deletion before any request is sent.
        nuova = senzaAllenamento(m_lista, m_indice);
    } catch (const std::exception& e) {
        log("Errore eliminazione allenamento: ", e.what());
        co_return;
    }
    if (!co_await _inviaLista(nuova, "Errore eliminazione allenamento: ") || !mounted()) co_return;
    // A deleted training closes the page at once with true.
    closeWith(true);
}

Task<bool> DettaglioAllenamentoAdminPage::willPop() {
    // Without saved edits the pop goes ahead. After one, the page closes itself with true and
    // cancels the plain pop, so the caller receives the result.
    if (!m_modificato) co_return true;
    closeWith(true);
    co_return false;
}

} // namespace tirella
