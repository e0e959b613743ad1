// Rules of the member's registrations to competition turns, without widgets: the sheet's
// vocabulary and initial choices, the entry text, the turn cards, the changes to the archer
// record, the notices and the clean-up of past manual records.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gare_regole.h"

namespace tirella {

// A youth competition: the code starts with "g" (in lower case).
bool garaGiovanile(std::string_view codice);

struct VocabolarioIscrizione {
    std::string tipo;
    std::vector<std::string> archi;
    std::vector<std::string> divisioni;
};
VocabolarioIscrizione vocabolarioIscrizione(std::string_view tipo, bool giovanile);
// "Singola" and "Tripla" for 18 or 25 m, unless "Giovanissimo" or "Arco Compound"; else "Standard".
std::vector<std::string> calcolaVisualeDinamica(std::string_view tipo, std::string_view divisione,
                                                std::string_view arco);

struct SceltaIscrizione {
    std::string arco, divisione, visuale, note;
    bool operator==(const SceltaIscrizione&) const = default;
};
// The sheet's first choices from the remembered ones.
SceltaIscrizione sceltaIniziale(const VocabolarioIscrizione& v, const SceltaIscrizione& ricordate, bool giovanile);
// Notes are asked when the competition is not in the member's list, or when its local record has
// one turn and its first entry already holds "Note".
bool chiedeNote(const nlohmann::ordered_json* locale);
// "Arco Olimpico Tripla Seniores, Note: …, Stato:⏳" (face only when not "Standard", notes only
// when asked, with "||" made a blank).
std::string testoIscrizione(const SceltaIscrizione& s, bool conNote);

// The member's record of a competition in element 0 of "vet", by "codice"; null when none. Found
// again at every use: a download replaces the archer record whole.
nlohmann::ordered_json* garaLocale(nlohmann::ordered_json& arciere, std::string_view codice);
const nlohmann::ordered_json* garaLocale(const nlohmann::ordered_json& arciere, std::string_view codice);

// The detail's record: the local one, or the given one; "turni" and "partecipi" filled in.
nlohmann::ordered_json garaMostrata(const nlohmann::ordered_json& arciere, const nlohmann::ordered_json& data);

enum class TipoCarta { Iscritto, Disiscritto, Chiusa, Aperta, Manuale };
struct CartaTurno {
    int turno = 1;
    TipoCarta tipo = TipoCarta::Aperta;
    std::string titolo, sottotitolo;
    bool disiscriviti = false; // the red cross is offered
    bool apreFoglio = false;   // a tap opens the registration sheet
    std::string voce;          // the entry the cross cancels
};
struct SezioneIscrizioni {
    std::optional<std::string> avviso;     // the amber notice
    std::optional<std::string> precedente; // the orange box of a cancelled manual registration
    std::vector<CartaTurno> carte;
};
SezioneIscrizioni sezioneIscrizioni(const nlohmann::ordered_json& gara, bool passata);

// Confirms a registration of turn N (from 1): into the local record when there is one, else a copy
// of `data` appended to element 0 of "vet". "partecipi" is padded with "" up to "turni" first.
void applicaIscrizione(nlohmann::ordered_json& arciere, const nlohmann::ordered_json& data, int turno,
                       const std::string& voce);
// Cancels turn N of the local record; false when the competition is not in the list.
bool applicaDisiscrizione(nlohmann::ordered_json& arciere, std::string_view codice, int turno);

std::string messaggioIscrizione(const nlohmann::ordered_json& data, int turno, const std::string& voce);
std::string messaggioDisiscrizione(const nlohmann::ordered_json& data, int turno);
// "notifi||" + surname, name and message; "||" inside them becomes a blank.
std::string richiestaNotifica(const nlohmann::ordered_json& arciere, const std::string& messaggio);

// Removes past manual records (more than two days ago, first entry holding "Note"); how many.
size_t pulisciGarePassate(nlohmann::ordered_json& arciere, MomentoLocale ora);

} // namespace tirella
