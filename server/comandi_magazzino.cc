// The warehouse's command words for the officers ("A_", "Gm_"): the inventory with the pieces on
// loan counted from the open loans, loans and their returns, articles and their photos. The tables
// are the member area's (articles, loans); the photos are attachments of kind "magazzino".
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json_sicuro.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {

// The role codes that every warehouse command is registered with.
const std::vector<std::string> kGestori{"A_", "Gm_"};
// Article photos are keyed by this kind plus the article id written as decimal text.
constexpr const char* kTipoFoto = "magazzino";
constexpr int64_t kMassimaQuantita = 1'000'000;
constexpr size_t kMassimaDescrizione = 64 * 1024;

// A whole number in [minimo, massimo] written in plain digits; nothing otherwise.
std::optional<int64_t> numero(const std::string& s, int64_t minimo, int64_t massimo) {
    // At most 18 digits, so std::stoll cannot overflow 64 bits (whose largest value has 19
    // digits). Signs and spaces are refused, and leading zeros are accepted: "007" gives 7.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int64_t v = std::stoll(s);
    if (v < minimo || v > massimo) return std::nullopt;
    return v;
}

std::string oggi() {
    // The local date today, used for both loan and return dates.
    GDateTime* now = g_date_time_new_now_local();
    gchar* s = g_date_time_format(now, "%Y-%m-%d");
    std::string out = s;
    g_free(s);
    g_date_time_unref(now);
    return out;
}

// "None", or a real calendar day written year-month-day.
std::optional<Valore> scadenza(const std::string& s) {
    if (s == "None") return Valore{};
    // A text of the right shape can still be refused: a 30 February passes the digit ranges but
    // fails g_date_valid_dmy. "None" becomes an empty Valore, which is stored as NULL.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto a = numero(s.substr(0, 4), 1, 9999), m = numero(s.substr(5, 2), 1, 12), g = numero(s.substr(8, 2), 1, 31);
    if (!a || !m || !g || !g_date_valid_dmy(GDateDay(*g), GDateMonth(*m), GDateYear(*a))) return std::nullopt;
    return Valore{s};
}

// A nullable text column as JSON: null stays null.
Json testoONullo(const Valore& v) {
    // A monostate Valore is a NULL column and becomes JSON null. Anything else becomes text.
    return std::holds_alternative<std::monostate>(v) ? Json() : Json(comeTesto(v));
}

// Loans as the pages read them, the member's name as "Cognome Nome".
const char* kSelectPrestiti = "SELECT p.id_prestito, COALESCE(r.cognome || ' ' || r.nome, p.tessera), a.nome, "
                              "a.codice_univoco, p.quantita_prestata, p.data_prestito, p.data_scadenza, "
                              "p.data_restituzione FROM prestiti_magazzino p "
                              "JOIN articoli_magazzino a ON a.id_articolo = p.id_articolo "
                              "LEFT JOIN arcieri r ON r.tessera = p.tessera ";

// The field order must match the columns of kSelectPrestiti. The member name falls back to the
// card when no member row matches, through the LEFT JOIN and COALESCE.
Json prestitiJson(const std::vector<Riga>& righe) {
    Json out = Json::array();
    for (auto& r : righe)
        out.push_back(Json{{"id_prestito", std::get<int64_t>(r[0])},
                           {"nome_arciere", comeTesto(r[1])},
                           {"nome_articolo", comeTesto(r[2])},
                           {"codice_univoco", comeTesto(r[3])},
                           {"quantita_prestata", std::get<int64_t>(r[4])},
                           {"data_prestito", comeTesto(r[5])},
                           {"data_scadenza", testoONullo(r[6])},
                           {"data_restituzione", testoONullo(r[7])}});
    return out;
}

// A code from the category's first letters and the id: "ARC-012"; "ART-012" without letters.
std::string codiceArticolo(const std::string& categoria, int64_t id) {
    std::string prefisso;
    // Non-letters are skipped. "Tiro con arco" with id 12 gives "TIR-012"; a category such as "5x"
    // has fewer than three letters and gives "ART-012".
    for (char ch : categoria) {
        if (g_ascii_isalpha(ch)) prefisso += g_ascii_toupper(ch);
        if (prefisso.size() == 3) break;
    }
    if (prefisso.size() < 3) prefisso = "ART";
    // %03lld pads to three digits but never truncates: id 1234 gives "TIR-1234".
    gchar* s = g_strdup_printf("%s-%03lld", prefisso.c_str(), static_cast<long long>(id));
    std::string out = s;
    g_free(s);
    return out;
}

} // namespace

