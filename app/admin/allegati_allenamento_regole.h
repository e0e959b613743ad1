// Rules of the coach's technical sheets: the library's and the sheet's replies, the pictures'
// replies, the editor's save on leaving, the accepted picture files and the viewer's picture cache.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async.h"

namespace tirella {

// One technical sheet; the id always in its text form.
struct AllegatoAllenamento {
    std::string id;
    std::string titolo;
    bool haTitolo = false;
    std::string descrizione;
    std::vector<std::string> immagini; // one fingerprint per picture
};

// "get_allegati_allenamenti_propri": "" or "no" is an empty library; anything else must be a JSON
// list (entries that are not objects are skipped). Throws on a reply that cannot be read.
std::vector<AllegatoAllenamento> leggiAllegatiPropri(const std::string& risposta);
// "get_dati_allegato_allenamento": nothing for "" or "no"; throws when the reply is not an object.
std::optional<AllegatoAllenamento> leggiDatiAllegato(const std::string& risposta);
AllegatoAllenamento allegatoDaJson(const nlohmann::ordered_json& o);
// "get_imagine_allegato_allenamento": the base64 text, trimmed and without one pair of surrounding
// double quotes; nothing when the reply is empty or "no".
std::optional<std::string> leggiImmagineAllegato(const std::string& risposta);

std::string richiestaImmagineAllegato(std::string_view id, size_t posizione);
// "aggiungi_allegato_allenamento||…" without id, "modifica_dettagli_allegato_allenamento||id||…" with.
std::string richiestaSalvaAllegato(const std::optional<std::string>& id, std::string_view titolo,
                                   std::string_view descrizione, const std::vector<std::string>& immagini);

// What leaving the editor sends.
struct StatoEditorAllegato {
    std::string titolo, descrizione;
    std::vector<std::string> immagini;
};
// Nothing when there is nothing to save (an existing sheet unchanged, a new one empty); else the
// trimmed texts and the pictures, an empty title made "Allegato Senza Titolo".
std::optional<StatoEditorAllegato> daSalvareUscendo(bool nuovo, const StatoEditorAllegato& attuale,
                                                    const StatoEditorAllegato& caricato);

// The lower-case text after the file's last "." ("" without one).
std::string estensioneFileImmagine(std::string_view percorso);
// JPG and PNG only: the server's sheets are shown by every client.
bool estensioneAllegatoAmmessa(std::string_view estensione);
std::string messaggioFormatoNonSupportato(std::string_view estensione);

// The base of the cache files of picture `posizione` ("allegato_<id>_<i>"); nothing when the id is
// not made of digits, letters, "-" and "_" only (ids come from the server and from record text).
std::optional<std::string> baseCacheAllegato(std::string_view id, size_t posizione);

// The picture cache of the sheets' viewer in one folder.
class CacheAllegati {
public:
    explicit CacheAllegati(std::string cartella) : m_cartella(std::move(cartella)) {}
    // The cached bytes when the stored fingerprint is `hash` and the picture file exists.
    std::optional<std::string> leggi(std::string_view id, size_t posizione, std::string_view hash) const;
    // Writes the picture and then its fingerprint, each atomically: a crash in between leaves an old
    // fingerprint beside the new picture, which only costs a download. False for an id not cacheable.
    bool scrivi(std::string_view id, size_t posizione, std::string_view hash, const std::string& bytes) const;

private:
    std::string m_cartella;
};

// Loads the pictures of a sheet one after the other: from the cache when the fingerprint matches,
// else through `invia` (bytes written to the cache). `mostra` gets each picture in position order;
// a failed position is logged and skipped. `continua` is asked before each step (the page may go).
struct CaricamentoImmagini {
    std::function<Task<std::string>(std::string)> invia;
    std::function<void(size_t, std::string)> mostra;
    std::function<bool()> continua;
};
Task<void> caricaImmaginiAllegato(CacheAllegati cache, AllegatoAllenamento allegato, CaricamentoImmagini azioni);

} // namespace tirella
