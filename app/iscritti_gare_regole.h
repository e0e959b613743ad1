// Rules of the registration lists, without widgets: the members' report, the officers' object, a
// row's state and the change of a state in a member's competitions.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

struct ArciereIscritto {
    std::string nome, dettagli;
    bool annullato = false;
    bool operator==(const ArciereIscritto&) const = default;
};
struct GaraIscritti {
    std::string titolo;
    std::vector<ArciereIscritto> arcieri;
};
// The "get_iscritti_gare" report (HTML from the club server) read by plain scanning.
std::vector<GaraIscritti> leggiIscrittiGare(std::string_view html);
// A cancelled row's details: the struck part and the rest from the last ", Stato:" (else the last
// "Stato:"); the state symbol stays readable.
std::pair<std::string, std::string> dividiDettagliAnnullati(std::string_view dettagli);

// The four state symbols, in the drop-down's order.
const std::vector<std::string>& simboliStato();
std::string etichettaStato(std::string_view simbolo); // "Attesa", …

struct RigaIscrizione {
    std::string nome, dettagli, tessera;
    bool annullata = false;
    std::string stato = "⏳";             // the entry's
    std::string statoDisiscrizione = "⏳"; // the cancellation's
    std::string testoSotto() const;       // details, "\nTessera: " and the card number
};
struct GaraAdmin {
    std::string codice, descrizione;
    std::vector<std::vector<RigaIscrizione>> turni;
};
// The "get_vet_iscritti_gare" object in its keys' order; anything that is not an object (also
// "[]") is empty, and parts of the wrong shape are skipped.
std::vector<GaraAdmin> leggiIscrittiAdmin(std::string_view testo);
RigaIscrizione leggiRigaIscrizione(const nlohmann::ordered_json& riga);

// The member's competition list with turn T (from 0) of competition `codice` set to `simbolo`
// (the cancellation state, or the entry's state after its last "Stato:"); none when the list
// does not hold the competition.
std::optional<nlohmann::ordered_json> applicaCambioStato(nlohmann::ordered_json lista, std::string_view codice,
                                                         size_t turno, const std::string& simbolo,
                                                         bool disiscrizione);
std::string richiestaSetGareArciere(const std::string& tessera, const nlohmann::ordered_json& lista);
std::string richiestaAggiungiGara(std::string_view codice, int turni);

} // namespace tirella
