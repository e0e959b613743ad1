// The Lite trainings file: where it is, reading it (a damaged one is set aside, never overwritten),
// moving the older preference key into it, and writing it in order with the score sheet.
// For these archers the file is the only copy of their trainings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage.h"

namespace tirella {

// documentsDir()/lite_trainings.json: the one place the Lite screen and the score sheet use.
std::string percorsoFileLite();

struct CaricamentoLite {
    Json lista = Json::array();
    // False when there was neither a file nor a key: the list in memory stays as it was.
    bool trovata = false;
    // Name (not path) of a damaged trainings file set aside.
    std::optional<std::string> fileAccantonato;
    // Name of the file that keeps an undecodable older key.
    std::optional<std::string> chiaveAccantonata;
    // The older key may go: its content is safe in a file.
    bool rimuoviChiave = false;
};

// Blocking, for a worker. chiaveVecchia is the value of the older "lite_trainings" key, when
// present; numero orders the migration's write (prossimoNumeroScrittura()).
CaricamentoLite caricaAllenamentiLite(const std::string& percorso, const std::optional<std::string>& chiaveVecchia,
                                      uint64_t numero);

// Blocking, for a worker: the list written atomically, ordered with the sheet's writes. Throws on
// failure; false when a later write was made first.
bool scriviAllenamentiLite(const std::string& percorso, const Json& lista, uint64_t numero);

// What the file holds now (the list to fall back to after a failed write). Blocking.
Json rileggiAllenamentiLite(const std::string& percorso);

// Removes the file (missing is fine); throws when it stays. Blocking.
void eliminaFileLite(const std::string& percorso);

} // namespace tirella
