// The accounting officers' command words: years, movements, the members' fees and the price list.
// The tables are created with the member area's (comandi_area_socio.cc). Amounts travel as euro
// numbers and are stored as whole cents; an amount that is not a plain decimal with at most two
// decimals is answered "no". Every change tells the other connections with a push.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/json_sicuro.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {

// Both accounting role codes; every command word in this file is registered with this list.
const std::vector<std::string> kContabili{"A_", "C_"};
// Byte limits for names and categories, and for descriptions, checked through testoAccettabile.
constexpr size_t kMassimoNome = 200;
constexpr size_t kMassimoDescrizione = 4000;
// Far above any club's books, far below an int64 overflow in the sums.
constexpr int64_t kMassimoCent = int64_t(1'000'000'000'000);

// Up to 15 decimal digits and nothing else, so "None", "", "-1" and "1.0" give nothing and
// std::stoll cannot overflow.
std::optional<int64_t> id(const std::string& s) {
    if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(s);
}

// "12", "12.5", "-7.0", "0.05": cents; anything else nothing.
std::optional<int64_t> cent(const std::string& s) {
    // Takes an optional leading minus, then 1 to 12 integer digits, then, if a point is present, 1
    // or 2 digits after it. Traces: "12.5" gives 1200 + 5*10 = 1250; "0.05" gives 0 + 5 = 5;
    // "-7.0" gives -700. "12.", ".5", "+3", "1,50", "1e3" and "12.345" give nothing.
    std::string_view t = s;
    bool negativo = !t.empty() && t[0] == '-';
    if (negativo) t.remove_prefix(1);
    auto punto = t.find('.');
    std::string_view interi = t.substr(0, punto);
    std::string_view frazione = punto == std::string_view::npos ? std::string_view() : t.substr(punto + 1);
    auto soloCifre = [](std::string_view v) { return v.find_first_not_of("0123456789") == std::string_view::npos; };
    if (interi.empty() || interi.size() > 12 || !soloCifre(interi)) return std::nullopt;
    if (punto != std::string_view::npos && (frazione.empty() || frazione.size() > 2 || !soloCifre(frazione)))
        return std::nullopt;
    // Twelve digits times 100 stays below 1e14, well inside int64, before the cap below.
    int64_t c = std::stoll(std::string(interi)) * 100;
    if (!frazione.empty()) c += std::stoll(std::string(frazione)) * (frazione.size() == 1 ? 10 : 1);
    // The cap applies to the magnitude, so 10000000000.00 (1e12 cents) passes in either sign, and
    // one cent more does not.
    if (c > kMassimoCent) return std::nullopt;
    return negativo ? -c : c;
}

// NULL or non-integer cells read as 0.0 euro; 1250 cents reads as 12.5.
Json euro(const Valore& v) {
    auto* i = std::get_if<int64_t>(&v);
    return i ? Json(double(*i) / 100.0) : Json(0.0);
}

Json intOrNull(const Valore& v) {
    auto* i = std::get_if<int64_t>(&v);
    return i ? Json(*i) : Json(nullptr);
}

// SQL NULL becomes JSON null; any other value goes through comeTesto.
Json testoOrNull(const Valore& v) {
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    return comeTesto(v);
}

bool dataValida(const std::string& d) {
    // Shape YYYY-MM-DD with digits in the eight digit places. The calendar check then refuses
    // "2023-02-29" and "2024-13-01" but takes "2024-02-29", and the > 0 tests refuse a year, month
    // or day of 0 before they reach glib.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return false;
    int a = std::stoi(d.substr(0, 4)), m = std::stoi(d.substr(5, 2)), g = std::stoi(d.substr(8, 2));
    return a > 0 && m > 0 && g > 0 && g_date_valid_dmy(GDateDay(g), GDateMonth(m), GDateYear(a));
}

bool testoAccettabile(const std::string& t, size_t massimo) {
    // The limit counts bytes, not characters, and the text must be valid UTF-8; an empty text
    // passes.
    return t.size() <= massimo && g_utf8_validate(t.data(), gssize(t.size()), nullptr);
}

