// The custom field names of the base account, without widgets: the five sections, adding and
// removing a name, and the "update_campi" request.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

inline constexpr int kSezioniCampi = 5;
// "Dati Personali", "Dati Arco Olimpico", "Dati Arco Compound", "Dati Arco Nudo", "Dati Arco Longbow".
const char* titoloSezioneCampi(int sezione);

// The base record of "get_base": nullopt for "no", an empty reply or anything but a JSON object.
std::optional<Json> leggiRecordBase(const std::string& risposta);
// The four bow templates are there (olympic, compound, barebow, longbow): only then can the
// fields be changed.
bool modelliArchiCompleti(const Json& base);

// The names of a section, in the object's order ("agg" missing or not an object: none).
std::vector<std::string> campiSezione(const Json& base, int sezione);
// The names joined by ", " as they travel; "" for an empty section.
std::string listaCampi(const Json& base, int sezione);
// "update_campi||" and the five lists in section order.
std::string richiestaUpdateCampi(const Json& base);

// A typed name made ready: trimmed, "||" made blanks. Refused (nullopt, with the reason in
// `errore`) when empty, or when it holds ", ", which would split it on the wire.
std::optional<std::string> nomeCampoPulito(const std::string& digitato, std::string* errore = nullptr);
// Sets the name with an empty value (one already present keeps its place); false without a section.
bool aggiungiCampo(Json& base, int sezione, const std::string& nome);
bool eliminaCampo(Json& base, int sezione, const std::string& nome);

} // namespace tirella