int64_t ClubServer::pezziInPrestito(int64_t idArticolo) {
    // Only open loans count, meaning those with no return date. SUM over no rows is NULL, and
    // COALESCE turns that into 0.
    return std::stoll(m_db.testo("SELECT COALESCE(SUM(quantita_prestata), 0) FROM prestiti_magazzino "
                                 "WHERE id_articolo = ? AND data_restituzione IS NULL",
                                 {idArticolo})
                          .value_or("0"));
}

int64_t ClubServer::aggiungiArticolo(const std::string& nome, const std::string& descrizione,
                                     const std::string& categoria, int64_t quantita) {
    // The insert, the id read and the code update commit together, so a provisional code is never
    // left committed.
    Database::Transazione tx(m_db);
    // A provisional code that no article holds, replaced once the id is known.
    m_db.esegui("INSERT INTO articoli_magazzino(nome, codice_univoco, nome_categoria, descrizione, quantita_totale) "
                "VALUES(?, 'nuovo-' || hex(randomblob(8)), ?, ?, ?)",
                {nome, categoria, descrizione.empty() ? Valore{} : Valore{descrizione}, quantita});
    // last_insert_rowid gives the rowid of this connection's latest insert, which is the new
    // article.
    int64_t id = std::stoll(m_db.testo("SELECT last_insert_rowid()").value_or("0"));
    m_db.esegui("UPDATE articoli_magazzino SET codice_univoco = ? WHERE id_articolo = ?",
                {codiceArticolo(categoria, id), id});
    tx.commit();
    return id;
}

