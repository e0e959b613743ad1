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
    static Task<void> salvaDatiLocale(PreferenceStore* store, std::optional<std::string> testoScaricato = std::nullopt);
    static Task<void> caricaDatiLocale(PreferenceStore* store);

    // The record in memory is a member's as downloaded or restored (it carries its "tessera"): only
    // then may a writer send its whole "vet" or cache it. A list rebuilt over an empty or
    // foreign record would erase the member's trainings, the coach's assignments and note.
    static bool recordDelSocio();

    // A downloaded record, decoded, with the text it came as: that text is what the cache stores, so
    // a large record is never copied and serialised again on the main loop to be saved.
    struct RecordScaricato {
        Json record;
        std::string testo;
    };
    // Checks and decodes a downloaded record (leggiRecordArciere); a large one on a worker, so the
    // window keeps drawing.
    static Task<RecordScaricato> leggiRecordScaricato(std::string testo, std::string tessera);
    // Makes `nuovo` the record in memory; a large old one is freed on a worker.
    static void sostituisciRecord(Json nuovo);
    // Caches a record just downloaded, from its own text (the record in memory must be the one
    // decoded from it).
    static Task<void> salvaDatiLocale(std::string testoScaricato);

    // The festive logo from 8 December to 6 January, the normal one otherwise.
    static std::string percorsoLogo(std::optional<std::chrono::year_month_day> oggi = std::nullopt);
    // The same logo drawn at 50 px, the size the login screen shows: decoding the 256 px, 16-bit
    // picture to shrink it was a noticeable part of the first frame.
    static std::string percorsoLogoPiccolo(std::optional<std::chrono::year_month_day> oggi = std::nullopt);
    // True when today is the archer's birthday by "data_di_nascita"; never throws.
    static bool isCompleanno(std::optional<std::chrono::year_month_day> oggi = std::nullopt);

    // Today's local date.
    static std::chrono::year_month_day oggiLocale();
};

// The birthday rule on a text, for callers that hold the date elsewhere.
bool eCompleanno(const std::string& dataDiNascita, std::chrono::year_month_day oggi);

} // namespace tirella
