// The score-record list "vet" of the archer record, training records, and the common save of the list.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async.h"

namespace tirella {

// Positions of "vet".
inline constexpr size_t vetGare = 0;
inline constexpr size_t vetPersonali = 1;
inline constexpr size_t vetAssegnati = 2;
inline constexpr size_t vetNotaIstruttore = 3;

// Position k of the archer's "vet"; null when the list is missing, null or too short.
nlohmann::ordered_json posizioneVet(const nlohmann::ordered_json& arciere, size_t k);
// The training records at position 1 or 2; an empty array when there are none.
nlohmann::ordered_json allenamentiIn(const nlohmann::ordered_json& arciere, size_t k);
// Position 3 as text ("" when absent or not a text).
std::string notaIstruttore(const nlohmann::ordered_json& arciere);
// Makes "vet" an array reaching position k (0 to 2), with empty arrays for missing or null
// positions up to k, and returns position k.
nlohmann::ordered_json& assicuraLista(nlohmann::ordered_json& arciere, size_t k);
// Puts a score link at "score"[indiceScore] of training indiceAllenamento in list k. False (and
// nothing changed) when any of these does not exist.
bool impostaLinkScore(nlohmann::ordered_json& arciere, size_t k, size_t indiceAllenamento, size_t indiceScore,
                      const std::string& link);

// "cose_da_fare": visible text, then the marker and the attachment ids, each followed by ",".
inline constexpr std::string_view marcatoreAllegati = "\n\nAllegat_ijd87:";
struct CoseDaFare {
    std::string testo;                 // the editable part
    std::vector<std::string> allegati; // ids, blanks dropped
    std::string codaAllegati;          // marker and ids exactly as stored ("" without marker)
};
CoseDaFare dividiCoseDaFare(std::string_view coseDaFare);
// The edited text with the attachments stored before the edit appended again.
std::string ricomponiCoseDaFare(std::string_view testoModificato, const CoseDaFare& prima);
std::string coseDaFareConAllegati(std::string_view testo, const std::vector<std::string>& ids);

const std::vector<std::string>& gareUfficiali();
std::string macroCategoria(std::string_view garaUfficiale);
const std::vector<std::string>& codiciVariante(std::string_view macro);
// "Score" is the table sheet and is not written: the macro alone; else macro + ", " + code.
std::string tipoDaScelta(std::string_view macro, std::string_view codice);
std::string etichettaVisuale(std::string_view codice);
// How lists show a training's type.
std::string etichettaTipo(const nlohmann::ordered_json& allenamento);

nlohmann::ordered_json nuovoAllenamento(std::string data, std::string coseDaFare, std::string descrizione,
                                        std::string tipo, std::string garaUfficiale, bool visibile);

// "dd-MM-yyyy" of today, local time.
std::string giornoOggi();

// What the common save needs from the session. Empty invia means there is no club link.
struct ServiziSalvataggioVet {
    std::function<Task<std::string>(std::string)> invia;
    std::function<void(std::string)> impostaUltimaModifica;
    std::function<Task<void>()> salvaLocale;
    std::function<void()> incrementaContatore;
};

// The request that sends the whole list; "||" inside typed texts would split the request.
std::string richiestaSetVet(const nlohmann::ordered_json& vet);

// Logged when a save is refused because the record in memory is not the member's.
inline constexpr const char* kRecordNonDelSocio = "il record in memoria non è quello del socio, lista non inviata";

// Sends "set_vet||" + vet when linked (the reply becomes the data stamp), then saves the archer
// record locally and bumps the change counter. A failed send is logged and the local save still
// runs, so the change survives closing the program. Returns whether the server took the list.
// Nothing is sent or saved when the record in memory is not the member's (DatiGlobali::recordDelSocio).
Task<bool> salvaVet(ServiziSalvataggioVet servizi, nlohmann::ordered_json vet);

} // namespace tirella
