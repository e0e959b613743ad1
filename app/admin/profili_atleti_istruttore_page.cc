/*
 * Provides three instructor-side pages about one athlete, plus the athlete picker that leads to a
 * profile. AllenamentiPersonaliAtletaPage fetches the athlete's shared trainings by card number
 * and lists them as cards; tapping a card pushes DettaglioAllenamentoPersonaleCondivisoPage, which
 * lays out that training's JSON with its texts, scores and, when scores exist, statistics.
 * NotaIstruttoreAdminPage loads the instructor's note into an editor styled by
 * MarkdownEditingController, offers bold, italic and bullet formatting, and saves before closing,
 * with willPop guarding unsaved changes. Each async method holds shared_from_this and checks
 * mounted() after awaiting, so a page popped in the meantime is left untouched.
 */
#include "app/admin/profili_atleti_istruttore_page.h"

#include "app/admin/allenamenti_admin_regole.h"
#include "app/admin/allenamento_assegnato_pages.h"
#include "app/admin/dettaglio_profilo_arciere_page.h"
#include "app/allenamento_statistiche_helper.h"
#include "app/attesa_pulsante.h"
#include "app/main.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/statistiche_allenamento.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {
const char* const kCss = R"(
.tirella-condivisi-vuoto { color: alpha(@t_on_surface, 0.65); padding: 24px; font-size: 15px; }
.tirella-condivisi-errore { color: #d32f2f; padding: 16px; font-size: 15px; }
.tirella-condivisi-data { font-weight: bold; font-size: 16px; }
.tirella-condivisi-sezione { font-weight: bold; font-size: 16px; }
.tirella-condivisi-totale { color: @t_primary; font-weight: bold; font-size: 16px; }
.tirella-condivisi-intestazione { padding: 10px 14px; }
.tirella-nota-campo { border: 1px solid alpha(@t_on_surface, 0.35); border-radius: 8px; }
.tirella-nota-campo textview, .tirella-nota-campo textview text { background-color: transparent; }
.tirella-nota-suggerimento { color: alpha(@t_on_surface, 0.45); margin: 10px 12px; }
.tirella-nota-errore { color: #d32f2f; }
.tirella-nota-salva { padding: 10px; }
)";

constexpr const char* kErroreConnessione = "Errore di connessione.";

// Stays silent when no EngineView exists, so a request that finishes without a view shows nothing.
void messaggio(const std::string& testo, MessageKind tipo) {
    if (EngineView::exists()) EngineView::instance().overlay().showMessage(testo, tipo);
}

// Returns an empty string for a non-object, a missing key or a null value; any other value goes
// through testoDiJson.
std::string testoChiave(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    return it == o.end() || it->is_null() ? "" : testoDiJson(*it);
}
} // namespace

// ---------------------------------------------------------------- shared trainings

AllenamentiPersonaliAtletaPage::AllenamentiPersonaliAtletaPage(std::string tessera, std::string nome)
    : m_tessera(std::move(tessera)), m_nome(std::move(nome)), m_invia(inviaSessione()) {}

// The stack has three named children, "attesa", "stato" and "lista", and _caricaDati switches
// among them once the request settles.
void AllenamentiPersonaliAtletaPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Condivisi da " + m_nome);
    m_progresso.set_size_request(36, 36);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_progresso, "Caricamento");
    m_pila.add(m_progresso, "attesa");
    m_stato.set_line_wrap(true);
    m_stato.set_justify(Gtk::JUSTIFY_CENTER);
    m_pila.add(m_stato, "stato");
    m_colonna.set_spacing(2);
    m_colonna.set_border_width(12);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_pila.add(m_scorri, "lista");
    scaffold().setBody(m_pila);
    spawn(_caricaDati(), "Errore caricamento condivisi: ");
}

