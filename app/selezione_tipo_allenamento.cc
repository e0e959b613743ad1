/*
 * Builds the content of a bottom sheet: a round picker above a flow box of option cards, each card
 * a picture and a title, rebuilt from opzioniPerGara whenever the chosen round changes. Clicking a
 * card runs _creaAllenamento, which creates the training for the chosen round and the card's code,
 * saves the archer's data, then closes the sheet and opens the detail page. Pictures come from a
 * cache that lasts for the whole run. The flow box subclass reports a height for the width it
 * really has, so the scrolled sheet is as tall as its rows of cards.
 */
#include "app/selezione_tipo_allenamento.h"

#include <map>

#include "app/dati_globali.h"
#include "app/lista_allenamenti_page.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/salvataggio_score.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

const char* const kCss = R"(
.tirella-nuovo-allen { padding: 0 20px 24px 20px; }
.tirella-nuovo-allen-titolo { font-size: 20px; font-weight: bold; }
.tirella-nuovo-allen-etichetta { font-size: 13px; color: alpha(@t_on_surface, 0.7); }
.tirella-nuovo-allen-carta { background-image: none; background-color: @t_card; border-radius: 12px; padding: 6px;
                             text-shadow: none; -gtk-icon-shadow: none; -gtk-icon-effect: none;
                             border: 1px solid alpha(@t_on_surface, 0.12); box-shadow: 0 1px 3px alpha(black, 0.2); }
.tirella-nuovo-allen-carta:hover { border-color: @t_primary; }
.tirella-nuovo-allen-carta image { -gtk-icon-effect: none; -gtk-icon-shadow: none; }
.tirella-nuovo-allen-mancante { color: #9e9e9e; background-color: alpha(@t_on_surface, 0.06); border-radius: 8px; }
.tirella-nuovo-allen-voce { padding: 8px 6px 2px 6px; }
.tirella-nuovo-allen-voce label { font-weight: bold; }
flowbox.tirella-nuovo-allen-opzioni flowboxchild { padding: 0; }
)";

constexpr int kLarghezzaImmagine = 220;
constexpr int kAltezzaImmagine = 146;

// The face pictures, read and scaled once per program run; none when the file is missing.
Glib::RefPtr<Gdk::Pixbuf> immagineOpzione(const std::string& relativo) {
    // Keyed by the relative path, and null results are stored too, so a missing file is tried and
    // logged only once per run.
    static std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> cache;
    if (auto it = cache.find(relativo); it != cache.end()) return it->second;
    Glib::RefPtr<Gdk::Pixbuf> pb;
    // Without an engine view the relative path is used as it is.
    std::string percorso = EngineView::exists() ? EngineView::instance().assetPath(relativo) : relativo;
    try {
        // The true argument keeps the aspect ratio, so the picture fits inside 220 × 146 and may
        // be narrower or shorter than that box.
        pb = Gdk::Pixbuf::create_from_file(percorso, kLarghezzaImmagine, kAltezzaImmagine, true);
    } catch (const Glib::Error& e) {
        log("Immagine visuale non leggibile: ", percorso, ": ", e.what());
    }
    cache[relativo] = pb;
    return pb;
}

} // namespace

// The sheet's scrolled area asks its content for a height without a width, and a flow box answers
// with one card per line. This one answers for the width it has (or the window's, before its first
// allocation), so the sheet is as tall as the cards really are.
class SelezioneTipoAllenamento::Opzioni : public Gtk::FlowBox {
protected:
    void get_preferred_height_vfunc(int& minimo, int& naturale) const override {
        int w = m_larghezza;
        // m_larghezza is 0 before the first allocation, so the toplevel window's width stands in,
        // but only once the widget sits in a real window.
        if (w <= 1)
            if (auto* t = const_cast<Opzioni*>(this)->get_toplevel(); t && t->get_is_toplevel())
                w = t->get_allocated_width() - 40; // the sheet's side padding
        // With no width known at all, the flow box's own answer (one card per line) is used.
        if (w <= 1) {
            Gtk::FlowBox::get_preferred_height_vfunc(minimo, naturale);
            return;
        }
        int minW = 0, natW = 0;
        get_preferred_width(minW, natW);
        // The width is raised to the box's minimum width, so the height is never worked out for a
        // width too narrow for one card; for example, a 500 px window gives w = 460.
        get_preferred_height_for_width_vfunc(std::max(w, minW), minimo, naturale);
    }
    void on_size_allocate(Gtk::Allocation& a) override {
        Gtk::FlowBox::on_size_allocate(a);
        // An unchanged width asks for nothing, so the idle resize below cannot repeat forever on a
        // width that stays the same.
        if (a.get_width() == m_larghezza) return;
        m_larghezza = a.get_width();
        // A new width may need another number of lines: ask again once this allocation is done.
        Glib::signal_idle().connect_once([this, vivo = std::weak_ptr<bool>(m_vivo)] {
            if (!vivo.expired()) queue_resize();
        });
    }

private:
    int m_larghezza = 0;
    // Only its lifetime is used, as the liveness token for the idle callbacks.
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
};

SelezioneTipoAllenamento::~SelezioneTipoAllenamento() = default;

