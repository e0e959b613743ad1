/*
 * Turns the Lite trainings list into its backup text (JSON, gzip level 6, one line of Base64) and
 * back, reads the older uncompressed Base64 text, reads and writes backup files, and builds the
 * Italian texts of the restore preview. Each reading path applies a size cap and strips
 * whitespace, then goes through daJson, which checks UTF-8 and then the list's shape with
 * validaAllenamentiLite. Encoding validates the list too. Writing a file ends by reading it back
 * through the same decoding path and comparing the result with the list.
 */
#include "app/backup_lite.h"

#include <zlib.h>

#include <cctype>
#include <fstream>

#include "app/frame_reader.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/score_link.h"
#include "engine/json_sicuro.h"

namespace tirella {

namespace {

// Drops whitespace anywhere, not only at the ends, so Base64 broken over lines or indented still
// decodes.
std::string senzaSpazi(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (char c : t)
        if (!std::isspace(static_cast<unsigned char>(c))) r += c;
    return r;
}

// gunzip with a cap on the output; a truncated stream or bytes after it are refused.
std::string gunzip(std::string_view dati, size_t massimo) {
    z_stream s{};
    // Window bits 15 + 16 make zlib expect a gzip header and trailer rather than a raw zlib
    // stream.
    if (inflateInit2(&s, 15 + 16) != Z_OK) throw std::invalid_argument("inflateInit2");
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati.data()));
    s.avail_in = uInt(dati.size());
    std::string out;
    char buf[64 * 1024];
    int esito = Z_OK;
    while (esito == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        esito = inflate(&s, Z_NO_FLUSH);
        // Any other result, such as a data or buffer error, leaves the loop with finito false, so
        // the function throws below.
        if (esito != Z_OK && esito != Z_STREAM_END) break;
        size_t n = sizeof buf - s.avail_out;
        // The cap is checked before each chunk is appended, so at most `massimo` bytes are ever
        // held. With a cap of 100 bytes, a chunk of 64 after 50 already kept throws.
        if (out.size() + n > massimo) {
            inflateEnd(&s);
            throw std::invalid_argument("backup troppo grande una volta espanso");
        }
        out.append(buf, n);
        // No output and no input left while the stream is still open means the data ended before
        // the gzip trailer.
        if (esito == Z_OK && n == 0 && s.avail_in == 0) break; // truncated
    }
    // Z_STREAM_END with input still unread means bytes follow the gzip stream; that is refused as
    // well.
    bool finito = esito == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    if (!finito) throw std::invalid_argument("dati compressi non validi o troncati");
    return out;
}

Json daJson(const std::string& testo) {
    // UTF-8 is checked before parsing, so invalid bytes are reported as such rather than as a JSON
    // error.
    if (!isValidUtf8(testo)) throw ListaLiteNonValida("testo non UTF-8");
    try {
        return leggiAllenamentiLite(testo);
    } catch (const JsonNonValido& e) {
        throw ListaLiteNonValida(e.what());
    }
}

std::optional<GDate> leggiData(const Json& voce) {
    auto it = voce.find("date");
    if (it == voce.end() || !it->is_string()) return std::nullopt;
    const std::string& t = it->get_ref<const std::string&>();
    // Only the exact dd/mm/yyyy layout is read: ten characters, slashes at positions 2 and 5,
    // digits everywhere else.
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    int d = std::stoi(t.substr(0, 2)), m = std::stoi(t.substr(3, 2)), y = std::stoi(t.substr(6, 4));
    // The calendar check refuses well-formed but impossible dates, such as day 31 in month 02 or
    // day 00. Those entries then count as having no date.
    if (!g_date_valid_dmy(GDateDay(d), GDateMonth(m), GDateYear(y))) return std::nullopt;
    GDate g;
    g_date_clear(&g, 1);
    g_date_set_dmy(&g, GDateDay(d), GDateMonth(m), GDateYear(y));
    return g;
}

// Writes the same zero-padded dd/mm/yyyy layout that leggiData accepts.
std::string gma(const GDate& g) {
    char buf[16];
    g_snprintf(buf, sizeof buf, "%02d/%02d/%04d", int(g_date_get_day(&g)), int(g_date_get_month(&g)),
               int(g_date_get_year(&g)));
    return buf;
}

std::string formatta(GDateTime* quando, const char* formato) {
    gchar* t = g_date_time_format(quando, formato);
    // A null result from g_date_time_format becomes an empty string.
    std::string r = t ? t : "";
    g_free(t);
    return r;
}

} // namespace

void validaAllenamentiLite(const Json& lista) {
    if (!lista.is_array()) throw ListaLiteNonValida("non è una lista");
    for (const auto& v : lista) {
        if (!v.is_object()) throw ListaLiteNonValida("un elemento non è un oggetto");
        auto link = v.find("link");
        if (link == v.end() || !link->is_string()) throw ListaLiteNonValida("un allenamento non ha il link");
        for (const char* k : {"type", "date", "total"}) {
            auto it = v.find(k);
            if (it != v.end() && !it->is_string()) throw ListaLiteNonValida(std::string("\"") + k + "\" non è un testo");
        }
    }
}