Task<void> AllenamentiPersonaliAtletaPage::_caricaDati() {
    // Holding a shared pointer keeps the page alive across the await even if the navigator drops
    // it.
    auto self = shared_from_this();
    m_progresso.start();
    m_pila.set_visible_child("attesa");
    bool ok = false;
    try {
        // The request joins the command and the card number with "||"; a throw from the send or
        // from parsing leaves ok false and m_lista as it was.
        m_lista = leggiAllenamentiCondivisi(co_await m_invia("get_allenamenti_publici||" + m_tessera));
        ok = true;
    } catch (const std::exception& e) {
        log("Errore caricamento condivisi: ", e.what());
    }
    // A page popped while waiting must not touch its widgets, so it stops here.
    if (!mounted()) co_return;
    m_caricamento = false;
    m_progresso.stop();
    // An empty list and a failed request share the state label but differ in text and CSS class.
    if (!ok || m_lista.empty()) {
        m_stato.set_text(ok ? "Nessun allenamento personale condiviso." : kErroreConnessione);
        classe(m_stato, ok ? "tirella-condivisi-vuoto" : "tirella-condivisi-errore");
        m_pila.set_visible_child("stato");
        co_return;
    }
    for (size_t i = 0; i < m_lista.size(); ++i) {
        auto b = cartaCoach("find-location-symbolic", "tirella-assegna-icona-blu", testoChiave(m_lista[i], "data"),
                            testoTipoAdmin(m_lista[i]), "go-next-symbolic");
        // Captures the index rather than the JSON; _apri checks it against m_lista again before
        // using it.
        b->signal_clicked().connect([this, i] { spawn(_apri(i), "Errore apertura allenamento: "); });
        m_colonna.pack_start(*b, false, false);
        b->show_all();
        // Stored in m_carte so each card stays alive as long as the page.
        m_carte.push_back(std::move(b));
    }
    m_pila.set_visible_child("lista");
}

Task<void> AllenamentiPersonaliAtletaPage::_apri(size_t i) {
    auto self = shared_from_this();
    // Guards against an index no longer inside m_lista.
    if (i >= m_lista.size()) co_return;
    co_await navigator().pushAny(std::make_shared<DettaglioAllenamentoPersonaleCondivisoPage>(m_lista[i]));
}

// ---------------------------------------------------------------- shared detail

DettaglioAllenamentoPersonaleCondivisoPage::DettaglioAllenamentoPersonaleCondivisoPage(Json allenamento)
    : m_allenamento(std::move(allenamento)) {}

DettaglioAllenamentoPersonaleCondivisoPage::~DettaglioAllenamentoPersonaleCondivisoPage() = default;

