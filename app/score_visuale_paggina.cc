/*
 * Builds and runs the page for a visual score sheet, on which arrows are placed by finger or
 * keyboard on drawn target faces. NativeVisualScorePageState holds the sheet that apriLinkVisuale
 * opened from the link, together with the current view, end, target, selected arrow and any touch
 * in progress. The page turns that state into widgets: a change to the state calls
 * _pianificaRicostruzione, which clears and rebuilds the view on the next idle pass. The canvas,
 * value bubble, magnifier lens and chip row are built once in build() and reused by every rebuild.
 * Edits are written back by _salva, immediately or after a delay, into the global archer data, and
 * the whole list is then sent.
 */
#include "app/score_visuale_paggina.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/focus.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Text of the dialog that the info button opens in the setup view.
constexpr const char* kTestoInfo =
    "Configura le regole per questa sessione di tiro:\n\n• Frecce per volée: quante frecce tiri ogni volta.\n• "
    "Bersagli per volée: se usi visuali multiple (es. visuale tripla = 3 bersagli).\n• Arco Compound: se attivo, il "
    "punteggio di 10 viene assegnato solo se tocchi l'anello interno della X.";
// Text of the dialog that the help button opens in the target view.
constexpr const char* kTestoAiuto =
    "• Posiziona la freccia: Tocca lo schermo, tieni premuto e trascina il dito. La freccia seguirà i tuoi "
    "movimenti.\n\n• Lente d'ingrandimento: Guarda il cerchio in alto mentre trascini per posizionare la freccia con "
    "precisione estrema, senza che il tuo dito copra il centro.\n\n• Regola Line-Cutter: Il cerchio che posizioni ha "
    "lo spessore dell'asta reale. Se il bordo del cerchio tocca o taglia la riga nera/bianca, ti viene assegnato il "
    "punteggio superiore!\n\n• Eliminare/Cambiare: Usa il pannello in alto per selezionare una freccia diversa o "
    "premi il cestino rosso per cancellarla.";

constexpr double kPi = 3.14159265358979323846;

// Turns ARGB into a CSS colour; for example 0x80FF0000 gives "rgba(255,0,0,0.502)", because the
// alpha byte 128 / 255 is about 0.502.
std::string rgba(uint32_t argb) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                  ((argb >> 24) & 0xFF) / 255.0);
    return buf;
}

// Each call adds another provider to the widget, above the application priority so that it
// overrides the theme. That suits widgets styled once when they are built, not styles that keep
// changing.
void css(Gtk::Widget& w, const std::string& regole) {
    auto p = Gtk::CssProvider::create();
    p->load_from_data("* {" + regole + "}");
    w.get_style_context()->add_provider(p, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

// Unpacks ARGB the same way rgba() does, for Cairo drawing.
void coloreCairo(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
    cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Uses the palette's primary colour, or a fixed fallback when it is empty, packed as opaque ARGB
// so it can go through coloreCairo and rgba.
uint32_t primario() {
    Gdk::RGBA c(currentPalette().primary.empty() ? "#ff7f2a" : currentPalette().primary);
    return 0xFF000000u | (uint32_t(c.get_red() * 255) << 16) | (uint32_t(c.get_green() * 255) << 8) |
           uint32_t(c.get_blue() * 255);
}

// Bold text centred on (x, y), its size in points as the widget's own texts are measured.
void testoCentratoPunti(Gtk::Widget& w, const Cairo::RefPtr<Cairo::Context>& cr, const std::string& testo, double x,
                        double y, double punti) {
    auto layout = w.create_pango_layout(testo);
    Pango::FontDescription fd("Sans Bold");
    fd.set_size(int(punti * PANGO_SCALE));
    layout->set_font_description(fd);
    Pango::Rectangle inchiostro, logico;
    // Centring uses the ink extents and not the logical ones, so the glyphs you can see sit on (x,
    // y) whatever space the font leaves around them.
    layout->get_pixel_extents(inchiostro, logico);
    cr->move_to(x - inchiostro.get_x() - inchiostro.get_width() / 2.0,
                y - inchiostro.get_y() - inchiostro.get_height() / 2.0);
    layout->show_in_cairo_context(cr);
}

// A filled circle with a centred bold text, its size in points.
Gtk::DrawingArea* cerchioConTesto(int lato, uint32_t sfondo, uint32_t bordo, double spessoreBordo, std::string testo,
                                  uint32_t coloreTesto, double punti) {
    // The lambda copies every argument, so the circle always draws the values it was created with.
    auto* a = Gtk::make_managed<Gtk::DrawingArea>();
    a->set_size_request(lato, lato);
    a->set_halign(Gtk::ALIGN_CENTER);
    a->set_valign(Gtk::ALIGN_CENTER);
    a->signal_draw().connect([=](const Cairo::RefPtr<Cairo::Context>& cr) {
        double r = lato / 2.0;
        // The radius stays half a border plus half a pixel inside the square, so the stroke is not
        // clipped; for example lato 18 with no border gives radius 8.5.
        cr->arc(r, r, r - spessoreBordo / 2 - 0.5, 0, 2 * kPi);
        coloreCairo(cr, sfondo);
        cr->fill_preserve();
        if (spessoreBordo > 0) {
            coloreCairo(cr, bordo);
            cr->set_line_width(spessoreBordo);
            cr->stroke();
        } else {
            // With no border the arc kept by fill_preserve is dropped, so it does not stay on the
            // context's path.
            cr->begin_new_path();
        }
        coloreCairo(cr, coloreTesto);
        testoCentratoPunti(*a, cr, testo, r, r, punti);
        return true;
    });
    return a;
}

// Left-aligned; a CSS provider is added only when a style is given.
Gtk::Label* etichetta(const std::string& testo, const std::string& stile = {}) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    if (!stile.empty()) css(*l, stile);
    l->set_xalign(0);
    return l;
}

Gtk::Button* pulsante(const std::string& testo, const std::string& nomeAccessibile = {}) {
    auto* b = Gtk::make_managed<Gtk::Button>(testo);
    // The accessible name falls back to the label, so trovaPerTesto can find a button by either
    // one.
    b->get_accessible()->set_name(nomeAccessibile.empty() ? testo : nomeAccessibile);
    return b;
}

Gtk::Button* pulsanteIcona(const std::string& icona, const std::string& nome) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_image_from_icon_name(icona, Gtk::ICON_SIZE_BUTTON);
    b->set_tooltip_text(nome);
    b->get_accessible()->set_name(nome);
    return b;
}

Gtk::Box* carta(const std::string& titolo) {
    auto* c = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    c->get_style_context()->add_class("tirella-card");
    c->set_margin_start(12);
    c->set_margin_end(12);
    c->set_margin_top(8);
    c->set_margin_bottom(8);
    css(*c, "padding: 12px;");
    if (!titolo.empty()) c->pack_start(*etichetta(titolo, "font-weight: bold; font-size: 13pt;"), false, false);
    return c;
}

// Searches depth first in child order and returns the first match. Buttons match on their label or
// accessible name; switches and scales have no label, so they match on the accessible name only.
Gtk::Widget* trovaPerTesto(Gtk::Widget& w, const std::string& testo) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w)) {
        if (b->get_label() == testo || b->get_accessible()->get_name() == testo) return b;
    } else if (dynamic_cast<Gtk::Switch*>(&w) || dynamic_cast<Gtk::Scale*>(&w)) {
        if (w.get_accessible()->get_name() == testo) return &w;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* figlio : c->get_children())
            if (auto* r = trovaPerTesto(*figlio, testo)) return r;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- state

NativeVisualScorePageState::NativeVisualScorePageState(std::string_view link) : scheda(apriLinkVisuale(link)) {
    // A new sheet opens on the setup view; an existing one opens straight on its table.
    view = scheda.nuova ? ViewState::setup : ViewState::score;
    selezionaPrimaLibera();
}

