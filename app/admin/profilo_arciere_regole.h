// What the athlete profile shows of a member's archer record, without widgets: information rows
// (blank values left out), the additional data and one card per bow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

struct RigaProfilo {
    std::string etichetta;
    std::string valore;
};

struct SchedaArcoProfilo {
    std::string titolo;     // "tipo", else "Arco Sconosciuto"
    std::string sottotitolo; // "arco", else "riser", else "Modello non specificato"
    std::vector<RigaProfilo> specifiche;    // "Libbre" … "Bottone", blank ones left out
    std::vector<RigaProfilo> frecceIndoor;  // empty unless "asta_i" holds something
    std::vector<RigaProfilo> frecceOutdoor; // empty unless "asta_e" holds something
    std::string sequenzaDiTiro;              // "" when blank
    std::vector<RigaProfilo> aggiuntivi;    // the bow's "agg", blank ones left out
};

// A value as the profile shows it: texts as they are, numbers as decimal text ("libbre": 38.5 →
// "38.5"), null and anything missing as "".
std::string valoreProfilo(const Json& oggetto, const std::string& chiave);

// The record of "get_arciere": nullopt for "no", an empty reply or anything but a JSON object.
std::optional<Json> leggiProfiloArciere(const std::string& risposta);

// "Cognome Nome" as the title shows it.
std::string titoloProfilo(const Json& arciere);
// Rows with a blank value (missing, or only blanks) are left out.
void aggiungiRiga(std::vector<RigaProfilo>& righe, std::string etichetta, std::string valore);
// "Data Nascita" and "Mano".
std::vector<RigaProfilo> righeAnagrafiche(const Json& arciere);
// The record's "agg", in the object's order; empty when every value is blank.
std::vector<RigaProfilo> datiAggiuntiviProfilo(const Json& arciere);
// One card per bow of "Archi", in list order; empty when "Archi" is missing or not a list.
std::vector<SchedaArcoProfilo> schedeArchiProfilo(const Json& arciere);

} // namespace tirella
