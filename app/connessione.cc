#include "app/connessione.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "engine/gio_await.h"
#include "engine/https.h"
#include "engine/json_sicuro.h"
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

constexpr const char* kMotivoChiusa = "connessione chiusa dal server";
constexpr const char* kMotivoNonValida = "risposta non valida dal server";
constexpr const char* kMotivoIrraggiungibile = "server non raggiungibile";

std::exception_ptr erroreChiusa() {
    return std::make_exception_ptr(ErroreCollegamento("Connessione chiusa", kMotivoChiusa));
}
} // namespace

std::string motivoPerUtente(const std::exception& e) {
    if (auto* c = dynamic_cast<const ErroreCollegamento*>(&e)) return c->motivo();
    if (dynamic_cast<const TimeoutError*>(&e)) return "il server non risponde";
    if (dynamic_cast<const JsonNonValido*>(&e)) return kMotivoNonValida;
    return e.what();
}

std::string motivoPerUtente(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return motivoPerUtente(ex);
    } catch (...) {
    }
    return "errore sconosciuto";
}

std::string soloHost(const std::string& host) {
    if (!host.empty() && host.front() == '[') {
        auto fine = host.find(']');
        if (fine != std::string::npos) return host.substr(1, fine - 1);
        return host;
    }
    // One colon: "host:port". More than one: a bare IPv6 address, kept whole.
    auto p = host.find(':');
    if (p == std::string::npos || host.find(':', p + 1) != std::string::npos) return host;
    return host.substr(0, p);
}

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
    : pushHandler(std::move(handler)), m_host(soloHost(host)) {
    m_reader.impostaLimite(kLimiteFrame);
}

Connessione::~Connessione() {
    *m_vivo = false;
    // A caller still waiting on this link is told now; its coroutine sees the link gone and never
    // touches it again.
    auto errore = erroreChiusa();
    if (m_pending) m_pending->fail(errore);
    for (auto& turno : m_coda)
        turno.fail(errore);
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
        throw ErroreCollegamento(msg, kMotivoIrraggiungibile);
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
        throw ErroreCollegamento(msg, kMotivoIrraggiungibile);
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
        throw ErroreCollegamento(msg, kMotivoIrraggiungibile);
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
        if (n <= 0) {
            if (n < 0)
                log("Errore nel socket: ", testoErrore(err));
            else
                log("Connessione persa o chiusa dal server.");
            owner->_linkPerso();
            co_return;
        }
        owner->_onDataReceived(link->buffer.data(), size_t(n));
    }
}

void Connessione::_linkPerso() {
    spawn(stop());
    if (auto avvisa = onLinkPerso) avvisa();
}