void NativeVisualScorePageState::selezionaPrimaLibera() {
    frecciaSelezionata = primaFrecciaLibera(scheda.volee, voleeCorrente, bersaglioCorrente, scheda.frecce);
}

// Returns false and changes nothing when no touch is in progress. Otherwise the widget-space touch
// is turned into a face position using the canvas size, the selected arrow is placed on the
// current end and target, and the placement state is cleared.
bool NativeVisualScorePageState::rilascia(double larghezza, double altezza) {
    if (!touch) return false;
    auto [x, y] = posizioneDaTocco(touch->x, touch->y, larghezza, altezza);
    piazzaFreccia(scheda.volee, voleeCorrente, bersaglioCorrente, frecciaSelezionata, x, y);
    placing = false;
    touch.reset();
    return true;
}

void NativeVisualScorePageState::aggiungiVolee() {
    // The new end gets as many empty targets as the sheet's current target count.
    scheda.volee.push_back(voleeVuota(scheda.bersagli));
}

// Collects the arrows for the rosette chosen by rosetteMode. "total" takes all of them, "volee"
// and "target" compare the end or target index, and "arrow" compares the arrow number, which
// counts from 1. Any other mode gives an empty list. For example "target" with index 1 collects
// the second target of every end.
std::vector<Freccia> NativeVisualScorePageState::frecceRosata() const {
    std::vector<Freccia> r;
    for (size_t e = 0; e < scheda.volee.size(); ++e)
        for (size_t t = 0; t < scheda.volee[e].size(); ++t)
            for (const auto& f : scheda.volee[e][t]) {
                bool prendi = rosetteMode == "total" || (rosetteMode == "volee" && int(e) == rosetteIndex) ||
                              (rosetteMode == "arrow" && f.numero == rosetteIndex) ||
                              (rosetteMode == "target" && int(t) == rosetteIndex);
                if (prendi) r.push_back(f);
            }
    return r;
}

// ---------------------------------------------------------------- page

NativeVisualScorePage::NativeVisualScorePage(std::string link, size_t indiceAllenamento, size_t indiceScore,
                                             size_t posizioneLista, bool solaLettura)
    : m_link(std::move(link)), m_indiceAllenamento(indiceAllenamento), m_indiceScore(indiceScore),
      m_posizioneLista(posizioneLista), m_solaLettura(solaLettura), m_stato(m_link) {}

NativeVisualScorePage::~NativeVisualScorePage() = default;

// Sets up the members that outlive every rebuild: the canvas, bubble, lens and chip row get their
// handlers here once, and _ricostruisci then fills in the current view.
void NativeVisualScorePage::build() {
    scaffold().setBody(m_corpo);
    scaffold().addAction(m_azioni);
    m_azioni.set_spacing(6);
    m_fab.set_spacing(12);
    m_fab.set_halign(Gtk::ALIGN_END);
    scaffold().setFloatingButton(m_fab);
    // The column only holds the buttons; each of them is styled as a floating button itself.
    m_fab.get_style_context()->remove_class("tirella-fab");

    m_canvas.get_accessible()->set_name("Bersaglio");
    m_canvas.set_hexpand(true);
    m_canvas.set_vexpand(true);
    // The face shows the current end and target with the selected arrow; the keyboard crosshair is
    // drawn only while the canvas has focus.
    m_canvas.setDraw([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        auto& s = m_stato;
        TargetPainter p(*s.scheda.config, int(s.bersaglioCorrente), int(s.voleeCorrente), s.frecciaSelezionata,
                        s.scheda.volee);
        p.isPlacing = s.placing;
        p.currentTouch = s.touch;
        p.paint(cr->cobj(), w, h);
        if (m_canvas.has_focus()) _disegnaMirino(cr, w, h);
    });
    // Keyboard placing: the face takes the focus and a crosshair stands for the finger.
    m_canvas.set_can_focus(true);
    // Without these event masks the canvas would receive neither key presses nor focus changes.
    m_canvas.add_events(Gdk::KEY_PRESS_MASK | Gdk::FOCUS_CHANGE_MASK);
    // The handler is connected before the default one, so returning true keeps arrow keys from
    // moving the focus away from the face.
    m_canvas.signal_key_press_event().connect(sigc::mem_fun(*this, &NativeVisualScorePage::_onTastoFaccia), false);
    // The crosshair and focus ring depend on focus, so the face is redrawn whenever focus arrives
    // or leaves.
    m_canvas.signal_focus_in_event().connect([this](GdkEventFocus*) {
        m_canvas.queue_draw();
        return false;
    });
    m_canvas.signal_focus_out_event().connect([this](GdkEventFocus*) {
        m_canvas.queue_draw();
        return false;
    });
    m_canvas.onDragStart([this](double x, double y) { _onDragStart(x, y); });
    m_canvas.onDragUpdate([this](double x, double y) { _onDragUpdate(x, y); });
    m_canvas.onDragEnd([this](double x, double y) { _onDragEnd(x, y); });
    m_areaOverlay.add(m_canvas);

    m_bolla.set_halign(Gtk::ALIGN_CENTER);
    m_bolla.set_valign(Gtk::ALIGN_START);
    m_bolla.set_margin_top(10);
    // no_show_all keeps the bubble hidden when rebuilds call show_all; only _aggiornaAnteprima
    // shows it.
    m_bolla.set_no_show_all(true);
    m_bolla.set_name("bolla-valore");
    // One provider for the bubble, its text replaced when the value changes: a drag moves it
    // hundreds of times, and every provider added would stay on the label.
    m_stileBolla = Gtk::CssProvider::create();
    m_bolla.get_style_context()->add_provider(m_stileBolla, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    m_areaOverlay.add_overlay(m_bolla);
    // Pass-through lets a drag that starts over the bubble still reach the canvas below.
    m_areaOverlay.set_overlay_pass_through(m_bolla, true);

    m_lente.set_size_request(200, 200);
    m_lente.set_halign(Gtk::ALIGN_START);
    m_lente.set_valign(Gtk::ALIGN_START);
    m_lente.set_no_show_all(true);
    // Draws nothing when there is no touch. The painter gets the canvas size as its screen size,
    // so it can map the touch point, and a scale of 2 around that point.
    m_lente.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        auto& s = m_stato;
        if (!s.touch) return true;
        double w = m_canvas.get_allocated_width(), h = m_canvas.get_allocated_height();
        // Shadow, then the face clipped to the circle, then the border.
        cr->arc(102, 104, 96, 0, 2 * kPi);
        cr->set_source_rgba(0, 0, 0, 0.3);
        cr->fill();
        cr->save();
        cr->arc(100, 100, 98, 0, 2 * kPi);
        cr->clip();
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        TargetPainter p(*s.scheda.config, int(s.bersaglioCorrente), int(s.voleeCorrente), s.frecciaSelezionata,
                        s.scheda.volee);
        p.isPlacing = true;
        p.currentTouch = s.touch;
        p.magnifierCenter = s.touch;
        p.magnifierScale = 2.0;
        p.screenWidth = w;
        p.screenHeight = h;
        p.paint(cr->cobj(), 200, 200);
        cr->restore();
        cr->begin_new_path();
        coloreCairo(cr, primario());
        cr->set_line_width(4);
        cr->arc(100, 100, 96, 0, 2 * kPi);
        cr->stroke();
        return true;
    });
    m_areaOverlay.add_overlay(m_lente);
    m_areaOverlay.set_overlay_pass_through(m_lente, true);

    m_chips.set_spacing(8);
    m_chips.set_margin_start(8);
    m_chips.set_margin_end(8);
    m_chips.set_margin_top(6);
    m_chips.set_margin_bottom(6);

    // In the table view the page is rebuilt only when the width changes the number of target
    // columns. In target selection it is rebuilt when the width moves by more than 8 px. Both
    // builders also set m_larghezzaUltima.
    scaffold().signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // The score table's columns follow the width.
        if (m_stato.view == ViewState::score && colonneBersagli(a.get_width(), m_stato.scheda.bersagli) !=
                                                    colonneBersagli(m_larghezzaUltima, m_stato.scheda.bersagli))
            _pianificaRicostruzione();
        if (m_stato.view == ViewState::targetSelection && std::abs(a.get_width() - m_larghezzaUltima) > 8)
            _pianificaRicostruzione();
        m_larghezzaUltima = a.get_width();
    });

    if (EngineView::exists()) {
        std::weak_ptr<Page> debole = weak_from_this();
        // The listener holds only a weak pointer, so it never keeps a closed page alive.
        m_ciclo = EngineView::instance().lifecycle().listen([debole](const LifecycleState& st) {
            // Going away: a pending save runs now rather than being lost with the process.
            if (st == LifecycleState::Paused || st == LifecycleState::Hidden)
                if (auto p = std::static_pointer_cast<NativeVisualScorePage>(debole.lock())) p->m_timer.flush();
        });
    }

    // The navigator installs its own back handler after build(): ours goes in right after.
    std::weak_ptr<Page> debole = weak_from_this();
    Glib::signal_idle().connect_once([debole] {
        auto p = std::static_pointer_cast<NativeVisualScorePage>(debole.lock());
        if (!p || !p->mounted()) return;
        // The table and setup views leave the page. The target view goes back to target selection,
        // or to the table when there is a single target. Selection and rosette go to the table.
        p->scaffold().setBackHandler([debole] {
            auto q = std::static_pointer_cast<NativeVisualScorePage>(debole.lock());
            if (!q || !q->mounted()) return;
            switch (q->m_stato.view) {
            case ViewState::setup:
            case ViewState::score:
                spawn(q->navigator().maybePop(), "Errore navigazione: ");
                break;
            case ViewState::target:
                q->_tornaDaBersaglio();
                break;
            default:
                q->mostraVista(ViewState::score);
                break;
            }
        });
    });

    _ricostruisci();
}

