// The session: process-wide variables shared by every screen, the archer record and its local copy.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/storage.h"

namespace tirella {

class Connessione;

// Session variables, touched only on the main loop.
extern std::shared_ptr<Connessione> connessione;
extern std::string ultimaModifica;                  // the server's stamp of the record's last change
extern std::optional<std::string> tesseraCorrente;  // whose record is loaded
extern std::optional<std::string> ruoli;            // role codes of the session (login reply)
extern std::optional<std::string> tesseraOperatore; // the officer's own card in assistance mode
extern std::optional<Json> messaggioAvviso;         // the remote configuration's active notice

class DatiGlobali {
public:
    // The archer record as the server sent it; key order is kept.
    static Json arciere;
    // Change counter: screens showing record data rebuild on each change.
    static Notifier<int> triggerAggiornamento;
    static void incrementaTrigger() { triggerAggiornamento.set(triggerAggiornamento.value() + 1); }

    // Caches the record and the stamp in the preference store (written atomically). The record is
    // serialised on a worker, and nothing is written when the cache already holds the same.
    static Task<void> salvaDatiLocale();
    // Restores them; a damaged cached record throws and leaves record and stamp as they were.
    static Task<void> caricaDatiLocale();
    // The same, on a given store (tests).
    static Task<void> salvaDatiLocale(PreferenceStore* store);
    static Task<void> caricaDatiLocale(PreferenceStore* store);

    // Checks and decodes a downloaded record (leggiRecordArciere); a large one on a worker, so the
    // window keeps drawing.
    static Task<Json> leggiRecordScaricato(std::string testo, std::string tessera);

    // The festive logo from 8 December to 6 January, the normal one otherwise.
    static std::string percorsoLogo(std::optional<std::chrono::year_month_day> oggi = std::nullopt);
    // True when today is the archer's birthday by "data_di_nascita"; never throws.
    static bool isCompleanno(std::optional<std::chrono::year_month_day> oggi = std::nullopt);

    // Today's local date.
    static std::chrono::year_month_day oggiLocale();
};

// The birthday rule on a text, for callers that hold the date elsewhere.
bool eCompleanno(const std::string& dataDiNascita, std::chrono::year_month_day oggi);

} // namespace tirella
