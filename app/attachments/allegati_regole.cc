/*
 * Pure rules for attachment transfers: turning a chosen path into the name sent to the server, and
 * a stored name into one to show or save locally; splitting a base64 text into numbered chunks and
 * building the "||"-separated request for each; and formatting progress texts. An upload takes its
 * name from nomeFileServer, counts chunks with numeroChunk, then sends richiestaChunk for each k
 * from 1 with chunk(testo, k). Nothing here keeps state between calls.
 */
#include "app/attachments/allegati_regole.h"
#include "app/testo_richiesta.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "engine/json_sicuro.h"

namespace tirella {

// Each use pairs the command that carries the chunks with the word shown while uploading; only the
// magazzino use says "foto".
UsoAllegati usoMovimenti() {
    return {"carica_file_chunk", "Caricamento file "};
}
UsoAllegati usoBacheca() {
    return {"carica_file_chunk_bacheca", "Caricamento file "};
}
UsoAllegati usoMagazzino() {
    return {"carica_file_chunk_magazzino", "Caricamento foto "};
}

namespace {
// The whole view comes back when sep is absent; a trailing sep gives an empty segment, as in
// "a/b/" → "".
std::string_view ultimoSegmento(std::string_view p, char sep) {
    auto i = p.rfind(sep);
    return i == std::string_view::npos ? p : p.substr(i + 1);
}

// Only ASCII letters are lowered; bytes of multi-byte UTF-8 characters pass through unchanged.
std::string minuscolo(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}
} // namespace

std::string nomeFileScelto(std::string_view percorso) {
    std::string_view base = ultimoSegmento(percorso, '/');
    std::string r = senzaSeparatore(base);
    // richiestaChunk appends "||" right after the name, so a final "|" would form "|||" and move
    // where the fields split.
    if (!r.empty() && r.back() == '|') r.back() = '_';
    std::replace(r.begin(), r.end(), ' ', '_');
    return r;
}

std::string nomeFileServer(int64_t millisecondi, std::string_view percorsoScelto) {
    return std::to_string(millisecondi) + "_" + nomeFileScelto(percorsoScelto);
}

// "/" is cut first, then "\": "a/b\c.png" → "b\c.png" → "c.png".
std::string nomeMemorizzato(std::string_view path) {
    return std::string(ultimoSegmento(ultimoSegmento(path, '/'), '\\'));
}

// Drops everything up to the first "_", the time prefix nomeFileServer adds: "123_foto_mare.jpg" →
// "foto mare.jpg". A name without "_" is returned unchanged.
std::string nomeVisualizzato(std::string_view nome) {
    auto i = nome.find('_');
    if (i == std::string_view::npos) return std::string(nome);
    std::string r(nome.substr(i + 1));
    std::replace(r.begin(), r.end(), '_', ' ');
    return r;
}

// "Nota.PDF" → "pdf"; "LEGGIMI" has no dot and gives "leggimi", which matches neither check below.
std::string estensione(std::string_view nome) {
    auto i = nome.rfind('.');
    return minuscolo(i == std::string_view::npos ? nome : nome.substr(i + 1));
}

bool eEstensioneImmagine(std::string_view ext) {
    return ext == "jpg" || ext == "jpeg" || ext == "png";
}

bool eDocumentoApribile(std::string_view ext) {
    static constexpr std::string_view documenti[] = {"doc", "docx", "odt", "ods",  "odp", "rtf",
                                                     "xls", "xlsx", "ppt", "pptx", "csv"};
    return std::find(std::begin(documenti), std::end(documenti), ext) != std::end(documenti);
}

// Rounds up: 262145 characters → (262145 + 262143) / 262144 = 2 chunks; a length of 0 gives 0.
std::size_t numeroChunk(std::size_t lunghezza) {
    return (lunghezza + kDimensioneChunk - 1) / kDimensioneChunk;
}

// k = 0, a k past the count, and any k on an empty text all give an empty view. The last chunk may
// be short: chunk 2 of 262145 characters holds 1 character.
std::string_view chunk(std::string_view testo, std::size_t k) {
    if (k < 1 || k > numeroChunk(testo.size())) return {};
    return testo.substr((k - 1) * kDimensioneChunk, kDimensioneChunk);
}

// The fields come in a fixed order: command, each owner id, server name, k, count, text. The 64
// extra reserved bytes cover the separators and the two numbers.
std::string richiestaChunk(const UsoAllegati& uso, const std::vector<std::string>& idProprietario,
                           std::string_view nomeServer, std::size_t k, std::size_t totale, std::string_view testo) {
    std::string r;
    r.reserve(uso.comando.size() + nomeServer.size() + testo.size() + 64);
    r += uso.comando;
    for (const auto& id : idProprietario)
        r.append("||").append(id);
    r.append("||").append(nomeServer);
    r.append("||").append(std::to_string(k));
    r.append("||").append(std::to_string(totale));
    r.append("||").append(testo);
    return r;
}

// With n = 0, both uso and i are ignored: n = 0, k = 1, totale = 1 → "Caricamento
// foto...\n(Pacchetto 1 di 1)".
std::string testoProgressoCaricamento(const UsoAllegati& uso, std::size_t i, std::size_t n, std::size_t k,
                                      std::size_t totale) {
    std::string pacchetto = "\n(Pacchetto " + std::to_string(k) + " di " + std::to_string(totale) + ")";
    if (n == 0) return "Caricamento foto..." + pacchetto;
    return uso.testoCaricamento + std::to_string(i) + " di " + std::to_string(n) + "..." + pacchetto;
}

// Rounded to a whole percent: 0.456 → lround(45.6) = 46 → "46% completato".
std::string testoProgressoDownload(double progresso) {
    return "Scaricamento in corso...\n" + std::to_string(static_cast<long long>(std::lround(progresso * 100))) +
           "% completato";
}

// More chunks than announced still show 1: i = 3, totale = 2 → min(1, 1.5) = 1.
double progressoDownload(std::size_t i, long long totale) {
    if (totale < 1) return 0;
    return std::min(1.0, double(i) / double(totale));
}

// The 18-character cap keeps std::stoll in range, because 18 digits stay below the long long
// limit. An optional "-" must be followed by digits only, so "", "-", " 3" and "3a" give 1, while
// "-5" is returned as -5.
long long leggiTotaleChunks(std::string_view r) {
    std::string s(r);
    if (s.empty() || s.size() > 18) return 1;
    std::size_t inizio = s[0] == '-' ? 1 : 0;
    if (inizio == s.size() || s.find_first_not_of("0123456789", inizio) != std::string::npos) return 1;
    return std::stoll(s);
}

// Text that is not valid JSON gives no value; string elements are kept in their order, so ["a", 3,
// "b"] → "a", "b".
std::vector<std::string> leggiPathsAllegati(std::string_view testo) {
    std::vector<std::string> r;
    auto j = leggiJsonSeValido(std::string(testo));
    if (!j || !j->is_array()) return r;
    for (const auto& e : *j)
        if (e.is_string()) r.push_back(e.get<std::string>());
    return r;
}

std::string nomeFileLocale(std::string_view nome) {
    std::string pulito;
    // Invalid UTF-8 would make a name the file manager cannot show: replaced first.
    gchar* valido = g_utf8_make_valid(nome.data(), static_cast<gssize>(nome.size()));
    for (const char* p = valido; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // Drops C0 controls, DEL, the C1 range 0x80–0x9F and both slash kinds, so the name cannot
        // point into another folder.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == '/' || c == '\\') continue;
        pulito.append(p, g_utf8_next_char(p) - p);
    }
    g_free(valido);
    // Leading dots and blanks are removed, then trailing blanks: " ..rapporto.pdf " →
    // "rapporto.pdf".
    std::size_t inizio = pulito.find_first_not_of(". ");
    pulito = inizio == std::string::npos ? std::string() : pulito.substr(inizio);
    while (!pulito.empty() && pulito.back() == ' ')
        pulito.pop_back();
    std::string ext;
    // The extension runs from the last "." to the end when that tail is at most 16 bytes, dot
    // included: "a.tar.gz" keeps ".gz". Otherwise ext stays empty and the whole name is the root.
    if (auto i = pulito.rfind('.'); i != std::string::npos && i > 0 && pulito.size() - i <= 16) ext = pulito.substr(i);
    std::string radice = pulito.substr(0, pulito.size() - ext.size());
    if (radice.empty()) radice = "allegato";
    constexpr std::size_t kMassimo = 120;
    // Only the root is shortened, to 120 minus the extension's bytes: a 200-byte root with ".pdf"
    // becomes 116 bytes, or a little less to end on a whole character.
    if (radice.size() + ext.size() > kMassimo) {
        std::size_t taglio = kMassimo - ext.size();
        // Cut at a character boundary, never inside a UTF-8 sequence.
        while (taglio > 0 && (static_cast<unsigned char>(radice[taglio]) & 0xC0) == 0x80)
            --taglio;
        radice.resize(taglio);
    }
    return radice + ext;
}

} // namespace tirella
