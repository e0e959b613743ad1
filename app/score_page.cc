/*
 * Shows a score sheet as a grid of arrow cells, with end sums, running totals and two tie-break
 * counts, and below it a pad of coloured value keys. All sheet data lives in m_stato, which holds
 * the cells, cursor, pad visibility and totals; every handler changes m_stato and then calls
 * _aggiorna to copy it into the widgets. An edit that changes the sheet starts a 300 ms timer.
 * When the timer expires, when the page is popped, when the lifecycle leaves Resumed, on dispose
 * and on destruction, _salva snapshots the new link and hands it to eseguiSalvataggio.
 * eseguiSalvataggio either writes a lite file on a worker or stores the link in the archer's data
 * and saves through the services. LarghezzaMassima caps a child's width and centres it.
 */
#include "app/score_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "app/archivio_lite.h"
#include "app/dati_globali.h"
#include "app/salvataggio_score.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

using namespace std::chrono_literals;

namespace {

// Pixel sizes shared by the header, end rows and footer. The footer blank spans the number column
// plus every arrow column, for example 33 + 35 * 6 = 243 for six arrow columns.
constexpr int larghezzaNumero = 33;
constexpr int larghezzaFreccia = 35;
constexpr int altezzaRiga = 35;
constexpr int larghezzaParziale = 46;
constexpr int larghezzaTotale = 50;
constexpr int larghezzaSpareggio = 40;

// The sheet is paper-coloured in both themes: its cells and keys carry the round's colours.
constexpr const char* cssScheda = R"(
.tirella-score-sfondo { background-color: #f4f4f4; }
.tirella-score-card { background-color: #ffffff; border-radius: 12px; padding: 16px; margin: 16px;
                      box-shadow: 0 2px 8px alpha(black, 0.18); }
.tirella-score-card label { color: #000000; }
.tirella-score-titolo { font-size: 28pt; font-weight: bold; }
.tirella-score-griglia { border-top: 1px solid #9e9e9e; border-left: 1px solid #9e9e9e; }
.tirella-score-cella { background-color: #ffffff; color: #000000; border-right: 1px solid #9e9e9e;
                       border-bottom: 1px solid #9e9e9e; font-size: 14px; padding: 0; }
.tirella-score-grigia { background-color: #f4f4f4; font-weight: bold; }
.tirella-score-grassetto { font-weight: bold; }
.tirella-score-stretta { font-size: 12px; }
.tirella-score-intestazione { font-size: 13px; }
button.tirella-score-freccia { background-image: none; background-color: #ffffff; border-style: none;
                               border-right: 1px solid #9e9e9e; border-bottom: 1px solid #9e9e9e;
                               border-radius: 0; box-shadow: none; text-shadow: none; padding: 0;
                               min-width: 0; min-height: 0; outline-color: #000000; outline-offset: -4px; }
button.tirella-score-freccia label { color: #000000; font-size: 14px; }
button.tirella-score-freccia:hover { background-color: #fafafa; }
button.tirella-score-cursore, button.tirella-score-cursore:hover { background-color: #ffe0b2; }
button.tirella-score-cursore label { font-weight: bold; }
.tirella-score-pad { background-color: #ffffff; padding: 8px 12px 12px 12px;
                     box-shadow: 0 -2px 6px alpha(black, 0.15); }
.tirella-score-pad label { color: #000000; }
.tirella-score-contatore { font-size: 16px; font-weight: bold; }
.tirella-score-pad flowboxchild { padding: 0; }
button.tirella-score-naviga { background-image: none; background-color: transparent; border-style: none;
                              box-shadow: none; color: #000000; border-radius: 20px; }
button.tirella-score-naviga image { color: #000000; }
button.tirella-score-naviga:hover { background-color: alpha(black, 0.06); }
button.tirella-score-tasto { background-image: none; border-style: none; border-radius: 8px; box-shadow: none;
                             text-shadow: none; padding: 0; min-width: 55px; min-height: 50px; }
button.tirella-score-tasto label { font-size: 20pt; font-weight: bold; }
.tirella-score-sfondo *:focus { outline-color: #000000; }
)";

// Called first in build, so the classes below already have rules when the widgets receive them.
void installaCss() { addScreenCss(cssScheda); }

// Drops the alpha byte and prints the RGB part as six hex digits, so 0xFF1E88E5 gives "#1E88E5".
// The buffer holds "#", six digits and the terminating NUL.
std::string css(uint32_t argb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", unsigned(argb & 0xFFFFFFu));
    return buf;
}

// One key's colours: a provider of its own, since each key has its round's colour. The focus ring
// takes the text's colour, inside the key: it stands out on every key as the text does.
void coloraTasto(Gtk::Button& b, uint32_t sfondo, uint32_t testo, bool bordo) {
    // Priority two above application, so these per-key rules outrank providers at plain
    // application priority, such as the shared key style.
    auto p = Gtk::CssProvider::create();
    std::string regola = "button { background-color: " + css(sfondo) + "; color: " + css(testo) + ";" +
                         (bordo ? " border: 1px solid alpha(black, 0.26);" : "") +
                         " }\nbutton label, button image { color: " + css(testo) +
                         "; }\nbutton:focus { outline-color: " + css(testo) + "; outline-offset: -4px; }";
    p->load_from_data(regola);
    b.get_style_context()->add_provider(p, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    if (auto* figlio = b.get_child())
        figlio->get_style_context()->add_provider(p, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

// Everything a save needs, copied out of the page, so the save coroutine holds no reference to the
// page.
struct Salvataggio {
    std::string link;
    int totale = 0;
    int indiceAllenamento = 0;
    int indiceScore = 0;
    int posizioneLista = 1;
    bool lite = false;
    std::string fileLite;
    ServiziSalvataggioVet servizi;
};

// Works on a copy of what it needs, so a save can outlive the page (disposal, closing the window).
Task<void> eseguiSalvataggio(Salvataggio s) {
    if (s.lite) {
        // An empty fileLite falls back to percorsoFileLite(). The write number is taken here,
        // before the worker hop, so numbers follow the order in which saves start.
        std::string file = s.fileLite.empty() ? percorsoFileLite() : s.fileLite;
        uint64_t numero = prossimoNumeroScrittura();
        // A negative training index is clamped to 0, so -1 becomes 0.
        size_t indice = size_t(std::max(s.indiceAllenamento, 0));
        std::string link = s.link;
        int totale = s.totale;
        try {
            // Only plain values go to the worker.
            bool scritto = co_await runInWorker([file, numero, indice, link, totale] {
                return scriviLiteInOrdine(file, numero, indice, link, totale);
            });
            // A false result from the worker means the training index was not present. It is only
            // logged.
            if (!scritto) log("Score Lite non salvato: allenamento ", s.indiceAllenamento, " non presente");
        } catch (const std::exception& e) {
            log("Errore salvataggio score Lite: ", e.what());
        }
        co_return;
    }
    // Negative indices are rejected before the size_t casts, where -1 would wrap to a huge index.
    // When impostaLinkScore fails, the services save is skipped.
    if (s.indiceAllenamento < 0 || s.indiceScore < 0 ||
        !impostaLinkScore(DatiGlobali::arciere, size_t(s.posizioneLista), size_t(s.indiceAllenamento),
                          size_t(s.indiceScore), s.link)) {
        log("Errore salvataggio score: allenamento o score non trovato");
        co_return;
    }
    // Runs only after the link is stored in DatiGlobali::arciere. The services are moved because s
    // is this task's own copy.
    co_await salvaVetArciere(std::move(s.servizi));
}

// An already finished task, so _salva can return a Task even when there is nothing to save.
Task<void> nienteDaSalvare() {
    co_return;
}

} // namespace

// ---- LarghezzaMassima

void LarghezzaMassima::get_preferred_width_vfunc(int& minimo, int& naturale) const {
    // Natural width is always m_larghezza, and minimum is the child's minimum capped at it. A
    // child minimum of 300 with a cap of 500 gives 300/500; a child minimum of 700 gives 500/500.
    // Both are zero with no child or a hidden one.
    minimo = naturale = 0;
    auto* c = get_child();
    if (!c || !c->get_visible()) return;
    c->get_preferred_width(minimo, naturale);
    minimo = std::min(minimo, m_larghezza);
    naturale = m_larghezza;
}

void LarghezzaMassima::get_preferred_height_vfunc(int& minimo, int& naturale) const {
    // With no width given, the height is measured as if the child had the full cap.
    get_preferred_height_for_width_vfunc(m_larghezza, minimo, naturale);
}

void LarghezzaMassima::get_preferred_height_for_width_vfunc(int larghezza, int& minimo, int& naturale) const {
    minimo = naturale = 0;
    auto* c = get_child();
    if (!c || !c->get_visible()) return;
    // The child is measured at the width it will actually get: the smaller of the offered width
    // and the cap.
    c->get_preferred_height_for_width(std::min(larghezza, m_larghezza), minimo, naturale);
}

void LarghezzaMassima::on_size_allocate(Gtk::Allocation& a) {
    set_allocation(a);
    auto* c = get_child();
    if (!c || !c->get_visible()) return;
    // The width is capped and the child centred: an 800-pixel allocation with a 500 cap places the
    // child at x + 150, 500 wide. A narrower allocation is used in full.
    int w = std::min(a.get_width(), m_larghezza);
    Gtk::Allocation figlio(a.get_x() + (a.get_width() - w) / 2, a.get_y(), w, a.get_height());
    c->size_allocate(figlio);
}

// ---- NativeTableScorePage

NativeTableScorePage::NativeTableScorePage(std::string link, int indiceAllenamento, int indiceScore, int posizioneLista,
                                           bool solaLettura, bool lite)
    : m_stato(std::move(link), solaLettura), m_indiceAllenamento(indiceAllenamento), m_indiceScore(indiceScore),
      m_posizioneLista(posizioneLista), m_lite(lite) {}

// Cancelling first keeps the timer from firing a second save of the same change.
NativeTableScorePage::~NativeTableScorePage() {
    // Closing the window drops the page without a pop: the pending change still goes out.
    if (m_timer.active()) {
        m_timer.cancel();
        // _salva snapshots the sheet synchronously, so the spawned task never touches the
        // destroyed page.
        spawn(_salva(), "Errore salvataggio score: ");
    }
}

// Linear search over the pad keys by value. An unknown value throws std::out_of_range.
Gtk::Button& NativeTableScorePage::tasto(const std::string& valore) {
    for (auto& [v, b] : m_tastiValore)
        if (v == valore) return *b;
    throw std::out_of_range("nessun tasto " + valore);
}

void NativeTableScorePage::build() {
    installaCss();
    scaffold().setTitle("Gestione Score");

    m_sfondo.get_style_context()->add_class("tirella-score-sfondo");
    m_sfondo.set_visible_window(true);
    m_sfondo.add_events(Gdk::BUTTON_PRESS_MASK);
    // Connected before the default handler. _onSfondoPremuto returns false, so the press is never
    // stopped here.
    m_sfondo.signal_button_press_event().connect(sigc::mem_fun(*this, &NativeTableScorePage::_onSfondoPremuto), false);
    m_sfondo.add(m_colonna);

    m_scorri.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    m_scorri.add(m_contenuto);
    m_contenuto.pack_start(m_limite, false, false);
    m_limite.set_halign(Gtk::ALIGN_FILL);
    m_limite.add(m_card);
    m_colonna.pack_start(m_scorri, true, true);

    _costruisciCard();
    _costruisciPad();
    // Packed at the end of the column, outside the scrolled area, so the pad stays in view while
    // the sheet scrolls.
    m_colonna.pack_end(m_padEventi, false, false);

    scaffold().setBody(m_sfondo);
    // The connection is kept in m_cicloVita so that dispose can disconnect it.
    m_cicloVita = EngineView::instance().lifecycle().listen([this](const LifecycleState& s) { _onCicloVita(s); });
    // The first refresh fills the cells and totals and sets the pad's visibility from the state.
    _aggiorna();
}

void NativeTableScorePage::_costruisciCard() {
    m_card.get_style_context()->add_class("tirella-score-card");
    m_card.set_spacing(12);

    // If the logo fails to load, the failure is logged and the page builds without it; the 60x60
    // size request keeps the header layout the same either way.
    try {
        m_logo.set(
            Gdk::Pixbuf::create_from_file(EngineView::instance().assetPath("assets/images/logo.png"), 60, 60, true));
    } catch (const Glib::Error& e) {
        log("Logo non disponibile: ", e.what());
    }
    m_logo.set_size_request(60, 60);
    m_titolo.set_text("Score");
    m_titolo.get_style_context()->add_class("tirella-score-titolo");
    m_giorno.set_text(m_stato.scheda().giorno);
    m_giorno.set_xalign(1);
    m_giorno.set_justify(Gtk::JUSTIFY_RIGHT);
    m_giorno.set_line_wrap(true);
    m_giorno.set_lines(2);
    m_giorno.set_ellipsize(Pango::ELLIPSIZE_END);
    m_giorno.set_hexpand(true);
    m_testata.set_spacing(12);
    m_testata.pack_start(m_logo, false, false);
    m_testata.pack_start(m_titolo, false, false);
    m_testata.pack_start(m_giorno, true, true);
    m_card.pack_start(m_testata, false, false);

    // Name and card number come from the sheet data and go into Pango markup, so they are escaped.
    m_arciere.set_markup("Arciere: <b>" + Glib::Markup::escape_text(m_stato.scheda().nome) + "</b>\nTessera: <b>" +
                         Glib::Markup::escape_text(m_stato.scheda().tessera) + "</b>");
    m_arciere.set_xalign(0);
    m_arciere.set_line_wrap(true);
    m_card.pack_start(m_arciere, false, false);

    _costruisciTabella();
    // The table scrolls sideways only, and asks for its full natural width when there is room.
    m_scorriTabella.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    m_scorriTabella.set_propagate_natural_width(true);
    m_scorriTabella.add(m_tabella);
    m_card.pack_start(m_scorriTabella, false, false);
}

// Labels are owned by m_etichette. The returned reference stays valid as the vector grows, because
// only the unique_ptr moves, not the label.
CellaFissa& NativeTableScorePage::_nuovaEtichetta(const std::string& testo, int larghezza, int altezza,
                                                  const char* classe) {
    auto l = std::make_unique<CellaFissa>(testo);
    l->impostaDimensioni(larghezza, altezza);
    l->get_style_context()->add_class("tirella-score-cella");
    if (classe) l->get_style_context()->add_class(classe);
    l->set_justify(Gtk::JUSTIFY_CENTER);
    m_etichette.push_back(std::move(l));
    return *m_etichette.back();
}

void NativeTableScorePage::_costruisciTabella() {
    const auto& f = m_stato.formato();
    // A targa sheet lays each end's arrows out in three columns over two grid rows: arrow k goes
    // to column 1 + k % 3, row riga + k / 3. With six arrows, k = 4 lands in column 2 of the
    // second row.
    bool targa = f.tipo == TipoTabella::targa;
    int colonneFrecce = targa ? 3 : f.freccePerVolee;
    int righePerVolee = targa ? 2 : 1;
    m_tabella.get_style_context()->add_class("tirella-score-griglia");
    m_tabella.set_halign(Gtk::ALIGN_CENTER);

    // Header row.
    m_tabella.attach(_nuovaEtichetta("", larghezzaNumero, altezzaRiga, "tirella-score-grigia"), 0, 0);
    for (int k = 0; k < colonneFrecce; ++k)
        m_tabella.attach(_nuovaEtichetta(std::to_string(k + 1), larghezzaFreccia, altezzaRiga, "tirella-score-grigia"),
                         1 + k, 0);
    // c is the first column after the arrows: end sum at c, running total at c + 1, tie-breaks at
    // c + 2 and c + 3.
    int c = 1 + colonneFrecce;
    m_tabella.attach(_nuovaEtichetta("Pr.", larghezzaParziale, altezzaRiga, "tirella-score-grigia"), c, 0);
    m_tabella.attach(_nuovaEtichetta("Tot.", larghezzaTotale, altezzaRiga, "tirella-score-grigia"), c + 1, 0);
    for (int j = 0; j < 2; ++j) {
        auto& l = _nuovaEtichetta(j == 0 ? f.spareggio1 : f.spareggio2, larghezzaSpareggio, altezzaRiga,
                                  "tirella-score-grigia");
        l.get_style_context()->add_class("tirella-score-intestazione"); // "10+X" fits in 40 pixels
        m_tabella.attach(l, c + 2 + j, 0);
    }

    // One row per end (two grid rows on a targa sheet).
    int altezzaVolee = altezzaRiga * righePerVolee;
    for (int e = 0; e < f.numeroVolee; ++e) {
        // End e starts at grid row 1 + e * righePerVolee, so on a targa sheet end 2 starts at row
        // 5.
        int riga = 1 + e * righePerVolee;
        m_tabella.attach(_nuovaEtichetta(std::to_string(e + 1), larghezzaNumero, altezzaVolee, "tirella-score-grigia"),
                         0, riga, 1, righePerVolee);
        for (int k = 0; k < f.freccePerVolee; ++k) {
            // i is the flat cell index, in the order of m_stato.celle(). _aggiorna recovers the
            // end and the arrow from it.
            int i = e * f.freccePerVolee + k;
            auto b = std::make_unique<Gtk::Button>();
            b->set_label("");
            b->set_size_request(larghezzaFreccia, altezzaRiga);
            b->set_relief(Gtk::RELIEF_NONE);
            b->set_focus_on_click(false);
            b->get_style_context()->add_class("tirella-score-freccia");
            b->signal_clicked().connect([this, i] { _onCella(i); });
            // Reaching a cell with the keyboard puts the cursor there, as a tap does.
            b->signal_focus_in_event().connect(
                [this, i](GdkEventFocus*) {
                    // Focusing the cell that already holds the cursor, with the pad already shown,
                    // does not tap it again.
                    if (m_stato.cursore() != i || !m_stato.padVisibile()) _onCella(i);
                    return false;
                },
                false);
            // Connected before the default handler, so the digit, Enter and BackSpace handling
            // wins over the button's own.
            b->signal_key_press_event().connect(sigc::mem_fun(*this, &NativeTableScorePage::_onTastiera), false);
            m_tabella.attach(*b, 1 + k % colonneFrecce, riga + k / colonneFrecce);
            m_celle.push_back(std::move(b));
        }
        auto& tot = _nuovaEtichetta("", larghezzaParziale, altezzaVolee, nullptr);
        auto& prog = _nuovaEtichetta("", larghezzaTotale, altezzaVolee, nullptr);
        auto& s1 = _nuovaEtichetta("", larghezzaSpareggio, altezzaVolee, nullptr);
        auto& s2 = _nuovaEtichetta("", larghezzaSpareggio, altezzaVolee, nullptr);
        m_tabella.attach(tot, c, riga, 1, righePerVolee);
        m_tabella.attach(prog, c + 1, riga, 1, righePerVolee);
        m_tabella.attach(s1, c + 2, riga, 1, righePerVolee);
        m_tabella.attach(s2, c + 3, riga, 1, righePerVolee);
        // Pointers into m_etichette, one per end, indexed by end number in _aggiorna.
        m_tot.push_back(&tot);
        m_progressivo.push_back(&prog);
        m_s1.push_back(&s1);
        m_s2.push_back(&s2);
    }

    // Footer: a blank as wide as the end number and the arrow cells, then the totals.
    int piede = 1 + f.numeroVolee * righePerVolee;
    auto prepara = [](CellaFissa& l, int w) {
        l.impostaDimensioni(w, altezzaRiga);
        l.get_style_context()->add_class("tirella-score-cella");
        l.get_style_context()->add_class("tirella-score-grassetto");
    };
    // On a targa sheet this is 33 + 35 * 3 = 138 pixels, spanning the number column and the three
    // arrow columns.
    prepara(m_piedeVuoto, larghezzaNumero + larghezzaFreccia * colonneFrecce);
    prepara(m_etichettaTotale, larghezzaParziale);
    m_etichettaTotale.set_text("Totale");
    // The word must fit the end-sum column's 46 pixels.
    m_etichettaTotale.get_style_context()->add_class("tirella-score-stretta");
    prepara(m_totale, larghezzaTotale);
    prepara(m_sommaS1, larghezzaSpareggio);
    prepara(m_sommaS2, larghezzaSpareggio);
    m_tabella.attach(m_piedeVuoto, 0, piede, 1 + colonneFrecce, 1);
    m_tabella.attach(m_etichettaTotale, c, piede);
    m_tabella.attach(m_totale, c + 1, piede);
    m_tabella.attach(m_sommaS1, c + 2, piede);
    m_tabella.attach(m_sommaS2, c + 3, piede);
}

void NativeTableScorePage::_costruisciPad() {
    // With no_show_all, a show_all elsewhere cannot reveal the pad. Only _aggiorna sets its
    // visibility.
    m_padEventi.set_no_show_all(true);
    m_padEventi.set_visible_window(true);
    m_padEventi.add_events(Gdk::BUTTON_PRESS_MASK);
    // Taps on the pad itself must not reach the page background, which hides the pad.
    m_padEventi.signal_button_press_event().connect([](GdkEventButton*) { return true; }, false);
    m_padEventi.get_style_context()->add_class("tirella-score-pad");
    m_padEventi.add(m_pad);
    m_pad.get_style_context()->add_class("tirella-score-pad");
    m_pad.set_spacing(8);

    m_indietro.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_indietro.get_style_context()->add_class("tirella-score-naviga");
    m_indietro.get_accessible()->set_name("Freccia precedente");
    m_indietro.signal_clicked().connect([this] {
        // Moves the cursor, then refreshes so the highlight and the counter follow it.
        m_stato.indietro();
        _aggiorna();
    });
    m_avanti.set_image_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_avanti.get_style_context()->add_class("tirella-score-naviga");
    m_avanti.get_accessible()->set_name("Freccia successiva");
    m_avanti.signal_clicked().connect([this] {
        m_stato.avanti();
        _aggiorna();
    });
    m_contatore.get_style_context()->add_class("tirella-score-contatore");
    m_padTestata.set_halign(Gtk::ALIGN_CENTER);
    m_padTestata.set_spacing(16);
    m_padTestata.pack_start(m_indietro, false, false);
    m_padTestata.pack_start(m_contatore, false, false);
    m_padTestata.pack_start(m_avanti, false, false);
    m_pad.pack_start(m_padTestata, false, false);

    m_tasti.set_selection_mode(Gtk::SELECTION_NONE);
    // Presses reach the buttons themselves; the flow box neither selects nor activates its cells.
    m_tasti.set_activate_on_single_click(false);
    m_tasti.set_column_spacing(8);
    m_tasti.set_row_spacing(8);
    // At most two rows of keys: a one-key column would make the pad taller than the window.
    m_tasti.set_min_children_per_line(7);
    m_tasti.set_max_children_per_line(30);
    m_tasti.set_halign(Gtk::ALIGN_CENTER);
    // One key per value that tastiPad gives for this sheet type, each in its own colours.
    for (const auto& t : tastiPad(m_stato.formato().tipo)) {
        auto b = std::make_unique<Gtk::Button>(t.valore);
        b->set_size_request(55, 50);
        b->set_focus_on_click(false);
        b->get_style_context()->add_class("tirella-score-tasto");
        b->get_accessible()->set_name("Valore " + t.valore);
        coloraTasto(*b, t.colore, t.coloreTesto, t.bordo);
        // The value is copied into the handler, so it does not depend on t after the loop.
        b->signal_clicked().connect([this, v = t.valore] { _onTasto(v); });
        b->signal_key_press_event().connect(sigc::mem_fun(*this, &NativeTableScorePage::_onTastiera), false);
        m_tasti.add(*b);
        // The key is the control: the flow box's own cell is no extra, unnamed Tab stop.
        if (auto* cella = b->get_parent()) cella->set_can_focus(false);
        m_tastiValore.emplace_back(t.valore, std::move(b));
    }
    m_cancella.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    m_cancella.set_size_request(55, 50);
    m_cancella.set_focus_on_click(false);
    m_cancella.get_style_context()->add_class("tirella-score-tasto");
    m_cancella.get_accessible()->set_name("Cancella");
    coloraTasto(m_cancella, coloreTastoCancella, 0xFFFFFFFF, false);
    m_cancella.signal_clicked().connect(sigc::mem_fun(*this, &NativeTableScorePage::_onCancella));
    // The clear and navigation buttons share the keyboard handler, so typing works whichever pad
    // control has focus.
    for (Gtk::Button* b : {&m_cancella, &m_indietro, &m_avanti})
        b->signal_key_press_event().connect(sigc::mem_fun(*this, &NativeTableScorePage::_onTastiera), false);
    m_tasti.add(m_cancella);
    if (auto* cella = m_cancella.get_parent()) cella->set_can_focus(false);
    m_pad.pack_start(m_tasti, false, false);
    // Shows the pad's contents. m_padEventi itself stays as _aggiorna sets it.
    m_pad.show_all();
}

// Labels and accessible names are written only when they differ. With six arrows per end, i = 7 is
// named "Volée 2, freccia 2". The cursor is highlighted only while the pad is visible.
void NativeTableScorePage::_aggiorna() {
    const auto& celle = m_stato.celle();
    bool pad = m_stato.padVisibile();
    for (size_t i = 0; i < m_celle.size(); ++i) {
        auto& b = *m_celle[i];
        if (b.get_label() != celle[i]) b.set_label(celle[i]);
        const auto& f = m_stato.formato();
        std::string nome = "Volée " + std::to_string(int(i) / f.freccePerVolee + 1) + ", freccia " +
                           std::to_string(int(i) % f.freccePerVolee + 1);
        if (!celle[i].empty()) nome += ": " + celle[i];
        if (b.get_accessible()->get_name() != nome) b.get_accessible()->set_name(nome);
        auto ctx = b.get_style_context();
        if (pad && int(i) == m_stato.cursore())
            ctx->add_class("tirella-score-cursore");
        else
            ctx->remove_class("tirella-score-cursore");
    }
    // Recomputes each end's sum, running total and tie-break counts from the state after every
    // change.
    for (int e = 0; e < m_stato.formato().numeroVolee; ++e) {
        auto f = m_stato.figure(e);
        m_tot[size_t(e)]->set_text(std::to_string(f.tot));
        m_progressivo[size_t(e)]->set_text(std::to_string(m_stato.progressivo(e)));
        m_s1[size_t(e)]->set_text(std::to_string(f.s1));
        m_s2[size_t(e)]->set_text(std::to_string(f.s2));
    }
    m_totale.set_text(std::to_string(m_stato.totale()));
    m_sommaS1.set_text(std::to_string(m_stato.sommaS1()));
    m_sommaS2.set_text(std::to_string(m_stato.sommaS2()));
    m_contatore.set_text(m_stato.testoContatore());
    m_padEventi.set_visible(pad);
}

void NativeTableScorePage::_onTasto(std::string valore) {
    m_stato.interrompiDigitazione();
    // premi returns true only when the sheet changed; only then is a save scheduled.
    if (m_stato.premi(valore)) _avviaSalvataggioDifferito();
    _aggiorna();
}

bool NativeTableScorePage::_onTastiera(GdkEventKey* e) {
    // On a read-only sheet, and for Ctrl or Alt combinations, the key goes on to other handlers.
    if (m_stato.solaLettura() || (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) return false;
    bool cellaAFuoco = false;
    // Checked before the state changes, so it reflects where the focus was when the key arrived.
    for (auto& c : m_celle)
        cellaAFuoco = cellaAFuoco || c->has_focus();
    switch (e->keyval) {
    case GDK_KEY_BackSpace:
        m_stato.interrompiDigitazione();
        _onCancella();
        break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        // On a pad key Enter presses it; on a cell it moves on.
        if (!cellaAFuoco) return false;
        m_stato.interrompiDigitazione();
        m_stato.avanti();
        _aggiorna();
        break;
    default: {
        guint32 u = gdk_keyval_to_unicode(e->keyval);
        // Keys with no character map to 0 and are passed on, as are non-ASCII ones. Only digits, X
        // and M in either case reach the state.
        if (u == 0 || u > 127) return false;
        char c = char(u);
        if (!std::isdigit(static_cast<unsigned char>(c)) && std::toupper(c) != 'X' && std::toupper(c) != 'M')
            return false;
        // The character goes to the state together with the event time; a save is scheduled only
        // when digita reports a change.
        if (m_stato.digita(c, e->time)) _avviaSalvataggioDifferito();
        _aggiorna();
        break;
    }
    }
    // The focus follows the cursor when it was on a cell, so a screen reader reads the cell next.
    if (cellaAFuoco && m_stato.cursore() < int(m_celle.size())) m_celle[size_t(m_stato.cursore())]->grab_focus();
    // A handled key stops here, so BackSpace or a digit is not also processed by the focused
    // widget.
    return true;
}

void NativeTableScorePage::_onCancella() {
    if (m_stato.cancella()) _avviaSalvataggioDifferito();
    _aggiorna();
}

void NativeTableScorePage::_onCella(int i) {
    // On a read-only sheet, taps change nothing, so the pad never opens.
    if (m_stato.solaLettura()) return;
    m_stato.tocca(i);
    _aggiorna();
}

bool NativeTableScorePage::_onSfondoPremuto(GdkEventButton*) {
    // A press that reaches the background hides the pad. The press is not stopped.
    if (m_stato.padVisibile()) {
        m_stato.nascondiPad();
        _aggiorna();
    }
    return false;
}

void NativeTableScorePage::_onCicloVita(LifecycleState stato) {
    // Saves as soon as the app leaves Resumed, unless the sheet is read-only or the page is not
    // mounted. The pending timer is cancelled so the same change is not saved twice.
    if (stato == LifecycleState::Resumed || m_stato.solaLettura() || !mounted()) return;
    m_timer.cancel();
    spawn(_salva(), "Errore salvataggio score: ");
}

void NativeTableScorePage::_avviaSalvataggioDifferito() {
    if (m_stato.solaLettura()) return;
    // The timer is a member: destroying the page cancels it, so the callback never outlives this.
    m_timer.start(300ms, [this] { spawn(_salva(), "Errore salvataggio score: "); });
}

Task<void> NativeTableScorePage::_salva() {
    // Not a coroutine: the sheet is taken as it is at the call, and the save needs nothing more
    // from the page afterwards.
    if (m_stato.solaLettura()) return nienteDaSalvare();
    Salvataggio s;
    s.link = m_stato.nuovoLink();
    s.totale = m_stato.totale();
    s.indiceAllenamento = m_indiceAllenamento;
    s.indiceScore = m_indiceScore;
    s.posizioneLista = m_posizioneLista;
    s.lite = m_lite;
    s.fileLite = m_fileLite;
    // Injected services take precedence; otherwise the session's services are used.
    s.servizi = m_servizi ? *m_servizi : serviziSalvataggioSessione();
    return eseguiSalvataggio(std::move(s));
}

Task<bool> NativeTableScorePage::willPop() {
    // Holds the page alive until the awaited save ends.
    auto self = shared_from_this();
    if (m_stato.solaLettura()) co_return true;
    // Cancels any pending timer, then saves at once and waits for the save before allowing the
    // pop; the result is always true.
    m_timer.cancel();
    co_await _salva();
    co_return true;
}

void NativeTableScorePage::dispose() {
    // Disconnected first, so no lifecycle save runs after dispose; a change still pending on the
    // timer is saved now.
    m_cicloVita.disconnect();
    if (m_timer.active()) {
        m_timer.cancel();
        spawn(_salva(), "Errore salvataggio score: ");
    }
}

} // namespace tirella