// Returning false keeps the page open after it has switched to the table.
Task<bool> NativeVisualScorePage::willPop() {
    // The system back leaves only from the setup and the table; elsewhere it goes to the table.
    if (m_stato.view == ViewState::setup || m_stato.view == ViewState::score) co_return true;
    mostraVista(ViewState::score);
    co_return false;
}

void NativeVisualScorePage::dispose() {
    // Disconnects the lifecycle listener, so a disposed page no longer flushes its timer on pause
    // or hide.
    m_ciclo.disconnect();
}

// Clears any placement in progress, so a drag begun in the old view cannot place an arrow in the
// new one; the rebuild itself is deferred.
void NativeVisualScorePage::mostraVista(ViewState v) {
    m_stato.view = v;
    m_stato.placing = false;
    m_stato.touch.reset();
    _pianificaRicostruzione();
}

// Looks in the body first, then the header actions, then the floating buttons, and returns the
// first match.
Gtk::Widget* NativeVisualScorePage::pulsanteTesto(const std::string& testo) {
    if (auto* w = trovaPerTesto(m_corpo, testo)) return w;
    if (auto* w = trovaPerTesto(m_azioni, testo)) return w;
    return trovaPerTesto(m_fab, testo);
}

void NativeVisualScorePage::_pianificaRicostruzione() {
    // The flag folds any number of requests before the idle pass into one rebuild.
    if (m_ricostruzionePianificata) return;
    m_ricostruzionePianificata = true;
    // Widgets may be rebuilt from inside their own handlers: do it once the handler returned.
    std::weak_ptr<Page> debole = weak_from_this();
    Glib::signal_idle().connect_once([debole] {
        auto p = std::static_pointer_cast<NativeVisualScorePage>(debole.lock());
        // A page already destroyed when the idle callback runs is skipped.
        if (!p) return;
        p->m_ricostruzionePianificata = false;
        p->_ricostruisci();
    });
}

// Empties the three button areas and the chip row. m_areaOverlay and m_chips are page members
// reused by the target view, so they are only removed from the body and not deleted.
void NativeVisualScorePage::_svuota() {
    for (auto* c : m_corpo.get_children()) {
        m_corpo.remove(*c);
        if (c != &m_areaOverlay && c != &m_chips) delete c;
    }
    for (auto* c : m_azioni.get_children()) {
        m_azioni.remove(*c);
        delete c;
    }
    for (auto* c : m_fab.get_children()) {
        m_fab.remove(*c);
        delete c;
    }
    for (auto* c : m_chips.get_children()) {
        m_chips.remove(*c);
        delete c;
    }
    // Hidden here; _ricostruisci shows it again only when the new view put buttons in it.
    m_fab.hide();
}

void NativeVisualScorePage::_ricostruisci() {
    // A rebuild takes the focused control away: the face keeps the focus, anything else hands it
    // to the first control of the new view.
    Gtk::Widget* fuoco = focusedWidget(m_corpo);
    bool facciaAFuoco = fuoco == &m_canvas;
    bool fuocoNellaPagina =
        fuoco && (fuoco->is_ancestor(m_corpo) || fuoco->is_ancestor(m_fab) || fuoco->is_ancestor(m_azioni));
    _svuota();
    switch (m_stato.view) {
    case ViewState::setup:
        _costruisciSetup();
        break;
    case ViewState::score:
        _costruisciScore();
        break;
    case ViewState::targetSelection:
        _costruisciSceltaBersaglio();
        break;
    case ViewState::target:
        _costruisciBersaglio();
        break;
    case ViewState::rosette:
        _costruisciRosata();
        break;
    }
    // Inner views always show the back button; the setup and table views show it only when the
    // navigator can pop, and ask only once the page is mounted.
    bool interna = m_stato.view != ViewState::setup && m_stato.view != ViewState::score;
    if (interna)
        scaffold().setBackButtonVisible(true);
    else if (mounted())
        scaffold().setBackButtonVisible(navigator().canPop());
    m_corpo.show_all();
    m_azioni.show_all();
    if (m_fab.get_children().empty())
        m_fab.hide();
    else
        m_fab.show_all();
    if (m_stato.view == ViewState::target) _aggiornaDescrizione();
    // Focus is moved only when it was on the page before and nothing in the new view has taken it.
    if (facciaAFuoco && m_stato.view == ViewState::target)
        m_canvas.grab_focus();
    else if ((facciaAFuoco || fuocoNellaPagina) && !focusedWidget(m_corpo))
        focusFirstIn(m_corpo);
}

// ---------------------------------------------------------------- setup

