// The one link to the club server: TLS on port 9181, length-framed UTF-8 text both ways.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/frame_reader.h"
#include "engine/async.h"

namespace tirella {

using namespace std::chrono_literals;

// A failure of the link: what() is the log text, motivo() one plain reason a member understands
// ("il server non risponde", "connessione chiusa dal server", ...).
class ErroreCollegamento : public std::runtime_error {
public:
    ErroreCollegamento(const std::string& testo, std::string motivo)
        : std::runtime_error(testo), m_motivo(std::move(motivo)) {}
    const std::string& motivo() const { return m_motivo; }

private:
    std::string m_motivo;
};

// The plain reason for any failure of a request: the link's own, or a generic one.
std::string motivoPerUtente(const std::exception& e);
std::string motivoPerUtente(std::exception_ptr e);

// "set_vet", "set_archi", "set_dp": requests that write the member's own data.
bool eScritturaDati(const std::string& richiesta);

// The host part of a configured address: the port of the club server is fixed, so a ":port" given
// with the host is ignored ("club.example:7000" -> "club.example", "[::1]:7000" -> "::1").
std::string soloHost(const std::string& host);

class Connessione {
public:
    static constexpr uint16_t kPortaServer = 9181;
    // A frame announced longer than this is refused and the link dropped: no reply or push is
    // anywhere near it, and the reader would otherwise hold whatever the peer sends.
    static constexpr size_t kLimiteFrame = size_t(64) << 20;

    Connessione(std::function<void(std::string)> pushHandler, std::string host);
    ~Connessione();
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    // Opens the TLS link and starts reading. Throws (and logs) when the link cannot be opened.
    Task<void> start();
    // Sends one request and returns its reply; one request at a time, in the order of the calls.
    // A failed attempt reconnects, logs in again and resends once.
    Task<std::string> send(std::string text, std::chrono::milliseconds timeout = 8s);
    // Opens the link again and logs in, in its turn, unless it is open already: the session's own
    // recovery after the server dropped the link. Throws when either step fails (the link stays closed).
    Task<void> riconnetti();
    // Fails the pending reply, drops partial input and closes the socket. The object stays usable.
    Task<void> stop();

    bool connesso() const { return m_link != nullptr; }
    // Bytes the reader holds for a frame being assembled.
    size_t memoriaLettore() const { return m_reader.capacity(); }
    const std::string& host() const { return m_host; }

    // Credentials for the automatic re-login.
    std::string username;
    std::string password;
    // Both credentials hold something besides blanks: only then is a re-login sent.
    bool haCredenziali() const;

    // Receives the payload of every push message; may be replaced at any time.
    std::function<void(std::string)> pushHandler;
    // Told when the server closes the link or it breaks (not on stop()): the session reconnects.
    std::function<void()> onLinkPerso;
    // Told of the outcome of every request that writes the member's data ("set_vet", "set_archi",
    // "set_dp"), on any link: the session remembers a change the server did not get.
    static std::function<void(const std::string& richiesta, bool riuscita)> osservaScritture;

    // The re-login after a reconnect. The default sends "login||" with the credentials when both are
    // not blank; assistance mode replaces it to enter the assisted member again afterwards.
    std::function<Task<void>(Connessione*)> rilogin;
    // The default step, for replacements that extend it.
    static Task<void> riloginPredefinito(Connessione* c);

    // The link's turn held across several requests: nothing else reaches the server between them.
    // Ends (the turn passes on) when destroyed.
    class Turno {
    public:
        ~Turno();
        Turno(const Turno&) = delete;
        Turno& operator=(const Turno&) = delete;
        // One request inside the turn, with the usual recovery (reconnect, re-login, resend once).
        Task<std::string> invia(std::string text, std::chrono::milliseconds timeout = 8s);

    private:
        friend class Connessione;
        explicit Turno(Connessione* link) : m_link(link), m_vivo(link->m_vivo) {}
        Connessione* m_link;
        std::shared_ptr<bool> m_vivo;
    };
    Task<std::unique_ptr<Turno>> turnoEsclusivo();
    // The server now acts for another member: requests asked for before this and still waiting for
    // their turn fail instead of being sent. Called by whoever holds the turn (a sequence or re-login).
    void cambiaSessione() { ++m_sessione; }

    // One attempt: for the re-login step, which runs inside the turn of the request being recovered.
    Task<std::string> _tentaInvio(std::string text, std::chrono::milliseconds timeout);

    // Tests only: the club server's port is fixed in production.
    void impostaPortaPerTest(uint16_t porta) { m_porta = porta; }

    // Time-out of a request: two slow downloads wait longer.
    static std::chrono::milliseconds timeoutPer(const std::string& text, std::chrono::milliseconds richiesto);

private:
    struct Link;
    Task<std::string> _invia(std::string text, std::chrono::milliseconds timeout);
    // Inside the caller's turn: one attempt, and on failure the recovery; never releases the turn.
    Task<std::string> _inviaNelTurno(std::string text, std::chrono::milliseconds timeout);
    Task<void> _inviaFisicamente(std::string text);
    void _linkPerso();
    void _onDataReceived(const char* data, size_t n);
    void _smistaMessaggio(std::string text);
    static Task<void> _leggi(std::shared_ptr<Link> link);
    static gboolean _accettaCertificato(GTlsConnection* conn, GTlsCertificate* cert, GTlsCertificateFlags errors,
                                        gpointer self);
    Task<void> _attendiTurno();
    void _rilasciaTurno();

    std::string m_host;
    uint16_t m_porta = kPortaServer;
    std::shared_ptr<Link> m_link;
    std::optional<Completer<std::string>> m_pending;
    FrameReader m_reader;
    // FIFO turn on the link: the request holding it, and the ones waiting in call order.
    bool m_busy = false;
    std::deque<Completer<bool>> m_coda;
    // Changes when the server starts acting for another member (see Turno::cambiaSessione).
    uint64_t m_sessione = 0;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
};

} // namespace tirella
