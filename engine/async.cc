#include "engine/async.h"

#include "engine/log.h"

namespace tirella {

namespace detail {

void postToMainLoop(std::function<void()> fn, int priority) {
    auto* box = new std::function<void()>(std::move(fn));
    // An idle source on the default context: thread-safe, and never run inside the caller.
    g_idle_add_full(
        priority,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        box, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace detail

std::string errorText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "errore sconosciuto";
    }
    return {};
}

namespace {
// Owns the detached task's frame: it is destroyed by the driver once the task finished.
Task<void> drive(Task<void> task, std::string prefix) {
    try {
        co_await std::move(task);
    } catch (...) {
        log(prefix + errorText(std::current_exception()));
    }
}

// A coroutine that destroys itself at its end: the root of every detached chain.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

Detached runDetached(Task<void> t) { co_await std::move(t); }
}  // namespace

void spawn(Task<void> task, std::string logPrefix) { runDetached(drive(std::move(task), std::move(logPrefix))); }

Task<void> delay(std::chrono::milliseconds d) {
    Completer<void> c;
    Timer* t = new Timer;
    t->start(d, [c, t]() mutable {
        c.complete();
        // The timer's own callback is running: free it later.
        detail::postToMainLoop([t] { delete t; });
    });
    co_await c.wait();
}

void Timer::start(std::chrono::milliseconds d, std::function<void()> fn) {
    cancel();
    m_fn = std::move(fn);
    m_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(d.count()),
        [](gpointer p) -> gboolean {
            auto* self = static_cast<Timer*>(p);
            self->m_source = 0;
            auto fn = std::move(self->m_fn);
            self->m_fn = nullptr;
            if (fn) fn();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void Timer::cancel() {
    if (m_source) g_source_remove(m_source);
    m_source = 0;
    m_fn = nullptr;
}

bool Timer::flush() {
    if (!m_source) return false;
    g_source_remove(m_source);
    m_source = 0;
    auto fn = std::move(m_fn);
    m_fn = nullptr;
    if (fn) fn();
    return true;
}


}  // namespace tirella