void DettaglioAllenamentoPersonaleCondivisoPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Dettaglio Condiviso");
    m_colonna.set_spacing(8);
    m_colonna.set_border_width(16);

    classe(m_intestazione, "tirella-card");
    classe(m_intestazione, "tirella-condivisi-intestazione");
    m_intestazione.set_spacing(8);
    // Each call packs an icon and a wrapping, left-aligned label as one row of the header card.
    auto riga = [this](const char* icona, Gtk::Label& testo) {
        auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
        auto* im = Gtk::make_managed<Gtk::Image>();
        im->set_from_icon_name(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
        testo.set_xalign(0);
        testo.set_line_wrap(true);
        r->pack_start(*im, false, false);
        r->pack_start(testo, true, true);
        m_intestazione.pack_start(*r, false, false);
    };
    m_data.set_text(testoChiave(m_allenamento, "data"));
    classe(m_data, "tirella-condivisi-data");
    riga("x-office-calendar-symbolic", m_data);
    m_intestazione.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
    m_tipo.set_text(testoChiave(m_allenamento, "tipo"));
    riga("find-location-symbolic", m_tipo);
    m_colonna.pack_start(m_intestazione, false, false);

    campoTestoCoach(m_colonna, m_etCose, m_corniceCose, m_cose, "Cose da fare", 3, false);
    // The buffers are filled only after campoTestoCoach has set up the fields; a missing key gives
    // an empty field.
    m_cose.get_buffer()->set_text(testoChiave(m_allenamento, "cose_da_fare"));
    campoTestoCoach(m_colonna, m_etDescrizione, m_corniceDescrizione, m_descrizione, "Descrizione / Feedback", 4,
                    false);
    m_descrizione.get_buffer()->set_text(testoChiave(m_allenamento, "descrizione"));

    // The statistics widget exists only when there are score links, so m_statistiche stays null
    // otherwise.
    auto links = linkScore(m_allenamento);
    if (!links.empty()) {
        m_statistiche = std::make_unique<StatisticheAllenamentoWidget>(links, testoChiave(m_allenamento, "tipo"));
        m_colonna.pack_start(*m_statistiche, false, false);
    }
    m_etScore.set_text("Score Registrati");
    m_etScore.set_xalign(0);
    classe(m_etScore, "tirella-condivisi-sezione");
    m_rigaScore.pack_start(m_etScore, true, true);
    // The total sits at the right of the section title only when scores exist; without them the
    // "Nessuno score registrato." line takes its place.
    if (!links.empty()) {
        m_totale.set_text(testoTotale(totaleAllenamento(m_allenamento)));
        classe(m_totale, "tirella-condivisi-totale");
        m_rigaScore.pack_end(m_totale, false, false);
    }
    m_colonna.pack_start(m_rigaScore, false, false);
    if (links.empty()) {
        m_vuoto.set_text("Nessuno score registrato.");
        m_vuoto.set_xalign(0);
        classe(m_vuoto, "tirella-condivisi-vuoto");
        m_colonna.pack_start(m_vuoto, false, false);
    }
    for (size_t i = 0; i < links.size(); ++i) {
        auto b = cartaCoach("emblem-ok-symbolic", "tirella-assegna-icona-verde", "Score " + std::to_string(i + 1),
                            testoStatoScore(links[i]), "view-reveal-symbolic");
        // The link is copied so each click handler keeps its own string after the loop moves on.
        std::string link = links[i];
        b->signal_clicked().connect([this, link] { spawn(_apriScore(link), "Errore apertura score: "); });
        m_colonna.pack_start(*b, false, false);
        m_carteScore.push_back(std::move(b));
    }
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    scaffold().setBody(m_scorri);
}

Task<void> DettaglioAllenamentoPersonaleCondivisoPage::_apriScore(std::string link) {
    auto self = shared_from_this();
    co_await navigator().pushAny(paginaScoreSolaLettura(link));
}

// ---------------------------------------------------------------- note

NotaIstruttoreAdminPage::NotaIstruttoreAdminPage(std::string tessera)
    : m_tessera(std::move(tessera)), m_invia(inviaSessione()) {}

// Returns the text exactly as typed, markers included, which is both what is saved and what
// willPop compares.
std::string NotaIstruttoreAdminPage::_testo() {
    return m_stile.testo();
}

void NotaIstruttoreAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Note sull'Atleta");
    m_progresso.set_size_request(36, 36);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_progresso, "Caricamento");
    m_pila.add(m_progresso, "attesa");

    m_colonna.set_spacing(8);
    m_colonna.set_border_width(14);
    m_errore.set_text(kErroreConnessione);
    m_errore.set_xalign(0);
    m_errore.set_no_show_all(true);
    classe(m_errore, "tirella-nota-errore");
    m_colonna.pack_start(m_errore, false, false);

    // The prefix and suffix are copied into each handler, so one helper wires all three formatting
    // buttons.
    auto bottone = [this](Gtk::Button& b, const char* testo, const char* icona, std::string p, std::string s) {
        b.set_label(testo);
        b.set_image_from_icon_name(icona, Gtk::ICON_SIZE_BUTTON);
        b.set_always_show_image(true);
        accessibile(b, testo);
        b.signal_clicked().connect([this, p, s] { formatta(p, s); });
        m_barra.pack_start(b, false, false);
    };
    m_barra.set_spacing(6);
    bottone(m_grassetto, "Grassetto", "format-text-bold-symbolic", "**", "**");
    bottone(m_corsivo, "Corsivo", "format-text-italic-symbolic", "*", "*");
    // The bullet inserts a line break before "- " and has no suffix, so the item starts on a new
    // line.
    bottone(m_elenco, "Punto Elenco", "view-list-bullet-symbolic", "\n- ", "");
    m_grassetto.set_tooltip_text("Grassetto (Ctrl+B)");
    m_corsivo.set_tooltip_text("Corsivo (Ctrl+I)");
    m_colonna.pack_start(m_barra, false, false);

    m_editor.set_buffer(m_stile.buffer());
    m_editor.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    m_editor.set_left_margin(12);
    m_editor.set_right_margin(12);
    m_editor.set_top_margin(10);
    m_editor.set_bottom_margin(10);
    m_editor.set_accepts_tab(false);
    accessibile(m_editor, "Scrivi qui i tuoi appunti...");
    m_editor.signal_key_press_event().connect(
        [this](GdkEventKey* e) {
            if (!(e->state & GDK_CONTROL_MASK)) return false;
            if (e->keyval == GDK_KEY_b || e->keyval == GDK_KEY_B) formatta("**", "**");
            else if (e->keyval == GDK_KEY_i || e->keyval == GDK_KEY_I) formatta("*", "*");
            else return false;
            return true;
        },
        false);
    m_suggerimento.set_text("Scrivi qui i tuoi appunti...");
    m_suggerimento.set_halign(Gtk::ALIGN_START);
    m_suggerimento.set_valign(Gtk::ALIGN_START);
    classe(m_suggerimento, "tirella-nota-suggerimento");
    m_editor.get_buffer()->signal_changed().connect(
        [this] { m_suggerimento.set_visible(m_editor.get_buffer()->size() == 0); });
    m_cornice.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_cornice.add(m_editor);
    classe(m_cornice, "tirella-nota-campo");
    m_sovrapposto.add(m_cornice);
    m_sovrapposto.add_overlay(m_suggerimento);
    // Pass-through lets clicks on the placeholder reach the editor underneath.
    m_sovrapposto.set_overlay_pass_through(m_suggerimento, true);
    m_colonna.pack_start(m_sovrapposto, true, true);

    m_salva.set_label("Salva ed Esci");
    classe(m_salva, "suggested-action");
    classe(m_salva, "tirella-nota-salva");
    accessibile(m_salva, "Salva ed Esci");
    m_salva.signal_clicked().connect([this] { spawn(_salvaEdEsci(), "Errore salvataggio nota: "); });
    m_colonna.pack_start(m_salva, false, false);
    m_pila.add(m_colonna, "modulo");
    scaffold().setBody(m_pila);

    m_progresso.start();
    m_pila.set_visible_child("attesa");
    spawn(_caricaDati(), "Errore caricamento nota: ");
}

void NotaIstruttoreAdminPage::formatta(const std::string& prefisso, const std::string& suffisso) {
    // Ignored while loading or saving, so the text being loaded or sent cannot be rewritten
    // underneath.
    if (m_caricamento || m_salvataggio) return;
    auto buf = m_editor.get_buffer();
    Gtk::TextIter a, b;
    std::optional<Selezione> sel;
    // Selection and cursor go in as character offsets; applicaFormato returns the whole new text
    // with a cursor offset, and replacing the text through m_stile lets the controller restyle it.
    if (buf->get_selection_bounds(a, b)) sel = Selezione{a.get_offset(), b.get_offset()};
    std::optional<int> cursore;
    if (auto m = buf->get_insert()) cursore = buf->get_iter_at_mark(m).get_offset();
    auto esito = applicaFormato(_testo(), sel, cursore, prefisso, suffisso);
    m_stile.impostaTesto(esito.testo);
    // The cursor is placed after the text is replaced, because setting the text moves it.
    buf->place_cursor(buf->get_iter_at_offset(esito.cursore));
    m_editor.grab_focus();
}

