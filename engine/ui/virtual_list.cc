#include "engine/ui/virtual_list.h"

#include <algorithm>

namespace tirella {

// The scrolled area: a Gtk::Layout whose children get the list's width and their line's height.
// Gtk::Layout alone gives each child its natural size, which for a text that ellipsises is its
// whole length.
class VirtualList::Area : public Gtk::Layout {
public:
    explicit Area(VirtualList& list) : m_list(list) {}

protected:
    void on_size_allocate(Gtk::Allocation& a) override {
        m_list.m_allocating = true; // the adjustments change in here: no update from their signal
        Gtk::Layout::on_size_allocate(a);
        m_list._allocated(a.get_width());
        m_list.m_allocating = false;
    }

private:
    VirtualList& m_list;
};

VirtualList::VirtualList() : m_area(std::make_unique<Area>(*this)) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    add(*m_area);
    // Tab scrolls the focused line into view, and the lines below it then get their widgets.
    m_area->set_focus_vadjustment(get_vadjustment());
    get_vadjustment()->signal_value_changed().connect([this] {
        if (m_allocating) return;
        _update();
        if (m_width > 0) m_area->queue_allocate();
    });
    m_area->show();
}

VirtualList::~VirtualList() {
    if (m_header && m_header->get_parent() == m_area.get()) m_area->remove(*m_header);
}

Gtk::Layout& VirtualList::layout() {
    return *m_area;
}

int VirtualList::addKind(Kind kind) {
    m_kinds.push_back(std::move(kind));
    m_lineHeight.emplace_back();
    m_kindHeight.push_back(m_kinds.back().height);
    m_measured.push_back(m_kinds.back().height <= 0);
    return int(m_kinds.size()) - 1;
}

int VirtualList::addKind(Kind kind, std::function<int(std::size_t line)> height) {
    kind.height = 1; // never measured: each line has its own
    int k = addKind(std::move(kind));
    m_lineHeight[std::size_t(k)] = std::move(height);
    return k;
}

void VirtualList::setHeader(Gtk::Widget& header) {
    if (m_header) m_area->remove(*m_header);
    m_header = &header;
    m_area->put(header, 0, m_topSpace);
}

void VirtualList::setTopSpace(int px) {
    m_topSpace = px;
}

void VirtualList::setBottomSpace(int px) {
    m_bottomSpace = px;
}

void VirtualList::setLines(std::vector<int> kinds) {
    m_lines = std::move(kinds);
    for (auto& v : m_views)
        if (v->line != SIZE_MAX && (v->line >= m_lines.size() || m_lines[v->line] != v->kind)) {
            v->line = SIZE_MAX;
            v->widget->hide();
        }
    _measure();
    _positions();
    rebind();
    _update();
    if (m_width > 0) m_area->queue_allocate();
}

void VirtualList::rebind() {
    for (auto& v : m_views)
        if (v->line != SIZE_MAX) _bind(*v, v->line);
}

Gtk::Widget* VirtualList::widgetFor(std::size_t line) const {
    for (auto& v : m_views)
        if (v->line == line) return v->widget.get();
    return nullptr;
}

std::optional<std::size_t> VirtualList::lineOf(const Gtk::Widget& widget) const {
    for (auto& v : m_views)
        if (v->widget.get() == &widget) return v->line == SIZE_MAX ? std::nullopt : std::optional(v->line);
    return std::nullopt;
}

int VirtualList::lineTop(std::size_t line) const {
    return _linesTop() + (line < m_top.size() ? m_top[line] : 0);
}

void VirtualList::scrollTo(std::size_t line) {
    if (line >= m_lines.size() || line + 1 >= m_top.size()) return;
    auto adj = get_vadjustment();
    double top = lineTop(line), bottom = top + _height(line);
    if (top < adj->get_value())
        adj->set_value(top);
    else if (bottom > adj->get_value() + adj->get_page_size())
        adj->set_value(bottom - adj->get_page_size());
}

