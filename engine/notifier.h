// Observable value with scoped connections.
#pragma once

#include <functional>
#include <map>
#include <memory>

namespace tirella {

// Dropping the connection (or calling disconnect) stops the notifications.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> off) : m_off(std::move(off)) {}
    Connection(Connection&& o) noexcept : m_off(std::exchange(o.m_off, nullptr)) {}
    Connection& operator=(Connection&& o) noexcept {
        disconnect();
        m_off = std::exchange(o.m_off, nullptr);
        return *this;
    }
    Connection(const Connection&) = delete;
    ~Connection() { disconnect(); }
    void disconnect() {
        if (m_off) std::exchange(m_off, nullptr)();
    }

private:
    std::function<void()> m_off;
};

template <class T>
class Notifier {
    struct Listeners {
        int next = 0;
        std::map<int, std::function<void(const T&)>> fns;
    };

public:
    explicit Notifier(T initial = T{}) : m_value(std::move(initial)), m_l(std::make_shared<Listeners>()) {}

    const T& value() const { return m_value; }

    // Tells every listener, also when the value is equal (a counter set to itself + 1 always differs).
    void set(T v) {
        m_value = std::move(v);
        auto copy = m_l->fns;  // a listener may disconnect itself
        for (auto& [id, fn] : copy)
            if (m_l->fns.count(id)) fn(m_value);
    }

    [[nodiscard]] Connection listen(std::function<void(const T&)> fn) {
        int id = m_l->next++;
        m_l->fns[id] = std::move(fn);
        std::weak_ptr<Listeners> w = m_l;
        return Connection([w, id] {
            if (auto l = w.lock()) l->fns.erase(id);
        });
    }

    size_t listenerCount() const { return m_l->fns.size(); }

private:
    T m_value;
    std::shared_ptr<Listeners> m_l;
};

}  // namespace tirella
