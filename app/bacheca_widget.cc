/*
 * Provides the board's list and attachment widgets. ListaBacheca combines a search entry, a
 * virtual list view and a PaginazioneBacheca: carica sends the request, applies the reply and
 * calls _aggiornaVista, which sets one card line per message plus a spinner line while more may
 * come, then checks whether the end is near enough to fetch the next page. Cards are created by
 * the view and reused for different messages, so a card finds its message through the view when
 * activated; card heights come from a hidden measuring card and are cached for the current width.
 * AllegatiMessaggio fetches a message's attachments, decodes thumbnails in a worker and fills a
 * grid, discarding the results of a superseded build through a generation counter.
 */
#include "app/bacheca_widget.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/relayout.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

const char* const kCss = R"(
.tirella-bacheca-lista { background-color: transparent; }
.tirella-bacheca-carta { background-color: @t_card; border-radius: 12px; border-top: 4px solid #ff5722;
                         padding: 12px 14px; box-shadow: 0 1px 3px alpha(black, 0.2); }
.tirella-bacheca-scheda:focus .tirella-bacheca-carta { box-shadow: 0 0 0 2px @t_focus; }
.tirella-bacheca-selezionata .tirella-bacheca-carta { background-image: linear-gradient(alpha(@t_primary, 0.4),
                                                                                      alpha(@t_primary, 0.4)); }
.tirella-bacheca-titolo { font-weight: bold; font-size: 15px; }
.tirella-bacheca-titolo-grande { font-weight: bold; font-size: 18px; }
.tirella-bacheca-testo { color: alpha(@t_on_surface, 0.85); }
.tirella-bacheca-data, .tirella-bacheca-numero { font-size: 12px; color: alpha(@t_on_surface, 0.6); }
.tirella-bacheca-vuoto { font-size: 16px; color: alpha(@t_on_surface, 0.6); padding: 32px; }
.tirella-bacheca-errore { font-size: 16px; color: #d32f2f; padding: 32px; }
.tirella-bacheca-ricerca { margin: 12px 14px 4px 14px; }
.tirella-bacheca-intestazione { font-weight: bold; font-size: 16px; }
)";

// Called by every card, list and attachment block constructor.
void installaCss() { addScreenCss(kCss); }

// The widths the titles and texts of the cards were last given; a new card's labels are measured
// there first, which is where the list puts them.
int larghezzaTitoli = 0, larghezzaTesti = 0;
constexpr int kLarghezzaMinima = 48;

} // namespace

void EtichettaScheda::get_preferred_width_vfunc(int& minimo, int& naturale) const {
    // The label asks for only 48 pixels so that the list, not the text length, sets the card's
    // width; wrapping then decides the height.
    minimo = naturale = kLarghezzaMinima;
}

void EtichettaScheda::get_preferred_height_vfunc(int& minimo, int& naturale) const {
    // Before the first allocation the width is 0 or 1, so the height is computed at the width
    // stored in m_tipica, never below 48.
    const int propria = get_allocated_width();
    get_preferred_height_for_width(std::max(propria > 1 ? propria : m_tipica, kLarghezzaMinima), minimo, naturale);
}

void EtichettaScheda::on_size_allocate(Gtk::Allocation& a) {
    Gtk::Label::on_size_allocate(a);
    // Widths of 0 or 1 are not recorded.
    if (a.get_width() > 1) m_tipica = a.get_width();
}

InviaRichiesta invioSessione() {
    return [](std::string testo) -> Task<std::string> {
        // Held for the whole call: a logout or a wake-up may replace the session's link meanwhile.
        auto link = connessione;
        // The error reaches the caller's catch, as in carica.
        if (!link) throw std::runtime_error("nessuna connessione al server");
        co_return co_await link->send(std::move(testo));
    };
}

