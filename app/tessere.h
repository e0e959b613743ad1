// The club's member list as the officers' pages receive it ("get_tessere"): one entry per member,
// the club's base account left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tirella {

struct VoceArciere {
    std::string tessera;
    std::string nome;
    std::string cognome;
    // Medical-certificate expiry as year-month-day text; empty when missing, empty or "null".
    std::string scadenza;

    // "Cognome Nome", the order every list shows.
    std::string nomeCompleto() const { return cognome + " " + nome; }
};

// The reply's entries without the base account, in the reply's order; nullopt for "no", an empty
// reply or anything that is not a JSON list. Malformed entries (not a list, fewer than three
// texts) are skipped so one bad row does not hide the others.
std::optional<std::vector<VoceArciere>> decodificaTessere(const std::string& risposta);

// Sorted by surname, blank, first name (plain text order), then card.
void ordinaTessere(std::vector<VoceArciere>& voci);

} // namespace tirella
