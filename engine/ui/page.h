// Pages: owned by shared_ptr, shown by the Navigator inside their Scaffold.
#pragma once

#include <gtkmm.h>

#include <any>
#include <memory>
#include <optional>

#include "engine/async.h"
#include "engine/ui/scaffold.h"

namespace tirella {

class Navigator;

class Page : public std::enable_shared_from_this<Page> {
public:
    Page();
    virtual ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // False once the page left the navigator: a coroutine checks it after every co_await.
    bool mounted() const { return m_mounted; }

    // The page's frame: title bar, body, floating button, end drawer, bottom navigation.
    Scaffold& scaffold() { return m_scaffold; }

    // Builds the widgets; called once, when the page is first shown.
    virtual void build() = 0;
    // The back action (arrow, Escape, Alt+Left, mouse back button) asks first; false keeps the page.
    virtual Task<bool> willPop() { co_return true; }
    // Called when the page left the navigator (pop, replace, clear).
    virtual void dispose() {}
    // The window came back to the foreground / went away (see Lifecycle).
    virtual void onShownAgain() {}

    Navigator& navigator() const;
    // Closes this page with an optional result (no willPop check).
    void close(std::any result = {});

private:
    friend class Navigator;
    Scaffold m_scaffold;
    bool m_mounted = false;
    bool m_built = false;
    Navigator* m_navigator = nullptr;
    std::shared_ptr<Completer<std::any>> m_result;
};

// A page that hands a value back to the one who pushed it.
template <class R>
class ResultPage : public Page {
public:
    void closeWith(R value) { close(std::any(std::move(value))); }
};

}  // namespace tirella