// A measuring card gets neither the list item role nor an accessible name.
SchedaMessaggio::SchedaMessaggio(bool titoloGrande, const int& larghezzaLista, bool perMisurare)
    : m_titolo(larghezzaTitoli), m_testo(larghezzaTesti), m_larghezzaLista(larghezzaLista),
      m_perMisurare(perMisurare) {
    installaCss();
    // Without a window of its own the card paints no background but, with the events added below,
    // still receives clicks.
    set_visible_window(false);
    // Focusable so the keyboard reaches the card and Enter or Space can open it.
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    classe(*this, "tirella-bacheca-scheda");
    // A screen reader reads the cards as the items of the list.
    if (!m_perMisurare) atk_object_set_role(get_accessible()->gobj(), ATK_ROLE_LIST_ITEM);
    classe(m_carta, "tirella-bacheca-carta");
    m_carta.set_margin_top(6);
    m_carta.set_margin_bottom(6);
    m_carta.set_margin_start(14);
    m_carta.set_margin_end(14);
    m_titolo.set_xalign(0);
    m_titolo.set_line_wrap(true);
    m_titolo.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    classe(m_titolo, titoloGrande ? "tirella-bacheca-titolo-grande" : "tirella-bacheca-titolo");
    m_riga.pack_start(m_titolo, true, true);
    m_graffetta.set_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_BUTTON);
    classe(m_numero, "tirella-bacheca-numero");
    m_riga.pack_start(m_graffetta, false, false);
    m_riga.pack_start(m_numero, false, false);
    m_testo.set_xalign(0);
    m_testo.set_line_wrap(true);
    // The text is capped at two lines with an ellipsis, while the title wraps in full.
    m_testo.set_lines(2);
    m_testo.set_ellipsize(Pango::ELLIPSIZE_END);
    classe(m_testo, "tirella-bacheca-testo");
    m_data.set_xalign(0);
    classe(m_data, "tirella-bacheca-data");
    m_carta.pack_start(m_riga, false, false);
    m_carta.pack_start(m_testo, false, false);
    m_carta.pack_start(m_data, false, false);
    add(m_carta);
    show_all();
}

// The cards in view are shown again each time lines are added: only changed texts are set.
void SchedaMessaggio::mostra(const MessaggioBacheca& m) {
    setTextIfChanged(m_titolo, m.titoloMostrato());
    const int allegati = m.numeroAllegati();
    std::string nome = m.titoloMostrato();
    // The clip icon and the count appear only when there are attachments.
    m_graffetta.set_visible(allegati > 0);
    m_numero.set_visible(allegati > 0);
    if (allegati > 0) {
        setTextIfChanged(m_numero, std::to_string(allegati));
        // Example: a title "Gara" with 3 attachments gives the accessible name "Gara, 3 allegati";
        // with 1, "Gara, 1 allegato".
        nome += ", " + std::to_string(allegati) + (allegati == 1 ? " allegato" : " allegati");
    }
    setTextIfChanged(m_testo, m.testo);
    setTextIfChanged(m_data, "Pubblicato il: " + m.dataCreazione);
    // The name is set only when it changed, and never on the measuring card.
    if (!m_perMisurare && get_accessible()->get_name() != nome) accessibile(*this, nome);
}

// The list's width: the scrolled area first sizes its children at their natural width, and the
// card is then measured at the width it gets anyway, not laid out a second time at a narrow one.
void SchedaMessaggio::get_preferred_width_vfunc(int& minimo, int& naturale) const {
    Gtk::EventBox::get_preferred_width_vfunc(minimo, naturale);
    naturale = std::max(minimo, m_larghezzaLista);
}

void SchedaMessaggio::attiva() {
    if (onAttiva) onAttiva();
}

// As a list row: the card takes the focus first, Tab or Right then enters its own buttons, and
// leaving them backwards comes back to the card.
bool SchedaMessaggio::on_focus(Gtk::DirectionType direzione) {
    const bool avanti = direzione == Gtk::DIR_RIGHT || direzione == Gtk::DIR_TAB_FORWARD;
    const bool indietro = direzione == Gtk::DIR_LEFT || direzione == Gtk::DIR_TAB_BACKWARD;
    // With the card focused, only a forward move enters its children; any other direction leaves
    // focus handling to the list.
    if (has_focus()) return avanti && m_carta.child_focus(direzione);
    // Focus is on a child: move among the children; backwards off the first returns to the card,
    // forwards off the last lets the list move on.
    if (get_focus_child()) {
        if (m_carta.child_focus(direzione)) return true;
        if (indietro) {
            grab_focus();
            return true;
        }
        return false;
    }
    // Entering from outside backwards lands on the last child when there is one; otherwise the
    // card itself takes focus.
    if (indietro && m_carta.child_focus(direzione)) return true;
    grab_focus();
    return true;
}