void VirtualList::_allocated(int width) {
    bool widthChanged = width != m_width;
    if (widthChanged) {
        m_width = width;
        // A text may wrap differently at the new width.
        for (std::size_t k = 0; k < m_kinds.size(); ++k)
            if (m_measured[k]) m_kindHeight[k] = 0;
    }
    int header = m_headerHeight;
    std::vector<int> heights = m_kindHeight;
    _measure();
    if (widthChanged || header != m_headerHeight || heights != m_kindHeight) _positions();
    _update();

    if (m_header && m_header->get_visible()) {
        int min = 0, nat = 0;
        m_header->get_preferred_width(min, nat);
        Gtk::Allocation a(0, m_topSpace, width, m_headerHeight);
        m_header->size_allocate(a);
    }
    const int top = _linesTop();
    for (auto& v : m_views) {
        if (v->line == SIZE_MAX) continue;
        int min = 0, nat = 0;
        v->widget->get_preferred_width(min, nat); // GTK wants a measure before each allocation
        v->widget->get_preferred_height_for_width(width, min, nat);
        Gtk::Allocation a(0, top + m_top[v->line], width, _height(v->line));
        v->widget->size_allocate(a);
    }
}

void VirtualList::_measure() {
    if (m_width <= 0) return; // measured at the first allocation
    auto heightOf = [this](Gtk::Widget& w) {
        int min = 0, nat = 0;
        w.get_preferred_height_for_width(m_width, min, nat);
        return nat;
    };
    m_headerHeight = m_header && m_header->get_visible() ? heightOf(*m_header) : 0;
    for (std::size_t k = 0; k < m_kinds.size(); ++k) {
        if (m_kindHeight[k] > 0) continue;
        auto first = std::find(m_lines.begin(), m_lines.end(), int(k));
        if (first == m_lines.end()) continue;
        View* view = nullptr;
        for (auto& v : m_views)
            if (v->kind == int(k) && v->line != SIZE_MAX) view = v.get();
        if (!view) {
            view = &_freeView(int(k));
            _bind(*view, std::size_t(first - m_lines.begin()));
        }
        m_kindHeight[k] = std::max(1, heightOf(*view->widget));
    }
}

void VirtualList::_positions() {
    m_top.resize(m_lines.size() + 1);
    int y = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_top[i] = y;
        const auto& own = m_lineHeight[std::size_t(m_lines[i])];
        y += std::max(1, own ? own(i) : m_kindHeight[std::size_t(m_lines[i])]);
    }
    m_top[m_lines.size()] = y;
    m_area->set_size(std::max(m_width, 1), _linesTop() + y + m_bottomSpace);
}

void VirtualList::_update() {
    // Nothing before the first allocation: the lines are bound inside it, in time for the first
    // frame, and a list in a hidden tab costs nothing until the tab is shown.
    if (m_width <= 0) return;
    auto adj = get_vadjustment();
    double page = std::max(1.0, adj->get_page_size());
    double from = adj->get_value() - m_overscan - _linesTop();
    double to = adj->get_value() + page + m_overscan - _linesTop();
    // From the first line ending below `from` to the last one starting above `to`.
    const std::size_t n = m_lines.size();
    if (m_top.size() != n + 1) return; // positions come with the first allocation
    std::size_t first = std::size_t(std::upper_bound(m_top.begin(), m_top.begin() + long(n), int(from)) - m_top.begin());
    if (first > 0) --first;
    while (first < n && m_top[first + 1] <= from)
        ++first;
    std::size_t end = first;
    while (end < n && m_top[end] < to)
        ++end;

    std::vector<char> bound(end - first, 0);
    for (auto& v : m_views) {
        if (v->line == SIZE_MAX) continue;
        if (v->line < first || v->line >= end) {
            v->line = SIZE_MAX;
            v->widget->hide();
        } else {
            bound[v->line - first] = 1;
        }
    }
    for (std::size_t i = first; i < end; ++i)
        if (!bound[i - first]) _bind(_freeView(m_lines[i]), i);
}

void VirtualList::_bind(View& v, std::size_t line) {
    v.line = line;
    if (m_kinds[v.kind].bind) m_kinds[v.kind].bind(*v.widget, line);
    if (!v.widget->get_visible()) v.widget->show();
}

VirtualList::View& VirtualList::_freeView(int kind) {
    for (auto& v : m_views)
        if (v->kind == kind && v->line == SIZE_MAX) return *v;
    auto v = std::make_unique<View>();
    v->kind = kind;
    v->widget = m_kinds[kind].create();
    v->widget->show_all();
    v->widget->hide();
    v->widget->set_no_show_all(true); // a show_all() above the list never shows a free widget
    m_area->put(*v->widget, 0, 0);
    m_views.push_back(std::move(v));
    return *m_views.back();
}

} // namespace tirella