// A movement's fields after its id or year: date, category, description, amount, type, method, card.
struct CampiMovimento {
    std::string data, categoria, descrizione;
    int64_t importo = 0;
    std::string tipo, metodo;
    // Stays empty, stored as NULL, unless a card was given.
    Valore tessera;
};
std::optional<CampiMovimento> campiMovimento(const std::vector<std::string>& f, size_t da) {
    // Needs seven fields from position da on; later fields are ignored, such as the trailing "[]"
    // of aggiungi_movimento.
    if (f.size() < da + 7) return std::nullopt;
    CampiMovimento m{f[da], f[da + 1], f[da + 2], 0, f[da + 4], f[da + 5], {}};
    auto c = cent(f[da + 3]);
    // The amount must parse and be non-negative, since the direction comes from the type. The type
    // and the method must each be exactly one of their two spellings.
    if (!c || *c < 0 || !dataValida(m.data) || (m.tipo != "Entrata" && m.tipo != "Uscita") ||
        (m.metodo != "Contanti" && m.metodo != "Telematico") || !testoAccettabile(m.categoria, kMassimoNome) ||
        !testoAccettabile(m.descrizione, kMassimoDescrizione))
        return std::nullopt;
    m.importo = *c;
    const std::string& t = f[da + 6];
    // "None" and an empty field both mean that no member is linked.
    if (t != "None" && !t.empty()) {
        if (!testoAccettabile(t, ClubServer::kMassimoCampoBreve)) return std::nullopt;
        m.tessera = t;
    }
    return m;
}

} // namespace

void ClubServer::_eliminaFileMovimenti(const std::string& condizione, int64_t valore) {
    // Receipts live in the attachment tables under the movement's id.
    std::string sql = "SELECT id_movimento FROM movimenti_contabili WHERE " + condizione + " = ?";
    for (auto& r : m_db.interroga(sql.c_str(), {valore})) {
        // The attachment tables are matched on the movement id turned into text.
        std::string idm = comeTesto(r[0]);
        // Each file's pieces are removed by path before the file rows themselves, then the chunk
        // rows and their shapes for the same movement.
        for (auto& p : m_db.interroga("SELECT path FROM file_allegati WHERE tipo = 'movimenti' AND id_proprietario = ?",
                                      {idm}))
            m_db.esegui("DELETE FROM pezzi_allegati WHERE path = ?", {p[0]});
        m_db.esegui("DELETE FROM file_allegati WHERE tipo = 'movimenti' AND id_proprietario = ?", {idm});
        m_db.esegui("DELETE FROM chunk_allegati WHERE tipo = 'movimenti' AND id_proprietario = ?", {idm});
        m_db.esegui("DELETE FROM forma_chunk WHERE tipo = 'movimenti' AND id_proprietario = ?", {idm});
    }
}

int64_t ClubServer::_saldoFinale(int64_t idAnno, bool contanti) {
    // Gives the opening balance of the chosen channel plus its income minus its expenses. Example:
    // a cash opening of 10000 cents, with 2500 of cash income and 1000 of cash expense, gives
    // 11500.
    auto iniziale = m_db.testo(contanti ? "SELECT saldo_iniziale_cassa_cent FROM anni_contabili WHERE id_anno = ?"
                                        : "SELECT saldo_iniziale_telematico_cent FROM anni_contabili WHERE id_anno = ?",
                               {idAnno});
    // Any method other than cash counts as bank, as the client reckons it.
    auto somma = m_db.testo(contanti ? "SELECT COALESCE(SUM(CASE WHEN tipo_movimento = 'Entrata' THEN importo_cent "
                                       "ELSE -importo_cent END), 0) FROM movimenti_contabili WHERE id_anno = ? AND "
                                       "metodo_pagamento = 'Contanti'"
                                     : "SELECT COALESCE(SUM(CASE WHEN tipo_movimento = 'Entrata' THEN importo_cent "
                                       "ELSE -importo_cent END), 0) FROM movimenti_contabili WHERE id_anno = ? AND "
                                       "metodo_pagamento <> 'Contanti'",
                            {idAnno});
    // Either query yielding nothing counts as 0.
    return std::stoll(iniziale.value_or("0")) + std::stoll(somma.value_or("0"));
}

