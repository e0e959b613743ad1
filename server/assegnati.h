// The rule by which a member's own write of his score-record list meets the trainings a coach
// assigned him: the coach's list is the truth, the member adds his feedback and score sheets.
#pragma once

#include "engine/storage.h"

namespace tirella::server {

// The list to store when a member sends `delSocio` over the stored `memorizzato` ("vet" values):
// - every position but 2 is the member's (a position he leaves out is kept as stored);
// - position 2 is the stored one, training by training, in the stored order: each stored training
//   takes "descrizione" (text) and "score" (array of texts) from the member's training with the same
//   "data", "tipo", "tipo_gara_ufficiale" and "cose_da_fare" (a key absent on both sides matches),
//   each of the member's trainings matched at most once, in order; everything else of it, and any
//   training the member added, removed or reordered, stays as the coach stored it.
Json unisciAssegnati(const Json& memorizzato, Json delSocio);

} // namespace tirella::server
