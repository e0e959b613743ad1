// Awaiting GIO/libsoup style asynchronous calls: start(callback, user_data), then *_finish(result).
#pragma once

#include <gio/gio.h>

#include <coroutine>
#include <functional>

#include "engine/async.h"

namespace tirella {

// Owned reference to a GAsyncResult handed back by a GIO callback.
class AsyncResult {
public:
    AsyncResult() = default;
    explicit AsyncResult(GAsyncResult* r) : m_r(r) {}
    AsyncResult(AsyncResult&& o) noexcept : m_r(std::exchange(o.m_r, nullptr)) {}
    AsyncResult& operator=(AsyncResult&& o) noexcept {
        std::swap(m_r, o.m_r);
        return *this;
    }
    AsyncResult(const AsyncResult&) = delete;
    ~AsyncResult() {
        if (m_r) g_object_unref(m_r);
    }
    GAsyncResult* get() const { return m_r; }

private:
    GAsyncResult* m_r = nullptr;
};

// co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) { g_foo_async(..., cb, ud); });
// Resumes on the main loop with the result; the caller then calls the matching *_finish.
struct GioCall {
    explicit GioCall(std::function<void(GAsyncReadyCallback, gpointer)> s) : start(std::move(s)) {}
    std::function<void(GAsyncReadyCallback, gpointer)> start;
    std::coroutine_handle<> h;
    GAsyncResult* result = nullptr;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> c) {
        h = c;
        start(&GioCall::onReady, this);
    }
    AsyncResult await_resume() noexcept { return AsyncResult(result); }

    static void onReady(GObject*, GAsyncResult* r, gpointer self) {
        auto* me = static_cast<GioCall*>(self);
        me->result = G_ASYNC_RESULT(g_object_ref(r));
        me->h.resume();
    }
};

inline GioCall gioCall(std::function<void(GAsyncReadyCallback, gpointer)> start) {
    return GioCall(std::move(start));
}

// Throws a std::runtime_error carrying the GError's message (and frees the error).
[[noreturn]] void throwGError(GError* e);

// True for the error of a cancelled GIO call.
bool isCancelled(const GError* e);

}  // namespace tirella
