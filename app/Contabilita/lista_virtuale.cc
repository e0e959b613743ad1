/*
 * Shows a long scrolling list but creates row widgets only for rows near the visible area. imposta
 * records the row count and builds m_y, where m_y[i] is the top of row i and m_y[righe] is the
 * total height, then sizes the layout to match. _aggiorna runs on scroll and after imposta or
 * scorriA. It finds the rows within kMargine of the viewport, frees the pooled views outside that
 * range, and binds free or new views to the rest through the mostra callback.
 */
#include "app/Contabilita/lista_virtuale.h"

#include <algorithm>

namespace tirella {

namespace {
// Rows drawn beyond each edge, so a short scroll never shows a gap.
constexpr int kMargine = 400;
} // namespace

ListaVirtuale::ListaVirtuale(int altezzaRiga, std::function<std::unique_ptr<Gtk::Widget>()> crea,
                             std::function<void(Gtk::Widget&, size_t)> mostra)
    : m_altezza(altezzaRiga), m_crea(std::move(crea)), m_mostra(std::move(mostra)) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_vexpand(true);
    add(m_layout);
    m_layout.set_focus_vadjustment(get_vadjustment());
    get_vadjustment()->signal_value_changed().connect([this] { _aggiorna(); });
    // Only a change of width lays the rows out again.
    m_layout.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        if (a.get_width() == m_larghezza) return;
        m_larghezza = a.get_width();
        // Not inside the allocation itself: the rows take their new width on the next pass.
        Glib::signal_idle().connect_once(sigc::track_obj(
            [this] {
                // All bindings are forgotten, so every drawn row is filled again and resized to
                // the new width.
                for (auto& v : m_viste) v.indice = SIZE_MAX;
                imposta(m_righe);
            },
            m_layout));
    });
    m_layout.show();
}

void ListaVirtuale::imposta(size_t righe) {
    m_righe = righe;
    // For example, with height 50 and 3 rows, m_y becomes 0, 50, 100, 150.
    m_y.assign(righe + 1, 0);
    for (size_t i = 0; i < righe; ++i) m_y[i + 1] = m_y[i] + (m_altezzaDi ? m_altezzaDi(i) : m_altezza);
    // Clearing every binding makes each drawn row call mostra again, since the data behind an
    // index may have changed.
    for (auto& v : m_viste) v.indice = SIZE_MAX;
    m_layout.set_size(std::max(m_larghezza, 1), m_y.back() + m_spazioFinale);
    _aggiorna();
}

Gtk::Widget* ListaVirtuale::widgetRiga(size_t indice) {
    for (auto& v : m_viste)
        if (v.indice == indice) return v.w.get();
    return nullptr;
}

void ListaVirtuale::scorriA(size_t indice) {
    auto adj = get_vadjustment();
    if (indice >= m_righe) return;
    double y = m_y[indice], h = m_y[indice + 1] - m_y[indice];
    // Scrolls as little as needed: a row above the view aligns to the top and one below aligns to
    // the bottom. For example, a row at 2500 with height 50, and a view at 1000 with page 600,
    // moves the view to 1950.
    if (y < adj->get_value())
        adj->set_value(y);
    else if (y + h > adj->get_value() + adj->get_page_size())
        adj->set_value(y + h - adj->get_page_size());
    _aggiorna();
}

void ListaVirtuale::_aggiorna() {
    auto adj = get_vadjustment();
    double inizio = adj->get_value();
    // Before the first allocation the page size can be 0 or 1, so a 1080 px page is assumed.
    double pagina = adj->get_page_size() > 1 ? adj->get_page_size() : 1080;
    if (m_y.size() != m_righe + 1) m_y.assign(m_righe + 1, 0);
    // First row ending below the top margin, first row starting below the bottom one.
    auto primo = std::upper_bound(m_y.begin() + 1, m_y.end(), inizio - kMargine);
    // For example, with rows of 50, a view at 1000 and a page of 600: searching for 600 finds
    // m_y[13] = 650, so da = 12; searching for 2000 finds m_y[40], so a = 40 and rows 12 to 39 are
    // drawn. With no rows, both da and a are 0.
    long da = long(primo - m_y.begin()) - 1;
    auto oltre = std::lower_bound(m_y.begin(), m_y.end() - 1, inizio + pagina + kMargine);
    long a = std::min<long>(long(m_righe), long(oltre - m_y.begin()));
    for (auto& v : m_viste)
        if (v.indice == SIZE_MAX || long(v.indice) < da || long(v.indice) >= a) {
            v.indice = SIZE_MAX;
            v.w->hide();
        }
    int larghezza = std::max(m_larghezza, 1);
    for (long i = da; i < a; ++i) {
        if (widgetRiga(size_t(i))) continue;
        Vista* libera = nullptr;
        for (auto& v : m_viste)
            if (v.indice == SIZE_MAX) {
                libera = &v;
                break;
            }
        if (!libera) {
            // When no view is free, a new one is created and put into the layout once; later uses
            // only move it.
            m_viste.push_back({m_crea(), SIZE_MAX});
            libera = &m_viste.back();
            m_layout.put(*libera->w, 0, 0);
        }
        libera->indice = size_t(i);
        m_mostra(*libera->w, size_t(i));
        libera->w->set_size_request(larghezza, m_y[size_t(i) + 1] - m_y[size_t(i)]);
        m_layout.move(*libera->w, 0, m_y[size_t(i)]);
        libera->w->show();
    }
}

} // namespace tirella