void NativeVisualScorePage::_costruisciSetup() {
    auto& s = m_stato;
    scaffold().setTitle("Impostazioni Iniziali");
    auto* info = pulsanteIcona("dialog-information-symbolic", "Informazioni");
    info->signal_clicked().connect([] {
        spawn(
            [](std::string titolo, std::string testo) -> Task<void> {
                co_await Overlay::instance().ask(titolo, testo, {"Capito"});
            }("Come funziona?", kTestoInfo),
            "Errore dialogo: ");
    });
    m_azioni.pack_start(*info, false, false);

    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    scorri->set_vexpand(true);
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    col->set_halign(Gtk::ALIGN_CENTER);
    col->set_size_request(420, -1);
    auto* c = carta("Score Visuale");

    // Each slider has a label showing its value and stores every change in the sheet at once;
    // nothing is saved before "Inizia Score" is pressed.
    auto slider = [&](const std::string& testo, int valore, std::function<void(int)> imposta) {
        auto* l = etichetta(testo + std::to_string(valore));
        auto* sc = Gtk::make_managed<Gtk::Scale>(Gtk::ORIENTATION_HORIZONTAL);
        // The range is 1 to maxFrecceOBersagli in steps of 1, with an unlabelled mark for every
        // whole value.
        sc->set_range(1, maxFrecceOBersagli);
        sc->set_increments(1, 1);
        sc->set_digits(0);
        sc->set_round_digits(0);
        sc->set_value(valore);
        sc->set_draw_value(true);
        for (int i = 1; i <= maxFrecceOBersagli; ++i)
            sc->add_mark(i, Gtk::POS_BOTTOM, "");
        // The accessible name drops the label's trailing ": ", so "Frecce per volée: " becomes
        // "Frecce per volée".
        sc->get_accessible()->set_name(testo.substr(0, testo.size() - 2));
        sc->signal_value_changed().connect([sc, l, testo, imposta] {
            // Gtk::Scale reports a double, so it is rounded to the nearest whole count.
            int v = int(std::lround(sc->get_value()));
            l->set_text(testo + std::to_string(v));
            imposta(v);
        });
        c->pack_start(*l, false, false);
        c->pack_start(*sc, false, false);
    };
    slider("Frecce per volée: ", s.scheda.frecce, [this](int v) { m_stato.scheda.frecce = v; });
    slider("Bersagli per volée: ", s.scheda.bersagli, [this](int v) { m_stato.scheda.bersagli = v; });

    // The compound switch is offered only for the config40 and config40R faces.
    if (s.scheda.config == &config40 || s.scheda.config == &config40R) {
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testi->pack_start(*etichetta("Arco Compound", "font-weight: bold;"), false, false);
        testi->pack_start(*etichetta("Il 10 vale solo sulla X", "font-size: 9pt; opacity: 0.7;"), false, false);
        auto* sw = Gtk::make_managed<Gtk::Switch>();
        sw->set_active(s.scheda.compound);
        sw->set_valign(Gtk::ALIGN_CENTER);
        sw->get_accessible()->set_name("Arco Compound");
        sw->property_active().signal_changed().connect([this, sw] { m_stato.scheda.compound = sw->get_active(); });
        riga->pack_start(*testi, true, true);
        riga->pack_end(*sw, false, false);
        c->pack_start(*riga, false, false);
    }
    col->pack_start(*c, false, false);
    auto* inizia = pulsante("Inizia Score →");
    inizia->get_style_context()->add_class("tirella-primary-button");
    inizia->set_margin_start(12);
    inizia->set_margin_end(12);
    // Starts the sheet again with one empty end sized by the chosen target count and goes to its
    // first free arrow. The view is switched before saving, and this save runs at once, not
    // through the delay timer.
    inizia->signal_clicked().connect([this] {
        auto& st = m_stato;
        st.scheda.volee = {voleeVuota(st.scheda.bersagli)};
        st.scheda.nuova = false;
        st.voleeCorrente = 0;
        st.bersaglioCorrente = 0;
        st.selezionaPrimaLibera();
        mostraVista(ViewState::score);
        _salva();
    });
    col->pack_start(*inizia, false, false);
    scorri->add(*col);
    m_corpo.pack_start(*scorri, true, true);
}

// ---------------------------------------------------------------- score

void NativeVisualScorePage::_costruisciScore() {
    auto& s = m_stato;
    auto& sc = s.scheda;
    // The title shows the sheet's overall total.
    scaffold().setTitle("Totale: " + std::to_string(totaleVisuale(sc)));
    uint32_t prim = primario();

    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    scorri->set_vexpand(true);
    scorri->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    col->set_margin_bottom(120);

    // 1. The table.
    int larghezza = scaffold().get_allocated_width();
    if (larghezza <= 1 && EngineView::exists() && EngineView::instance().window())
        larghezza = EngineView::instance().window()->get_width();
    m_larghezzaUltima = larghezza;
    int colonne = colonneBersagli(larghezza, sc.bersagli);
    // Rounds up: for example 5 targets in 2 columns need 3 rows per end, and the last row holds
    // one cell.
    int righePerVolee = (sc.bersagli + colonne - 1) / colonne;

    auto* tabCard = carta("");
    auto* griglia = Gtk::make_managed<Gtk::Grid>();
    griglia->set_column_spacing(10);
    griglia->set_row_spacing(4);
    // The grid's columns are: end number at 0, targets at 1 to colonne, then the end total, the
    // cumulative total and the rosette button.
    auto intestazione = [&](const std::string& t, int colonna, int ampiezza = 1) {
        auto* l = etichetta(t, "font-weight: bold;");
        griglia->attach(*l, colonna, 0, ampiezza, 1);
    };
    intestazione("Vol.", 0);
    intestazione(sc.bersagli == 1 ? "B1" : "Bersagli", 1, colonne);
    intestazione("Tot.", 1 + colonne);
    intestazione("Cum.", 2 + colonne);
    intestazione("🎯", 3 + colonne);
    int riga = 1;
    for (size_t e = 0; e < sc.volee.size(); ++e) {
        auto* num = etichetta(std::to_string(e + 1), "font-weight: bold;");
        griglia->attach(*num, 0, riga, 1, 1);
        for (int r = 0; r < righePerVolee; ++r) {
            for (int c = 0; c < colonne; ++c) {
                size_t t = size_t(r * colonne + c);
                // Skips the empty slots in the last row of an end's block.
                if (t >= size_t(sc.bersagli)) continue;
                auto* cella = Gtk::make_managed<Gtk::Button>();
                cella->set_relief(Gtk::RELIEF_NONE);
                cella->get_accessible()->set_name("Volée " + std::to_string(e + 1) + " bersaglio " +
                                                  std::to_string(t + 1));
                auto* contenuto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 3);
                if (sc.bersagli > 1)
                    contenuto->pack_start(
                        *etichetta("B" + std::to_string(t + 1), "color: #9e9e9e; font-size: 9pt; font-weight: bold;"),
                        false, false);
                // An end with fewer targets than the sheet's count, or an empty target, shows a
                // dot instead of arrow circles.
                const Bersaglio* b = t < sc.volee[e].size() ? &sc.volee[e][t] : nullptr;
                if (!b || b->empty()) {
                    contenuto->pack_start(*etichetta("·", "color: #9e9e9e;"), false, false);
                } else {
                    for (const auto& f : *b) {
                        // Each arrow is a small circle in its number's colour, labelled with the
                        // value of where it lies, as a compound face counts it.
                        auto v = valoreFreccia(*sc.config, f.x, f.y, sc.compound);
                        contenuto->pack_start(*cerchioConTesto(18, coloreFreccia(f.numero), 0, 0, v, 0xFFFFFFFF, 9),
                                              false, false);
                    }
                }
                cella->add(*contenuto);
                // A click on any target cell opens that end; _apriVolee decides whether a target
                // has to be picked first.
                cella->signal_clicked().connect([this, e] { _apriVolee(e); });
                griglia->attach(*cella, 1 + c, riga + r, 1, 1);
            }
        }
        // The end's totals and rosette button sit in the last grid row of its block.
        int ultima = riga + righePerVolee - 1;
        auto* somma = etichetta(std::to_string(sommaVolee(sc, e)), "font-weight: bold; color: " + rgba(prim) + ";");
        griglia->attach(*somma, 1 + colonne, ultima, 1, 1);
        griglia->attach(*etichetta(std::to_string(sommaCumulata(sc, e))), 2 + colonne, ultima, 1, 1);
        auto* ros = pulsanteIcona("view-grid-symbolic", "Rosata Volée " + std::to_string(e + 1));
        ros->set_relief(Gtk::RELIEF_NONE);
        ros->signal_clicked().connect([this, e] { _apriRosata("volee", int(e)); });
        griglia->attach(*ros, 3 + colonne, ultima, 1, 1);
        riga += righePerVolee;
    }
    tabCard->pack_start(*griglia, false, false);
    col->pack_start(*tabCard, false, false);

    // 2. Per arrow number.
    auto* stat = carta("Statistiche per Freccia");
    // One row for each arrow number, from 1 to the arrows per end, with its average and rosette.
    for (int n = 1; n <= sc.frecce; ++n) {
        auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
        r->pack_start(*cerchioConTesto(26, coloreFreccia(n), 0, 0, std::to_string(n), 0xFFFFFFFF, 9), false, false);
        r->pack_start(*etichetta("Media: " + testoMedia(mediaFreccia(sc, n))), true, true);
        auto* ros = pulsanteIcona("view-grid-symbolic", "Rosata Freccia " + std::to_string(n));
        ros->set_relief(Gtk::RELIEF_NONE);
        ros->signal_clicked().connect([this, n] { _apriRosata("arrow", n); });
        r->pack_end(*ros, false, false);
        stat->pack_start(*r, false, false);
    }
    col->pack_start(*stat, false, false);

    // 3. Per target.
    if (sc.bersagli > 1) {
        auto* pb = carta("Rosate per Bersaglio");
        for (int t = 0; t < sc.bersagli; ++t) {
            auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
            r->pack_start(*etichetta("Bersaglio " + std::to_string(t + 1), "font-weight: bold;"), false, false);
            r->pack_start(*etichetta("Totale: " + std::to_string(totaleBersaglio(sc, size_t(t)))), true, true);
            auto* ros = pulsanteIcona("view-grid-symbolic", "Rosata Bersaglio " + std::to_string(t + 1));
            ros->set_relief(Gtk::RELIEF_NONE);
            ros->signal_clicked().connect([this, t] { _apriRosata("target", t); });
            r->pack_end(*ros, false, false);
            pb->pack_start(*r, false, false);
        }
        col->pack_start(*pb, false, false);
    }
    scorri->add(*col);
    m_corpo.pack_start(*scorri, true, true);

    // 4. Floating buttons.
    auto* tot = pulsanteIcona("view-grid-symbolic", "Rosata Totale");
    tot->get_style_context()->add_class("tirella-fab");
    tot->set_halign(Gtk::ALIGN_END);
    tot->signal_clicked().connect([this] { _apriRosata("total", -1); });
    m_fab.pack_start(*tot, false, false);
    // Read-only sheets get only the rosette button. The add button is disabled at maxVoleeVisuali
    // ends, and its handler checks the limit again before adding.
    if (!m_solaLettura) {
        auto* agg = pulsante("Aggiungi Volée");
        agg->get_style_context()->add_class("tirella-fab");
        css(*agg, "padding: 0 18px;");
        agg->set_sensitive(sc.volee.size() < size_t(maxVoleeVisuali));
        agg->signal_clicked().connect([this] {
            if (m_stato.scheda.volee.size() >= size_t(maxVoleeVisuali)) return;
            m_stato.aggiungiVolee();
            _pianificaRicostruzione();
            _salva();
        });
        m_fab.pack_start(*agg, false, false);
    }
}

