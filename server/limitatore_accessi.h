// Throttle of password guesses (login and password change), kept apart from the network so its
// rules can be tested with a clock of their own.
//
// - Per (address, card): at most `maxPerCoppia` attempts in the window; past that the answer is
//   "too many" for that pair only, so one member's typos never lock out the others behind the same
//   router.
// - Per address: a much higher ceiling against a sweep over many cards.
// - Per card, across addresses: no lock (a lock would let anyone shut a member out), but each
//   attempt past `maxPerCoppia` waits a growing delay before its hash is computed.
// Attempts are counted when they start, so parallel guesses cannot all slip under the limit; a
// success takes its attempt back. Records expire after the window.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace tirella::server {

class LimitatoreAccessi {
public:
    using Orologio = std::chrono::steady_clock;
    using Istante = Orologio::time_point;

    struct Regole {
        int maxPerCoppia = 5;
        int maxPerIndirizzo = 50;
        std::chrono::seconds finestra{300};
        std::chrono::milliseconds primoRitardo{1000};
        std::chrono::milliseconds ritardoMassimo{30000};
    };

    struct Permesso {
        bool ammesso = false;
        std::chrono::milliseconds attesa{0}; // wait before hashing (per-card slow-down)
    };

    LimitatoreAccessi() = default;
    explicit LimitatoreAccessi(Regole r) : m_regole(r) {}

    // Counts the attempt; refused when the pair or the address is over its limit (then not counted).
    Permesso inizia(const std::string& indirizzo, const std::string& tessera, Istante ora);
    // The outcome of an attempt that was admitted.
    void concludi(const std::string& indirizzo, const std::string& tessera, bool riuscito, Istante ora);
    // Takes back an admitted attempt that never ran (no room to compute its hash).
    void annulla(const std::string& indirizzo, const std::string& tessera);
    // Drops records older than the window.
    void pulisci(Istante ora);
    size_t voci() const { return m_coppie.size() + m_indirizzi.size() + m_tessere.size(); }
    const Regole& regole() const { return m_regole; }

private:
    struct Conteggio {
        int n = 0;
        Istante inizio{};
        Istante ultimo{};
    };
    struct PerTessera {
        int n = 0;
        Istante ultimo{};
        Istante prossimo{}; // earliest start of the next hash for this card
    };
    bool scaduto(const Conteggio& c, Istante ora) const { return ora - c.inizio > m_regole.finestra; }

    Regole m_regole;
    std::map<std::pair<std::string, std::string>, Conteggio> m_coppie;
    std::map<std::string, Conteggio> m_indirizzi;
    std::map<std::string, PerTessera> m_tessere;
};

// A card number as members have them: 1 to 32 letters, digits, '.', '_' or '-'. Anything else is
// refused before any work.
bool tesseraBenFormata(const std::string& tessera);

} // namespace tirella::server
