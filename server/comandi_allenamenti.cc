// The command words around trainings: a coach's technical sheets as the training detail reads
// them, and the personal trainings a member shares with his coaches.
#include <glib.h>

#include <optional>
#include <string_view>

#include "engine/json_sicuro.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {
// Images hang off a sheet by its id and are keyed by (sheet, position), so a sheet's images keep
// the order they were given in and each position holds one image.
const char* kSchemaAllenamenti = R"(
CREATE TABLE IF NOT EXISTS allegati_allenamento(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tessera_autore TEXT NOT NULL,
  titolo TEXT NOT NULL,
  descrizione TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS immagini_allegato(
  id_allegato INTEGER NOT NULL REFERENCES allegati_allenamento(id) ON DELETE CASCADE,
  posizione INTEGER NOT NULL,
  hash TEXT NOT NULL,
  base64 TEXT NOT NULL,
  PRIMARY KEY(id_allegato, posizione));
)";

// In a training's "cose_da_fare" text, whatever follows the first occurrence of this marker is
// read as a comma-separated list of attachment ids.
constexpr std::string_view kMarcatoreAllegati = "\n\nAllegat_ijd87:";
} // namespace

// Accepts only 1 to 18 decimal digits, so std::stoll can neither overflow nor see a sign: "0042"
// gives 42, while "", "-5", "4 2" and a 19-digit text give nothing. It parses both request text
// and ids read from training records.
std::optional<int64_t> idAllegato(const std::string& s) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(s);
}

namespace {

// The attachment ids after the marker of one "cose_da_fare", blanks dropped.
std::vector<std::string> idsNelTesto(const std::string& coseDaFare) {
    std::vector<std::string> out;
    auto p = coseDaFare.find(kMarcatoreAllegati);
    if (p == std::string::npos) return out;
    // Only the first marker counts; everything after it, to the end of the text, is the list.
    std::string coda = coseDaFare.substr(p + kMarcatoreAllegati.size());
    size_t start = 0;
    // The <= bound lets a trailing comma yield a last, empty piece, which the blank check then
    // drops: " 3, 7,,9," gives "3", "7", "9".
    while (start <= coda.size()) {
        auto fine = coda.find(',', start);
        std::string id = coda.substr(start, fine == std::string::npos ? std::string::npos : fine - start);
        auto a = id.find_first_not_of(" \t\r\n");
        // Each piece is trimmed of spaces, tabs and line ends; a piece made only of blanks is
        // skipped.
        if (a != std::string::npos) out.push_back(id.substr(a, id.find_last_not_of(" \t\r\n") - a + 1));
        if (fine == std::string::npos) break;
        start = fine + 1;
    }
    return out;
}

} // namespace

// True when any object at position 2 of the record's "vet" array lists the id after the marker. A
// missing or malformed "vet", non-object entries and non-string texts count as no match, and
// listed ids that are not plain digits never match, because idAllegato gives nothing for them.
bool assegnatoAlSocio(const Json& record, int64_t id) {
    auto vet = record.find("vet");
    if (vet == record.end() || !vet->is_array() || vet->size() <= 2 || !(*vet)[2].is_array()) return false;
    for (auto& all : (*vet)[2]) {
        if (!all.is_object() || !all.contains("cose_da_fare") || !all["cose_da_fare"].is_string()) continue;
        for (auto& i : idsNelTesto(all["cose_da_fare"].get<std::string>()))
            if (idAllegato(i) == id) return true;
    }
    return false;
}

// Compares whole ';'-separated pieces, so neither "Am_" nor "A_x" matches a request for "A_"; an
// empty list is one empty piece.
bool haCodice(const std::string& codici, std::string_view codice) {
    size_t start = 0;
    while (start <= codici.size()) {
        auto fine = codici.find(';', start);
        std::string_view c(codici.data() + start, (fine == std::string::npos ? codici.size() : fine) - start);
        if (c == codice) return true;
        if (fine == std::string::npos) break;
        start = fine + 1;
    }
    return false;
}

