#include "app/connessione.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "engine/gio_await.h"
#include "engine/https.h"
#include "engine/log.h"

namespace tirella {

namespace {
constexpr const char* kPrefissoPush = "modifica_dati||";
constexpr size_t kLunghezzaPrefissoPush = 15;
constexpr size_t kBloccoLettura = 64 * 1024;

std::string testoErrore(GError* e) {
    std::string s = e ? e->message : "errore sconosciuto";
    g_clear_error(&e);
    return s;
}

std::string parolaComando(const std::string& text) {
    auto p = text.find("||");
    return p == std::string::npos ? text : text.substr(0, p);
}

bool vuotoSenzaSpazi(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}
} // namespace

// One open TLS link. The reader task holds it; `owner` goes null once the link is stopped or
// replaced, so a late callback never touches a newer link or a destroyed object.
struct Connessione::Link {
    GSocketConnection* base = nullptr;
    GIOStream* tls = nullptr;
    GCancellable* cancel = g_cancellable_new();
    Connessione* owner = nullptr;
    std::vector<char> buffer = std::vector<char>(kBloccoLettura);

    ~Link() {
        if (tls) g_object_unref(tls);
        if (base) g_object_unref(base);
        g_object_unref(cancel);
    }
};

Connessione::Connessione(std::function<void(std::string)> handler, std::string host)
    : pushHandler(std::move(handler)), m_host(std::move(host)) {}

Connessione::~Connessione() {
    *m_vivo = false;
    if (m_link) {
        m_link->owner = nullptr;
        g_cancellable_cancel(m_link->cancel);
    }
}

std::chrono::milliseconds Connessione::timeoutPer(const std::string& text, std::chrono::milliseconds richiesto) {
    if (richiesto != 8s) return richiesto;
    auto w = parolaComando(text);
    if (w == "get_foto_profilo" || w == "get_imagine_allegato_allenamento") return 30s;
    return richiesto;
}

gboolean Connessione::_accettaCertificato(GTlsConnection* conn, GTlsCertificate* cert, GTlsCertificateFlags errors,
                                          gpointer) {
    // Only an unknown issuer may be vouched for by the configured CA; a wrong name or an expired
    // certificate is never accepted.
    if ((errors & ~G_TLS_CERTIFICATE_UNKNOWN_CA) != 0) return FALSE;
    GSocketConnectable* id = g_tls_client_connection_get_server_identity(G_TLS_CLIENT_CONNECTION(conn));
    if (!id || !G_IS_NETWORK_ADDRESS(id)) return FALSE;
    return verifyPeer(cert, g_network_address_get_hostname(G_NETWORK_ADDRESS(id))).empty();
}

Task<void> Connessione::start() {
    auto vivo = m_vivo;
    if (m_link) co_await stop();
    if (!*vivo) co_return;

    GSocketClient* client = g_socket_client_new();
    std::string host = m_host;
    uint16_t porta = m_porta;
    auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
        g_socket_client_connect_to_host_async(client, host.c_str(), porta, nullptr, cb, ud);
    });
    GError* err = nullptr;
    GSocketConnection* base = g_socket_client_connect_to_host_finish(client, res.get(), &err);
    g_object_unref(client);
    if (!base) {
        auto msg = testoErrore(err);
        log("Errore durante la connessione: ", msg);
        throw std::runtime_error(msg);
    }

    // Requests are small and written as header + payload: without this, Nagle's algorithm holds the
    // payload back until the header's delayed ACK (tens of milliseconds per request).
    g_socket_set_option(g_socket_connection_get_socket(base), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    GSocketConnectable* id = g_network_address_new(host.c_str(), porta);
    GIOStream* tls = g_tls_client_connection_new(G_IO_STREAM(base), id, &err);
    g_object_unref(id);
    if (!tls) {
        g_object_unref(base);
        auto msg = testoErrore(err);
        log("Errore durante la connessione: ", msg);
        throw std::runtime_error(msg);
    }
    auto link = std::make_shared<Link>();
    link->base = base;
    link->tls = tls;
    // Frames carry their own length, so a truncated frame is seen anyway: a server that closes
    // without the TLS goodbye is "closed by the server", not a socket error.
    g_tls_connection_set_require_close_notify(G_TLS_CONNECTION(tls), FALSE);
    g_signal_connect(tls, "accept-certificate", G_CALLBACK(&Connessione::_accettaCertificato), nullptr);

    auto hs = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
        g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, link->cancel, cb, ud);
    });
    if (!g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), hs.get(), &err)) {
        auto msg = testoErrore(err);
        log("Errore durante la connessione: ", msg);
        throw std::runtime_error(msg);
    }
    if (!*vivo) co_return;
    if (m_link) co_await stop(); // a concurrent start won the race: keep the newest
    link->owner = this;
    m_reader.reset();
    m_link = link;
    spawn(_leggi(link), "Errore nel socket: ");
}

Task<void> Connessione::_leggi(std::shared_ptr<Link> link) {
    GInputStream* in = g_io_stream_get_input_stream(link->tls);
    while (true) {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_input_stream_read_async(in, link->buffer.data(), link->buffer.size(), G_PRIORITY_DEFAULT, link->cancel,
                                      cb, ud);
        });
        GError* err = nullptr;
        gssize n = g_input_stream_read_finish(in, res.get(), &err);
        Connessione* owner = link->owner;
        if (!owner) {
            g_clear_error(&err);
            co_return;
        }
        if (n < 0) {
            log("Errore nel socket: ", testoErrore(err));
            spawn(owner->stop());
            co_return;
        }
        if (n == 0) {
            log("Connessione persa o chiusa dal server.");
            spawn(owner->stop());
            co_return;
        }
        owner->_onDataReceived(link->buffer.data(), size_t(n));
    }
}

