/*
 * Shows the member's bows as cards built from DatiGlobali::arciere["Archi"]. The page offers a
 * dialog to add a bow, a per-card menu to move up, move down or delete, a detail page, and
 * long-press dragging to reorder. Every change edits that shared JSON list in place, rebuilds all
 * cards through ricostruisci, and saves with a set_archi request through the ServiziArchi
 * callbacks. A save stores the returned stamp in ultimaModifica before the local save. Card
 * signals defer their work to an idle callback guarded by a weak token, because each action
 * destroys the cards. While a drag is active, ricostruisci only sets m_ricostruisciDopo, and
 * _fineTrascinamento applies the move and rebuilds.
 */
#include "app/archi_page.h"

#include <algorithm>

#include "app/archi_regole.h"
#include "app/dettaglio_arco_page.h"
#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/invio_sessione.h"
#include "app/main.h"
#include "app/score_record.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/focus.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// The @t_ names are colours defined by the theme. Both the dialog and the page install this sheet
// from their constructors.
const char* const kCss = R"(
.tirella-arco-icona { background-color: alpha(@t_primary, 0.15); border-radius: 12px; min-width: 56px;
                      min-height: 56px; }
.tirella-arco-titolo { font-weight: bold; font-size: 16px; }
.tirella-arco-dettaglio { color: alpha(@t_on_surface, 0.7); }
.tirella-arco-vuoto { color: alpha(@t_on_surface, 0.5); font-size: 15px; }
.tirella-arco-intestazione { font-size: 22px; font-weight: bold; }
.tirella-arco-menu { background: none; border: none; box-shadow: none; }
.tirella-arco-voce { background: none; border: none; box-shadow: none; padding: 6px 12px; }
.tirella-arco-voce label { font-weight: normal; }
.tirella-arco-visualizza label { color: @t_primary; font-weight: bold; }
.tirella-arco-elimina label { color: #d32f2f; }
.tirella-arco-pulsante-rosso { background-image: none; background-color: #d32f2f; border: none; }
.tirella-arco-pulsante-rosso label { color: white; }
.tirella-arco-tipo { background-image: none; background-color: transparent; border: 1px solid alpha(@t_on_surface, 0.25);
                     border-radius: 10px; padding: 8px 12px; box-shadow: none; }
.tirella-arco-tipo:checked { background-image: none; background-color: transparent; box-shadow: none; }
.tirella-arco-tipo-scelto { border: 3px solid @t_primary; background-color: alpha(@t_primary, 0.12); }
.tirella-arco-tipo-scelto label { font-weight: bold; color: @t_primary; }
)";

void installaCss() { addScreenCss(kCss); }

// The type icon at the given size; a missing or unreadable file falls back to a theme icon.
void caricaIcona(Gtk::Image& img, const std::string& relativo, int lato) {
    // Without an EngineView the relative path is used as given.
    std::string percorso = EngineView::exists() ? EngineView::instance().assetPath(relativo) : relativo;
    try {
        // The pixbuf is scaled to fit a lato × lato box.
        img.set(Gdk::Pixbuf::create_from_file(percorso, lato, lato));
    } catch (const Glib::Error& e) {
        log("Icona arco non leggibile: ", percorso, ": ", e.what());
        img.set_from_icon_name("image-missing", Gtk::ICON_SIZE_DIALOG);
    }
}

// The origin of a widget in root-window coordinates.
void origineSchermo(Gtk::Widget& w, int& x, int& y) {
    // The origin stays 0,0 when the widget has no GdkWindow yet.
    x = y = 0;
    auto win = w.get_window();
    if (!win) return;
    win->get_origin(x, y);
    // A widget without its own GdkWindow has an allocation relative to its parent's window, so the
    // allocation is added to that window's origin.
    if (!w.get_has_window()) {
        auto a = w.get_allocation();
        x += a.get_x();
        y += a.get_y();
    }
}

}  // namespace