void Connessione::_onDataReceived(const char* data, size_t n) {
    // Complete frames are collected first and routed afterwards: a push handler may stop or
    // replace the link, which must not happen in the middle of reassembly.
    std::vector<std::pair<std::string, bool>> frames;
    m_reader.feed(data, n, [&](std::string_view p, bool utf8) { frames.emplace_back(p, utf8); });
    if (m_reader.rifiutato()) {
        log("Messaggio scartato: annuncia ", m_reader.expectedLength(), " byte, oltre il limite");
        if (m_pending && !m_pending->completed())
            m_pending->fail(
                std::make_exception_ptr(ErroreCollegamento("Risposta non valida: troppo lunga", kMotivoNonValida)));
        _linkPerso();
        return;
    }
    Link* link = m_link.get();
    for (auto& [f, utf8] : frames) {
        if (m_link.get() != link) return;
        if (!utf8) {
            // The frame is already out of the buffer, so the reader stays on the next header. The
            // waiting request cannot get its reply any more: fail it now rather than at its time-out.
            log("Messaggio scartato: testo non UTF-8 valido (", f.size(), " byte)");
            if (m_pending && !m_pending->completed())
                m_pending->fail(std::make_exception_ptr(
                    ErroreCollegamento("Risposta non valida: testo non UTF-8", kMotivoNonValida)));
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
    if (m_pending && !m_pending->completed()) m_pending->fail(erroreChiusa());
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
    if (!m_link) throw ErroreCollegamento("Socket non connesso", kMotivoChiusa);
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
            throw ErroreCollegamento(testoErrore(err), kMotivoChiusa);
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

bool Connessione::haCredenziali() const {
    return !vuotoSenzaSpazi(username) && !vuotoSenzaSpazi(password);
}

Task<void> Connessione::riloginPredefinito(Connessione* c) {
    if (!c->haCredenziali()) co_return;
    auto r = co_await c->_tentaInvio("login||" + c->username + "||" + c->password, 8s);
    if (r == "no") throw ErroreCollegamento("Login fallito dopo riconnessione", "accesso rifiutato dal server");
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

std::function<void(const std::string&, bool)> Connessione::osservaScritture;

bool eScritturaDati(const std::string& richiesta) {
    auto w = parolaComando(richiesta);
    return w == "set_vet" || w == "set_archi" || w == "set_dp";
}

Task<std::string> Connessione::send(std::string text, std::chrono::milliseconds timeout) {
    if (!osservaScritture || !eScritturaDati(text)) co_return co_await _invia(std::move(text), timeout);
    std::string reply;
    try {
        reply = co_await _invia(text, timeout);
    } catch (...) {
        if (auto osserva = osservaScritture) osserva(text, false);
        throw;
    }
    if (auto osserva = osservaScritture) osserva(text, true);
    co_return reply;
}

Task<void> Connessione::riconnetti() {
    auto vivo = m_vivo;
    co_await _attendiTurno();
    if (!*vivo) std::rethrow_exception(erroreChiusa());
    std::exception_ptr fallito;
    try {
        // A request's own recovery may have brought the link back while this waited for its turn.
        if (!m_link) {
            co_await start();
            if (!*vivo) std::rethrow_exception(erroreChiusa());
            if (rilogin)
                co_await rilogin(this);
            else
                co_await riloginPredefinito(this);
        }
    } catch (...) {
        fallito = std::current_exception();
    }
    if (!*vivo) {
        if (fallito) std::rethrow_exception(fallito);
        co_return;
    }
    if (fallito) {
        try {
            co_await stop();
        } catch (...) {
        }
        if (!*vivo) std::rethrow_exception(fallito);
    }
    _rilasciaTurno();
    if (fallito) std::rethrow_exception(fallito);
}

Task<std::string> Connessione::_invia(std::string text, std::chrono::milliseconds timeout) {
    // The caller may drop its last reference to this link while the request waits (a logout or a
    // wake-up replaces the session's link): the destructor fails the wait, and from then on nothing
    // here may touch the object.
    auto vivo = m_vivo;
    timeout = timeoutPer(text, timeout);
    uint64_t sessione = m_sessione;
    co_await _attendiTurno();
    if (!*vivo) std::rethrow_exception(erroreChiusa());
    if (sessione != m_sessione) {
        // Asked for in a session that ended while it waited (assistance began or ended): sent now it
        // would act for the wrong member.
        _rilasciaTurno();
        throw ErroreCollegamento("Richiesta di una sessione terminata, non inviata", kMotivoChiusa);
    }
    std::string reply;
    std::exception_ptr errore;
    try {
        reply = co_await _inviaNelTurno(std::move(text), timeout);
    } catch (...) {
        errore = std::current_exception();
    }
    if (!*vivo) {
        if (errore) std::rethrow_exception(errore);
        co_return reply;
    }
    _rilasciaTurno();
    if (errore) std::rethrow_exception(errore);
    co_return reply;
}

Task<std::string> Connessione::_inviaNelTurno(std::string text, std::chrono::milliseconds timeout) {
    auto vivo = m_vivo;
    std::string reply;
    std::exception_ptr errore;
    try {
        reply = co_await _tentaInvio(text, timeout);
    } catch (...) {
        errore = std::current_exception();
    }
    if (!*vivo) {
        if (errore) std::rethrow_exception(errore);
        co_return reply;
    }
    if (!errore) co_return reply;
    // The request text is not logged: it may carry a password.
    log("Errore o Timeout invio messaggio: ", errorText(errore), ". Tentativo riconnessione...");

    std::exception_ptr fallito;
    try {
        auto vivoOppure = [&] {
            if (!*vivo) std::rethrow_exception(erroreChiusa());
        };
        co_await stop();
        vivoOppure();
        co_await start();
        vivoOppure();
        if (rilogin)
            co_await rilogin(this);
        else
            co_await riloginPredefinito(this);
        vivoOppure();
        reply = co_await _tentaInvio(text, timeout);
    } catch (...) {
        fallito = std::current_exception();
    }
    if (!*vivo) {
        if (fallito) std::rethrow_exception(fallito);
        co_return reply;
    }
    if (fallito) {
        // Nothing half-read or half-written stays behind a link that gave up.
        try {
            co_await stop();
        } catch (...) {
        }
        if (!*vivo) std::rethrow_exception(fallito);
        throw ErroreCollegamento("Riconnessione fallita: " + errorText(fallito), motivoPerUtente(fallito));
    }
    co_return reply;
}

Task<std::unique_ptr<Connessione::Turno>> Connessione::turnoEsclusivo() {
    auto vivo = m_vivo;
    co_await _attendiTurno();
    if (!*vivo) std::rethrow_exception(erroreChiusa());
    co_return std::unique_ptr<Turno>(new Turno(this));
}

Connessione::Turno::~Turno() {
    if (*m_vivo) m_link->_rilasciaTurno();
}

Task<std::string> Connessione::Turno::invia(std::string text, std::chrono::milliseconds timeout) {
    if (!*m_vivo) std::rethrow_exception(erroreChiusa());
    timeout = timeoutPer(text, timeout);
    co_return co_await m_link->_inviaNelTurno(std::move(text), timeout);
}

} // namespace tirella
