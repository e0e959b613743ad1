// A scripted TLS peer for the club link: accepts connections on loopback, hands each received
// frame to the test's script, and writes exactly the bytes (and pauses) the script asks for.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame_reader.h"
#include "engine/async.h"
#include "engine/gio_await.h"

namespace tirella::test {

// Declared ahead so that PeerConn can hold a back pointer to the peer that accepted it.
class ScriptedPeer;

// State of one accepted connection, shared through a shared_ptr between the read loop in servi and
// the write loop in scrivi. The script queues steps in passi, and a single writer drains them in
// order.
struct PeerConn {
    int numero = 0; // 1 for the first connection accepted, 2 for the next...
    // Every frame received, in arrival order, stored before the script sees it.
    std::vector<std::string> richieste;
    ScriptedPeer* peer = nullptr;
    GSocketConnection* base = nullptr;
    GIOStream* tls = nullptr;
    // Created with the connection; cancelling it makes a pending handshake, read or write finish
    // with an error.
    GCancellable* cancel = g_cancellable_new();
    // Keeps a partial frame between reads, so a frame split over several TLS records still comes
    // out whole.
    FrameReader reader;
    struct Passo {
        std::string byte;
        int pausaMs = 0;
        // When set, the step closes the connection instead of writing, and byte is ignored.
        bool chiudi = false;
    };
    std::deque<Passo> passi;
    // True while a scrivi coroutine is draining passi, so a second writer never interleaves its
    // writes with the first.
    bool scrivendo = false;
    // Set once by ScriptedPeer::chiudi; both the read loop and the write loop stop on it.
    bool chiuso = false;

    // Each call is one write on the socket (one TLS record), after an optional pause.
    void raw(std::string bytes, int pausaMs = 0) { accoda({std::move(bytes), pausaMs, false}); }
    // encodeFrame wraps the text in the framing that FrameReader splits, and the result goes out
    // as one raw write.
    void frame(const std::string& text, int pausaMs = 0) { raw(encodeFrame(text), pausaMs); }
    // Queued behind earlier steps, so everything asked for before it is written first.
    void close(int pausaMs = 0) { accoda({"", pausaMs, true}); }
    void accoda(Passo p);

    // Drops the references taken in onIncoming and servi; cancel is created for every PeerConn, so
    // it is always released.
    ~PeerConn() {
        if (tls) g_object_unref(tls);
        if (base) g_object_unref(base);
        g_object_unref(cancel);
    }
};

// Accepts connections, runs one servi coroutine per connection, and keeps every PeerConn in
// connessioni so tests can script later writes on any of them.
class ScriptedPeer {
public:
    using Script = std::function<void(PeerConn&, const std::string&)>;

    // Listens on address:port; port 0 picks a free one. Throws when the address cannot be bound.
    ScriptedPeer(Script script, const std::string& cert, const std::string& key,
                 const std::string& indirizzo = "127.0.0.1", uint16_t portaAscolto = 0)
        : m_script(std::move(script)) {
        GError* err = nullptr;
        // The certificate and key are loaded first, because every handshake in servi presents
        // them.
        m_cert = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &err);
        if (!m_cert) throw std::runtime_error(err->message);
        m_service = g_socket_service_new();
        GInetAddress* ia = g_inet_address_new_from_string(indirizzo.c_str());
        GSocketAddress* sa = g_inet_socket_address_new(ia, portaAscolto);
        g_object_unref(ia);
        // Receives the address actually bound, which carries the real port when port 0 was asked
        // for.
        GSocketAddress* eff = nullptr;
        // On failure, everything taken so far is released before the throw.
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), sa, G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_TCP, nullptr, &eff, &err)) {
            std::string motivo = err->message;
            g_error_free(err);
            g_object_unref(sa);
            g_object_unref(m_service);
            g_object_unref(m_cert);
            throw std::runtime_error(motivo);
        }
        g_object_unref(sa);
        porta = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(eff));
        g_object_unref(eff);
        // this is the signal data, so chiudiAscolto can disconnect the handler by pointer.
        g_signal_connect(m_service, "incoming", G_CALLBACK(&ScriptedPeer::onIncoming), this);
        g_socket_service_start(m_service);
    }
    ~ScriptedPeer() {
        // Listening stops first, so no connection is added to connessioni while the loop below
        // closes the existing ones.
        chiudiAscolto();
        for (auto& c : connessioni)
            chiudi(*c);
        if (m_cert) g_object_unref(m_cert);
    }

    // Stops accepting new connections (the next reconnect fails).
    void chiudiAscolto() {
        // Safe to call twice: a test may stop listening, and the destructor then calls it again.
        if (!m_service) return;
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        // Disconnected before the unref, so onIncoming cannot run with a pointer to a peer that is
        // going away.
        g_signal_handlers_disconnect_by_data(m_service, this);
        g_object_unref(m_service);
        m_service = nullptr;
    }

    // Runs once per connection. Cancelling wakes the pending read or write, and shutting down both
    // directions lets the client see the link end.
    static void chiudi(PeerConn& c) {
        if (c.chiuso) return;
        c.chiuso = true;
        g_cancellable_cancel(c.cancel);
        if (c.base) g_socket_shutdown(g_socket_connection_get_socket(c.base), TRUE, TRUE, nullptr);
    }

    uint16_t porta = 0;
    // Every connection ever accepted, closed ones included; the position plus one equals numero.
    std::vector<std::shared_ptr<PeerConn>> connessioni;