// The request is the command, the "||" separator, and the list serialized by jsonSenzaSeparatore.
std::string richiestaSetArchi(const Json& archi) {
    return "set_archi||" + jsonSenzaSeparatore(archi);
}

// ---------------------------------------------------------------------------------------------
// The "Aggiungi Arco" dialog.

DialogAggiungiArco::DialogAggiungiArco() {
    installaCss();
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_border_width(20);
    m_frame.set_spacing(12);
    m_frame.set_size_request(360, -1);
    m_titolo.set_text("Aggiungi Arco");
    m_titolo.set_xalign(0);
    m_titolo.get_style_context()->add_class("tirella-dialog-title");
    m_testo.set_text("Seleziona il tipo di arco:");
    m_testo.set_xalign(0);
    m_frame.pack_start(m_titolo, false, false);
    m_frame.pack_start(m_testo, false, false);
    m_righe.set_spacing(8);
    // One radio row per offered type, in the order tipiArcoOfferti gives.
    const auto& tipi = tipiArcoOfferti();
    for (size_t i = 0; i < tipi.size(); ++i) {
        auto riga = std::make_unique<Riga>();
        riga->scatola.set_spacing(12);
        caricaIcona(riga->icona, std::string("assets/icone/") + tipi[i].chiaveIcona + ".svg", 32);
        riga->nome.set_text(tipi[i].nomeVisualizzato);
        riga->nome.set_xalign(0);
        riga->scatola.pack_start(riga->icona, false, false);
        riga->scatola.pack_start(riga->nome, true, true);
        riga->pulsante.add(riga->scatola);
        riga->pulsante.get_style_context()->add_class("tirella-arco-tipo");
        riga->pulsante.set_group(m_gruppoTipi);
        // set_mode(false) draws each radio as a plain toggle button with no indicator, styled by
        // the tirella-arco-tipo classes.
        riga->pulsante.set_mode(false);
        accessibile(riga->pulsante, tipi[i].nomeVisualizzato);
        // toggled fires on both the button turning off and the one turning on, so only the active
        // one selects. The size check covers a signal raised before this row is pushed.
        riga->pulsante.signal_toggled().connect([this, i] {
            if (m_rigaList.size() > i && m_rigaList[i]->pulsante.get_active()) scegli(int(i));
        });
        m_righe.pack_start(riga->pulsante, false, false);
        m_rigaList.push_back(std::move(riga));
    }
    m_frame.pack_start(m_righe, false, false);

    m_pulsanti.set_spacing(8);
    m_pulsanti.set_halign(Gtk::ALIGN_END);
    accessibile(m_annulla, "Annulla");
    m_annulla.set_relief(Gtk::RELIEF_NONE);
    m_annulla.signal_clicked().connect([this] {
        // Cancel is ignored while an add is running.
        if (!m_inCorso) close();
    });
    m_aggiungi.set_label("Aggiungi");
    m_aggiungi.get_style_context()->add_class("tirella-primary-button");
    accessibile(m_aggiungi, "Aggiungi");
    m_aggiungi.signal_clicked().connect([this] {
        // With no onAggiungi set, the button does nothing.
        if (onAggiungi) onAggiungi();
    });
    m_pulsanti.pack_start(m_annulla, false, false);
    m_pulsanti.pack_start(m_aggiungi, false, false);
    m_frame.pack_start(m_pulsanti, false, false);
    m_frame.show_all();
    // The first offered type starts selected and highlighted.
    scegli(0);
}

// Only the chosen row carries the highlight class; all others lose it.
void DialogAggiungiArco::scegli(int i) {
    m_scelto = i;
    for (size_t k = 0; k < m_rigaList.size(); ++k) {
        auto ctx = m_rigaList[k]->pulsante.get_style_context();
        if (int(k) == i) {
            ctx->add_class("tirella-arco-tipo-scelto");
            m_rigaList[k]->pulsante.set_active(true);
        } else {
            ctx->remove_class("tirella-arco-tipo-scelto");
        }
    }
}