void NativeVisualScorePage::_apriVolee(size_t e) {
    auto& s = m_stato;
    s.voleeCorrente = e;
    // With a single target the selection step is skipped and the face opens at its first free
    // arrow.
    if (s.scheda.bersagli <= 1) {
        s.bersaglioCorrente = 0;
        s.selezionaPrimaLibera();
        mostraVista(ViewState::target);
    } else {
        mostraVista(ViewState::targetSelection);
    }
}

void NativeVisualScorePage::_apriRosata(std::string modo, int indice) {
    m_stato.rosetteMode = std::move(modo);
    m_stato.rosetteIndex = indice;
    // Each rosette opens with its zoom and pan reset.
    m_zoomRosata.reset();
    mostraVista(ViewState::rosette);
}

// ---------------------------------------------------------------- target selection

void NativeVisualScorePage::_costruisciSceltaBersaglio() {
    auto& s = m_stato;
    auto& sc = s.scheda;
    // The current end is clamped to the last existing one.
    size_t e = std::min(s.voleeCorrente, sc.volee.size() - 1);
    s.voleeCorrente = e;
    scaffold().setTitle("Volée " + std::to_string(e + 1) + " - Scegli Bersaglio");

    int larghezza = std::max(scaffold().get_allocated_width(), 200) - 32;
    m_larghezzaUltima = larghezza + 32;
    // Works out ceil((larghezza + 16) / 326), so cards are at most 310 px wide with 16 px gaps.
    // Example: an allocated width of 700 gives larghezza 668, 3 columns, lato min(310, 636 / 3) =
    // 212 and alto 265.
    int colonne = std::max(1, (larghezza + 16 + 309) / (310 + 16));
    int lato = std::min(310, (larghezza - 16 * (colonne - 1)) / colonne);
    int alto = int(lato / 0.8);

    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    scorri->set_vexpand(true);
    scorri->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* griglia = Gtk::make_managed<Gtk::Grid>();
    griglia->set_row_spacing(16);
    griglia->set_column_spacing(16);
    griglia->set_margin_start(16);
    griglia->set_margin_end(16);
    griglia->set_margin_top(16);
    griglia->set_margin_bottom(16);
    griglia->set_halign(Gtk::ALIGN_CENTER);
    for (int t = 0; t < sc.bersagli; ++t) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->get_style_context()->add_class("tirella-card");
        b->set_size_request(lato, alto);
        b->get_accessible()->set_name("Bersaglio " + std::to_string(t + 1));
        auto* v = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
        // Narrow cards, under 130 px, use the short name.
        std::string nome = lato < 130 ? "B. " + std::to_string(t + 1) : "Bersaglio " + std::to_string(t + 1);
        auto* titolo = etichetta(nome, "font-weight: bold;");
        titolo->set_xalign(0.5);
        v->pack_start(*titolo, false, false);
        // The face is drawn only when the card is at least 120 px tall, so when lato is 96 px or
        // more.
        if (alto >= 120) {
            auto* faccia = Gtk::make_managed<Gtk::DrawingArea>();
            faccia->set_vexpand(true);
            // Only this end's arrows on this target.
            VoleeVisuali sola{e < sc.volee.size() ? sc.volee[e] : VoleeVisuale{}};
            const VisualeConfig* cfg = sc.config;
            faccia->signal_draw().connect([cfg, sola, t, faccia](const Cairo::RefPtr<Cairo::Context>& cr) {
                TargetPainter p(*cfg, t, 0, -1, sola);
                p.paint(cr->cobj(), faccia->get_allocated_width(), faccia->get_allocated_height());
                return true;
            });
            v->pack_start(*faccia, true, true);
        }
        auto* punti = etichetta("Punti: " + std::to_string(sommaBersaglio(sc, e, size_t(t))));
        punti->set_xalign(0.5);
        v->pack_end(*punti, false, false);
        b->add(*v);
        b->signal_clicked().connect([this, t] {
            m_stato.bersaglioCorrente = size_t(t);
            m_stato.selezionaPrimaLibera();
            mostraVista(ViewState::target);
        });
        griglia->attach(*b, t % colonne, t / colonne, 1, 1);
    }
    scorri->add(*griglia);
    m_corpo.pack_start(*scorri, true, true);

    auto* barra = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    barra->set_margin_start(12);
    barra->set_margin_end(12);
    barra->set_margin_top(8);
    barra->set_margin_bottom(8);
    auto* prec = pulsante("Prec");
    prec->set_sensitive(e > 0);
    prec->signal_clicked().connect([this] {
        if (m_stato.voleeCorrente > 0) --m_stato.voleeCorrente;
        _pianificaRicostruzione();
    });
    auto* stato =
        Gtk::make_managed<Gtk::Label>("Volée " + std::to_string(e + 1) + " / " + std::to_string(sc.volee.size()));
    // On the last end the forward button adds a new end instead of moving on.
    bool ultima = e + 1 >= sc.volee.size();
    auto* succ = pulsante(ultima ? "Nuova" : "Succ");
    succ->signal_clicked().connect([this, ultima] {
        if (!ultima) {
            ++m_stato.voleeCorrente;
            _pianificaRicostruzione();
        } else {
            _nuovaVoleeSelezione();
        }
    });
    barra->pack_start(*prec, false, false);
    barra->pack_start(*stato, true, true);
    barra->pack_end(*succ, false, false);
    m_corpo.pack_end(*barra, false, false);
}

