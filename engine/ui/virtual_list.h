// A long scrolling list whose lines have widgets only while they are in or near the view: each kind
// of line keeps a small pool of widgets that are handed from line to line as the list scrolls, so a
// list of thousands of lines opens, filters and scrolls as fast as one of thirty.
//
// Lines have a fixed height per kind (given, or measured once on the first widget shown). An
// optional header widget (search bar, chart, empty-list text) scrolls above the lines at the list's
// full width and its own height. Widgets are allocated the list's width and their line's height.
#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tirella {

class VirtualList : public Gtk::ScrolledWindow {
public:
    struct Kind {
        // A new widget for the pool; the list owns it.
        std::function<std::unique_ptr<Gtk::Widget>()> create;
        // Shows `line` on a widget of this kind (texts, accessible name, sensitivity).
        std::function<void(Gtk::Widget&, std::size_t line)> bind;
        // Height of every line of this kind; 0: the first widget bound is measured.
        int height = 0;
    };

    VirtualList();
    ~VirtualList() override;

    // The kinds come first; a kind is its index in the order added.
    int addKind(Kind kind);
    // A kind whose lines differ in height (a card opened or closed): `height` gives each line's,
    // asked again at each setLines().
    int addKind(Kind kind, std::function<int(std::size_t line)> height);
    // Scrolls above the lines; not owned.
    void setHeader(Gtk::Widget& header);
    void setTopSpace(int px);
    void setBottomSpace(int px);
    // How far above and below the view lines get their widgets (default: two 68-pixel rows).
    void setOverscan(int px) { m_overscan = px; }

    // The kind of each line, in order; every widget shown is bound again. A widget stays on the
    // line of the same index when the kind matches, so focus stays where it was.
    void setLines(std::vector<int> kinds);
    // Same lines, their data changed: binds the widgets shown again.
    void rebind();

    std::size_t lineCount() const { return m_lines.size(); }
    // The width lines are laid out at; 0 before the first allocation.
    int width() const { return m_width; }
    // The widget showing `line` now; none when the line is away from the view.
    Gtk::Widget* widgetFor(std::size_t line) const;
    // The line a pooled widget shows now (for its handlers: widgets move between lines).
    std::optional<std::size_t> lineOf(const Gtk::Widget& widget) const;
    // Top of a line in the scrolled area.
    int lineTop(std::size_t line) const;
    // Scrolls just enough to show the whole line.
    void scrollTo(std::size_t line);

    Gtk::Layout& layout();

private:
    class Area;
    struct View {
        std::unique_ptr<Gtk::Widget> widget;
        int kind = 0;
        std::size_t line = SIZE_MAX; // SIZE_MAX: free
    };

    void _allocated(int width);
    void _measure();
    void _positions();
    void _update();
    void _bind(View& v, std::size_t line);
    int _height(std::size_t line) const { return m_top[line + 1] - m_top[line]; }
    View& _freeView(int kind);
    int _linesTop() const { return m_topSpace + m_headerHeight; }

    std::unique_ptr<Area> m_area;
    std::vector<Kind> m_kinds;
    std::vector<std::function<int(std::size_t)>> m_lineHeight; // per kind; empty: the kind's height
    std::vector<int> m_kindHeight; // measured or given; 0 until known
    std::vector<bool> m_measured;  // whether the height came from a widget
    std::vector<int> m_lines;      // kind of each line
    std::vector<int> m_top;        // top of each line, below the header, and the end of the last
    std::vector<std::unique_ptr<View>> m_views;
    Gtk::Widget* m_header = nullptr;
    int m_headerHeight = 0;
    int m_topSpace = 0, m_bottomSpace = 0;
    int m_overscan = 136;
    int m_width = 0;
    bool m_allocating = false;
};

} // namespace tirella