// at() throws std::out_of_range when m_scelto is outside the offered types.
std::string DialogAggiungiArco::nomeScelto() const { return tipiArcoOfferti().at(size_t(m_scelto)).nomeVisualizzato; }

// While an add runs, the type rows and Cancel are disabled and Aggiungi shows a wait state.
// Resetting the handle ends that wait state.
void DialogAggiungiArco::impostaInCorso(bool inCorso) {
    m_inCorso = inCorso;
    for (auto& r : m_rigaList) r->pulsante.set_sensitive(!inCorso);
    m_annulla.set_sensitive(!inCorso);
    if (inCorso)
        m_attesaAggiungi = AttesaPulsante::inizia(m_aggiungi);
    else
        m_attesaAggiungi.reset();
}

// ---------------------------------------------------------------------------------------------

ArchiPage::ArchiPage(std::function<bool()> connesso, ServiziArchi servizi)
    : m_connesso(std::move(connesso)), m_servizi(std::move(servizi)) {
    installaCss();
    // A missing connection check counts as always connected. m_inviaDiSessione records that the
    // session sender was defaulted, so _aggiungi also checks the global connection only in that
    // case.
    if (!m_connesso) m_connesso = [] { return true; };
    m_inviaDiSessione = !m_servizi.invia;
    if (!m_servizi.invia) m_servizi.invia = [](std::string t) { return inviaSessione(std::move(t)); };
    if (!m_servizi.salvaLocale) m_servizi.salvaLocale = [] { return DatiGlobali::salvaDatiLocale(); };
    if (!m_servizi.apriDettaglio)
        m_servizi.apriDettaglio = [](int i) -> std::shared_ptr<Page> {
            return std::make_shared<DettaglioArcoPage>(size_t(i));
        };

    m_radice.get_style_context()->add_class("tirella-body");
    m_titolo.set_text("I Miei Archi");
    m_titolo.set_xalign(0);
    m_titolo.set_margin_start(16);
    m_titolo.set_margin_top(16);
    m_titolo.set_margin_bottom(8);
    m_titolo.get_style_context()->add_class("tirella-arco-intestazione");
    m_vuoto.set_text("Nessun arco registrato.\nPremi il tasto + per aggiungerne uno!");
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    m_vuoto.set_valign(Gtk::ALIGN_CENTER);
    m_vuoto.set_halign(Gtk::ALIGN_CENTER);
    m_vuoto.get_style_context()->add_class("tirella-arco-vuoto");
    m_vuoto.set_no_show_all(true);
    m_lista.set_spacing(4);
    m_lista.set_margin_start(10);
    m_lista.set_margin_end(10);
    // Room under the last card for the frame's floating button.
    m_lista.set_margin_bottom(88);
    m_colonna.pack_start(m_titolo, false, false);
    m_colonna.pack_start(m_vuoto, true, true);
    m_colonna.pack_start(m_lista, false, false);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_radice.add(m_scorri);

    m_fantasma.set_halign(Gtk::ALIGN_START);
    m_fantasma.set_valign(Gtk::ALIGN_START);
    m_fantasma.set_no_show_all(true);
    // Returning true stops the default drawing, so only the snapshot and shadow appear. The shadow
    // is inset by 8 and offset by 4,6.
    m_fantasma.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        if (!m_immagineFantasma) return true;
        // The card as it was picked up, 3 % larger, with a soft shadow under it.
        cr->save();
        cr->set_source_rgba(0, 0, 0, 0.18);
        cr->rectangle(4, 6, m_fantasma.get_allocated_width() - 8, m_fantasma.get_allocated_height() - 8);
        cr->fill();
        cr->restore();
        cr->scale(1.03, 1.03);
        cr->set_source(m_immagineFantasma, 0, 0);
        cr->paint();
        return true;
    });
    m_radice.add_overlay(m_fantasma);
    // Pointer events pass through the ghost to the cards beneath, so the drag gesture keeps
    // receiving them.
    m_radice.set_overlay_pass_through(m_fantasma, true);

    // Every global data update rebuilds the cards. The listener lives as long as
    // m_ascoltoContatore.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) { ricostruisci(); });
    ricostruisci();
    m_radice.show_all();
}