void NativeVisualScorePage::_nuovaVoleeSelezione() {
    // At the limit only a warning is shown for 2 seconds, and nothing is added or saved.
    if (m_stato.scheda.volee.size() >= size_t(maxVoleeVisuali)) {
        Overlay::instance().showMessage("Limite massimo di 20 volée.", MessageKind::Warning,
                                        std::chrono::milliseconds(2000));
        return;
    }
    m_stato.aggiungiVolee();
    // Moves to the new end and saves at once, not through the delay timer.
    m_stato.voleeCorrente = m_stato.scheda.volee.size() - 1;
    _pianificaRicostruzione();
    _salva();
}

// ---------------------------------------------------------------- target

void NativeVisualScorePage::_costruisciBersaglio() {
    auto& s = m_stato;
    auto& sc = s.scheda;
    // Both indices are clamped to what exists, the target index against the end's own number of
    // targets.
    s.voleeCorrente = std::min(s.voleeCorrente, sc.volee.size() - 1);
    s.bersaglioCorrente = std::min(s.bersaglioCorrente, sc.volee[s.voleeCorrente].size() - 1);
    scaffold().setTitle("Volée " + std::to_string(s.voleeCorrente + 1) + " · B" +
                        std::to_string(s.bersaglioCorrente + 1));
    auto* aiuto = pulsanteIcona("help-browser-symbolic", "Aiuto");
    aiuto->signal_clicked().connect([] {
        spawn(
            [](std::string titolo, std::string testo) -> Task<void> {
                co_await Overlay::instance().ask(titolo, testo, {"Capito"});
            }("Inserimento Punti", kTestoAiuto),
            "Errore dialogo: ");
    });
    m_azioni.pack_start(*aiuto, false, false);
    auto* tot = Gtk::make_managed<Gtk::Label>("Tot: " + std::to_string(sommaVolee(sc, s.voleeCorrente)));
    tot->get_style_context()->add_class("tirella-title");
    m_azioni.pack_start(*tot, false, false);

    // m_chips and m_areaOverlay are the members kept across rebuilds: the chips are drawn again
    // and the row is put in a new scrolled window above the face.
    _aggiornaChips();
    auto* scorriChips = Gtk::make_managed<Gtk::ScrolledWindow>();
    scorriChips->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    scorriChips->add(m_chips);
    m_corpo.pack_start(*scorriChips, false, false);
    m_corpo.pack_start(m_areaOverlay, true, true);

    auto* barra = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    barra->set_margin_start(12);
    barra->set_margin_end(12);
    barra->set_margin_top(8);
    barra->set_margin_bottom(8);
    auto* prec = pulsante(s.bersaglioCorrente > 0 ? "← B. Prec" : "← Prec");
    prec->set_sensitive(s.bersaglioCorrente > 0 || s.voleeCorrente > 0);
    prec->signal_clicked().connect([this] { _precBersaglio(); });
    auto* cestino = pulsanteIcona("user-trash-symbolic", "Elimina freccia");
    css(*cestino, "background: #e53935; color: white; border-radius: 20px; min-width: 40px; min-height: 40px;");
    // The trash button is enabled only when the selected arrow number is already on this target
    // and the sheet can be edited.
    bool presente = false;
    for (const auto& f : sc.volee[s.voleeCorrente][s.bersaglioCorrente])
        if (f.numero == s.frecciaSelezionata) presente = true;
    cestino->set_sensitive(presente && !m_solaLettura);
    cestino->set_halign(Gtk::ALIGN_CENTER);
    cestino->signal_clicked().connect([this] {
        rimuoviFreccia(m_stato.scheda.volee, m_stato.voleeCorrente, m_stato.frecciaSelezionata);
        _pianificaRicostruzione();
        _salvaConRitardo();
    });
    // The forward label tells whether it moves to another target of this end or past the last one.
    bool ultimo = s.bersaglioCorrente + 1 >= size_t(sc.bersagli);
    auto* succ = pulsante(ultimo ? "Succ →" : "B. Succ →");
    succ->signal_clicked().connect([this] { _succBersaglio(); });
    barra->pack_start(*prec, false, false);
    barra->set_center_widget(*cestino);
    barra->pack_end(*succ, false, false);
    m_corpo.pack_end(*barra, false, false);
    // The canvas is not rebuilt, so it has to be asked to draw the new end and target.
    m_canvas.queue_draw();
}

// One chip for each arrow number. It is filled in its colour with a check badge when that arrow is
// on the current target, grey when it is not, and ringed thicker in the primary colour when
// selected.
void NativeVisualScorePage::_aggiornaChips() {
    auto& s = m_stato;
    auto& sc = s.scheda;
    const auto& bersaglio = sc.volee[s.voleeCorrente][s.bersaglioCorrente];
    uint32_t prim = primario();
    for (int n = 1; n <= sc.frecce; ++n) {
        bool piazzata =
            std::any_of(bersaglio.begin(), bersaglio.end(), [n](const Freccia& f) { return f.numero == n; });
        bool sel = n == s.frecciaSelezionata;
        uint32_t col = coloreFreccia(n);
        auto* chip = Gtk::make_managed<Gtk::Button>();
        chip->set_relief(Gtk::RELIEF_NONE);
        css(*chip, "padding: 0; min-width: 0; min-height: 0;");
        chip->get_accessible()->set_name("Freccia " + std::to_string(n));
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_size_request(42, 42);
        area->signal_draw().connect([=](const Cairo::RefPtr<Cairo::Context>& cr) {
            double bordo = sel ? 3 : 1;
            cr->arc(21, 21, 21 - bordo / 2 - 0.5, 0, 2 * kPi);
            if (piazzata) {
                coloreCairo(cr, col);
                cr->fill_preserve();
            }
            coloreCairo(cr, sel ? prim : (piazzata ? col : 0xFF9E9E9E));
            cr->set_line_width(bordo);
            cr->stroke();
            std::string t = std::to_string(n);
            cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_BOLD);
            cr->set_font_size(16);
            Cairo::TextExtents e;
            cr->get_text_extents(t, e);
            cr->move_to(21 - e.width / 2 - e.x_bearing, 21 - e.height / 2 - e.y_bearing);
            if (piazzata)
                cr->set_source_rgb(1, 1, 1);
            else
                cr->set_source_rgb(0.45, 0.45, 0.45);
            cr->show_text(t);
            if (piazzata) {
                // The check badge at the top right.
                cr->arc(35, 7, 7, 0, 2 * kPi);
                cr->set_source_rgb(0.18, 0.75, 0.35);
                cr->fill();
                cr->set_source_rgb(1, 1, 1);
                cr->set_line_width(1.8);
                cr->move_to(31.5, 7);
                cr->line_to(34, 9.5);
                cr->line_to(38.5, 4.5);
                cr->stroke();
            }
            return true;
        });
        chip->add(*area);
        // On an editable sheet, picking a chip removes that arrow number and selects it, so the
        // next drag places it again.
        chip->signal_clicked().connect([this, n] {
            // Read-only pages only highlight: their copy is never saved, so nothing is removed.
            if (!m_solaLettura) rimuoviFreccia(m_stato.scheda.volee, m_stato.voleeCorrente, n);
            m_stato.frecciaSelezionata = n;
            _pianificaRicostruzione();
            _salvaConRitardo();
        });
        m_chips.pack_start(*chip, false, false);
    }
}