bool SchedaMessaggio::on_button_press_event(GdkEventButton* e) {
    // Only a primary single press arms the card; double-click events are ignored.
    if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS) return false;
    // The flag pairs press and release, so a release from a press that began elsewhere does not
    // activate.
    m_premuta = true;
    grab_focus();
    return true;
}

bool SchedaMessaggio::on_button_release_event(GdkEventButton* e) {
    if (e->button != GDK_BUTTON_PRIMARY || !m_premuta) return false;
    m_premuta = false;
    // A release outside the card's bounds cancels, as with a button.
    const bool dentro = e->x >= 0 && e->y >= 0 && e->x < get_allocated_width() && e->y < get_allocated_height();
    if (dentro) attiva();
    return true;
}

bool SchedaMessaggio::on_key_press_event(GdkEventKey* e) {
    // Enter and Space activate only when the card itself has focus; keys for a focused child go
    // through the default handler.
    if (has_focus() && (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter ||
                        e->keyval == GDK_KEY_ISO_Enter || e->keyval == GDK_KEY_space || e->keyval == GDK_KEY_KP_Space)) {
        attiva();
        return true;
    }
    return Gtk::EventBox::on_key_press_event(e);
}

ListaBacheca::ListaBacheca(std::string suggerimento, std::string testoVuoto, bool titoliGrandi)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_testoVuoto(std::move(testoVuoto)), m_titoliGrandi(titoliGrandi) {
    installaCss();
    m_ricerca.set_placeholder_text(suggerimento);
    m_ricerca.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    accessibile(m_ricerca, suggerimento);
    m_ricerca.signal_activate().connect([this] {
        // Searches run only while the page is alive.
        if (m_pagina.lock()) spawn(cerca(m_ricerca.get_text()), "Errore ricerca bacheca: ");
    });
    m_cancella.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_cancella.set_relief(Gtk::RELIEF_NONE);
    m_cancella.set_tooltip_text("Cancella ricerca");
    accessibile(m_cancella, "Cancella ricerca");
    // Clearing empties the entry, reloads the full list and returns focus to the entry.
    m_cancella.signal_clicked().connect([this] {
        m_ricerca.set_text("");
        if (m_pagina.lock()) spawn(cerca(""), "Errore ricerca bacheca: ");
        m_ricerca.grab_focus();
    });
    // Kept out of show_all; _aggiornaVista shows it only while a search is applied.
    m_cancella.set_no_show_all(true);
    classe(m_barraRicerca, "tirella-bacheca-ricerca");
    m_barraRicerca.pack_start(m_ricerca, true, true);
    m_barraRicerca.pack_start(m_cancella, false, false);
    pack_start(m_barraRicerca, false, false);

    auto& area = m_vista.layout();
    classe(area, "tirella-bacheca-lista");
    accessibile(area, "Messaggi");
    atk_object_set_role(area.get_accessible()->gobj(), ATK_ROLE_LIST);
    // The binder shows message i and then lets onScheda add its own state to the card; heights
    // come from _altezza.
    m_tipoScheda = m_vista.addKind({[this] { return _nuovaScheda(); },
                                    [this](Gtk::Widget& w, std::size_t i) {
                                        auto& s = static_cast<SchedaMessaggio&>(w);
                                        s.mostra(m_stato.messaggi[i]);
                                        if (onScheda) onScheda(s, i);
                                    }},
                                   [this](std::size_t i) { return _altezza(i); });
    // The spinner line closes the list while more messages may come.
    m_tipoAttesa = m_vista.addKind({[] {
                                        auto riga = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
                                        auto* attesa = Gtk::make_managed<Gtk::Spinner>();
                                        attesa->set_size_request(28, 28);
                                        attesa->set_margin_top(10);
                                        attesa->set_margin_bottom(10);
                                        attesa->set_halign(Gtk::ALIGN_CENTER);
                                        riga->pack_start(*attesa, true, true);
                                        accessibile(*riga, "Caricamento");
                                        return std::unique_ptr<Gtk::Widget>(std::move(riga));
                                    },
                                    [](Gtk::Widget& w, std::size_t) {
                                        // The first child is the spinner, started again each time
                                        // the line is bound.
                                        auto* attesa = static_cast<Gtk::Box&>(w).get_children().front();
                                        static_cast<Gtk::Spinner*>(attesa)->start();
                                    }});
    m_vuoto.set_line_wrap(true);
    // The header text is shown only when _aggiornaVista finds nothing to list.
    m_vuoto.set_no_show_all(true);
    m_vista.setHeader(m_vuoto);
    pack_start(m_vista, true, true);
    auto adj = m_vista.get_vadjustment();
    // Both scrolling and a change of the list's height can bring the end into view.
    adj->signal_value_changed().connect([this] { _controllaFine(); });
    adj->signal_changed().connect([this] { _controllaFine(); });
    // A pull past the top of the list, as a touchpad or wheel gives it, reloads.
    m_vista.signal_edge_overshot().connect([this](Gtk::PositionType p) {
        // A pull at the top reloads only when no load is running.
        if (p == Gtk::POS_TOP && !m_stato.caricamento && m_pagina.lock())
            spawn(carica(true), "Errore caricamento bacheca: ");
    });
    // Connected before the default handler so F5 is seen before any child takes it.
    signal_key_press_event().connect(sigc::mem_fun(*this, &ListaBacheca::_tasto), false);
    show_all();
    _aggiornaVista();
}