void Connessione::_onDataReceived(const char* data, size_t n) {
    // Complete frames are collected first and routed afterwards: a push handler may stop or
    // replace the link, which must not happen in the middle of reassembly.
    std::vector<std::pair<std::string, bool>> frames;
    m_reader.feed(data, n, [&](std::string_view p, bool utf8) { frames.emplace_back(p, utf8); });
    Link* link = m_link.get();
    for (auto& [f, utf8] : frames) {
        if (m_link.get() != link) return;
        if (!utf8) {
            // The frame is already out of the buffer, so the reader stays on the next header. The
            // waiting request cannot get its reply any more: fail it now rather than at its time-out.
            log("Messaggio scartato: testo non UTF-8 valido (", f.size(), " byte)");
            if (m_pending && !m_pending->completed())
                m_pending->fail(std::make_exception_ptr(std::runtime_error("Risposta non valida: testo non UTF-8")));
            continue;
        }
        _smistaMessaggio(std::move(f));
    }
}

void Connessione::_smistaMessaggio(std::string text) {
    if (text.compare(0, kLunghezzaPrefissoPush, kPrefissoPush) == 0) {
        if (pushHandler) pushHandler(text.substr(kLunghezzaPrefissoPush));
        return;
    }
    if (m_pending && !m_pending->completed()) {
        m_pending->complete(std::move(text));
        return;
    }
    // A late reply to a request that already timed out or was cancelled.
}

Task<void> Connessione::stop() {
    if (m_pending && !m_pending->completed())
        m_pending->fail(std::make_exception_ptr(std::runtime_error("Connessione chiusa")));
    m_reader.reset();
    auto link = std::exchange(m_link, nullptr);
    if (!link) co_return;
    link->owner = nullptr;
    g_cancellable_cancel(link->cancel);
    auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
        g_io_stream_close_async(link->tls, G_PRIORITY_DEFAULT, nullptr, cb, ud);
    });
    GError* err = nullptr;
    if (!g_io_stream_close_finish(link->tls, res.get(), &err)) {
        // Closing may be refused while a cancelled read is still being wound down; the peer must
        // still see the end of the link now.
        g_clear_error(&err);
        g_socket_shutdown(g_socket_connection_get_socket(link->base), TRUE, TRUE, nullptr);
    }
}

Task<void> Connessione::_inviaFisicamente(std::string text) {
    if (!m_link) throw std::runtime_error("Socket non connesso");
    if (text.size() > UINT32_MAX) throw std::runtime_error("Messaggio troppo lungo");
    auto link = m_link;
    GOutputStream* out = g_io_stream_get_output_stream(link->tls);
    std::string header = frameHeader(text.size());
    const std::string* parti[2] = {&header, &text};
    for (const std::string* part : parti) {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_output_stream_write_all_async(out, part->data(), part->size(), G_PRIORITY_DEFAULT, link->cancel, cb, ud);
        });
        GError* err = nullptr;
        if (!g_output_stream_write_all_finish(out, res.get(), nullptr, &err))
            throw std::runtime_error(testoErrore(err));
    }
}

Task<std::string> Connessione::_tentaInvio(std::string text, std::chrono::milliseconds timeout) {
    if (m_pending && !m_pending->completed())
        m_pending->fail(std::make_exception_ptr(std::runtime_error("Cancellato per nuovo invio")));
    Completer<std::string> risposta;
    m_pending = risposta;
    co_await _inviaFisicamente(std::move(text));
    co_return co_await risposta.wait(timeout);
}

bool Connessione::haCredenziali() const { return !vuotoSenzaSpazi(username) && !vuotoSenzaSpazi(password); }

Task<void> Connessione::riloginPredefinito(Connessione* c) {
    if (!c->haCredenziali()) co_return;
    auto r = co_await c->_tentaInvio("login||" + c->username + "||" + c->password, 8s);
    if (r == "no") throw std::runtime_error("Login fallito dopo riconnessione");
}

Task<void> Connessione::_attendiTurno() {
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    Completer<bool> turno;
    m_coda.push_back(turno);
    co_await turno.wait(); // handed over by _rilasciaTurno with the flag still set
}

void Connessione::_rilasciaTurno() {
    if (m_coda.empty()) {
        m_busy = false;
        return;
    }
    auto next = m_coda.front();
    m_coda.pop_front();
    next.complete(true);
}

Task<std::string> Connessione::send(std::string text, std::chrono::milliseconds timeout) {
    timeout = timeoutPer(text, timeout);
    co_await _attendiTurno();

    std::string reply;
    std::exception_ptr errore;
    try {
        reply = co_await _tentaInvio(text, timeout);
    } catch (...) {
        errore = std::current_exception();
    }
    if (!errore) {
        _rilasciaTurno();
        co_return reply;
    }
    // The request text is not logged: it may carry a password.
    log("Errore o Timeout invio messaggio: ", errorText(errore), ". Tentativo riconnessione...");

    std::exception_ptr fallito;
    try {
        co_await stop();
        co_await start();
        if (rilogin)
            co_await rilogin(this);
        else
            co_await riloginPredefinito(this);
        reply = co_await _tentaInvio(text, timeout);
    } catch (...) {
        fallito = std::current_exception();
    }
    _rilasciaTurno();
    if (fallito) throw std::runtime_error("Riconnessione fallita: " + errorText(fallito));
    co_return reply;
}

} // namespace tirella
