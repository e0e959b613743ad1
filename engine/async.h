// Coroutines on the one GLib main loop: Task<T>, spawn, Completer<T>, Event, delay, Timer, runInWorker.
#pragma once

#include <glib.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tirella {

// Thrown by Completer::wait when the time runs out.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("TimeoutException: tempo scaduto") {}
};

namespace detail {

// Runs fn on the main loop in a later iteration; never inline, so a resumed coroutine never
// runs inside the caller's stack frame (no re-entrancy into readers or handlers).
void postToMainLoop(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

template <class T>
struct Result {
    std::variant<std::monostate, T, std::exception_ptr> value;
    void setException(std::exception_ptr e) { value = e; }
    T take() {
        if (auto* e = std::get_if<std::exception_ptr>(&value)) std::rethrow_exception(*e);
        return std::move(std::get<T>(value));
    }
};
template <>
struct Result<void> {
    std::exception_ptr error;
    void setException(std::exception_ptr e) { error = e; }
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto c = h.promise().continuation;
            return c ? c : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T>
struct Promise : PromiseBase {
    Result<T> result;
    Task<T> get_return_object();
    void unhandled_exception() { result.setException(std::current_exception()); }
    template <class U>
    void return_value(U&& v) {
        result.value.template emplace<1>(std::forward<U>(v));
    }
};
template <>
struct Promise<void> : PromiseBase {
    Result<void> result;
    Task<void> get_return_object();
    void unhandled_exception() { result.setException(std::current_exception()); }
    void return_void() {}
};

}  // namespace detail

// Lazy: nothing runs until the task is awaited (or handed to spawn). Exceptions reach the awaiter.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : m_h(h) {}
    Task(Task&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (m_h) m_h.destroy();
            m_h = std::exchange(o.m_h, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (m_h) m_h.destroy();
    }

    bool valid() const { return bool(m_h); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            explicit Awaiter(Handle handle) : h(handle) {}
            Handle h;
            bool await_ready() noexcept { return !h || h.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) noexcept {
                h.promise().continuation = c;
                return h;
            }
            T await_resume() {
                if (!h) throw std::logic_error("Task vuoto");
                return h.promise().result.take();
            }
        };
        return Awaiter(m_h);
    }

    Handle release() { return std::exchange(m_h, {}); }

private:
    Handle m_h{};
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Runs a task detached. An exception that escapes it is written to the console log with the prefix.
void spawn(Task<void> task, std::string logPrefix = "Errore in attività: ");

// Starts a task detached and calls done with its outcome (for callers outside coroutines, e.g. tests).
template <class T>
void spawnWith(Task<T> task, std::function<void(std::variant<T, std::exception_ptr>)> done);

// One-shot reply slot. complete/fail after the first outcome are ignored.
template <class T>
class Completer {
    struct State {
        std::optional<detail::Result<T>> outcome;
        std::coroutine_handle<> waiter;
        guint timeoutSource = 0;
        bool timedOut = false;
    };

public:
    Completer() : m_s(std::make_shared<State>()) {}

    bool completed() const { return m_s->outcome.has_value(); }

    template <class U = T>
    void complete(U&& v) requires(!std::is_void_v<T>) {
        if (completed()) return;
        detail::Result<T> r;
        r.value.template emplace<1>(std::forward<U>(v));
        finish(std::move(r));
    }
    void complete() requires std::is_void_v<T> {
        if (completed()) return;
        finish(detail::Result<void>{});
    }
    void fail(std::exception_ptr e) {
        if (completed()) return;
        detail::Result<T> r;
        r.setException(e);
        finish(std::move(r));
    }

    // Waits for the outcome; with a time-out, throws TimeoutError when it runs out (the slot stays open).
    Task<T> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        auto s = m_s;
        // GCC 12 destroys braced aggregate temporaries of co_await twice: awaiters have constructors.
        co_await Awaiter(s, timeout);
        if (s->timedOut) {
            s->timedOut = false;
            throw TimeoutError();
        }
        detail::Result<T> r = std::move(*s->outcome);
        co_return r.take();
    }

private:
    struct Awaiter {
        Awaiter(std::shared_ptr<State> st, std::optional<std::chrono::milliseconds> t) : s(std::move(st)), timeout(t) {}
        std::shared_ptr<State> s;
        std::optional<std::chrono::milliseconds> timeout;
        bool await_ready() const noexcept { return s->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> h) {
            s->waiter = h;
            if (timeout) {
                auto* keep = new std::shared_ptr<State>(s);
                s->timeoutSource = g_timeout_add_full(
                    G_PRIORITY_DEFAULT, guint(timeout->count()),
                    [](gpointer p) -> gboolean {
                        auto st = *static_cast<std::shared_ptr<State>*>(p);
                        st->timeoutSource = 0;
                        if (auto w = std::exchange(st->waiter, {})) {
                            st->timedOut = true;
                            w.resume();
                        }
                        return G_SOURCE_REMOVE;
                    },
                    keep, [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
            }
        }
        void await_resume() const noexcept {}
    };

    void finish(detail::Result<T>&& r) {
        auto s = m_s;
        s->outcome = std::move(r);
        if (s->timeoutSource) {
            g_source_remove(s->timeoutSource);
            s->timeoutSource = 0;
        }
        if (auto w = std::exchange(s->waiter, {})) detail::postToMainLoop([w] { w.resume(); });
    }

    std::shared_ptr<State> m_s;
};

// A signal any number of coroutines can wait for (a Completer resumes only one): set() resumes every
// waiter, each in a later main-loop iteration, and a wait while it is set goes straight on. reset()
// arms it again for the next set().
class Event {
public:
    explicit Event(bool set = false) : m_set(set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool isSet() const { return m_set; }
    void set() {
        m_set = true;
        for (auto& w : std::exchange(m_waiters, {})) w.complete();
    }
    void reset() { m_set = false; }
    Task<void> wait() {
        if (m_set) co_return;
        Completer<void> c;
        m_waiters.push_back(c);
        co_await c.wait();
    }

private:
    bool m_set;
    std::vector<Completer<void>> m_waiters;
};

// Resumes after d on the main loop.
Task<void> delay(std::chrono::milliseconds d);

// Cancellable one-shot timer (debounced saves). start() replaces a pending run.
class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }
    void start(std::chrono::milliseconds d, std::function<void()> fn);
    void cancel();
    bool active() const { return m_source != 0; }
    // Runs a pending callback now (e.g. a save on leaving); returns whether one was pending.
    bool flush();

private:
    guint m_source = 0;
    std::function<void()> m_fn;
};

namespace detail {
template <class R>
Task<R> workerTask(std::shared_ptr<std::function<R()>> fn) {
    Completer<R> done;
    std::thread([fn, done]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                (*fn)();
                postToMainLoop([done]() mutable { done.complete(); });
            } else {
                auto r = std::make_shared<R>((*fn)());
                postToMainLoop([done, r]() mutable { done.complete(std::move(*r)); });
            }
        } catch (...) {
            auto e = std::current_exception();
            postToMainLoop([done, e]() mutable { done.fail(e); });
        }
    }).detach();
    auto waiting = done.wait();
    if constexpr (std::is_void_v<R>)
        co_await std::move(waiting);
    else
        co_return co_await std::move(waiting);
}
}  // namespace detail

// Runs fn on a worker thread with its own copy of its captures; resumes on the main loop with the
// result or the exception. Not a coroutine itself: GCC 12 mishandles closure-typed coroutine
// parameters, so the closure is type-erased before the coroutine starts.
template <class F>
Task<std::invoke_result_t<F>> runInWorker(F fn) {
    using R = std::invoke_result_t<F>;
    return detail::workerTask<R>(std::make_shared<std::function<R()>>(std::move(fn)));
}

template <class T>
void spawnWith(Task<T> task, std::function<void(std::variant<T, std::exception_ptr>)> done) {
    struct Runner {
        static Task<void> run(Task<T> t, std::function<void(std::variant<T, std::exception_ptr>)> cb) {
            try {
                cb(std::variant<T, std::exception_ptr>(std::in_place_index<0>, co_await std::move(t)));
            } catch (...) {
                cb(std::variant<T, std::exception_ptr>(std::in_place_index<1>, std::current_exception()));
            }
        }
    };
    spawn(Runner::run(std::move(task), std::move(done)));
}

// Text of an exception_ptr, for log lines and messages.
std::string errorText(std::exception_ptr e);

}  // namespace tirella