void NativeVisualScorePage::_aggiornaAnteprima() {
    auto& s = m_stato;
    // With no placement in progress the bubble and lens are hidden, and the face is still redrawn
    // to drop the moving arrow.
    if (!s.placing || !s.touch) {
        m_bolla.hide();
        m_lente.hide();
        m_canvas.queue_draw();
        return;
    }
    double w = m_canvas.get_allocated_width(), h = m_canvas.get_allocated_height();
    auto [x, y] = posizioneDaTocco(s.touch->x, s.touch->y, w, h);
    auto v = valoreFreccia(*s.scheda.config, x, y, s.scheda.compound);
    uint32_t sfondo = coloreValore(v, s.scheda.config->campo);
    // The text is black on backgrounds with luminance above 0.5 and white otherwise.
    uint32_t testo = luminanza(sfondo) > 0.5 ? 0xFF000000 : 0xFFFFFFFF;
    if (m_bolla.get_text() != v) m_bolla.set_text(v);
    std::string stile = "* {background: " + rgba(sfondo) + "; color: " + rgba(testo) +
                        "; font-size: 24pt; font-weight: bold; padding: 4px 18px; border-radius: 24px;}";
    // The shared provider is reloaded only when the style text changes, which keeps a drag from
    // restyling on every move.
    if (stile != m_testoStileBolla) {
        m_stileBolla->load_from_data(stile);
        m_testoStileBolla = std::move(stile);
    }
    m_bolla.show();
    // The lens sits 100 px left of and 220 px above the finger, clamped inside the canvas. For
    // example a touch at (300, 500) on a 400 x 600 canvas gives (200, 280), and a touch at (50,
    // 150) gives (0, 0).
    int lx = int(std::clamp(s.touch->x - 100, 0.0, std::max(0.0, w - 200)));
    int ly = int(std::clamp(s.touch->y - 220, 0.0, std::max(0.0, h - 200)));
    m_lente.set_margin_start(lx);
    m_lente.set_margin_top(ly);
    m_lente.show();
    m_lente.queue_draw();
    m_canvas.queue_draw();
}

void NativeVisualScorePage::_onDragStart(double x, double y) {
    // Drags start placing only on the target view of an editable sheet.
    if (m_solaLettura || m_stato.view != ViewState::target) return;
    m_stato.placing = true;
    m_stato.touch = PuntoSchermo{x, y};
    _aggiornaAnteprima();
}

void NativeVisualScorePage::_onDragUpdate(double x, double y) {
    if (!m_stato.placing) return;
    m_stato.touch = PuntoSchermo{x, y};
    _aggiornaAnteprima();
}

void NativeVisualScorePage::_onDragEnd(double x, double y) {
    auto& s = m_stato;
    // rilascia needs the touch, so an end with no start does nothing.
    if (!s.placing || !s.touch) return;
    s.touch = PuntoSchermo{x, y};
    // The final point is stored first so that the arrow lands where the drag ended;
    // _aggiornaAnteprima then hides the bubble and lens because placing is now false.
    s.rilascia(m_canvas.get_allocated_width(), m_canvas.get_allocated_height());
    _aggiornaAnteprima();
    // dopoPiazzamento decides where the page goes next: back to target selection, on to the next
    // target, or stay.
    switch (dopoPiazzamento(s.scheda, s.voleeCorrente, s.bersaglioCorrente)) {
    case DopoPiazzamento::sceltaBersaglio:
        // The arrow just placed is saved like any other, though the view changes.
        mostraVista(ViewState::targetSelection);
        _salvaConRitardo();
        return;
    case DopoPiazzamento::bersaglioSuccessivo:
        ++s.bersaglioCorrente;
        break;
    case DopoPiazzamento::resta:
        break;
    }
    s.selezionaPrimaLibera();
    _pianificaRicostruzione();
    _salvaConRitardo();
}

void NativeVisualScorePage::_aggiornaDescrizione() {
    auto& s = m_stato;
    // The face's accessible description follows the current end, target and crosshair position.
    m_canvas.get_accessible()->set_description(
        descrizioneBersaglio(s.scheda, s.voleeCorrente, s.bersaglioCorrente, s.mirinoX, s.mirinoY));
}

void NativeVisualScorePage::_disegnaMirino(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    auto& s = m_stato;
    // The crosshair is hidden while a drag is placing an arrow.
    if (s.placing) return;
    double r = raggioVisuale(w, h);
    Gdk::RGBA anello(focusRingColour(currentPalette()));
    // The focus ring: 2 px around the face.
    cr->save();
    cr->set_line_width(2);
    cr->set_source_rgb(anello.get_red(), anello.get_green(), anello.get_blue());
    cr->arc(w / 2.0, h / 2.0, r + 5, 0, 2 * kPi);
    cr->stroke();
    // The crosshair: a blue ring with ticks, as the finger's marker, with a white halo under it.
    double x = w / 2.0 + s.mirinoX * r, y = h / 2.0 + s.mirinoY * r;
    // The first pass draws a wider white halo and the second draws the blue ring and ticks on top.
    // Each tick runs from 15 to 24 px out from the centre.
    for (int passata = 0; passata < 2; ++passata) {
        if (passata == 0)
            cr->set_source_rgba(1, 1, 1, 0.9);
        else
            cr->set_source_rgb(0.08, 0.40, 0.95);
        cr->set_line_width(passata == 0 ? 4.5 : 2);
        cr->arc(x, y, 12, 0, 2 * kPi);
        cr->stroke();
        for (auto [dx, dy] : std::initializer_list<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            cr->move_to(x + dx * 15, y + dy * 15);
            cr->line_to(x + dx * 24, y + dy * 24);
        }
        cr->stroke();
    }
    cr->restore();
}

bool NativeVisualScorePage::_onTastoFaccia(GdkEventKey* e) {
    auto& s = m_stato;
    // Keys go unhandled outside the target view or during a drag, so other handlers still see
    // them.
    if (s.view != ViewState::target || s.placing) return false;
    // Holding Shift moves the crosshair by the finer step.
    bool fine = (e->state & GDK_SHIFT_MASK) != 0;
    double passo = fine ? passoMirinoFine : passoMirino;
    double dx = 0, dy = 0;
    switch (e->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        dx = -passo;
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        dx = passo;
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        dy = -passo;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        dy = passo;
        break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: {
        // Read-only sheets consume the key without placing anything.
        if (m_solaLettura) return true;
        // Exactly a finger's drag that ends where the crosshair is.
        double w = m_canvas.get_allocated_width(), h = m_canvas.get_allocated_height();
        auto [tx, ty] = toccoDaPosizione(s.mirinoX, s.mirinoY, w, h);
        _onDragStart(tx, ty);
        _onDragEnd(tx, ty);
        return true;
    }
    case GDK_KEY_BackSpace: {
        if (m_solaLettura) return true;
        // Removes the last arrow on the current target, if there is one, and selects the first
        // free arrow again.
        int n = ultimaFrecciaVolee(s.scheda.volee, s.voleeCorrente, s.bersaglioCorrente);
        if (n > 0) {
            rimuoviFreccia(s.scheda.volee, s.voleeCorrente, n);
            s.selezionaPrimaLibera();
            _pianificaRicostruzione();
            _salvaConRitardo();
        }
        return true;
    }
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        // To the next end, as "Succ →" from its last target.
        s.bersaglioCorrente = s.scheda.volee[s.voleeCorrente].size() - 1;
        _succBersaglio();
        return true;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        // On the first end Page Up does nothing, but the key is still consumed.
        if (s.voleeCorrente > 0) {
            --s.voleeCorrente;
            s.bersaglioCorrente = 0;
            s.selezionaPrimaLibera();
            _pianificaRicostruzione();
        }
        return true;
    default:
        return false;
    }
    // Only the arrow keys reach this point; muoviMirino works out the new crosshair from the old
    // position and the step.
    std::tie(s.mirinoX, s.mirinoY) = muoviMirino(s.mirinoX, s.mirinoY, dx, dy);
    _aggiornaDescrizione();
    m_canvas.queue_draw();
    return true;
}