ArchiPage::~ArchiPage() = default;

// Repairs the shared record in place: a non-object arciere becomes {}, and a missing or non-array
// "Archi" becomes []. ricostruisci reads without this repair, so it never creates the key.
Json& ArchiPage::_archi() {
    auto& a = DatiGlobali::arciere;
    if (!a.is_object()) a = Json::object();
    if (!a.contains("Archi") || !a["Archi"].is_array()) a["Archi"] = Json::array();
    return a["Archi"];
}

void ArchiPage::ricostruisci() {
    if (m_trascinato >= 0) {
        // Rebuilding would drop the card under the pointer; the drop rebuilds.
        m_ricostruisciDopo = true;
        return;
    }
    // The focus was on a card's button: it goes to the same button of the card now at that place
    // (the next bow after a delete, the last when the last went).
    int cartaAFuoco = -1;
    bool suVisualizza = false;
    // When focus is inside a card, the index of the card holding it is kept.
    if (Gtk::Widget* f = focusedWidget(m_lista))
        for (size_t i = 0; i < m_carte.size(); ++i)
            if (f->is_ancestor(m_carte[i]->contenitore)) {
                cartaAFuoco = int(i);
                suVisualizza = f == &m_carte[i]->visualizza;
            }
    // Each card is unpacked from the box before clear() destroys its widgets.
    for (auto& c : m_carte) m_lista.remove(c->contenitore);
    m_carte.clear();
    const Json* archi = nullptr;
    if (DatiGlobali::arciere.is_object()) {
        auto it = DatiGlobali::arciere.find("Archi");
        if (it != DatiGlobali::arciere.end() && it->is_array()) archi = &*it;
    }
    bool vuoto = !archi || archi->empty();
    m_vuoto.set_visible(vuoto);
    if (archi)
        for (size_t i = 0; i < archi->size(); ++i) _costruisciCarta(int(i), (*archi)[i]);
    if (cartaAFuoco >= 0 && !m_carte.empty()) {
        // Example: focus on card 4 of 5 and that bow deleted → 4 cards remain, min(4, 3) = 3, so
        // the last card takes focus.
        auto& c = *m_carte[std::min(size_t(cartaAFuoco), m_carte.size() - 1)];
        (suVisualizza ? static_cast<Gtk::Widget&>(c.visualizza) : c.menu).grab_focus();
    }
}