int64_t ClubServer::aggiungiAllegato(const std::string& autore, const std::string& titolo,
                                     const std::string& descrizione, const std::vector<std::string>& immagini) {
    // The sheet row goes in first so that its generated id can key the images.
    m_db.esegui("INSERT INTO allegati_allenamento(tessera_autore, titolo, descrizione) VALUES(?, ?, ?)",
                {autore, titolo, descrizione});
    // Falls back to 0 if the id query gives no value.
    int64_t id = std::stoll(m_db.testo("SELECT last_insert_rowid()").value_or("0"));
    scriviImmaginiAllegato(id, immagini);
    return id;
}

void ClubServer::scriviImmaginiAllegato(int64_t id, const std::vector<std::string>& immagini) {
    // Writing replaces: the sheet's old images are removed before the new ones are numbered from 0
    // in vector order.
    m_db.esegui("DELETE FROM immagini_allegato WHERE id_allegato = ?", {id});
    int64_t posizione = 0;
    for (auto& img : immagini) {
        // The stored hash is the hex SHA-256 of the raw image bytes and the stored text is their
        // base64; both glib strings are copied into std::string before being freed.
        gchar* hash =
            g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(img.data()), img.size());
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(img.data()), img.size());
        m_db.esegui("INSERT INTO immagini_allegato(id_allegato, posizione, hash, base64) VALUES(?, ?, ?, ?)",
                    {id, posizione++, std::string(hash), std::string(b64)});
        g_free(hash);
        g_free(b64);
    }
}

void ClubServer::_registraComandiAllenamenti() {
    m_db.script(kSchemaAllenamenti);

    // Coaches read any sheet (they open each other's in the athletes' trainings); a member only
    // the sheets attached to a training assigned to him.
    registra("get_dati_allegato_allenamento", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto id = idAllegato(resto);
        if (!id) return "no";
        auto righe = m_db.interroga("SELECT id, titolo, descrizione FROM allegati_allenamento WHERE id = ?", {*id});
        if (righe.empty()) return "no";
        std::string codici = codiciRuolo(c.tessera);
        // Holders of the A_ or Am_ role code skip the assignment check below.
        if (!haCodice(codici, "A_") && !haCodice(codici, "Am_")) {
            auto rec = record(c.tessera);
            // A member with no record, or whose record does not list this sheet, gets the same
            // "no" as for a missing sheet.
            if (!rec || !assegnatoAlSocio(*rec, *id)) return "no";
        }
        Json immagini = Json::array();
        // Only the image hashes, in position order, are sent; the base64 texts stay in the table.
        for (auto& r :
             m_db.interroga("SELECT hash FROM immagini_allegato WHERE id_allegato = ? ORDER BY posizione", {*id}))
            immagini.push_back(comeTesto(r[0]));
        return scriviJson(Json{{"id", std::get<int64_t>(righe[0][0])},
                               {"titolo", comeTesto(righe[0][1])},
                               {"descrizione", comeTesto(righe[0][2])},
                               {"immagini", std::move(immagini)}});
    });

    // The personal trainings (position 1) whose switch "Allenamento Visibile" is on.
    registra("get_allenamenti_publici", {"A_", "Am_"},
             [this](Collegamento&, const std::string& tessera) -> std::string {
                 auto nome = m_db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
                 // A card with no name row, or whose name is "base", is refused.
                 if (!nome || *nome == "base") return "no";
                 auto rec = record(tessera);
                 Json out = Json::array();
                 if (!rec) return "no";
                 auto vet = rec->find("vet");
                 // A record without a usable position 1 answers an empty list rather than "no".
                 if (vet == rec->end() || !vet->is_array() || vet->size() <= 1 || !(*vet)[1].is_array())
                     return scriviJson(out);
                 for (auto& all : (*vet)[1]) {
                     if (!all.is_object()) continue;
                     auto v = all.find("allenamento_privato");
                     // The flag must be a JSON boolean set to true; a string or a number does not
                     // count. Matching entries are sent whole.
                     if (v != all.end() && v->is_boolean() && v->get<bool>()) out.push_back(all);
                 }
                 return scriviJson(out);
             });

    // The instructor command words are registered last, after this file's schema has been created.
    _registraComandiIstruttore();
}

} // namespace tirella::server
