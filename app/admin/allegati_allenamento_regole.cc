/*
 * Turns the server's replies about technical sheets into AllegatoAllenamento values, builds the
 * "||" requests that fetch a picture or save a sheet, decides what leaving the editor must send,
 * and keeps a picture cache on disk. Each cached picture sits beside its fingerprint under a base
 * name that baseCacheAllegato checks. CacheAllegati::leggi returns bytes only when the stored
 * fingerprint equals the sheet's. caricaImmaginiAllegato reads every cached picture in one worker
 * call, then walks the positions in order, downloading and caching the missing ones and asking
 * continua before each step.
 */
#include "app/admin/allegati_allenamento_regole.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/allenamento_statistiche_helper.h"
#include "app/attachments/allegati_regole.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/storage.h"

namespace tirella {

using Json = nlohmann::ordered_json;

// A non-object gives an empty sheet, and missing or null keys keep their defaults, so haTitolo
// tells an absent or null title apart from an empty one.
AllegatoAllenamento allegatoDaJson(const Json& o) {
    AllegatoAllenamento a;
    if (!o.is_object()) return a;
    if (auto it = o.find("id"); it != o.end() && !it->is_null()) a.id = testoDiJson(*it);
    if (auto it = o.find("titolo"); it != o.end() && !it->is_null()) {
        a.titolo = testoDiJson(*it);
        // haTitolo is set even when the title text is empty; the assigning page shows "Senza
        // titolo" only when haTitolo is false.
        a.haTitolo = true;
    }
    if (auto it = o.find("descrizione"); it != o.end() && !it->is_null()) a.descrizione = testoDiJson(*it);
    // A non-array "immagini" is ignored; each element becomes text, one fingerprint per zero-based
    // position.
    if (auto it = o.find("immagini"); it != o.end() && it->is_array())
        for (auto& h : *it)
            a.immagini.push_back(testoDiJson(h));
    return a;
}

std::vector<AllegatoAllenamento> leggiAllegatiPropri(const std::string& risposta) {
    std::vector<AllegatoAllenamento> out;
    // An empty reply and the server's "no" both mean an empty library. Only a reply that parses as
    // a JSON list is accepted; anything else throws.
    if (risposta.empty() || risposta == "no") return out;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_array()) throw std::runtime_error("risposta non valida");
    for (auto& o : *j)
        if (o.is_object()) out.push_back(allegatoDaJson(o));
    return out;
}

std::optional<AllegatoAllenamento> leggiDatiAllegato(const std::string& risposta) {
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_object()) throw std::runtime_error("risposta non valida");
    return allegatoDaJson(*j);
}

std::optional<std::string> leggiImmagineAllegato(const std::string& risposta) {
    std::string t = rifila(risposta);
    // One pair of quotes is removed, and only when both ends have one: "\"abc\"" becomes abc,
    // while a lone leading quote stays. The emptiness check comes after stripping, so "\"no\""
    // also yields nothing.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    if (t.empty() || t == "no") return std::nullopt;
    return t;
}

std::string richiestaImmagineAllegato(std::string_view id, size_t posizione) {
    // The position is the zero-based index into immagini: id 7, picture 2 gives "...||7||2".
    return "get_imagine_allegato_allenamento||" + senzaSeparatore(id) + "||" + std::to_string(posizione);
}

std::string richiestaSalvaAllegato(const std::optional<std::string>& id, std::string_view titolo,
                                   std::string_view descrizione, const std::vector<std::string>& immagini) {
    // With an id the request edits that sheet; without one it adds a new sheet. Both then carry
    // the title, the description and the picture list as JSON.
    std::string r = id ? "modifica_dettagli_allegato_allenamento||" + senzaSeparatore(*id) + "||"
                       : std::string("aggiungi_allegato_allenamento||");
    Json lista = Json::array();
    for (auto& i : immagini)
        lista.push_back(i);
    return r + senzaSeparatore(titolo) + "||" + senzaSeparatore(descrizione) + "||" + jsonSenzaSeparatore(lista);
}

std::optional<StatoEditorAllegato> daSalvareUscendo(bool nuovo, const StatoEditorAllegato& attuale,
                                                    const StatoEditorAllegato& caricato) {
    // Only the current texts are trimmed before comparing, so whitespace-only edits to an existing
    // sheet count as unchanged. The loaded state is compared as given.
    StatoEditorAllegato s{rifila(attuale.titolo), rifila(attuale.descrizione), attuale.immagini};
    if (!nuovo && s.titolo == caricato.titolo && s.descrizione == caricato.descrizione &&
        s.immagini == caricato.immagini)
        return std::nullopt;
    if (nuovo && s.titolo.empty() && s.descrizione.empty() && s.immagini.empty()) return std::nullopt;
    // The default title is applied after both checks, so an existing sheet whose title was cleared
    // is saved with it. A new sheet holding only pictures is saved with it too.
    if (s.titolo.empty()) s.titolo = "Allegato Senza Titolo";
    return s;
}

std::string estensioneFileImmagine(std::string_view percorso) {
    // Only the part after the last '/' is examined, so a dot in a folder name, as in "a.b/foto",
    // does not count as an extension.
    auto barra = percorso.find_last_of('/');
    std::string_view nome = barra == std::string_view::npos ? percorso : percorso.substr(barra + 1);
    if (nome.find('.') == std::string_view::npos) return "";
    return estensione(nome);
}

