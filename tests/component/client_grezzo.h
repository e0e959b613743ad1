// A bare client of the club server for the tests where a peer misbehaves (stays silent, sends huge
// frames, never reads, speaks an old TLS): blocking GIO calls, made on a thread of their own while
// the test's main loop keeps serving the in-process server.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame_reader.h"
#include "tests/support/loop.h"

namespace tirella::test {

class ClientGrezzo {
public:
    // TCP from `origine` (any 127.x address works on loopback), then TLS unless `tls` is false.
    // Empty when the connection or the handshake fails.
    static std::unique_ptr<ClientGrezzo> connetti(uint16_t porta, const std::string& origine = "127.0.0.1",
                                                  bool tls = true) {
        auto c = std::unique_ptr<ClientGrezzo>(new ClientGrezzo);
        GSocketClient* sc = g_socket_client_new();
        GInetAddress* ia = g_inet_address_new_from_string(origine.c_str());
        GSocketAddress* locale = g_inet_socket_address_new(ia, 0);
        g_socket_client_set_local_address(sc, locale);
        g_socket_client_set_timeout(sc, 10);
        g_object_unref(locale);
        g_object_unref(ia);
        c->m_tcp = g_socket_client_connect_to_host(sc, "127.0.0.1", porta, nullptr, nullptr);
        g_object_unref(sc);
        if (!c->m_tcp) return nullptr;
        if (!tls) return c;
        c->m_tls = g_tls_client_connection_new(G_IO_STREAM(c->m_tcp), nullptr, nullptr);
        if (!c->m_tls) return nullptr;
        // The test CA is not what is being tested here.
        g_signal_connect(c->m_tls, "accept-certificate",
                         G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags) { return TRUE; }),
                         nullptr);
        if (!g_tls_connection_handshake(G_TLS_CONNECTION(c->m_tls), nullptr, nullptr)) return nullptr;
        return c;
    }

    ~ClientGrezzo() {
        if (m_tls) g_object_unref(m_tls);
        if (m_tcp) g_object_unref(m_tcp);
    }

    GIOStream* flusso() const { return m_tls ? m_tls : G_IO_STREAM(m_tcp); }

    // False once the server has closed the link.
    bool scrivi(std::string_view dati) {
        return g_output_stream_write_all(g_io_stream_get_output_stream(flusso()), dati.data(), dati.size(), nullptr,
                                         nullptr, nullptr);
    }
    bool invia(std::string_view richiesta) { return scrivi(encodeFrame(richiesta)); }

    // The next frame; empty when the link is closed.
    std::optional<std::string> leggi() {
        GInputStream* in = g_io_stream_get_input_stream(flusso());
        while (m_pronti.empty()) {
            char buf[16384];
            gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
            if (n <= 0) return std::nullopt;
            m_reader.feed(buf, size_t(n), [&](std::string_view p) { m_pronti.emplace_back(p); });
        }
        std::string f = std::move(m_pronti.front());
        m_pronti.erase(m_pronti.begin());
        return f;
    }

    std::string chiedi(std::string_view richiesta) {
        if (!invia(richiesta)) return "<chiuso>";
        return leggi().value_or("<chiuso>");
    }

private:
    ClientGrezzo() = default;
    GSocketConnection* m_tcp = nullptr;
    GIOStream* m_tls = nullptr;
    FrameReader m_reader;
    std::vector<std::string> m_pronti;
};

// Runs fn on a thread while the main loop turns; returns its result.
template <class F> auto suUnThread(F fn, std::chrono::milliseconds limite = std::chrono::seconds(60)) {
    using R = decltype(fn());
    std::optional<R> out;
    std::atomic<bool> fatto{false};
    std::thread t([&] {
        out.emplace(fn());
        fatto = true;
    });
    runLoopUntil([&] { return fatto.load(); }, limite);
    t.join();
    return std::move(*out);
}

} // namespace tirella::test
