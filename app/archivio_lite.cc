/*
 * Loads, writes, rereads and removes the Lite trainings file; every read and the removal run
 * inside conFileLiteFermo, under the Lite lock. caricaAllenamentiLite first handles an older key
 * value: a decodable one is written to the file and returned without reading the file; an
 * undecodable one is saved beside the file with a timestamp, and then the file is read. A file
 * that exists but cannot be read or decoded is renamed aside and reported by name in
 * CaricamentoLite, with an empty list. Writes validate the list and pass through
 * scriviTestoLiteInOrdine with the caller's number.
 */
#include "app/archivio_lite.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/backup_lite.h"
#include "app/dati_globali_chiavi.h"
#include "app/score_tabella_tastiera.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"

namespace tirella {

namespace {

std::string nomeFile(const std::string& percorso) {
    gchar* b = g_path_get_basename(percorso.c_str());
    std::string r = b;
    g_free(b);
    return r;
}

// The file's list; a file that cannot be read or decoded is set aside. Called under the Lite lock.
void leggiSottoBlocco(const std::string& percorso, CaricamentoLite& out) {
    // A missing file leaves trovata false, telling the caller to keep the list it already has.
    if (!g_file_test(percorso.c_str(), G_FILE_TEST_EXISTS)) return;
    out.trovata = true;
    std::string problema;
    {
        std::ifstream in(percorso, std::ios::binary);
        if (!in) {
            problema = "file non leggibile";
        } else {
            std::stringstream ss;
            ss << in.rdbuf();
            if (in.bad()) {
                problema = "errore di lettura";
            } else {
                try {
                    out.lista = leggiAllenamentiLite(ss.str());
                    // Returning here skips the set-aside below, which runs only when a problem was
                    // recorded.
                    return;
                } catch (const std::exception& e) {
                    problema = e.what();
                }
            }
        }
    }
    // The caller gets an empty list with trovata true; the damaged content survives only in the
    // renamed file.
    out.lista = Json::array();
    // Renamed aside, so the next save cannot overwrite the only copy of the trainings.
    std::string accanto = moveAside(percorso);
    log("Allenamenti Lite non leggibili (", problema, "): file conservato come ", accanto);
    out.fileAccantonato = nomeFile(accanto);
}

} // namespace

std::string percorsoFileLite() { return documentsDir() + "/" + chiavi::fileLiteTrainings; }

CaricamentoLite caricaAllenamentiLite(const std::string& percorso, const std::optional<std::string>& chiaveVecchia,
                                      uint64_t numero) {
    CaricamentoLite out;
    if (chiaveVecchia) {
        std::optional<Json> lista;
        try {
            lista = leggiAllenamentiLite(*chiaveVecchia);
        } catch (const std::exception& e) {
            log("Allenamenti Lite della versione precedente non leggibili: ", e.what());
        }
        // Even when the write fails the decoded list is returned; rimuoviChiave then stays false,
        // so the key is kept as the only copy.
        if (lista) {
            // The key goes only once the file holds its list.
            try {
                scriviAllenamentiLite(percorso, *lista, numero);
                out.rimuoviChiave = true;
            } catch (const std::exception& e) {
                log("Errore spostamento allenamenti Lite nel file: ", e.what());
            }
            out.lista = std::move(*lista);
            out.trovata = true;
            return out;
        }
        // Kept beside the file as it was; the file itself (if any) is read as usual.
        GDateTime* ora = g_date_time_new_now_local();
        // The second-resolution stamp keeps damaged keys saved at different times from overwriting
        // each other.
        gchar* stamp = g_date_time_format(ora, "%Y%m%d-%H%M%S");
        std::string accanto = percorso + ".chiave-danneggiata-" + stamp;
        g_free(stamp);
        g_date_time_unref(ora);
        try {
            writeFileAtomically(accanto, *chiaveVecchia);
            // The key may go only after its raw text has been written beside the file.
            out.rimuoviChiave = true;
            out.chiaveAccantonata = nomeFile(accanto);
        } catch (const std::exception& e) {
            log("Errore conservazione allenamenti Lite non leggibili: ", e.what());
        }
    }
    conFileLiteFermo([&] { leggiSottoBlocco(percorso, out); });
    return out;
}

bool scriviAllenamentiLite(const std::string& percorso, const Json& lista, uint64_t numero) {
    // Validation throws before anything touches the disk, so an invalid list never replaces the
    // file.
    validaAllenamentiLite(lista);
    return scriviTestoLiteInOrdine(percorso, numero, scriviJson(lista));
}

Json rileggiAllenamentiLite(const std::string& percorso) {
    Json lista = Json::array();
    conFileLiteFermo([&] {
        std::ifstream in(percorso, std::ios::binary);
        // A missing or unreadable file, undecodable JSON or a failed validation all leave the
        // empty array.
        if (!in) return;
        std::stringstream ss;
        ss << in.rdbuf();
        auto letta = leggiJsonSeValido(ss.str());
        if (!letta) return;
        try {
            validaAllenamentiLite(*letta);
            lista = std::move(*letta);
        } catch (const std::exception&) {
        }
    });
    return lista;
}

void eliminaFileLite(const std::string& percorso) {
    conFileLiteFermo([&] {
        // ENOENT counts as success; errno is read right after g_remove, before anything else can
        // change it.
        if (g_remove(percorso.c_str()) != 0 && errno != ENOENT)
            throw std::runtime_error(std::string("impossibile eliminare il file: ") + g_strerror(errno));
    });
}

} // namespace tirella
