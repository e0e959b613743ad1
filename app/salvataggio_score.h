// The common save of the score-record list wired to the session: the club link, the data stamp,
// the local copy of the archer record and the change counter.
#pragma once

#include "app/score_record.h"
#include "engine/async.h"

namespace tirella {

// Sends through `connessione` when one exists (no send otherwise), sets `ultimaModifica`,
// saves with DatiGlobali::salvaDatiLocale and bumps DatiGlobali::triggerAggiornamento.
ServiziSalvataggioVet serviziSalvataggioSessione();

// Saves the "vet" of DatiGlobali::arciere as it is now with the given services.
Task<bool> salvaVetArciere(ServiziSalvataggioVet servizi);

} // namespace tirella
