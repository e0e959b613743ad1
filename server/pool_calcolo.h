// A fixed set of threads for the slow password hashes, with a bounded queue: a burst of logins
// waits its turn or is turned away, instead of starting a thread each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/async.h"

namespace tirella::server {

class PoolCalcolo {
public:
    // `thread` 0: one per core.
    PoolCalcolo(size_t thread, size_t codaMassima);
    ~PoolCalcolo();
    PoolCalcolo(const PoolCalcolo&) = delete;
    PoolCalcolo& operator=(const PoolCalcolo&) = delete;

    // Queues fn; the task resumes on the main loop with its result. Empty when the queue is full.
    template <class R> std::optional<Task<R>> accoda(std::function<R()> fn) {
        Completer<R> fatto;
        bool ok = _accoda([fn = std::move(fn), fatto](bool annullato) mutable {
            try {
                if (annullato) throw std::runtime_error("server in chiusura");
                R r = fn();
                detail::postToMainLoop([fatto, r = std::move(r)]() mutable { fatto.complete(std::move(r)); });
            } catch (...) {
                detail::postToMainLoop([fatto, e = std::current_exception()]() mutable { fatto.fail(e); });
            }
        });
        if (!ok) return std::nullopt;
        return fatto.wait();
    }

    size_t thread() const { return m_thread.size(); }
    // Jobs started since the pool was made (for tests and figures).
    size_t avviati() const;

private:
    // A job is called once: with true when the pool closes before running it.
    bool _accoda(std::function<void(bool annullato)> lavoro);
    void _lavora();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void(bool)>> m_coda;
    size_t m_codaMassima;
    size_t m_avviati = 0;
    bool m_fine = false;
    std::vector<std::thread> m_thread;
};

} // namespace tirella::server
