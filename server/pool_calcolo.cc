/*
 * Worker threads take jobs from a mutex-guarded deque, waking on the condition variable, and
 * m_fine stops them. The destructor closes the pool, joins the workers, then runs each job still
 * queued with true on its own thread.
 */
#include "server/pool_calcolo.h"

#include <algorithm>

namespace tirella::server {

PoolCalcolo::PoolCalcolo(size_t n, size_t codaMassima) : m_codaMassima(codaMassima) {
    // hardware_concurrency may report 0, hence the floor of one thread.
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < n; ++i)
        m_thread.emplace_back([this] { _lavora(); });
}

PoolCalcolo::~PoolCalcolo() {
    std::deque<std::function<void(bool)>> restanti;
    {
        std::lock_guard l(m_mutex);
        m_fine = true;
        // The queue is emptied under the lock, so workers find nothing more to take and only
        // finish jobs already running.
        restanti.swap(m_coda);
    }
    m_cv.notify_all();
    for (auto& t : m_thread)
        t.join();
    // Whoever waits for a job that never ran hears that it failed.
    for (auto& lavoro : restanti)
        lavoro(true);
}

bool PoolCalcolo::_accoda(std::function<void(bool)> lavoro) {
    {
        std::lock_guard l(m_mutex);
        if (m_fine || m_coda.size() >= m_codaMassima) return false;
        m_coda.push_back(std::move(lavoro));
    }
    m_cv.notify_one();
    return true;
}

size_t PoolCalcolo::avviati() const {
    std::lock_guard l(m_mutex);
    return m_avviati;
}

void PoolCalcolo::_lavora() {
    while (true) {
        std::function<void(bool)> lavoro;
        {
            std::unique_lock l(m_mutex);
            m_cv.wait(l, [&] { return m_fine || !m_coda.empty(); });
            if (m_fine) return;
            lavoro = std::move(m_coda.front());
            m_coda.pop_front();
            ++m_avviati;
        }
        // The job runs outside the lock, so other workers keep taking jobs meanwhile.
        lavoro(false);
    }
}

} // namespace tirella::server
