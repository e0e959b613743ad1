// Rules of the personal data screen, without widgets: the fee and loan replies, the texts they
// show, the "set_dp" request, the date of birth, and the save of a part of the archer record.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Contabilita/denaro.h"
#include "app/score_record.h"
#include "engine/async.h"
#include "engine/storage.h"

namespace tirella {

struct VoceQuota {
    std::string nome;
    Centesimi importo = 0;
};

// One accounting year of "get_riepilogo_contabile_utente".
struct QuotaAnno {
    std::string nomeAnno;
    Centesimi dovuto = 0;
    Centesimi pagato = 0;
    std::vector<VoceQuota> dettagli;
    Centesimi saldo() const { return dovuto - pagato; }
    bool saldata() const { return saldo() <= 0; }
};

// One loan of "get_prestiti_utente"; texts as received (numbers in their JSON text form).
struct PrestitoSocio {
    std::string nomeArticolo;
    std::string quantita;
    std::string codice;
    std::string dataPrestito;
    std::string dataScadenza;
};

// "no", empty or "[]": none. Anything that is not a JSON list throws; elements that are not
// objects are skipped, missing numbers count as 0 and missing texts as "".
std::vector<QuotaAnno> leggiRiepilogoQuote(const std::string& risposta);
std::vector<PrestitoSocio> leggiPrestiti(const std::string& risposta);

// "Quota saldata" or "Da saldare: €30,00".
std::string sottotitoloQuota(const QuotaAnno& q);

// A loan date: "" / "None" / "null" → "Nessuna"; a date → "dd/MM/yyyy"; anything else as it is.
std::string testoDataPrestito(const std::string& data);
// The due date is grey only when it is exactly this text, orange otherwise.
bool scadenzaSenzaTermine(const std::string& data);

// "Scadenza_visita_media" of the record: "dd/MM/yyyy"; "Nessuna data registrata" when absent,
// empty or "null"; the raw text when it does not parse as a date.
std::string testoScadenzaCertificato(const Json& arciere);

// A top-level text of the record ("" when absent or null; numbers in their JSON text form).
std::string testoDelRecord(const Json& arciere, const char* chiave);
// The keys of "agg" in the object's order (none when "agg" is absent or not an object).
std::vector<std::string> chiaviAggiuntive(const Json& arciere);
std::string valoreAggiuntivo(const Json& arciere, const std::string& chiave);
// Writes a typed value: "mano" at the top level, others inside "agg" (created when missing).
void scriviMano(Json& arciere, const std::string& testo);
void scriviAggiuntivo(Json& arciere, const std::string& chiave, const std::string& testo);

// "set_dp||" + mano + "||" + date of birth + "||" + the JSON of "agg" ("{}" when absent); "||"
// inside any typed text becomes a blank.
std::string richiestaSetDp(const Json& arciere);

// The day the date-of-birth picker opens on: the value when it is day/month/year (three parts
// split by "/") between 1 January 1900 and today, otherwise today.
GDate dataInizialeNascita(const std::string& valore, const GDate& oggi);
GDate primoGiornoNascita();
// "dd/MM/yyyy".
std::string testoDataNascita(const GDate& d);
// Today, local calendar date.
GDate oggiGDate();

// The local profile photo of a card ("default" for none): foto_profilo_<card>.png in the support dir.
std::string percorsoFotoProfilo(const std::string& tessera);

// What a save of a part of the record does. `richiesta` is sent only while `tesseraCorrente` is still
// the card the edit was typed for (`tessera`): after an assistance switch the record in memory is
// another member's. The reply becomes `ultimaModifica` (again only for the same card) and the record
// is cached locally also when the send failed, so the edit survives closing the program.
enum class EsitoSalvataggio { Salvato, Errore, Annullato };
Task<EsitoSalvataggio> salvaParteRecord(ServiziSalvataggioVet servizi, std::string richiesta, std::string tessera,
                                        std::string prefissoErrore);
// The same as a detached task's body (a page that is closing does not wait for it).
Task<void> salvaParteRecordStaccato(ServiziSalvataggioVet servizi, std::string richiesta, std::string tessera,
                                    std::string prefissoErrore);

} // namespace tirella