Json leggiAllenamentiLite(std::string_view testoJson) {
    Json j;
    try {
        j = leggiJson(testoJson);
    } catch (const JsonNonValido& e) {
        throw ListaLiteNonValida(std::string("non è JSON: ") + e.what());
    }
    validaAllenamentiLite(j);
    return j;
}

std::string codificaBackupLite(const Json& lista) {
    validaAllenamentiLite(lista);
    return base64Encode(gzip(scriviJson(lista), 6));
}

Json decodificaBackupLite(std::string_view testo) {
    // The length cap applies to the raw text, whitespace included, and is twice the file cap.
    if (testo.size() > kMaxFileBackupLite * 2) throw ListaLiteNonValida("testo troppo lungo");
    std::string b64 = senzaSpazi(testo);
    if (b64.empty()) throw ListaLiteNonValida("testo vuoto");
    // Base64 is decoded first, then inflated under kMaxBackupLiteEspanso, then checked as UTF-8
    // and as a trainings list.
    return daJson(gunzip(base64Decode(b64), kMaxBackupLiteEspanso));
}

Json leggiFileBackupLite(const std::string& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    if (!in) throw std::runtime_error("file non leggibile");
    // The buffer is one byte larger than the cap, so filling it proves the file is too big without
    // asking for its size.
    std::string testo(kMaxFileBackupLite + 1, '\0');
    in.read(testo.data(), std::streamsize(testo.size()));
    if (in.bad()) throw std::runtime_error("errore di lettura");
    // gcount is the number of bytes actually read; hitting end of file on a short file sets no bad
    // bit.
    testo.resize(size_t(in.gcount()));
    if (testo.size() > kMaxFileBackupLite) throw ListaLiteNonValida("file troppo grande");
    return decodificaBackupLite(testo);
}

void scriviFileBackupLite(const std::string& percorso, const std::string& testo, const Json& lista) {
    writeFileAtomically(percorso, testo);
    // Compared as Json values: a file that was written but decodes to different data still throws.
    if (leggiFileBackupLite(percorso) != lista) throw std::runtime_error("il file scritto non corrisponde ai dati");
}

Json decodificaVecchioFormatoLite(std::string_view testo) {
    if (testo.size() > kMaxFileBackupLite * 2) throw ListaLiteNonValida("testo troppo lungo");
    std::string b64 = senzaSpazi(testo);
    if (b64.empty()) throw ListaLiteNonValida("testo vuoto");
    // The same caps and whitespace handling as the backup text, but with no gzip layer.
    return daJson(base64Decode(b64));
}

std::string nomeBackupLite(GDateTime* quando) {
    return "Backup_" + formatta(quando, "%d_%m_%Y") + kEstensioneBackupLite;
}

std::string nomeCopiaPrimaDelRipristino(GDateTime* quando) {
    return "Backup_prima_del_ripristino_" + formatta(quando, "%d_%m_%Y_%H%M%S") + kEstensioneBackupLite;
}

AnteprimaBackup anteprimaBackup(const Json& lista) {
    AnteprimaBackup a;
    if (!lista.is_array()) return a;
    // Every element is counted, objects or not; only objects with a readable date widen the range.
    a.allenamenti = lista.size();
    for (const auto& v : lista) {
        if (!v.is_object()) continue;
        auto d = leggiData(v);
        if (!d) continue;
        // The first readable date sets both ends of the range; later ones only push an end
        // outward.
        if (!a.dal || g_date_compare(&*d, &*a.dal) < 0) a.dal = d;
        if (!a.al || g_date_compare(&*d, &*a.al) > 0) a.al = d;
    }
    return a;
}

std::string testoContenutoBackup(const AnteprimaBackup& a) {
    std::string t = "Il backup contiene " + std::to_string(a.allenamenti) +
                    (a.allenamenti == 1 ? " allenamento" : " allenamenti");
    if (a.dal && a.al) {
        // When both ends fall on the same day, the text reads "(del …)" instead of a range.
        if (g_date_compare(&*a.dal, &*a.al) == 0)
            t += " (del " + gma(*a.dal) + ")";
        else
            t += " (dal " + gma(*a.dal) + " al " + gma(*a.al) + ")";
    }
    return t + ".";
}

std::string testoSostituzione(size_t attuali, const std::string& nomeCopia) {
    // With no current trainings the text is empty.
    if (attuali == 0) return {};
    std::string inizio = attuali == 1 ? "L'allenamento attuale sarà sostituito"
                                      : "Gli " + std::to_string(attuali) + " allenamenti attuali saranno sostituiti";
    return inizio + "; una copia resta in Documenti come " + nomeCopia + ".";
}

} // namespace tirella