Task<void> NotaIstruttoreAdminPage::_caricaDati() {
    auto self = shared_from_this();
    std::string nota;
    bool ok = false;
    try {
        nota = decodificaNota(co_await m_invia("get_note_dell_istruttore||" + m_tessera));
        ok = true;
    } catch (const std::exception& e) {
        log("Errore caricamento nota: ", e.what());
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    m_progresso.stop();
    // Remembered so that both saving and the leave guard treat an editor that never got the note
    // differently.
    m_caricamentoFallito = !ok;
    // The loaded text is the baseline willPop compares against to detect unsaved changes.
    m_caricato = nota;
    m_stile.impostaTesto(nota);
    m_suggerimento.set_visible(nota.empty());
    // Saving an editor that never got the note would erase the one the athlete reads.
    m_salva.set_sensitive(ok);
    m_errore.set_visible(!ok);
    m_pila.set_visible_child("modulo");
    m_editor.grab_focus();
}

Task<void> NotaIstruttoreAdminPage::_salvaEdEsci() {
    auto self = shared_from_this();
    // Does nothing while a load or save is running or after a failed load, so no second request
    // starts and an empty editor never overwrites the stored note.
    if (m_caricamento || m_salvataggio || m_caricamentoFallito) co_return;
    m_salvataggio = true;
    // The button shows its waiting state until attesa is reset after the request.
    auto attesa = AttesaPulsante::inizia(m_salva);
    // The text is read before the request, so m_caricato becomes exactly what was sent.
    std::string testo = _testo();
    bool ok = false;
    try {
        co_await m_invia("set_note_dell_istruttore||" + m_tessera + "||" + codificaNota(testo));
        ok = true;
    } catch (const std::exception& e) {
        log("Errore salvataggio nota: ", e.what());
    }
    if (!mounted()) co_return;
    m_salvataggio = false;
    attesa.reset();
    if (!ok) {
        messaggio(kErroreConnessione, MessageKind::Error);
        co_return;
    }
    m_caricato = testo;
    // The page closes only after a successful save; on failure it stays open with the text intact.
    close();
    messaggio("Nota salvata!", MessageKind::Success);
}

Task<bool> NotaIstruttoreAdminPage::willPop() {
    auto self = shared_from_this();
    // Popping is refused while a save is in flight.
    if (m_salvataggio) co_return false;
    // No question is asked when nothing was loaded or the text equals the loaded note.
    if (m_caricamento || m_caricamentoFallito || _testo() == m_caricato) co_return true;
    auto scelta = co_await EngineView::instance().overlay().ask(
        "Modifiche non salvate", "La nota è cambiata. Uscire senza salvare?", {"Annulla", "Esci"});
    if (!mounted()) co_return false;
    // Only the second choice, "Esci", leaves; a dismissed dialog (no choice) keeps the page open.
    co_return scelta && *scelta == 1;
}

// ---------------------------------------------------------------- profiles

std::function<std::shared_ptr<Page>(const std::string&)> ProfiliAtletiIstruttorePage::creaProfilo =
    [](const std::string& tessera) -> std::shared_ptr<Page> { return std::make_shared<DettaglioProfiloArcierePage>(tessera); };

ProfiliAtletiIstruttorePage::ProfiliAtletiIstruttorePage()
    : SelettoreAtletaPage("Profili Atleti", "", "avatar-default-symbolic", "Errore caricamento arcieri: ") {}

Task<void> ProfiliAtletiIstruttorePage::_apriAtleta(VoceArciere voce) {
    auto self = shared_from_this();
    // Builds the profile page through the replaceable creaProfilo factory, which by default makes
    // a DettaglioProfiloArcierePage for the card number.
    co_await navigator().pushAny(creaProfilo(voce.tessera));
}

} // namespace tirella