void ClubServer::_registraComandiMagazzino() {
    registra("get_inventario", kGestori, [this](Collegamento&, const std::string&) -> std::string {
        Json out = Json::array();
        // The subquery repeats pezziInPrestito's sum for every article in one query, giving 0 for
        // articles never lent.
        for (auto& r : m_db.interroga(
                 "SELECT a.id_articolo, a.nome, a.codice_univoco, a.nome_categoria, a.descrizione, a.quantita_totale, "
                 "COALESCE((SELECT SUM(p.quantita_prestata) FROM prestiti_magazzino p WHERE p.id_articolo = "
                 "a.id_articolo AND p.data_restituzione IS NULL), 0) FROM articoli_magazzino a ORDER BY a.id_articolo"))
            out.push_back(Json{{"id_articolo", std::get<int64_t>(r[0])},
                               {"nome", comeTesto(r[1])},
                               {"codice_univoco", comeTesto(r[2])},
                               {"nome_categoria", testoONullo(r[3])},
                               {"descrizione", testoONullo(r[4])},
                               {"quantita_totale", std::get<int64_t>(r[5])},
                               {"quantita_in_prestito", std::get<int64_t>(r[6])}});
        return scriviJson(out);
    });

    // Open loans first, newest first within each group.
    registra("get_prestiti_magazzino", kGestori, [this](Collegamento&, const std::string&) -> std::string {
        // "data_restituzione IS NOT NULL" is 0 for open loans and 1 for closed ones, so open loans
        // sort first.
        return scriviJson(prestitiJson(m_db.interroga(
            (std::string(kSelectPrestiti) + "ORDER BY p.data_restituzione IS NOT NULL, p.id_prestito DESC").c_str())));
    });

    registra("get_storico_articolo", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        // A malformed id answers "no". An unknown article gives "[]".
        auto id = numero(resto, 1, INT64_MAX);
        if (!id) return "no";
        return scriviJson(prestitiJson(m_db.interroga(
            (std::string(kSelectPrestiti) + "WHERE p.id_articolo = ? ORDER BY p.id_prestito DESC").c_str(), {*id})));
    });

    // id_articolo||card||pieces||due date or "None": only to a known member, never above what is free.
    registra("crea_prestito", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto);
        // Exactly four fields are needed: an extra "||" is refused.
        if (campi.size() != 4) return "no";
        auto id = numero(campi[0], 1, INT64_MAX);
        auto pezzi = numero(campi[2], 1, kMassimaQuantita);
        auto data = scadenza(campi[3]);
        if (!id || !pezzi || !data) return "no";
        // The card must belong to a member row that is not the base account.
        if (!m_db.testo("SELECT 1 FROM arcieri WHERE tessera = ? AND nome <> 'base'", {campi[1]})) return "no";
        // Reading the free pieces and inserting the loan happen in one transaction. For example,
        // with a total of 10 and 7 on loan, a request for 4 finds 3 free and answers "no". An
        // unknown article answers "no".
        Database::Transazione tx(m_db);
        auto totale = m_db.testo("SELECT quantita_totale FROM articoli_magazzino WHERE id_articolo = ?", {*id});
        if (!totale || std::stoll(*totale) - pezziInPrestito(*id) < *pezzi) return "no";
        m_db.esegui("INSERT INTO prestiti_magazzino(id_articolo, tessera, quantita_prestata, data_prestito, "
                    "data_scadenza) VALUES(?, ?, ?, ?, ?)",
                    {*id, campi[1], *pezzi, oggi(), *data});
        tx.commit();
        return "ok";
    });

    // id_prestito||pieces returned: all of them close the loan; fewer are recorded as a returned loan
    // of those pieces and the rest stays open on the original one.
    registra("chiudi_prestito", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto);
        if (campi.size() != 2) return "no";
        auto id = numero(campi[0], 1, INT64_MAX);
        auto pezzi = numero(campi[1], 1, kMassimaQuantita);
        if (!id || !pezzi) return "no";
        Database::Transazione tx(m_db);
        auto r = m_db.interroga("SELECT quantita_prestata, id_articolo, tessera, data_prestito, data_scadenza FROM "
                                "prestiti_magazzino WHERE id_prestito = ? AND data_restituzione IS NULL",
                                {*id});
        // Only open loans qualify. An unknown or already closed loan answers "no".
        if (r.empty()) return "no";
        int64_t prestati = std::get<int64_t>(r[0][0]);
        // For a loan of 5 pieces: returning 6 answers "no", returning 5 closes the loan today, and
        // returning 2 leaves 3 open and adds a closed row of 2.
        if (*pezzi > prestati) return "no";
        if (*pezzi == prestati) {
            m_db.esegui("UPDATE prestiti_magazzino SET data_restituzione = ? WHERE id_prestito = ?", {oggi(), *id});
        } else {
            m_db.esegui("UPDATE prestiti_magazzino SET quantita_prestata = ? WHERE id_prestito = ?",
                        {prestati - *pezzi, *id});
            // The returned part copies the article, card, loan date and due date of the original,
            // with today as its return date.
            m_db.esegui("INSERT INTO prestiti_magazzino(id_articolo, tessera, quantita_prestata, data_prestito, "
                        "data_scadenza, data_restituzione) VALUES(?, ?, ?, ?, ?, ?)",
                        {r[0][1], r[0][2], *pezzi, r[0][3], r[0][4], oggi()});
        }
        tx.commit();
        return "ok";
    });

    // name||description||category||quantity: the new id, or "Errore".
    registra("aggiungi_articolo_magazzino", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto);
        // Failures of this command answer "Errore", not "no".
        if (campi.size() != 4) return "Errore";
        auto pezzi = numero(campi[3], 1, kMassimaQuantita);
        if (!pezzi || campi[0].empty() || campi[0].size() > kMassimoCampoBreve ||
            campi[2].size() > kMassimoCampoBreve || campi[1].size() > kMassimaDescrizione)
            return "Errore";
        // An empty category becomes "Varie", which also makes the code prefix "VAR".
        return std::to_string(aggiungiArticolo(campi[0], campi[1], campi[2].empty() ? "Varie" : campi[2], *pezzi));
    });

    // id||name||description||category||total: "Errore_Quantita" below the pieces lent.
    registra("modifica_articolo_magazzino", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto);
        if (campi.size() != 5) return "no";
        auto id = numero(campi[0], 1, INT64_MAX);
        auto totale = numero(campi[4], 1, kMassimaQuantita);
        if (!id || !totale || campi[1].empty() || campi[1].size() > kMassimoCampoBreve ||
            campi[3].size() > kMassimoCampoBreve || campi[2].size() > kMassimaDescrizione)
            return "no";
        Database::Transazione tx(m_db);
        // An unknown article answers "no" before the quantity test.
        if (!m_db.testo("SELECT 1 FROM articoli_magazzino WHERE id_articolo = ?", {*id})) return "no";
        // With 3 pieces on loan, a total of 2 is refused and a total of 3 is accepted. An empty
        // description or category is stored as NULL.
        if (*totale < pezziInPrestito(*id)) return "Errore_Quantita";
        m_db.esegui("UPDATE articoli_magazzino SET nome = ?, descrizione = ?, nome_categoria = ?, quantita_totale = ? "
                    "WHERE id_articolo = ?",
                    {campi[1], campi[2].empty() ? Valore{} : Valore{campi[2]},
                     campi[3].empty() ? Valore{} : Valore{campi[3]}, *totale, *id});
        tx.commit();
        return "ok";
    });

    // The article goes with its loans (the table's cascade), its photos and any half-sent photo.
    registra("elimina_articolo_magazzino", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto id = numero(resto, 1, INT64_MAX);
        if (!id) return "no";
        // The attachment tables key owners by text, so the id is turned into its decimal text.
        std::string idTesto = std::to_string(*id);
        Database::Transazione tx(m_db);
        // Loans and the three attachment tables are cleared before the article row, all in one
        // transaction.
        m_db.esegui("DELETE FROM prestiti_magazzino WHERE id_articolo = ?", {*id});
        m_db.esegui("DELETE FROM file_allegati WHERE tipo = ? AND id_proprietario = ?", {kTipoFoto, idTesto});
        m_db.esegui("DELETE FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ?", {kTipoFoto, idTesto});
        m_db.esegui("DELETE FROM forma_chunk WHERE tipo = ? AND id_proprietario = ?", {kTipoFoto, idTesto});
        m_db.esegui("DELETE FROM articoli_magazzino WHERE id_articolo = ?", {*id});
        tx.commit();
        return "ok";
    });

    // The stored paths in the order they arrived.
    registra("get_paths_immagini_articolo", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        auto id = numero(resto, 1, INT64_MAX);
        if (!id) return "no";
        Json out = Json::array();
        // Ordering by rowid returns the paths in insertion order.
        for (auto& r : m_db.interroga("SELECT path FROM file_allegati WHERE tipo = ? AND id_proprietario = ? "
                                      "ORDER BY rowid",
                                      {kTipoFoto, std::to_string(*id)}))
            out.push_back(comeTesto(r[0]));
        return scriviJson(out);
    });

    // id_articolo||stored path: only a photo of that article.
    registra("elimina_foto_magazzino", kGestori, [this](Collegamento&, const std::string& resto) -> std::string {
        // The split is at the first "||" only, so everything after it, including any further "||",
        // is the path.
        auto p = resto.find("||");
        if (p == std::string::npos) return "no";
        auto id = numero(resto.substr(0, p), 1, INT64_MAX);
        if (!id) return "no";
        // Matching on kind and article id means a path belonging to another article deletes
        // nothing. The answer is "ok" only when modificate reports a change.
        m_db.esegui("DELETE FROM file_allegati WHERE path = ? AND tipo = ? AND id_proprietario = ?",
                    {resto.substr(p + 2), kTipoFoto, std::to_string(*id)});
        return m_db.modificate() ? "ok" : "no";
    });
}

} // namespace tirella::server