bool estensioneAllegatoAmmessa(std::string_view ext) {
    return eEstensioneImmagine(ext);
}

std::string messaggioFormatoNonSupportato(std::string_view ext) {
    return "Formato non supportato (" + std::string(ext) + "). Usa JPG o PNG.";
}

std::optional<std::string> baseCacheAllegato(std::string_view id, size_t posizione) {
    // The id becomes part of a file name, so it must be 1 to 64 ASCII letters, digits, '-' or '_'.
    // Any other character, such as '/' or '.', means that picture is never cached.
    if (id.empty() || id.size() > 64) return std::nullopt;
    for (char c : id) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    // For example, id "ab-1" at position 3 gives "allegato_ab-1_3", the shared base of its .png
    // and .hash files.
    return "allegato_" + std::string(id) + "_" + std::to_string(posizione);
}

namespace {
std::optional<std::string> leggiFile(const std::string& percorso) {
    std::ifstream f(percorso, std::ios::binary);
    if (!f) return std::nullopt;
    // Reads the whole file as raw bytes; a file that cannot be opened gives nothing.
    return std::string(std::istreambuf_iterator<char>(f), {});
}
} // namespace

std::optional<std::string> CacheAllegati::leggi(std::string_view id, size_t posizione, std::string_view hash) const {
    auto base = baseCacheAllegato(id, posizione);
    if (!base) return std::nullopt;
    auto memorizzato = leggiFile(m_cartella + "/" + *base + ".hash");
    // A hit needs the stored fingerprint to match byte for byte; a missing .hash file, or one
    // holding another fingerprint, is a miss.
    if (!memorizzato || *memorizzato != hash) return std::nullopt;
    // A matching fingerprint with no .png file still gives nothing.
    return leggiFile(m_cartella + "/" + *base + ".png");
}

bool CacheAllegati::scrivi(std::string_view id, size_t posizione, std::string_view hash,
                           const std::string& bytes) const {
    auto base = baseCacheAllegato(id, posizione);
    if (!base) return false;
    // The folder is created on each write so the cache can start from nothing; failures here throw
    // to the caller, which caricaImmaginiAllegato catches and logs.
    std::filesystem::create_directories(m_cartella);
    writeFileAtomically(m_cartella + "/" + *base + ".png", bytes);
    writeFileAtomically(m_cartella + "/" + *base + ".hash", std::string(hash));
    return true;
}

// The cache, the sheet and the callbacks are taken by value, so the coroutine owns them across
// every suspension.
Task<void> caricaImmaginiAllegato(CacheAllegati cache, AllegatoAllenamento allegato, CaricamentoImmagini azioni) {
    // Every cached picture in one trip to the worker: a sheet seen before shows all at once.
    std::vector<std::optional<std::string>> inCache;
    try {
        // The worker lambda captures its own copies of the cache, id and fingerprints, since it
        // runs while this frame is suspended.
        inCache = co_await runInWorker([cache, id = allegato.id, hashes = allegato.immagini] {
            std::vector<std::optional<std::string>> out;
            for (size_t i = 0; i < hashes.size(); ++i) {
                try {
                    out.push_back(cache.leggi(id, i, hashes[i]));
                } catch (const std::exception&) {
                    out.push_back(std::nullopt); // downloaded instead
                }
            }
            return out;
        });
    } catch (const std::exception& e) {
        log("Errore lettura cache allegato: ", e.what());
    }
    // Resizing pads with nullopt, so the indexing below stays in range whether the worker returned
    // every entry or none.
    inCache.resize(allegato.immagini.size());
    for (size_t i = 0; i < allegato.immagini.size(); ++i) {
        // continua is optional; when it is present and returns false, nothing more is requested or
        // shown.
        if (azioni.continua && !azioni.continua()) co_return;
        // The fingerprint is copied out because the second worker lambda captures it by value.
        std::string hash = allegato.immagini[i];
        try {
            if (inCache[i]) {
                azioni.mostra(i, std::move(*inCache[i]));
                continue;
            }
            // Without invia, uncached pictures are skipped, but cached ones are still shown.
            if (!azioni.invia) continue;
            std::string risposta = co_await azioni.invia(richiestaImmagineAllegato(allegato.id, i));
            // Asked again after every await, because the page may have closed while the request
            // was pending.
            if (azioni.continua && !azioni.continua()) co_return;
            auto testo = leggiImmagineAllegato(risposta);
            if (!testo) continue;
            // Decoding and the cache write both run on the worker; the decoded bytes are returned
            // and shown even when the write fails.
            std::string bytes = co_await runInWorker([cache, id = allegato.id, i, hash, t = std::move(*testo)] {
                std::string b;
                decodificaBase64In(t, b);
                try {
                    cache.scrivi(id, i, hash, b);
                } catch (const std::exception& e) {
                    // Shown all the same, only downloaded again next time.
                    log("Errore scrittura cache allegato: ", e.what());
                }
                return b;
            });
            if (azioni.continua && !azioni.continua()) co_return;
            azioni.mostra(i, std::move(bytes));
        } catch (const std::exception& e) {
            // Any exception at one position, from the download, the decode or mostra itself, is
            // logged and the loop moves on to the next position.
            log("Errore download immagine allegato ", i, ": ", e.what());
        }
    }
}

} // namespace tirella