std::unique_ptr<Gtk::Widget> ListaBacheca::_nuovaScheda() {
    auto s = std::make_unique<SchedaMessaggio>(m_titoliGrandi, m_larghezzaAltezze);
    SchedaMessaggio& scheda = *s;
    // The card reads the message it shows when activated: it moves between messages.
    scheda.onAttiva = [this, &scheda] {
        auto i = messaggioDi(scheda);
        if (i && onApri) onApri(*i);
    };
    if (onNuovaScheda) onNuovaScheda(scheda);
    return s;
}

SchedaMessaggio* ListaBacheca::scheda(std::size_t i) const {
    if (i >= m_stato.messaggi.size()) return nullptr;
    return static_cast<SchedaMessaggio*>(m_vista.widgetFor(i));
}

std::optional<std::size_t> ListaBacheca::messaggioDi(const SchedaMessaggio& s) const {
    auto i = m_vista.lineOf(s);
    // The spinner line sits at index messages.size(), so it and any line beyond give nothing.
    if (!i || *i >= m_stato.messaggi.size()) return std::nullopt;
    return i;
}

void ListaBacheca::rimostra(bool misure) {
    if (misure) {
        // With true, cached heights are dropped and lines laid out again; with false, visible
        // cards are only bound again.
        m_altezze.clear();
        _aggiornaVista(); // lays the lines out again at their new heights
    } else {
        m_vista.rebind();
    }
}

// A card's height at the list's width, measured once on the card kept for measuring: the title
// wraps in full and the text takes one or two lines, so heights differ from message to message.
int ListaBacheca::_altezza(std::size_t i) {
    const int larghezza = m_vista.width();
    // 120 is a placeholder until the view has a width or for lines outside the messages.
    if (larghezza <= 0 || i >= m_stato.messaggi.size()) return 120; // measured at the first allocation
    // A new width invalidates every height because wrapping changes.
    if (larghezza != m_larghezzaAltezze) {
        m_altezze.clear();
        m_larghezzaAltezze = larghezza;
    }
    // The cache grows with zeros, and 0 means not yet measured.
    if (m_altezze.size() < m_stato.messaggi.size()) m_altezze.resize(m_stato.messaggi.size(), 0);
    if (m_altezze[i] > 0) return m_altezze[i];
    if (!m_misura) {
        // The measuring card takes m_larghezzaAltezze as its list width, so its preferred width
        // matches the width being measured.
        m_misura = std::make_unique<SchedaMessaggio>(m_titoliGrandi, m_larghezzaAltezze, true);
        if (onNuovaScheda) onNuovaScheda(*m_misura);
        // Placed in the list's layout so it is measured in the same surroundings as the real
        // cards.
        m_vista.layout().put(*m_misura, 0, 0);
        m_misura->set_child_visible(false); // never mapped, so never drawn
        m_misura->hide();
        m_misura->set_no_show_all(true);
    }
    m_misura->mostra(m_stato.messaggi[i]);
    if (onScheda) onScheda(*m_misura, i);
    // Shown while it is measured (a hidden widget measures nothing), hidden again so that nothing
    // walking the list finds it.
    m_misura->show();
    int minima = 0, naturale = 0;
    m_misura->get_preferred_height_for_width(larghezza, minima, naturale);
    m_misura->hide();
    // At least 1, so a cached value is never read as not measured.
    m_altezze[i] = std::max(1, naturale);
    return m_altezze[i];
}

