// The demo federation calendar: what the stand-in site's calendar search returns and what
// "aggiungi_gara" finds a competition code in. Dates are relative to today.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tirella::server {

struct GaraFederazione {
    std::string iso;       // year-month-day of the start, for the search's period
    std::string data;      // as the calendar shows it: "dd/mm/yyyy" or "Dal … al …"
    std::string localita;
    std::string tipologia;
    std::string idTipo;
    std::string regione;   // region code
    std::string classe;    // event class letter
    std::string codice;
    std::string societa;   // "club code - club name"
};

const std::vector<GaraFederazione>& calendarioFederazione();
std::optional<GaraFederazione> garaFederazione(const std::string& codice);
// A competition record of the club's calendar for a federation competition.
nlohmann::ordered_json recordGara(const GaraFederazione& g, int turni);

} // namespace tirella::server
