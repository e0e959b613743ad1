#include "app/admin/elenco_arcieri.h"

#include <map>

#include "app/widget_comuni.h"

namespace tirella {

namespace {

// The round badge with the surname's initial; one picture per letter, made once.
Glib::RefPtr<Gdk::Pixbuf> badge(const std::string& cognome) {
    static std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> cache;
    std::string lettera;
    if (!cognome.empty()) {
        gunichar c = g_utf8_get_char_validated(cognome.c_str(), gssize(cognome.size()));
        if (c != gunichar(-1) && c != gunichar(-2)) {
            char buf[8] = {};
            g_unichar_to_utf8(g_unichar_toupper(c), buf);
            lettera = buf;
        }
    }
    auto it = cache.find(lettera);
    if (it != cache.end()) return it->second;
    constexpr int lato = 40;
    auto superficie = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, lato, lato);
    auto cr = Cairo::Context::create(superficie);
    cr->arc(lato / 2.0, lato / 2.0, lato / 2.0, 0, 2 * G_PI);
    cr->set_source_rgb(1.0, 0.6, 0.0);
    cr->fill();
    auto layout = Pango::Layout::create(cr);
    Pango::FontDescription f("Sans Bold 15");
    layout->set_font_description(f);
    layout->set_text(lettera);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    cr->set_source_rgb(1, 1, 1);
    cr->move_to((lato - w) / 2.0, (lato - h) / 2.0);
    layout->show_in_cairo_context(cr);
    auto pb = Gdk::Pixbuf::create(superficie, 0, 0, lato, lato);
    cache[lettera] = pb;
    return pb;
}

} // namespace

ElencoArcieri::ElencoArcieri(Stile stile, const std::string& suggerimento)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), m_stile(stile),
      m_modello({G_TYPE_INT, G_TYPE_STRING, GDK_TYPE_PIXBUF},
                [this](size_t riga, int colonna, GValue* valore) { _valore(riga, colonna, valore); }) {
    m_ricerca.set_placeholder_text(suggerimento);
    m_ricerca.set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
    accessibile(m_ricerca, suggerimento);
    m_ricerca.signal_changed().connect([this] {
        // The clear button shows only while there is something to clear. Set only when that changes:
        // setting an icon resizes the field, and with it the whole page, at every keystroke.
        const bool vuota = m_ricerca.get_text().empty();
        if (vuota != m_senzaTesto) {
            m_senzaTesto = vuota;
            m_ricerca.set_icon_from_icon_name(vuota ? "" : "edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
            m_ricerca.set_icon_tooltip_text("Cancella ricerca", Gtk::ENTRY_ICON_SECONDARY);
        }
        _filtra();
    });
    m_ricerca.signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
        if (pos == Gtk::ENTRY_ICON_SECONDARY) m_ricerca.set_text("");
    });

    m_colonna.pack_start(m_cellaIniziale, false);
    m_colonna.pack_start(m_cellaTesto, true);
    m_colonna.pack_end(m_cellaAzione, false);
    // Plain text (screen readers read the cell's text, not its markup); the name's line in bold.
    m_colonna.set_cell_data_func(m_cellaTesto, [this](Gtk::CellRenderer*, const Gtk::TreeModel::const_iterator& it) {
        Glib::ustring t;
        it->get_value(kTesto, t);
        auto a_capo = t.raw().find('\n');
        Pango::AttrList attr;
        auto grassetto = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        grassetto.set_start_index(0);
        grassetto.set_end_index(a_capo == std::string::npos ? t.bytes() : a_capo);
        attr.insert(grassetto);
        m_cellaTesto.property_text() = t;
        m_cellaTesto.property_attributes() = attr;
    });
    if (stile == Stile::Amministratore) {
        m_colonna.add_attribute(m_cellaIniziale, "pixbuf", kIniziale);
        m_cellaAzione.property_icon_name() = "view-more-symbolic";
    } else {
        m_cellaIniziale.set_visible(false);
        m_cellaAzione.property_icon_name() = "user-trash-symbolic";
    }
    m_cellaIniziale.set_padding(6, 6);
    m_cellaTesto.set_padding(8, 6);
    m_cellaAzione.set_padding(12, 6);
    m_colonna.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    m_colonna.set_expand(true);
    m_vista.append_column(m_colonna);
    m_vista.set_headers_visible(false);
    m_vista.set_fixed_height_mode(true);
    m_vista.set_enable_search(false);
    m_vista.set_activate_on_single_click(true);
    accessibile(m_vista, "Elenco arcieri");
    m_vista.signal_row_activated().connect([this](const Gtk::TreeModel::Path& p, Gtk::TreeViewColumn*) {
        size_t riga = m_modello.rowOf(p);
        if (riga < m_righe.size() && onAttiva) onAttiva(m_righe[riga]);
    });
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    // A new count of rows changes what scrolls, never the room the list takes: the list is laid out
    // again within its place instead of the whole page being measured again at each keystroke.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode(GTK_CONTAINER(m_scorri.gobj()), GTK_RESIZE_QUEUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    m_scorri.add(m_vista);
    pack_start(m_ricerca, false, false);
    pack_start(m_scorri, true, true);
}

void ElencoArcieri::_valore(size_t riga, int colonna, GValue* valore) const {
    if (riga >= m_righe.size() || m_righe[riga] >= m_voci.size()) return;
    const auto& v = m_voci[m_righe[riga]];
    switch (colonna) {
    case kPosizione:
        g_value_set_int(valore, int(m_righe[riga]));
        break;
    case kTesto: {
        // Made for the rows in view only, when they are drawn.
        std::string testo = v.nomeCompleto() + "\n" + (m_stile == Stile::Amministratore ? "" : "Tessera: ") + v.tessera;
        g_value_set_string(valore, testo.c_str());
        break;
    }
    case kIniziale:
        if (m_stile == Stile::Amministratore) g_value_set_object(valore, badge(v.cognome)->gobj());
        break;
    }
}

void ElencoArcieri::imposta(std::vector<VoceArciere> voci) {
    m_voci = std::move(voci);
    m_indice.imposta(m_voci);
    _filtra();
}

void ElencoArcieri::aggiornaVoce(size_t posizione, VoceArciere voce) {
    if (posizione >= m_voci.size()) return;
    m_voci[posizione] = std::move(voce);
    m_indice.imposta(m_voci);
    _filtra();
}

void ElencoArcieri::_filtra() {
    auto scelte = m_indice.filtra(m_ricerca.get_text());
    // The view reads the new rows once when it takes the model back: far cheaper than telling it of
    // thousands of rows leaving one by one.
    m_vista.unset_model();
    m_righe = std::move(scelte);
    m_modello.setRows(m_righe.size());
    m_vista.set_model(m_modello.model());
    if (onFiltrato) onFiltrato();
}

bool ElencoArcieri::attiva(const std::string& tessera) {
    for (size_t p : m_righe)
        if (m_voci[p].tessera == tessera) {
            if (onAttiva) onAttiva(p);
            return true;
        }
    return false;
}

} // namespace tirella