void NativeVisualScorePage::_succBersaglio() {
    auto& s = m_stato;
    size_t e = s.voleeCorrente, t = s.bersaglioCorrente;
    // avanzaBersaglio works on copies of the indices, so when it fails the page stays where it was
    // and shows a warning for 2 seconds.
    if (!avanzaBersaglio(s.scheda, e, t)) {
        Overlay::instance().showMessage("Raggiunto il limite massimo di 20 volée.", MessageKind::Warning,
                                        std::chrono::milliseconds(2000));
    } else {
        s.voleeCorrente = e;
        s.bersaglioCorrente = t;
    }
    s.selezionaPrimaLibera();
    _pianificaRicostruzione();
    // A save is scheduled after every move, whether or not avanzaBersaglio succeeded.
    _salvaConRitardo();
}

void NativeVisualScorePage::_precBersaglio() {
    auto& s = m_stato;
    // Moving back does not schedule a save.
    indietroBersaglio(s.scheda, s.voleeCorrente, s.bersaglioCorrente);
    s.selezionaPrimaLibera();
    _pianificaRicostruzione();
}

void NativeVisualScorePage::_tornaDaBersaglio() {
    mostraVista(m_stato.scheda.bersagli > 1 ? ViewState::targetSelection : ViewState::score);
}

// ---------------------------------------------------------------- rosette

void NativeVisualScorePage::_costruisciRosata() {
    auto& s = m_stato;
    auto& sc = s.scheda;
    std::string titolo, sottotitolo;
    if (s.rosetteMode == "volee") {
        titolo = "Rosata Volée " + std::to_string(s.rosetteIndex + 1);
        // The index is clamped to 0 before the size_t conversion, so a negative index cannot wrap
        // around.
        sottotitolo = "Totale: " + std::to_string(sommaVolee(sc, size_t(std::max(s.rosetteIndex, 0))));
    } else if (s.rosetteMode == "arrow") {
        auto frecce = s.frecceRosata();
        titolo = "Rosata Freccia " + std::to_string(s.rosetteIndex);
        sottotitolo =
            "Tiri: " + std::to_string(frecce.size()) + " — Media: " + testoMedia(mediaFreccia(sc, s.rosetteIndex));
    } else if (s.rosetteMode == "target") {
        titolo = "Rosata Bersaglio " + std::to_string(s.rosetteIndex + 1);
        sottotitolo = "Totale Bersaglio: " + std::to_string(totaleBersaglio(sc, size_t(std::max(s.rosetteIndex, 0))));
    } else {
        titolo = "Rosata Totale";
        sottotitolo =
            "Totale: " + std::to_string(totaleVisuale(sc)) + " — " + std::to_string(sc.volee.size()) + " volée";
    }
    scaffold().setTitle(titolo);
    auto* sub = etichetta(sottotitolo, "font-size: 13pt; font-weight: bold;");
    sub->set_xalign(0.5);
    sub->set_margin_top(8);
    m_corpo.pack_start(*sub, false, false);

    auto* area = Gtk::make_managed<Canvas>();
    area->get_accessible()->set_name(titolo);
    area->set_vexpand(true);
    area->set_hexpand(true);
    // The arrows are collected once when the view is built and copied into the draw handler.
    auto frecce = s.frecceRosata();
    const VisualeConfig* cfg = sc.config;
    area->setDraw([this, cfg, frecce](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The rosette is painted in a square 96% of the smaller side, moved and scaled by the
        // current zoom state.
        double lato = 0.96 * std::min(w, h);
        auto q = m_zoomRosata.quadrato(w, h);
        cr->save();
        cr->translate(q.x, q.y);
        double k = m_zoomRosata.zoom;
        cr->scale(k, k);
        RosettePainter(*cfg, frecce).paint(cr->cobj(), lato);
        cr->restore();
    });
    area->onScroll([this, area](double, double dy, double x, double y) {
        double w = area->get_allocated_width(), h = area->get_allocated_height();
        // Scrolling up zooms in by 1.1 and scrolling down zooms out by the same factor, around the
        // pointer.
        m_zoomRosata.zoomAt(dy < 0 ? 1.1 : 1 / 1.1, x, y, w, h);
        area->queue_draw();
    });
    // A press sets the anchor for the drag deltas and restarts the pinch ratio.
    area->onPress([this](double x, double y) {
        m_ultimoX = x;
        m_ultimoY = y;
        m_pinchBase = 1;
    });
    area->onDragUpdate([this, area](double x, double y) {
        double w = area->get_allocated_width(), h = area->get_allocated_height();
        // Pans by the movement since the last point, then makes the current point the next anchor.
        m_zoomRosata.sposta(x - m_ultimoX, y - m_ultimoY, w, h);
        m_ultimoX = x;
        m_ultimoY = y;
        area->queue_draw();
    });
    area->onPinchUpdate([this, area](double scala, double x, double y) {
        double w = area->get_allocated_width(), h = area->get_allocated_height();
        // The pinch scale counts from the start of the gesture, so each step applies its ratio to
        // the previous one; for example 1.2 then 1.5 applies 1.2 and then 1.25.
        m_zoomRosata.zoomAt(scala / m_pinchBase, x, y, w, h);
        m_pinchBase = scala;
        area->queue_draw();
    });
    area->onPinchEnd([this] { m_pinchBase = 1; });
    m_corpo.pack_start(*area, true, true);
}

// ---------------------------------------------------------------- saving

namespace {
// A failed send is logged inside the common save; the page shows nothing.
Task<void> _inviaLista(ServiziSalvataggioVet servizi, Json vet) {
    co_await salvaVet(std::move(servizi), std::move(vet));
}
} // namespace

void NativeVisualScorePage::_salvaConRitardo() {
    // Read-only sheets are never saved.
    if (m_solaLettura) return;
    // The timer keeps the page alive: a save still pending when the page closes runs all the same.
    auto self = std::static_pointer_cast<NativeVisualScorePage>(shared_from_this());
    // The save runs 300 ms later through m_timer; a pause or hide of the app flushes it sooner.
    m_timer.start(std::chrono::milliseconds(300), [self] { self->_salva(); });
}

ServiziSalvataggioVet NativeVisualScorePage::_serviziSessione() const {
    // Services stored in m_servizi take priority; otherwise they are built from the global
    // session.
    if (m_servizi) return *m_servizi;
    ServiziSalvataggioVet s;
    // Sending is set up only when a connection exists.
    if (connessione) {
        auto c = connessione;
        s.invia = [c](std::string testo) { return c->send(std::move(testo)); };
    }
    s.impostaUltimaModifica = [](std::string stamp) { ultimaModifica = std::move(stamp); };
    s.salvaLocale = [] { return DatiGlobali::salvaDatiLocale(); };
    s.incrementaContatore = [] { DatiGlobali::incrementaTrigger(); };
    return s;
}

void NativeVisualScorePage::_salva() {
    if (m_solaLettura) return;
    // The new link comes from the original link and the current sheet, and is written into the
    // archer data at this page's list, training and score position.
    auto link = linkVisualeDopoSalvataggio(m_link, m_stato.scheda);
    // When that entry cannot be found the error is logged and nothing is sent.
    if (!impostaLinkScore(DatiGlobali::arciere, m_posizioneLista, m_indiceAllenamento, m_indiceScore, link)) {
        log("Errore salvataggio score: allenamento o score non trovato");
        return;
    }
    // The whole "vet" list is sent in the background; a failure is logged with this prefix.
    spawn(_inviaLista(_serviziSessione(), DatiGlobali::arciere["vet"]), "Errore salvataggio score: ");
}

} // namespace tirella
