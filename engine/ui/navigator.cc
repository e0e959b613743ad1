#include "engine/ui/navigator.h"

#include <algorithm>

#include "engine/ui/focus.h"

namespace tirella {

namespace {
// The new page's first control takes the focus when nothing of the page has it.
void focusNewPage(Navigator& nav, std::weak_ptr<Page> weak, std::weak_ptr<bool> alive) {
    auto page = weak.lock();
    if (alive.expired() || !page || page != nav.top()) return;
    Gtk::Widget* focus = focusedWidget(nav.widget());
    if (focus && focus->is_ancestor(page->scaffold())) return;
    if (!page->scaffold().get_mapped()) {
        // The first page is built before the window shows: once it is on screen.
        auto once = std::make_shared<sigc::connection>();
        Navigator* n = &nav;
        *once = page->scaffold().signal_map().connect([n, weak, alive, once] {
            once->disconnect();
            Glib::signal_idle().connect_once([n, weak, alive] { focusNewPage(*n, weak, alive); });
        });
        return;
    }
    if (!nav.widget().is_sensitive()) return;  // a modal holds the focus
    focusFirstIn(page->scaffold());
}
}  // namespace

Navigator::Navigator() {
    m_stack.set_transition_duration(200);
    m_stack.set_hexpand(true);
    m_stack.set_vexpand(true);
}

Navigator::~Navigator() {
    // Unmount without touching widgets that GTK is destroying anyway.
    for (auto& p : m_pages) {
        p->m_mounted = false;
        if (p->m_result) p->m_result->complete(std::any{});
    }
}

void Navigator::mount(const std::shared_ptr<Page>& page) {
    page->m_navigator = this;
    page->m_mounted = true;
    page->m_result = std::make_shared<Completer<std::any>>();
    bool hasBelow = !m_pages.empty();
    // The page is on the stack before it builds: work it starts there may already navigate.
    m_pages.push_back(page);
    std::weak_ptr<Page> weak = page;
    page->scaffold().setBackHandler([this, weak] {
        if (auto p = weak.lock(); p && p == top()) spawn(maybePop(), "Errore navigazione: ");
    });
    page->scaffold().setBackButtonVisible(hasBelow);
    m_stack.add(page->scaffold(), "p" + std::to_string(++m_counter));
    if (!page->m_built) {
        page->m_built = true;
        page->build();
    }
    if (page->m_mounted) page->scaffold().show_all();
}

void Navigator::unmount(const std::shared_ptr<Page>& page, std::any result) {
    page->m_mounted = false;
    page->dispose();
    auto completer = page->m_result;
    // The widget leaves the stack after the transition shows the page below.
    Gtk::Widget* w = &page->scaffold();
    auto keep = page;
    Glib::signal_timeout().connect_once(
        [this, w, keep] {
            if (w->get_parent() == &m_stack) m_stack.remove(*w);
        },
        m_stack.get_transition_duration() + 20);
    if (completer) completer->complete(std::move(result));
}

void Navigator::showTop(bool forward, bool animate) {
    if (m_pages.empty()) return;
    m_stack.set_transition_type(!animate  ? Gtk::STACK_TRANSITION_TYPE_NONE
                                : forward ? Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT
                                          : Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
    m_stack.set_visible_child(m_pages.back()->scaffold());
    // The stack carries the focus from page to page when it was in the old one (back to the
    // control that opened a page, or the new page's first one). At start, or with the focus
    // nowhere, the new page's first control takes it once the page is laid out.
    std::weak_ptr<Page> weak = m_pages.back();
    std::weak_ptr<bool> alive = m_alive;
    Glib::signal_idle().connect_once([this, weak, alive] { focusNewPage(*this, weak, alive); });
}

Task<std::any> Navigator::pushAny(std::shared_ptr<Page> page) {
    mount(page);
    showTop(true);
    auto completer = page->m_result;
    co_return co_await completer->wait();
}

void Navigator::show(std::shared_ptr<Page> page) {
    mount(page);
    showTop(true);
}

void Navigator::replace(std::shared_ptr<Page> page, bool animate) {
    std::shared_ptr<Page> old;
    if (!m_pages.empty()) {
        old = m_pages.back();
        m_pages.pop_back();
    }
    mount(page);
    page->scaffold().setBackButtonVisible(m_pages.size() > 1);
    showTop(true, animate);
    if (old) unmount(old, {});
}

void Navigator::clearAndShow(std::shared_ptr<Page> page) {
    auto old = std::move(m_pages);
    m_pages.clear();
    mount(page);
    showTop(true);
    for (auto it = old.rbegin(); it != old.rend(); ++it) unmount(*it, {});
}

void Navigator::pop(std::any result) {
    if (m_pages.size() <= 1) return;
    auto page = m_pages.back();
    m_pages.pop_back();
    showTop(false);
    unmount(page, std::move(result));
}

void Navigator::closePage(Page& page, std::any result) {
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](auto& p) { return p.get() == &page; });
    if (it == m_pages.end()) return;
    if (std::next(it) == m_pages.end()) {
        pop(std::move(result));
        return;
    }
    auto keep = *it;
    m_pages.erase(it);
    unmount(keep, std::move(result));
}

Task<void> Navigator::maybePop() {
    auto page = top();
    if (!page) co_return;
    bool allowed = co_await page->willPop();
    if (allowed && page->mounted() && page == top() && canPop()) pop();
}

void Navigator::notifyShownAgain() {
    auto pages = m_pages;
    for (auto& p : pages)
        if (p->mounted()) p->onShownAgain();
}

}  // namespace tirella
