// Rules of the login screen, without widgets.
#pragma once

#include <optional>
#include <string>

#include "engine/storage.h"

namespace tirella {

// This application's version, compared with the remote configuration's minimum.
inline constexpr const char* kVersioneApp = "4.0.3";

// True when `attuale` is older than `minima`: dotted parts compared as whole numbers, a part that is
// not a number counting as 0, a missing part as 0.
bool versioneObsoleta(const std::string& attuale, const std::string& minima);

// The remote configuration "/app_config.json".
struct ConfigurazioneRemota {
    std::string host;
    std::string versioneMinima;
    bool manutenzione = false;
    std::optional<Json> messaggioAvviso; // the "messaggio" object when its "attivo" is true
};

// Throws std::runtime_error with a clear reason on bad JSON or a missing/mistyped required key.
ConfigurazioneRemota leggiConfigurazione(const std::string& testo);
// The same for the wake-up's reconnection, which needs only "host" and "manutenzione": a configuration
// without "versione_minima" still names the host.
ConfigurazioneRemota leggiConfigurazionePerRiconnessione(const std::string& testo);

// The status line is red when it reports an error, a refusal or a required update.
bool statoInRosso(const std::string& stato, bool aggiornamentoRichiesto);

enum class EsitoLogin { Riuscito, CredenzialiErrate, TroppiTentativi };
EsitoLogin esitoLogin(const std::string& risposta);

// Checks of the fields before anything is sent; the status text to show, or nothing when fine.
std::optional<std::string> controllaCampi(const std::string& tessera, const std::string& password);

// The archer record of a "get_all" reply, accepted only when it is an object whose "tessera" is the
// card that logged in (or the assisted member's) and whose "vet", when present, is a list; anything
// else throws std::runtime_error("dati dell'arciere non validi"), like text that is not JSON.
Json leggiRecordArciere(const std::string& testo, const std::string& tessera);

// The same card: the same text, or the same whole number written differently ("+7", "007", 7).
bool stessaTessera(const std::string& a, const std::string& b);

// Whether `arciere` is a member's record as the server sent it: an object whose "tessera" is a text
// or a whole number and, when `tessera` is given, that card. Only such a record may go back to the
// server as a whole list: one rebuilt from nothing would erase the member's trainings there.
bool recordDelSocio(const Json& arciere, const std::optional<std::string>& tessera);

std::string testoAggiornamentoRichiesto(const std::string& attuale, const std::string& minima);

} // namespace tirella
