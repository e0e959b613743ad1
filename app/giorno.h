// A calendar day as the pages hold it: compared as a whole, no hours, no time zone.
#pragma once

#include <string>

namespace tirella {

struct Giorno {
    int anno = 0, mese = 0, giorno = 0;
    auto operator<=>(const Giorno&) const = default;
};

// "2024-03-05", as the club server and the federation site take dates.
std::string giornoIso(const Giorno& g);
// "5/3/2024": day/month/year without leading zeros.
std::string giornoBreve(const Giorno& g);

} // namespace tirella
