// Runs the GLib main loop until a task finishes (or a time limit passes): the fixture of every
// test that awaits something.
#pragma once

#include <glib.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <variant>

#include "engine/async.h"

namespace tirella::test {

// Iterates the default main context until done() or the limit; returns done().
template <class Pred>
bool runLoopUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    return done();
}

// Runs a task on the loop and returns its value (rethrows its exception).
template <class T>
T runTask(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<std::variant<std::conditional_t<std::is_void_v<T>, std::monostate, T>, std::exception_ptr>> out;
    if constexpr (std::is_void_v<T>) {
        struct R {
            static Task<void> run(Task<void> t, decltype(out)* o) {
                try {
                    co_await std::move(t);
                    o->emplace(std::in_place_index<0>, std::monostate{});
                } catch (...) {
                    o->emplace(std::in_place_index<1>, std::current_exception());
                }
            }
        };
        spawn(R::run(std::move(task), &out));
    } else {
        struct R {
            static Task<void> run(Task<T> t, decltype(out)* o) {
                try {
                    o->emplace(std::in_place_index<0>, co_await std::move(t));
                } catch (...) {
                    o->emplace(std::in_place_index<1>, std::current_exception());
                }
            }
        };
        spawn(R::run(std::move(task), &out));
    }
    if (!runLoopUntil([&] { return out.has_value(); }, limit)) throw std::runtime_error("test: task did not finish in time");
    if (out->index() == 1) std::rethrow_exception(std::get<1>(*out));
    if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(*out));
}

}  // namespace tirella::test