void ClubServer::_registraComandiContabilita() {
    // Each changing command calls this only after its writes, passing the requesting connection
    // along.
    auto cambiato = [this](Collegamento& c) { notificaTutti(kPushContabilita, &c); };

    registra("get_anni_contabili", kContabili, [this](Collegamento&, const std::string&) {
        Json out = Json::array();
        for (auto& r : m_db.interroga("SELECT id_anno, nome_anno, id_anno_precedente, saldo_iniziale_cassa_cent, "
                                      "saldo_iniziale_telematico_cent FROM anni_contabili ORDER BY id_anno"))
            out.push_back({{"id_anno", intOrNull(r[0])},
                           {"nome_anno", comeTesto(r[1])},
                           {"id_anno_precedente", intOrNull(r[2])},
                           {"saldo_iniziale_cassa", euro(r[3])},
                           {"saldo_iniziale_telematico", euro(r[4])}});
        return scriviJson(out);
    });

    // name||previous year or None||cash||bank. Carried forward: the previous year's closing balances
    // and, per member who still owes, a "Riporto Contabile" fee of the rest.
    registra("crea_anno_contabile", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        // Four fields are needed even when a previous year is given, and the cash and bank amounts
        // must parse although they are then replaced.
        if (f.size() < 4 || !testoAccettabile(f[0], kMassimoNome)) return "no";
        auto cassa = cent(f[2]), banca = cent(f[3]);
        if (!cassa || !banca) return "no";
        std::optional<int64_t> prec;
        if (f[1] != "None") {
            prec = id(f[1]);
            // A previous year that is not a plain id, or that does not exist, refuses the request.
            if (!prec || !m_db.testo("SELECT 1 FROM anni_contabili WHERE id_anno = ?", {*prec})) return "no";
        }
        // The year, its carried balances and its carried fees are written together or not at all.
        Database::Transazione tx(m_db);
        if (prec) {
            *cassa = _saldoFinale(*prec, true);
            *banca = _saldoFinale(*prec, false);
        }
        m_db.esegui("INSERT INTO anni_contabili(nome_anno, id_anno_precedente, saldo_iniziale_cassa_cent, "
                    "saldo_iniziale_telematico_cent) VALUES(?, ?, ?, ?)",
                    {f[0], prec ? Valore(*prec) : Valore(), *cassa, *banca});
        // The new year's id is read right after its insert, inside the transaction, so the carried
        // fees can point to it.
        int64_t nuovo = std::stoll(m_db.testo("SELECT last_insert_rowid()").value_or("0"));
        // For each member with fees in the previous year, the carried amount is his total due
        // minus his income there; only a positive rest becomes a fee. Example: 15000 due and 10000
        // paid give a "Riporto Contabile" of 5000 cents. Members with payments but no fees in that
        // year get nothing, and an overpayment is not carried.
        if (prec)
            m_db.esegui("INSERT INTO quote_arcieri(id_anno, tessera, id_listino, nome_quota, importo_dovuto_cent) "
                        "SELECT ?, q.tessera, NULL, 'Riporto Contabile', SUM(q.importo_dovuto_cent) - "
                        "(SELECT COALESCE(SUM(m.importo_cent), 0) FROM movimenti_contabili m WHERE m.id_anno = ? "
                        "AND m.tessera_arciere = q.tessera AND m.tipo_movimento = 'Entrata') AS resto "
                        "FROM quote_arcieri q WHERE q.id_anno = ? GROUP BY q.tessera HAVING resto > 0",
                        {nuovo, *prec, *prec});
        tx.commit();
        cambiato(c);
        return std::to_string(nuovo);
    });

    registra("elimina_anno_contabile", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto a = id(resto);
        if (!a) return "no";
        Database::Transazione tx(m_db);
        // Receipts are removed while the year's movements can still be found.
        _eliminaFileMovimenti("id_anno", *a);
        m_db.esegui("DELETE FROM anni_contabili WHERE id_anno = ?", {*a});
        // The changed-row count is taken right after the year's delete. An unknown year still
        // commits and then answers "no" without a push.
        bool fatto = m_db.modificate() > 0;
        tx.commit();
        if (!fatto) return "no";
        cambiato(c);
        return "ok";
    });

    registra("modifica_saldi_iniziali", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        // The fields are id||cash||bank. Negative balances are accepted, since cent allows them.
        if (f.size() < 3) return "no";
        auto a = id(f[0]);
        auto cassa = cent(f[1]), banca = cent(f[2]);
        if (!a || !cassa || !banca) return "no";
        m_db.esegui("UPDATE anni_contabili SET saldo_iniziale_cassa_cent = ?, saldo_iniziale_telematico_cent = ? "
                    "WHERE id_anno = ?",
                    {*cassa, *banca, *a});
        // An unknown year changes no row and answers "no".
        if (m_db.modificate() == 0) return "no";
        cambiato(c);
        return "ok";
    });

    registra("get_movimenti_contabili", kContabili, [this](Collegamento&, const std::string& resto) -> std::string {
        auto a = id(resto);
        if (!a) return "no";
        Json out = Json::array();
        // paths_allegati is sent as its stored JSON text, not as a parsed list.
        for (auto& r : m_db.interroga("SELECT id_movimento, id_anno, data_movimento, tipo_movimento, metodo_pagamento, "
                                      "importo_cent, nome_categoria, descrizione, tessera_arciere, paths_allegati "
                                      "FROM movimenti_contabili WHERE id_anno = ? ORDER BY id_movimento",
                                      {*a}))
            out.push_back({{"id_movimento", intOrNull(r[0])},
                           {"id_anno", intOrNull(r[1])},
                           {"data_movimento", comeTesto(r[2])},
                           {"tipo_movimento", comeTesto(r[3])},
                           {"metodo_pagamento", comeTesto(r[4])},
                           {"importo", euro(r[5])},
                           {"nome_categoria", testoOrNull(r[6])},
                           {"descrizione", testoOrNull(r[7])},
                           {"tessera_arciere", testoOrNull(r[8])},
                           {"paths_allegati", comeTesto(r[9])}});
        return scriviJson(out);
    });

    registra("get_categorie_contabili", kContabili, [this](Collegamento&, const std::string&) {
        Json out = Json::array();
        // Categories come only from existing movements, without NULL or empty names, each listed
        // once, in SQL sort order.
        for (auto& r : m_db.interroga("SELECT DISTINCT nome_categoria FROM movimenti_contabili WHERE nome_categoria "
                                      "IS NOT NULL AND nome_categoria <> '' ORDER BY nome_categoria"))
            out.push_back({{"nome_categoria", comeTesto(r[0])}});
        return scriviJson(out);
    });

    // year||date||category||description||amount||type||method||card or None||[]: the new id.
    registra("aggiungi_movimento", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        // Checks for an empty split before touching f[0].
        auto a = f.empty() ? std::nullopt : id(f[0]);
        auto m = campiMovimento(f, 1);
        // The year must exist; the movement's fields start right after it.
        if (!a || !m || !m_db.testo("SELECT 1 FROM anni_contabili WHERE id_anno = ?", {*a})) return "no";
        m_db.esegui("INSERT INTO movimenti_contabili(id_anno, data_movimento, tipo_movimento, metodo_pagamento, "
                    "importo_cent, nome_categoria, descrizione, tessera_arciere, paths_allegati) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, '[]')",
                    {*a, m->data, m->tipo, m->metodo, m->importo, m->categoria, m->descrizione, m->tessera});
        cambiato(c);
        // Answers the new movement's id as text; the push has already been sent.
        return m_db.testo("SELECT last_insert_rowid()").value_or("no");
    });

    registra("modifica_dettagli_movimento", kContabili,
             [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
                 auto f = dividiCampi(resto);
                 // Same field layout as aggiungi_movimento, but with the movement id first; the
                 // movement's year cannot change here.
                 auto idm = f.empty() ? std::nullopt : id(f[0]);
                 auto m = campiMovimento(f, 1);
                 if (!idm || !m) return "no";
                 m_db.esegui("UPDATE movimenti_contabili SET data_movimento = ?, nome_categoria = ?, descrizione = ?, "
                             "importo_cent = ?, tipo_movimento = ?, metodo_pagamento = ?, tessera_arciere = ? "
                             "WHERE id_movimento = ?",
                             {m->data, m->categoria, m->descrizione, m->importo, m->tipo, m->metodo, m->tessera, *idm});
                 // An unknown movement id changes nothing and answers "no".
                 if (m_db.modificate() == 0) return "no";
                 cambiato(c);
                 return "ok";
             });

    registra("elimina_movimento", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto idm = id(resto);
        if (!idm) return "no";
        Database::Transazione tx(m_db);
        // Attachments go first, for the same reason as in elimina_anno_contabile.
        _eliminaFileMovimenti("id_movimento", *idm);
        m_db.esegui("DELETE FROM movimenti_contabili WHERE id_movimento = ?", {*idm});
        bool fatto = m_db.modificate() > 0;
        tx.commit();
        if (!fatto) return "no";
        cambiato(c);
        return "ok";
    });

    // id_movimento||stored path: only a path the movement lists.
    registra("elimina_foto_movimento", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        // Splits at the first "||", so the path itself may contain "||".
        auto p = resto.find("||");
        if (p == std::string::npos) return "no";
        auto idm = id(resto.substr(0, p));
        std::string path = resto.substr(p + 2);
        if (!idm) return "no";
        auto attuale = m_db.testo("SELECT paths_allegati FROM movimenti_contabili WHERE id_movimento = ?", {*idm});
        if (!attuale) return "no";
        // A stored list that does not parse, or is not an array, is taken as empty, so the path is
        // not found and the answer is "no".
        Json lista = leggiJsonSeValido(*attuale).value_or(Json::array());
        if (!lista.is_array()) lista = Json::array();
        // If the path is listed twice, only the first equal entry is removed.
        auto it = std::find(lista.begin(), lista.end(), Json(path));
        if (it == lista.end()) return "no";
        lista.erase(it);
        // The list update and the removal of the file's pieces and row commit together.
        Database::Transazione tx(m_db);
        m_db.esegui("UPDATE movimenti_contabili SET paths_allegati = ? WHERE id_movimento = ?", {scriviJson(lista), *idm});
        m_db.esegui("DELETE FROM pezzi_allegati WHERE path = ?", {path});
        // The owner id is matched as text, as in _eliminaFileMovimenti.
        m_db.esegui("DELETE FROM file_allegati WHERE path = ? AND tipo = 'movimenti' AND id_proprietario = ?",
                    {path, std::to_string(*idm)});
        tx.commit();
        cambiato(c);
        return "ok";
    });

    // The year's fees; what each member paid is the sum of his linked income in that year.
    registra("get_quote_arcieri", kContabili, [this](Collegamento&, const std::string& resto) -> std::string {
        auto a = id(resto);
        if (!a) return "no";
        Json out = Json::array();
        // The paid total is per member and year, so it repeats on each of his fee rows in that
        // year. A fee's own name wins, and the item's name is the fallback.
        for (auto& r : m_db.interroga(
                 "SELECT q.tessera, q.id_listino, COALESCE(q.nome_quota, l.nome_quota), q.importo_dovuto_cent, "
                 "(SELECT COALESCE(SUM(m.importo_cent), 0) FROM movimenti_contabili m WHERE m.id_anno = q.id_anno "
                 "AND m.tessera_arciere = q.tessera AND m.tipo_movimento = 'Entrata') "
                 "FROM quote_arcieri q LEFT JOIN listino_quote l ON l.id_listino = q.id_listino "
                 "WHERE q.id_anno = ? ORDER BY q.tessera, q.id_quota",
                 {*a}))
            out.push_back({{"tessera", comeTesto(r[0])},
                           {"id_listino", intOrNull(r[1])},
                           {"nome_quota", testoOrNull(r[2])},
                           {"importo_dovuto", euro(r[3])},
                           {"totale_pagato", euro(r[4])}});
        return scriviJson(out);
    });

    registra("get_listino_quote", kContabili, [this](Collegamento&, const std::string&) {
        Json out = Json::array();
        for (auto& r : m_db.interroga("SELECT id_listino, nome_quota, importo_base_cent FROM listino_quote "
                                      "ORDER BY id_listino"))
            out.push_back({{"id_listino", intOrNull(r[0])}, {"nome_quota", comeTesto(r[1])}, {"importo_base", euro(r[2])}});
        return scriviJson(out);
    });

    // year||card||item||amount due: the fee takes the item's name; assigning it again sets the amount.
    registra("imposta_quota_arciere", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        // The card must be non-empty and within the short-field limit.
        if (f.size() < 4 || !testoAccettabile(f[1], kMassimoCampoBreve) || f[1].empty()) return "no";
        auto a = id(f[0]), l = id(f[2]);
        auto importo = cent(f[3]);
        if (!a || !l || !importo) return "no";
        auto nome = m_db.testo("SELECT nome_quota FROM listino_quote WHERE id_listino = ?", {*l});
        if (!nome || !m_db.testo("SELECT 1 FROM anni_contabili WHERE id_anno = ?", {*a})) return "no";
        // The conflict target is the unique index on year, card, item and name. The same item
        // again for the same member and year therefore only replaces the amount, and the name is
        // always the item's current one.
        m_db.esegui("INSERT INTO quote_arcieri(id_anno, tessera, id_listino, nome_quota, importo_dovuto_cent) "
                    "VALUES(?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET importo_dovuto_cent = excluded.importo_dovuto_cent",
                    {*a, f[1], *l, *nome, *importo});
        cambiato(c);
        return "ok";
    });

    // card||year||item (0: a fee without item)||amount due.
    registra("modifica_quota_assegnata", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        if (f.size() < 4) return "no";
        auto a = id(f[1]), l = id(f[2]);
        auto importo = cent(f[3]);
        if (!a || !l || !importo) return "no";
        // Item 0 matches every item-less fee of that member and year, so a "Riporto Contabile" and
        // any other free fees are all set to the same amount.
        m_db.esegui("UPDATE quote_arcieri SET importo_dovuto_cent = ? WHERE tessera = ? AND id_anno = ? AND "
                    "COALESCE(id_listino, 0) = ?",
                    {*importo, f[0], *a, *l});
        if (m_db.modificate() == 0) return "no";
        cambiato(c);
        return "ok";
    });

    registra("elimina_quota_arciere", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        if (f.size() < 3) return "no";
        auto a = id(f[1]), l = id(f[2]);
        if (!a || !l) return "no";
        // Item 0 likewise deletes every item-less fee of that member and year.
        m_db.esegui("DELETE FROM quote_arcieri WHERE tessera = ? AND id_anno = ? AND COALESCE(id_listino, 0) = ?",
                    {f[0], *a, *l});
        if (m_db.modificate() == 0) return "no";
        cambiato(c);
        return "ok";
    });

    registra("aggiungi_voce_listino", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        // The fields are name||amount; the base amount may be negative, since cent allows it.
        if (f.size() < 2 || f[0].empty() || !testoAccettabile(f[0], kMassimoNome)) return "no";
        auto importo = cent(f[1]);
        if (!importo) return "no";
        m_db.esegui("INSERT INTO listino_quote(nome_quota, importo_base_cent) VALUES(?, ?)", {f[0], *importo});
        cambiato(c);
        return "ok";
    });

    // item||name||amount||year: the item changes; in that year its fees take the new name, and those
    // still at the old standard amount take the new one (discounts stay).
    registra("modifica_voce_listino", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto f = dividiCampi(resto);
        if (f.size() < 4 || f[1].empty() || !testoAccettabile(f[1], kMassimoNome)) return "no";
        auto l = id(f[0]), a = id(f[3]);
        auto importo = cent(f[2]);
        if (!l || !a || !importo) return "no";
        // The old base amount is read before the update, to find the fees still at it.
        auto vecchio = m_db.testo("SELECT importo_base_cent FROM listino_quote WHERE id_listino = ?", {*l});
        if (!vecchio) return "no";
        Database::Transazione tx(m_db);
        m_db.esegui("UPDATE listino_quote SET nome_quota = ?, importo_base_cent = ? WHERE id_listino = ?",
                    {f[1], *importo, *l});
        // OR IGNORE skips a fee whose rename would clash with another row on the unique key, and
        // that fee keeps its old name.
        m_db.esegui("UPDATE OR IGNORE quote_arcieri SET nome_quota = ? WHERE id_listino = ? AND id_anno = ?",
                    {f[1], *l, *a});
        // Example: an old base of 5000 and a new one of 6000 turn a 5000 fee into 6000, while a
        // discounted 4000 stays. Fees in other years keep their name and amount.
        m_db.esegui("UPDATE quote_arcieri SET importo_dovuto_cent = ? WHERE id_listino = ? AND id_anno = ? AND "
                    "importo_dovuto_cent = ?",
                    {*importo, *l, *a, std::stoll(*vecchio)});
        tx.commit();
        cambiato(c);
        return "ok";
    });

    registra("elimina_voce_listino", kContabili, [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
        auto l = id(resto);
        if (!l) return "no";
        // Assigned fees keep their name and amount; they lose the link to the item.
        m_db.esegui("DELETE FROM listino_quote WHERE id_listino = ?", {*l});
        // An unknown item answers "no" without a push.
        if (m_db.modificate() == 0) return "no";
        cambiato(c);
        return "ok";
    });

    // year||previous year||JSON list of the items not to import. Importing twice adds nothing.
    registra("importa_quote_anno_precedente", kContabili,
             [this, cambiato](Collegamento& c, const std::string& resto) -> std::string {
                 auto f = dividiCampi(resto, 3);
                 if (f.size() < 3) return "no";
                 auto a = id(f[0]), p = id(f[1]);
                 auto esclusi = jsonDaRichiesta(f[2]);
                 if (!a || !p || !esclusi || !esclusi->is_array()) return "no";
                 std::vector<int64_t> fuori;
                 for (auto& e : *esclusi) {
                     // A single non-integer entry refuses the whole request.
                     if (!e.is_number_integer()) return "no";
                     fuori.push_back(e.get<int64_t>());
                 }
                 Database::Transazione tx(m_db);
                 // Only fees linked to a price-list item are copied; item-less fees and
                 // carried-forward rests stay behind.
                 for (auto& r : m_db.interroga("SELECT tessera, id_listino, nome_quota, importo_dovuto_cent FROM "
                                               "quote_arcieri WHERE id_anno = ? AND id_listino IS NOT NULL AND "
                                               "id_listino <> 0 AND COALESCE(nome_quota, '') <> 'Riporto Contabile'",
                                               {*p})) {
                     // Never NULL here, because of the query's filter.
                     int64_t l = std::get<int64_t>(r[1]);
                     if (std::find(fuori.begin(), fuori.end(), l) != fuori.end()) continue;
                     // OR IGNORE on the unique key is what makes a second import add nothing. The
                     // name and amount are copied as they were, not taken from the current price
                     // list.
                     m_db.esegui("INSERT OR IGNORE INTO quote_arcieri(id_anno, tessera, id_listino, nome_quota, "
                                 "importo_dovuto_cent) VALUES(?, ?, ?, ?, ?)",
                                 {*a, r[0], r[1], r[2], r[3]});
                 }
                 tx.commit();
                 cambiato(c);
                 return "ok";
             });
}

} // namespace tirella::server