private:
    // Returning TRUE tells the service that the connection is handled. The extra reference keeps
    // the connection alive after the signal returns.
    static gboolean onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer self) {
        auto* me = static_cast<ScriptedPeer*>(self);
        auto c = std::make_shared<PeerConn>();
        c->numero = int(me->connessioni.size()) + 1;
        c->peer = me;
        c->base = G_SOCKET_CONNECTION(g_object_ref(conn));
        me->connessioni.push_back(c);
        spawn(me->servi(c), "peer: ");
        return TRUE;
    }

    // Holds a shared_ptr copy, so the PeerConn outlives its suspensions even while connessioni is
    // being cleared.
    Task<void> servi(std::shared_ptr<PeerConn> c) {
        GError* err = nullptr;
        c->tls = g_tls_server_connection_new(G_IO_STREAM(c->base), m_cert, &err);
        if (!c->tls) {
            g_clear_error(&err);
            co_return;
        }
        auto hs = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_tls_connection_handshake_async(G_TLS_CONNECTION(c->tls), G_PRIORITY_DEFAULT, c->cancel, cb, ud);
        });
        if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(c->tls), hs.get(), &err)) {
            g_clear_error(&err);
            chiudi(*c);
            co_return;
        }
        // One 64 KiB buffer is reused for every read.
        std::vector<char> buf(65536);
        GInputStream* in = g_io_stream_get_input_stream(c->tls);
        while (!c->chiuso) {
            auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
                g_input_stream_read_async(in, buf.data(), buf.size(), G_PRIORITY_DEFAULT, c->cancel, cb, ud);
            });
            gssize n = g_input_stream_read_finish(in, res.get(), &err);
            // 0 means end of stream and a negative value means an error, cancellation included;
            // both close the connection.
            if (n <= 0) {
                g_clear_error(&err);
                chiudi(*c);
                co_return;
            }
            // Frames are collected first and handed to the script after feed returns, so a script
            // that queues writes does not run inside the reader's callback.
            std::vector<std::string> frames;
            c->reader.feed(buf.data(), size_t(n), [&](std::string_view p) { frames.emplace_back(p); });
            for (auto& f : frames) {
                c->richieste.push_back(f);
                m_script(*c, f);
            }
        }
    }

    // Lets PeerConn::accoda start the private scrivi.
    friend struct PeerConn;
    // Takes steps in order, waiting each step's pause and then writing its bytes. Steps queued
    // while it is suspended are picked up by the same loop.
    Task<void> scrivi(std::shared_ptr<PeerConn> c) {
        while (!c->passi.empty() && !c->chiuso) {
            auto p = std::move(c->passi.front());
            c->passi.pop_front();
            if (p.pausaMs) co_await delay(std::chrono::milliseconds(p.pausaMs));
            // Checked again after the pause, because the connection may have closed while waiting.
            if (c->chiuso) break;
            if (p.chiudi) {
                chiudi(*c);
                break;
            }
            GOutputStream* out = g_io_stream_get_output_stream(c->tls);
            auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
                g_output_stream_write_all_async(out, p.byte.data(), p.byte.size(), G_PRIORITY_DEFAULT, c->cancel, cb,
                                                ud);
            });
            GError* err = nullptr;
            // A failed write closes the connection, and no later step is written.
            if (!g_output_stream_write_all_finish(out, res.get(), nullptr, &err)) {
                g_clear_error(&err);
                chiudi(*c);
                break;
            }
            g_output_stream_flush(out, nullptr, nullptr);
        }
        // Cleared on every exit, so the next accoda starts a new writer.
        c->scrivendo = false;
    }

    Script m_script;
    GTlsCertificate* m_cert = nullptr;
    GSocketService* m_service = nullptr;
};

// Starts a writer only when none is running. The connection's own shared_ptr is looked up in
// connessioni, so scrivi holds an owning reference.
inline void PeerConn::accoda(Passo p) {
    passi.push_back(std::move(p));
    if (!scrivendo) {
        scrivendo = true;
        // Keep the connection alive while its writer runs.
        for (auto& c : peer->connessioni)
            if (c.get() == this) spawn(peer->scrivi(c), "peer: ");
    }
}

} // namespace tirella::test
