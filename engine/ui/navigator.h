// The page stack.
#pragma once

#include <gtkmm.h>

#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

class Navigator {
public:
    Navigator();
    ~Navigator();

    Gtk::Widget& widget() { return m_stack; }

    // Shows the page on top; the task ends when it is closed, with its result (empty when none).
    Task<std::any> pushAny(std::shared_ptr<Page> page);
    template <class R>
    Task<std::optional<R>> push(std::shared_ptr<ResultPage<R>> page) {
        std::any r = co_await pushAny(std::move(page));
        if (auto* v = std::any_cast<R>(&r)) co_return *v;
        co_return std::nullopt;
    }
    // Shows the page without waiting for its end.
    void show(std::shared_ptr<Page> page);
    // Replaces the top page (the old one ends with no result); without the slide when animate is false.
    void replace(std::shared_ptr<Page> page, bool animate = true);
    // Removes every page and shows this one.
    void clearAndShow(std::shared_ptr<Page> page);

    bool canPop() const { return m_pages.size() > 1; }
    // Closes the top page with a result, no questions asked.
    void pop(std::any result = {});
    // The back action: asks the top page's willPop, then pops when allowed and possible.
    Task<void> maybePop();
    void closePage(Page& page, std::any result);

    std::shared_ptr<Page> top() const { return m_pages.empty() ? nullptr : m_pages.back(); }
    size_t depth() const { return m_pages.size(); }

    // Notifies pages of window lifecycle changes.
    void notifyShownAgain();

private:
    void mount(const std::shared_ptr<Page>& page);
    void unmount(const std::shared_ptr<Page>& page, std::any result);
    void showTop(bool forward, bool animate = true);

    Gtk::Stack m_stack;
    std::vector<std::shared_ptr<Page>> m_pages;
    int m_counter = 0;
    // Idle work of the navigator checks this before touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace tirella