void ListaBacheca::collega(std::weak_ptr<Page> pagina, InviaRichiesta invia) {
    m_pagina = std::move(pagina);
    m_invia = std::move(invia);
}

bool ListaBacheca::_tasto(GdkEventKey* e) {
    if (e->keyval == GDK_KEY_F5) {
        // F5 is consumed even when the page is gone.
        if (m_pagina.lock()) spawn(carica(true), "Errore caricamento bacheca: ");
        return true;
    }
    // Other keys go to onTasto when set; otherwise they are left unhandled.
    return onTasto && onTasto(e);
}

void ListaBacheca::_controllaFine() {
    auto adj = m_vista.get_vadjustment();
    // Skipped while setLines is laying out, when the page is gone, or while the list is not on
    // screen.
    if (m_disponendo || !m_pagina.lock() || !m_vista.get_mapped()) return;
    // Example: value 800 plus page 400 is 1200 against an upper of 1350, 150 from the end, within
    // 200, so the next page loads. An empty list waits for its refresh instead.
    if (PaginazioneBacheca::serveAltro(adj->get_value() + adj->get_page_size(), adj->get_upper(),
                                       m_stato.caricamento, m_stato.altriDisponibili) &&
        !m_stato.messaggi.empty())
        spawn(carica(false), "Errore caricamento bacheca: ");
}

Task<void> ListaBacheca::cerca(std::string testo) {
    auto pagina = m_pagina.lock();
    if (!pagina) co_return;
    m_stato.ricerca = campoRichiesta(testo);
    co_await carica(true);
}

Task<void> ListaBacheca::carica(bool refresh) {
    auto pagina = m_pagina.lock();
    // Nothing happens without a live page and a sending function.
    if (!pagina || !m_invia) co_return;
    auto richiesta = m_stato.inizia(refresh);
    if (refresh) {
        m_altezze.clear();
        if (onSvuotata) onSvuotata();
    }
    // During a refresh there are no messages but caricamento is set, so the view shows the spinner
    // line alone rather than the empty text.
    _aggiornaVista();
    // With no more pages only the view is updated.
    if (!richiesta) co_return;
    try {
        std::string risposta = co_await m_invia(richiesta->testo);
        // If the page was closed while waiting, the reply is discarded.
        if (!pagina->mounted()) co_return;
        if (!m_stato.applica(*richiesta, risposta)) co_return; // superseded by a newer load
    } catch (const std::exception& e) {
        log("Errore caricamento bacheca: ", e.what());
        // The failure is logged; the error text appears only when nothing was loaded.
        if (!pagina->mounted() || !m_stato.fallita(*richiesta)) co_return;
    }
    _aggiornaVista();
}

void ListaBacheca::_aggiornaVista() {
    m_cancella.set_visible(!m_stato.ricerca.empty());
    // The empty or error text is shown only when there are no messages and no load is running.
    const bool vuota = m_stato.messaggi.empty() && !m_stato.caricamento;
    m_vuoto.set_visible(vuota);
    if (vuota) {
        auto ctx = m_vuoto.get_style_context();
        ctx->remove_class("tirella-bacheca-vuoto");
        ctx->remove_class("tirella-bacheca-errore");
        // A board that could not be read is not an empty board.
        m_vuoto.set_text(m_stato.erroreCaricamento ? "Impossibile caricare la bacheca." : m_testoVuoto);
        classe(m_vuoto, m_stato.erroreCaricamento ? "tirella-bacheca-errore" : "tirella-bacheca-vuoto");
    }
    std::vector<int> righe(m_stato.messaggi.size(), m_tipoScheda);
    // The spinner line is added only when the list is not empty and more may come.
    if (!vuota && m_stato.altriDisponibili) righe.push_back(m_tipoAttesa);
    // The list's new height reaches the scroll bar inside setLines: the end is looked at once the
    // lines are all in place, not from in there.
    m_disponendo = true;
    m_vista.setLines(std::move(righe));
    m_disponendo = false;
    _controllaFine();
}

