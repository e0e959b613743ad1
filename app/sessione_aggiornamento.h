// The upkeep of the session while the home screen lives, without widgets: server pushes merged into
// one data check at a time, the member's changes the server has not received yet, and the link
// brought back when the server drops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async.h"

namespace tirella {

class Connessione;

// Writes of the member's data ("set_vet", "set_archi", "set_dp") that did not reach the server: the
// latest of each command word, since each carries the whole list. Process-wide, on the main loop.
class ScrittureInSospeso {
public:
    static ScrittureInSospeso& instance();

    // Fed by Connessione::osservaScritture.
    void esito(const std::string& richiesta, bool riuscita);
    bool vuota() const { return m_richieste.empty(); }
    std::vector<std::string> richieste() const;

    // Sends the pending writes on `link` in the order they failed, before anything else; a reply is
    // the new data stamp. False at the first failure (that write and the later ones stay pending).
    Task<bool> invia(std::shared_ptr<Connessione> link);

    // Told once when the first change stays on this computer only (until all has been sent).
    std::function<void(const std::string& testo)> avvisa;
    static constexpr const char* kTestoAvviso =
        "Modifiche salvate solo su questo computer: verranno inviate appena possibile.";

    // Logout, tests.
    void svuota();

private:
    struct Scrittura {
        std::string parola, richiesta, tessera; // whose record it writes
    };
    std::vector<Scrittura> m_richieste;
    std::optional<std::string> m_inReinvio; // the request invia() is sending now
    bool m_avvisato = false;
};

// Installs ScrittureInSospeso as the observer of the club link's writes (once per process).
void osservaScrittureDellaSessione();

class AggiornamentoSessione : public std::enable_shared_from_this<AggiornamentoSessione> {
public:
    struct Agganci {
        // Reloads the home page's latest bulletin messages.
        std::function<Task<void>()> ricaricaBacheca;
        // The title bar's reconnecting indicator: shown while the link is being brought back.
        std::function<void(bool)> indicatoreRiconnessione;
        // The window is in the foreground: only then is a dropped link restored.
        std::function<bool()> inPrimoPiano;
    };
    explicit AggiornamentoSessione(Agganci agganci);
    ~AggiornamentoSessione();

    // Takes over the push handler and the lost-link watch of `link`.
    void segui(const std::shared_ptr<Connessione>& link);
    // The screen is gone: handlers released, the reconnection stops at its next step.
    void ferma();

    // The push handler.
    void notifica(std::string payload);
    // The data check; while one runs, further calls only mark that one more is due.
    Task<void> controlloDati(std::string motivo);
    // Brings a dropped link back: attempts after 1, 2, 4 … 60 s while in the foreground, each one
    // reconnecting and logging in, then sending pending writes and running the data check once.
    Task<void> ripristinaLink();
    bool inRiconnessione() const { return m_riconnessione; }

    // Delay before attempt n (0-based): 1, 2, 4, 8, 16, 32, 60, 60 … units.
    static std::chrono::milliseconds attesaTentativo(int n);
    // One unit of the delays: a second (tests shorten it).
    static std::chrono::milliseconds unitaAttesa;

    // How many data checks and bulletin reloads ran (tests, figures).
    int controlliEseguiti() const { return m_controlliEseguiti; }

private:
    Task<void> _controllo(std::string motivo);
    Task<void> _bacheca();
    void _linkPerso(std::weak_ptr<Connessione> link);

    Agganci m_agganci;
    bool m_fermato = false;
    bool m_controlloInCorso = false;
    bool m_controlloDovuto = false;
    bool m_bachecaInCorso = false;
    bool m_bachecaDovuta = false;
    bool m_riconnessione = false;
    int m_controlliEseguiti = 0;
    int64_t m_ultimaPerdita = INT64_MIN / 2; // monotonic µs of the last lost link
    int m_livello = 0;                       // first delay of the next reconnection
};

} // namespace tirella