SelezioneTipoAllenamento::SelezioneTipoAllenamento() {
    addScreenCss(kCss);
    m_box.set_spacing(12);
    m_box.get_style_context()->add_class("tirella-nuovo-allen");

    m_maniglia.set_halign(Gtk::ALIGN_CENTER);
    m_maniglia.get_style_context()->add_class("tirella-sheet-handle");
    m_box.pack_start(m_maniglia, false, false);

    m_titolo.set_text("Nuovo Allenamento");
    m_titolo.set_xalign(0);
    m_titolo.get_style_context()->add_class("tirella-nuovo-allen-titolo");
    m_box.pack_start(m_titolo, false, false);

    m_etichettaGara.set_text("Tipo di Gara");
    m_etichettaGara.set_xalign(0);
    m_etichettaGara.get_style_context()->add_class("tirella-nuovo-allen-etichetta");
    for (const auto& g : gareUfficiali())
        m_tipoDiGara.append(g, g);
    // Selected before the changed handler is connected, so this selection does not rebuild the
    // cards; they are built once, further down.
    m_tipoDiGara.set_active_id(m_gara);
    accessibile(m_tipoDiGara, "Tipo di Gara");
    m_tipoDiGara.signal_changed().connect([this] {
        std::string id = m_tipoDiGara.get_active_id();
        // An empty id (nothing selected) or the round already shown keeps the current cards.
        if (id.empty() || id == m_gara) return;
        m_gara = id;
        _mostraOpzioni();
    });
    auto* campo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    campo->pack_start(m_etichettaGara, false, false);
    campo->pack_start(m_tipoDiGara, false, false);
    m_box.pack_start(*campo, false, false);

    m_opzioni = std::make_unique<Opzioni>();
    m_opzioni->set_selection_mode(Gtk::SELECTION_NONE);
    m_opzioni->set_homogeneous(true);
    m_opzioni->set_min_children_per_line(1);
    // Up to four cards per line; the homogeneous setting gives every card the same size.
    m_opzioni->set_max_children_per_line(4);
    m_opzioni->set_column_spacing(12);
    m_opzioni->set_row_spacing(12);
    m_opzioni->set_halign(Gtk::ALIGN_START);
    m_opzioni->get_style_context()->add_class("tirella-nuovo-allen-opzioni");
    m_box.pack_start(*m_opzioni, false, false);
    _mostraOpzioni();
    m_box.show_all();
}

// Replaces the cards with those of m_gara, in the order opzioniPerGara gives, and records them in
// m_carte.
void SelezioneTipoAllenamento::_mostraOpzioni() {
    for (auto* c : m_opzioni->get_children())
        m_opzioni->remove(*c); // managed: destroyed here
    // The old pointers point to the cards just destroyed, so the list is emptied before the new
    // ones are added.
    m_carte.clear();
    for (const auto& o : opzioniPerGara(m_gara)) {
        auto* carta = Gtk::make_managed<Gtk::Button>();
        carta->get_style_context()->add_class("tirella-nuovo-allen-carta");
        accessibile(*carta, o.titolo);
        auto* colonna = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        Gtk::Image* immagine;
        // A picture that cannot be read gets a placeholder icon in a box of the same size, so
        // every card keeps the same layout.
        if (auto pb = immagineOpzione(o.immagine)) {
            immagine = Gtk::make_managed<Gtk::Image>(pb);
            immagine->get_style_context()->add_class("tirella-nuovo-allen-immagine");
        } else {
            immagine = Gtk::make_managed<Gtk::Image>();
            immagine->set_from_icon_name("image-missing-symbolic", Gtk::ICON_SIZE_DIALOG);
            immagine->set_pixel_size(50);
            immagine->get_style_context()->add_class("tirella-nuovo-allen-mancante");
        }
        immagine->set_size_request(kLarghezzaImmagine, kAltezzaImmagine);
        colonna->pack_start(*immagine, false, false);
        auto* voce = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        voce->get_style_context()->add_class("tirella-nuovo-allen-voce");
        auto* titolo = Gtk::make_managed<Gtk::Label>(o.titolo);
        titolo->set_xalign(0);
        titolo->set_ellipsize(Pango::ELLIPSIZE_END);
        voce->pack_start(*titolo, true, true);
        voce->pack_end(*Gtk::make_managed<Gtk::Image>("go-next-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
        colonna->pack_start(*voce, false, false);
        carta->add(*colonna);
        // Copied so that the click handler holds its own copy of the code, one that outlives the
        // loop variable o.
        std::string codice = o.codice;
        carta->signal_clicked().connect(
            [this, codice] { spawn(_creaAllenamento(codice), "Errore creazione allenamento: "); });
        m_opzioni->add(*carta);
        // The card is the control: the flow box's own cell is no extra, unnamed Tab stop.
        if (auto* cella = carta->get_parent()) cella->set_can_focus(false);
        m_carte.push_back(carta);
    }
    m_opzioni->show_all();
}

Task<void> SelezioneTipoAllenamento::_creaAllenamento(std::string codice) {
    // self keeps the sheet alive across the awaits, even if it is dismissed and released while the
    // save runs.
    auto self = shared_from_this();
    // m_inCorso stops a second click from starting a second creation while the first one saves; a
    // closed sheet creates nothing.
    if (m_inCorso || !isOpen()) co_return;
    m_inCorso = true;
    // The whole box goes insensitive during the save, so neither the cards nor the round picker
    // can be used.
    m_box.set_sensitive(false);
    creaAllenamento(DatiGlobali::arciere, m_gara, codice, giornoOggi());
    // Services set by impostaServiziSalvataggio win; otherwise the session's services are taken at
    // this moment.
    co_await salvaVetArciere(m_servizi ? *m_servizi : serviziSalvataggioSessione());
    m_inCorso = false;
    if (!isOpen()) co_return; // dismissed while saving: the training is there, no detail opens
    close();
    if (EngineView::exists())
        EngineView::instance().navigator().show(ListaAllenamentiPage::creaDettaglio(0, vetPersonali));
}

} // namespace tirella