void ArchiPage::_costruisciCarta(int indice, const Json& arco) {
    auto carta = std::make_unique<Carta>();
    Carta& c = *carta;
    // Example: with three bows, card 2 gets 2 < 2 false, so its "down" entry is disabled; card 0
    // has "up" disabled.
    int totale = int(_archi().size());
    std::string tipo = arco.is_object() && arco.contains("tipo") && arco["tipo"].is_string()
                           ? arco["tipo"].get<std::string>()
                           : std::string();

    c.contenitore.get_style_context()->add_class("tirella-card");
    accessibile(c.contenitore, titoloArco(arco));
    c.corpo.set_border_width(12);
    c.corpo.set_spacing(6);

    c.riquadroIcona.get_style_context()->add_class("tirella-arco-icona");
    c.riquadroIcona.set_valign(Gtk::ALIGN_CENTER);
    c.riquadroIcona.set_size_request(56, 56);
    caricaIcona(c.icona, iconaTipoArco(tipo), 32);
    c.riquadroIcona.add(c.icona);

    c.titolo.set_text(titoloArco(arco));
    c.titolo.set_xalign(0);
    c.titolo.set_ellipsize(Pango::ELLIPSIZE_END);
    c.titolo.get_style_context()->add_class("tirella-arco-titolo");
    c.dettaglio.set_text(dettaglioArco(arco));
    c.dettaglio.set_xalign(0);
    c.dettaglio.set_lines(1);
    c.dettaglio.set_ellipsize(Pango::ELLIPSIZE_END);
    c.dettaglio.get_style_context()->add_class("tirella-arco-dettaglio");
    c.testi.set_spacing(4);
    c.testi.set_valign(Gtk::ALIGN_CENTER);
    c.testi.pack_start(c.titolo, false, false);
    c.testi.pack_start(c.dettaglio, false, false);

    // The menu: up, down, a divider and a red delete.
    c.menu.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
    c.menu.set_relief(Gtk::RELIEF_NONE);
    c.menu.set_valign(Gtk::ALIGN_START);
    c.menu.get_style_context()->add_class("tirella-arco-menu");
    // Every card has these two buttons: their names say whose they are.
    accessibile(c.menu, "Opzioni arco " + modelloArco(arco));
    c.menu.set_tooltip_text("Opzioni");
    for (Gtk::Button* b : {&c.portaSu, &c.portaGiu, &c.elimina}) {
        b->set_relief(Gtk::RELIEF_NONE);
        b->get_style_context()->add_class("tirella-arco-voce");
        // A label child is left-aligned, and the accessible name repeats the button's own label.
        if (auto* l = dynamic_cast<Gtk::Label*>(b->get_child())) l->set_xalign(0);
        accessibile(*b, b->get_label());
    }
    c.elimina.get_style_context()->add_class("tirella-arco-elimina");
    c.portaSu.set_sensitive(indice > 0);
    c.portaGiu.set_sensitive(indice < totale - 1);
    c.voci.set_border_width(6);
    c.voci.pack_start(c.portaSu, false, false);
    c.voci.pack_start(c.portaGiu, false, false);
    c.voci.pack_start(c.divisore, false, false, 4);
    c.voci.pack_start(c.elimina, false, false);
    c.voci.show_all();
    c.popover.add(c.voci);
    c.popover.set_relative_to(c.menu);
    c.menu.set_popover(c.popover);

    // Actions run from idle: each one rebuilds the cards, and a widget must not go while it emits.
    // (The first cards are built inside the constructor, before any shared_ptr owns the page: the
    // idle callbacks check a token of their own instead of a weak_ptr to the page.)
    std::weak_ptr<bool> vivo = m_vivo;
    // The raw pointer is used only after the token check, because vivo expires when the page's
    // m_vivo is released.
    ArchiPage* pagina = this;
    auto dopo = [vivo, pagina](std::function<void(ArchiPage&)> fn) {
        Glib::signal_idle().connect_once([vivo, pagina, fn] {
            if (!vivo.expired()) fn(*pagina);
        });
    };
    // The index is captured at build time. Each rebuild creates fresh cards, so it matches the
    // list the card was built from.
    c.portaSu.signal_clicked().connect([&c, dopo, indice] {
        c.popover.popdown();
        dopo([indice](ArchiPage& p) { p._sposta(indice, indice - 1); });
    });
    c.portaGiu.signal_clicked().connect([&c, dopo, indice] {
        c.popover.popdown();
        dopo([indice](ArchiPage& p) { p._sposta(indice, indice + 1); });
    });
    c.elimina.signal_clicked().connect([&c, dopo, indice] {
        c.popover.popdown();
        dopo([indice](ArchiPage& p) { spawn(p._mostraDialogElimina(indice), "Errore eliminazione arco: "); });
    });

    c.riga.set_spacing(14);
    c.riga.pack_start(c.riquadroIcona, false, false);
    c.riga.pack_start(c.testi, true, true);
    c.riga.pack_start(c.menu, false, false);

    c.visualizza.set_halign(Gtk::ALIGN_END);
    c.visualizza.set_relief(Gtk::RELIEF_NONE);
    accessibile(c.visualizza, "Visualizza / Modifica " + modelloArco(arco));
    c.visualizza.get_style_context()->add_class("tirella-arco-visualizza");
    c.visualizza.signal_clicked().connect([dopo, indice] {
        dopo([indice](ArchiPage& p) { spawn(p._apriDettaglio(indice), "Errore dettaglio arco: "); });
    });

    c.corpo.pack_start(c.riga, false, false);
    c.corpo.pack_start(c.visualizza, false, false);
    c.contenitore.add(c.corpo);

    // Long press picks the card up; the drag gesture follows the pointer until the release.
    c.pressioneLunga = Gtk::GestureLongPress::create(c.contenitore);
    c.pressioneLunga->set_propagation_phase(Gtk::PHASE_BUBBLE);
    // m_presaY keeps the press offset inside the card, so the ghost stays under the pointer at the
    // same spot.
    c.pressioneLunga->signal_pressed().connect([this, indice, &c](double, double y) {
        m_presaY = y;
        _inizioTrascinamento(indice, c);
    });
    c.trascina = Gtk::GestureDrag::create(c.contenitore);
    c.trascina->set_propagation_phase(Gtk::PHASE_BUBBLE);
    c.trascina->signal_drag_update().connect([this, &c](double, double) {
        if (m_trascinato < 0) return;
        // The last event's root coordinates are used because the card moves in the box during the
        // drag, while the drag offsets stay tied to where it started.
        GtkGesture* g = GTK_GESTURE(c.trascina->gobj());
        const GdkEvent* e = gtk_gesture_get_last_event(g, gtk_gesture_get_last_updated_sequence(g));
        double rx = 0, ry = 0;
        if (e && gdk_event_get_root_coords(e, &rx, &ry)) _muoviTrascinamento(ry);
    });
    // Deferred because _fineTrascinamento rebuilds and so destroys the card that owns this
    // gesture.
    c.trascina->signal_drag_end().connect([this, dopo](double, double) {
        if (m_trascinato < 0) return;
        dopo([](ArchiPage& p) { p._fineTrascinamento(); });
    });

    c.contenitore.show_all();
    m_lista.pack_start(c.contenitore, false, false);
    m_carte.push_back(std::move(carta));
}

