// Assistance: an administrator acts on the club server as another member. Entering and leaving
// hold the link's turn through their whole sequence, and once entered every reconnection enters
// the member again, so no request of one session ever reaches the server as the other.
#pragma once

#include <memory>
#include <string>

#include "engine/async.h"

namespace tirella {

class Connessione;

// "login_admin||" and the member's record on the session's link; on success the session acts for
// the member (tesseraOperatore, tesseraCorrente, ruoli, record, stamp) and the change counter
// moves. False when refused or when the member's data did not arrive: then the server is given
// back to the officer (or the link stopped) and the session is as it was.
Task<bool> entraInAssistenza(std::string tessera);

// Back to the officer: "login||" with his card and the link's password, his record and stamp.
// False when that failed: the session stays in assistance and the link enters the member again.
Task<bool> esciDaAssistenza();

// The re-login of a link in assistance: the default one, then "login_admin||" + the member. A
// refusal fails the request being recovered and every one queued behind it, and ends assistance
// with "Impossibile accedere al profilo.".
Task<void> riloginAssistenza(Connessione* link, std::string tessera);

// A link opened anew (wake-up) in assistance: takes the old link's re-login and enters as it would.
Task<void> accediNuovoCollegamento(std::shared_ptr<Connessione> nuova, std::shared_ptr<Connessione> vecchia);

} // namespace tirella