AllegatiMessaggio::AllegatiMessaggio(std::string intestazione, std::string nessuno)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), m_nessuno(std::move(nessuno)) {
    installaCss();
    m_intestazione.set_text(intestazione);
    m_intestazione.set_xalign(0);
    classe(m_intestazione, "tirella-bacheca-intestazione");
    m_testoAttesa.set_text("Recupero informazioni allegati...");
    m_attesa.pack_start(m_spinner, false, false);
    m_attesa.pack_start(m_testoAttesa, false, false);
    m_vuoto.set_text(m_nessuno);
    m_vuoto.set_xalign(0);
    classe(m_vuoto, "tirella-bacheca-data");
    m_griglia.onApri = [this](std::size_t i) { _apri(i); };
    pack_start(m_intestazione, false, false);
    pack_start(m_attesa, false, false);
    pack_start(m_vuoto, false, false);
    pack_start(m_griglia, false, false);
}

Task<void> AllegatiMessaggio::costruisci(std::shared_ptr<Page> pagina, InviaRichiesta invia, std::string paths) {
    m_pagina = pagina;
    m_invia = invia;
    // Each build bumps the generation; an earlier build still awaiting sees the mismatch and
    // stops.
    const unsigned generazione = ++m_generazione;
    auto elenco = std::make_shared<ElencoAllegati>(invia);
    m_elenco = elenco;
    // While set, _apri refuses to open attachments.
    m_inCostruzione = true;
    m_griglia.setTessere({});
    m_griglia.hide();
    m_vuoto.hide();
    m_intestazione.hide();
    m_attesa.show();
    m_spinner.show();
    // The members' board shows the spinner alone.
    m_testoAttesa.set_visible(!m_nessuno.empty());
    m_spinner.start();
    try {
        co_await elenco->costruisci(std::move(paths));
    } catch (const std::exception& e) {
        // The grid shows what was gathered before the failure.
        log("Errore allegati messaggio: ", e.what());
    }
    if (!pagina->mounted() || generazione != m_generazione) co_return;
    // Thumbnails off the main loop: a dozen photos decode without freezing the window.
    std::vector<std::vector<unsigned char>> immagini;
    // Non-image entries get an empty buffer, which the worker turns into a null thumbnail, so the
    // indices stay aligned with voci.
    for (auto& v : elenco->voci) immagini.push_back(eEstensioneImmagine(estensione(v.nome)) ? v.contenuto
                                                                                              : std::vector<unsigned char>{});
    auto miniature = co_await runInWorker([immagini = std::move(immagini)] {
        std::vector<Glib::RefPtr<Gdk::Pixbuf>> out;
        // Images are scaled by miniaturaAllegato with 144 as its size argument.
        for (auto& b : immagini) out.push_back(b.empty() ? Glib::RefPtr<Gdk::Pixbuf>() : miniaturaAllegato(b, 144));
        return out;
    });
    if (!pagina->mounted() || generazione != m_generazione) co_return;
    std::vector<TesseraAllegato> tessere;
    // One thumbnail per entry, so miniature[i] matches voci[i].
    for (std::size_t i = 0; i < elenco->voci.size(); ++i) tessere.push_back({elenco->voci[i].nome, miniature[i], {}});
    m_inCostruzione = false;
    m_spinner.stop();
    m_attesa.hide();
    m_griglia.setTessere(tessere);
    const bool ci = !tessere.empty();
    m_griglia.set_visible(ci);
    // The header shows only when there are attachments and it has text.
    m_intestazione.set_visible(ci && !m_intestazione.get_text().empty());
    // The "none" text shows only when there are no attachments and such a text was given.
    m_vuoto.set_visible(!ci && !m_nessuno.empty());
}

void AllegatiMessaggio::_apri(std::size_t i) {
    auto pagina = m_pagina.lock();
    // Opening is refused while the page is gone, before any build, or during a build.
    if (!pagina || !m_elenco || m_inCostruzione) return;
    // When set, consentiApertura can veto opening a single attachment.
    if (consentiApertura && !consentiApertura(i)) return;
    spawn(apriAllegato(pagina, m_elenco, i, m_invia, MessaggiApertura{}), "Errore apertura allegato: ");
}

} // namespace tirella
