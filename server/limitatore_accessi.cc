/*
 * Keeps three kinds of records for each attempt in ordered maps: per address and card pair, per
 * address, and per card. inizia decides admission and any wait before the hash, concludi or
 * annulla closes an admitted attempt, and pulisci is called from outside to drop expired records.
 * Pair and address records share the Conteggio shape, while cards carry their own delay schedule.
 */
#include "server/limitatore_accessi.h"

#include <algorithm>

namespace tirella::server {

bool tesseraBenFormata(const std::string& t) {
    if (t.empty() || t.size() > 32) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
               c == '-';
    });
}

LimitatoreAccessi::Permesso LimitatoreAccessi::inizia(const std::string& indirizzo, const std::string& tessera,
                                                      Istante ora) {
    auto& coppia = m_coppie[{indirizzo, tessera}];
    // Pair and address windows are fixed from their first attempt (inizio), so an expired record
    // restarts at zero rather than sliding.
    if (coppia.n > 0 && scaduto(coppia, ora)) coppia = {};
    auto& perIndirizzo = m_indirizzi[indirizzo];
    if (perIndirizzo.n > 0 && scaduto(perIndirizzo, ora)) perIndirizzo = {};
    if (coppia.n >= m_regole.maxPerCoppia || perIndirizzo.n >= m_regole.maxPerIndirizzo) {
        // operator[] above created these records; a refusal removes those still at zero so refused
        // probes leave no entries and never touch the card.
        if (coppia.n == 0) m_coppie.erase({indirizzo, tessera});
        if (perIndirizzo.n == 0) m_indirizzi.erase(indirizzo);
        return {};
    }
    for (Conteggio* c : {&coppia, &perIndirizzo}) {
        if (c->n++ == 0) c->inizio = ora;
        c->ultimo = ora;
    }

    auto& card = m_tessere[tessera];
    // The card's window slides instead, measured from its last attempt.
    if (card.n > 0 && ora - card.ultimo > m_regole.finestra) card = {};
    ++card.n;
    card.ultimo = ora;
    Permesso p{true, std::chrono::milliseconds(0)};
    // The wait comes from delays set by earlier attempts; this attempt only pushes the next one.
    // With the default rules the sixth attempt waits nothing and sets the next start 1 s ahead; a
    // seventh at the same instant waits 1 s and moves it to 3 s; later steps go 4, 8, 16 s, then
    // stop at 30 s.
    if (card.prossimo > ora) p.attesa = std::chrono::ceil<std::chrono::milliseconds>(card.prossimo - ora);
    // Past the per-pair allowance, each further attempt on the card pushes the next one later,
    // doubling the step: guesses from many addresses are spread out, the owner still gets in.
    int oltre = card.n - m_regole.maxPerCoppia;
    if (oltre > 0) {
        // The shift is capped at 20 so the multiplier stays bounded before the step is clamped to
        // ritardoMassimo.
        auto passo = m_regole.primoRitardo * (int64_t(1) << std::min(oltre - 1, 20));
        passo = std::min<std::chrono::milliseconds>(passo, m_regole.ritardoMassimo);
        card.prossimo = std::max(card.prossimo, ora) + passo;
    }
    return p;
}

void LimitatoreAccessi::concludi(const std::string& indirizzo, const std::string& tessera, bool riuscito, Istante ora) {
    if (!riuscito) return;
    // A success ends the pair's and the card's count and gives the address its attempt back.
    m_coppie.erase({indirizzo, tessera});
    m_tessere.erase(tessera);
    auto it = m_indirizzi.find(indirizzo);
    // The address count drops by one only; its record goes once it reaches zero.
    if (it != m_indirizzi.end() && --it->second.n <= 0) m_indirizzi.erase(it);
    (void)ora;
}

void LimitatoreAccessi::annulla(const std::string& indirizzo, const std::string& tessera) {
    if (auto it = m_coppie.find({indirizzo, tessera}); it != m_coppie.end() && it->second.n > 0) --it->second.n;
    if (auto it = m_indirizzi.find(indirizzo); it != m_indirizzi.end() && it->second.n > 0) --it->second.n;
    if (auto it = m_tessere.find(tessera); it != m_tessere.end() && it->second.n > 0) --it->second.n;
}

void LimitatoreAccessi::pulisci(Istante ora) {
    std::erase_if(m_coppie, [&](auto& v) { return scaduto(v.second, ora); });
    std::erase_if(m_indirizzi, [&](auto& v) { return scaduto(v.second, ora); });
    // A card is dropped only when its window has passed since the last attempt and no pushed delay
    // is still pending.
    std::erase_if(m_tessere,
                  [&](auto& v) { return ora - v.second.ultimo > m_regole.finestra && v.second.prossimo <= ora; });
}

} // namespace tirella::server