// ---------------------------------------------------------------------------------------------
// Moves, saves, delete, detail.

void ArchiPage::_sposta(int da, int a) {
    // When spostaArco refuses the move, nothing is rebuilt or saved.
    if (!spostaArco(_archi(), da, a)) return;
    ricostruisci();
    spawn(_salvaArchi(), "Errore salvataggio archi: ");
}

Task<void> ArchiPage::_salvaArchi() {
    // Holding self keeps the page alive across the awaits.
    auto self = shared_from_this();
    try {
        std::string stamp = co_await m_servizi.invia(richiestaSetArchi(_archi()));
        ultimaModifica = stamp;
        co_await m_servizi.salvaLocale();
    } catch (const std::exception& e) {
        // The new order stays in memory and on screen; the next successful save carries it.
        log("Errore salvataggio archi: ", e.what());
    }
}

Task<void> ArchiPage::_mostraDialogElimina(int indice) {
    auto self = shared_from_this();
    // The index is checked against the current list, which may have changed since the card was
    // built.
    if (indice < 0 || indice >= int(_archi().size())) co_return;
    // A copy of the bow taken before the dialog, compared again after it.
    Json confermato = _archi()[size_t(indice)];
    std::string modello = modelloArco(confermato);
    auto d = std::make_shared<SimpleDialog>(
        "Elimina Arco", "Sei sicuro di voler eliminare l'arco '" + modello + "'?\nQuesta azione non può essere annullata.",
        std::vector<std::string>{"Annulla", "Elimina"});
    d->button(1).get_style_context()->add_class("tirella-arco-pulsante-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    // The pointer form of any_cast gives null when the result is not an int, so only button 1,
    // "Elimina", goes on.
    auto* scelta = std::any_cast<int>(&r);
    if (!scelta || *scelta != 1) co_return;
    auto& archi = _archi();
    // A push may have reordered or changed the list under the dialog: delete the bow that was
    // confirmed, wherever it is now, and nothing when it is gone.
    auto pos = posizioneArcoConfermato(archi, size_t(indice), confermato);
    if (!pos) {
        Overlay::instance().showMessage("Arco non eliminato: la lista degli archi è cambiata.", MessageKind::Warning);
        ricostruisci();
        co_return;
    }
    archi.erase(archi.begin() + std::ptrdiff_t(*pos));
    Overlay::instance().showMessage("Arco eliminato.", MessageKind::Success);
    ricostruisci();
    // The cards are rebuilt first, so the deletion shows before the save finishes.
    co_await _salvaArchi();
}

Task<void> ArchiPage::_apriDettaglio(int indice) {
    auto self = shared_from_this();
    std::any r = co_await EngineView::instance().navigator().pushAny(m_servizi.apriDettaglio(indice));
    // Only a true result from the detail page rebuilds the cards.
    if (auto* b = std::any_cast<bool>(&r); b && *b) ricostruisci();
}

// ---------------------------------------------------------------------------------------------
// Adding from the club's templates.

void ArchiPage::aggiungiArco() {
    // A second request while the dialog is open is dropped.
    if (m_dialogAperto) return;
    spawn(_mostraDialogAggiungi(), "Errore dialogo aggiunta arco: ");
}

Task<void> ArchiPage::_mostraDialogAggiungi() {
    auto self = shared_from_this();
    auto d = std::make_shared<DialogAggiungiArco>();
    std::weak_ptr<DialogAggiungiArco> dDebole = d;
    std::weak_ptr<ArchiPage> debole = weak_from_this();
    // Weak pointers are needed because the dialog owns this callback: a strong reference to itself
    // would keep it alive in a cycle.
    d->onAggiungi = [debole, dDebole] {
        auto p = debole.lock();
        auto dd = dDebole.lock();
        if (p && dd) spawn(p->_aggiungi(dd), "Errore durante l'aggiunta: ");
    };
    m_dialogAggiungi = d;
    m_dialogAperto = true;
    co_await Overlay::instance().showDialog(d, false);
    // Both flags are cleared once the dialog is dismissed, whatever ended it.
    m_dialogAperto = false;
    m_dialogAggiungi.reset();
}

Task<void> ArchiPage::_aggiungi(std::shared_ptr<DialogAggiungiArco> dialog) {
    auto self = shared_from_this();
    // Clicks during a running add are ignored.
    if (dialog->inCorso()) co_return;
    // When offline, this only logs; the dialog stays open and untouched.
    if (!m_connesso() || (m_inviaDiSessione && !connessione)) {
        log("Non sei connesso al server!");
        co_return;
    }
    std::string nome = dialog->nomeScelto();
    dialog->impostaInCorso(true);
    try {
        std::string risposta = co_await m_servizi.invia("get_base");
        // An empty reply or "no" goes to the error path, the same as a parse failure.
        if (risposta.empty() || risposta == "no") throw std::runtime_error("Errore nel recupero get_base");
        Json base = leggiJson(risposta);
        Json modello = modelloDaBase(base, nome);
        // The template is appended before the save, so a failed save still leaves it in the list.
        _archi().push_back(modello);
        std::string stamp = co_await m_servizi.invia(richiestaSetArchi(_archi()));
        ultimaModifica = stamp;
        co_await m_servizi.salvaLocale();
        dialog->impostaInCorso(false);
        dialog->close(true);
        if (Overlay::exists()) Overlay::instance().showMessage(nome + " aggiunto con successo!", MessageKind::Success);
        ricostruisci();
    } catch (const std::exception& e) {
        log("Errore durante l'aggiunta: ", e.what());
        dialog->impostaInCorso(false);
        if (Overlay::exists()) Overlay::instance().showMessage("Errore durante l'aggiunta dell'arco!", MessageKind::Error);
        // A bow appended before a failed save stays in the list: show it.
        ricostruisci();
    }
}

// ---------------------------------------------------------------------------------------------
// Long-press drag to reorder.

void ArchiPage::_inizioTrascinamento(int indice, Carta& carta) {
    // A second long press during a drag is ignored.
    if (m_trascinato >= 0) return;
    m_trascinato = indice;
    m_destinazione = indice;
    int w = carta.contenitore.get_allocated_width(), h = carta.contenitore.get_allocated_height();
    // Sizes are at least 1 so an unallocated card still gives a valid surface.
    m_immagineFantasma = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    {
        auto cr = Cairo::Context::create(m_immagineFantasma);
        // The card is snapshotted once at pickup, and the ghost paints this image until the drop.
        gtk_widget_draw(GTK_WIDGET(carta.contenitore.gobj()), cr->cobj());
    }
    carta.contenitore.set_opacity(0.3);
    // Example: a 300×100 card gives a 309×103 ghost, shifted left by 4 and up by 1 so it stays
    // centred on the card.
    int grandeW = int(w * 1.03 + 0.5), grandeH = int(h * 1.03 + 0.5);
    m_fantasma.set_size_request(grandeW, grandeH);
    int cx = 0, cy = 0;
    carta.contenitore.translate_coordinates(m_radice, 0, 0, cx, cy);
    m_fantasma.set_margin_start(std::max(0, cx - (grandeW - w) / 2));
    m_fantasma.set_margin_top(std::max(0, cy - (grandeH - h) / 2));
    m_fantasma.show();
}

void ArchiPage::_muoviTrascinamento(double yRadice) {
    int ox = 0, oy = 0;
    origineSchermo(m_radice, ox, oy);
    // Converts the pointer's root y into m_radice coordinates.
    double y = yRadice - oy;
    double hRadice = m_radice.get_allocated_height();
    int alto = m_fantasma.get_allocated_height();
    // The top edge follows the pointer minus the scaled press offset, clamped to the root.
    // Example: root height 600 and ghost height 103 give a top between 0 and 497.
    m_fantasma.set_margin_top(int(std::clamp(y - m_presaY * 1.03, 0.0, std::max(0.0, hRadice - alto))));

    int lx = 0, ly = 0;
    m_radice.translate_coordinates(m_lista, 0, int(y), lx, ly);
    int pos = _posizioneSotto(ly);
    if (pos != m_destinazione && pos >= 0) {
        m_destinazione = pos;
        // The picked card's faded copy shows where it will land.
        m_lista.reorder_child(m_carte[size_t(m_trascinato)]->contenitore, pos);
    }
}

int ArchiPage::_posizioneSotto(double yLista) const {
    // Visual order during a drag differs from list order: read the positions from the list box.
    auto figli = const_cast<Gtk::Box&>(m_lista).get_children();
    int n = int(figli.size());
    if (n == 0) return -1;
    // The dragged card's visual slot is m_destinazione, not its list index.
    int trascinatoVisivo = m_destinazione;
    // Midpoints of the other cards decide the slot.
    int pos = 0;
    for (int k = 0; k < n; ++k) {
        if (k == trascinatoVisivo) continue;
        int x = 0, y = 0;
        figli[size_t(k)]->translate_coordinates(const_cast<Gtk::Box&>(m_lista), 0, 0, x, y);
        // Example: other cards with midpoints 50, 150 and 250 and a pointer at 170 give slot 2.
        if (yLista > y + figli[size_t(k)]->get_allocated_height() / 2.0) ++pos;
    }
    return std::min(pos, n - 1);
}

void ArchiPage::_fineTrascinamento() {
    if (m_trascinato < 0) return;
    int da = m_trascinato, a = m_destinazione;
    // Drag state is cleared first so the rebuild below is not deferred again. The pending flag is
    // dropped because this rebuild covers it.
    m_trascinato = -1;
    m_destinazione = -1;
    m_fantasma.hide();
    m_immagineFantasma.clear();
    m_ricostruisciDopo = false;
    if (da != a && spostaArco(_archi(), da, a)) {
        ricostruisci();
        spawn(_salvaArchi(), "Errore salvataggio archi: ");
    } else {
        // The cards are rebuilt even when nothing moved, which restores their opacity and order.
        ricostruisci();
    }
}

}  // namespace tirella
