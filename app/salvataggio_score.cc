/*
 * Wires ServiziSalvataggioVet to the session's globals, then saves the archer's current "vet"
 * through salvaVet with them.
 */
#include "app/salvataggio_score.h"

#include <memory>
#include <string>

#include "app/connessione.h"
#include "app/dati_globali.h"

namespace tirella {

ServiziSalvataggioVet serviziSalvataggioSessione() {
    ServiziSalvataggioVet s;
    // invia stays empty without a connection, and callers check it before sending.
    if (auto c = connessione) {
        // The closure keeps the link alive for as long as the save holds it.
        s.invia = [c](std::string testo) { return c->send(std::move(testo)); };
    }
    s.impostaUltimaModifica = [](std::string stamp) { ultimaModifica = std::move(stamp); };
    s.salvaLocale = [] { return DatiGlobali::salvaDatiLocale(); };
    s.incrementaContatore = [] { DatiGlobali::incrementaTrigger(); };
    return s;
}

Task<bool> salvaVetArciere(ServiziSalvataggioVet servizi) {
    // A missing or non-object archer, or one without "vet", saves an empty array. The ternary
    // yields a copy, so later edits to the archer do not reach this save.
    Json vet = DatiGlobali::arciere.is_object() && DatiGlobali::arciere.contains("vet") ? DatiGlobali::arciere["vet"]
                                                                                        : Json::array();
    co_return co_await salvaVet(std::move(servizi), std::move(vet));
}

} // namespace tirella
