// The attachment transfer: chunked uploads of bulletin, movement and article files, and their
// download whole or by chunks. A file is stored only when all its chunks arrived; it is found again
// by the stored path kept in the database, never by a path taken from a request.
#include <glib.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/json_sicuro.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {
const char* kSchemaAllegati = R"(
CREATE TABLE IF NOT EXISTS chunk_allegati(
  tipo TEXT NOT NULL,
  id_proprietario TEXT NOT NULL,
  nome TEXT NOT NULL,
  numero INTEGER NOT NULL,
  totale INTEGER NOT NULL,
  testo TEXT NOT NULL,
  PRIMARY KEY(tipo, id_proprietario, nome, numero));
CREATE TABLE IF NOT EXISTS forma_chunk(
  tipo TEXT NOT NULL,
  id_proprietario TEXT NOT NULL,
  nome TEXT NOT NULL,
  numero INTEGER NOT NULL,
  pieno INTEGER NOT NULL,
  completo INTEGER NOT NULL,
  PRIMARY KEY(tipo, id_proprietario, nome, numero));
CREATE TABLE IF NOT EXISTS file_allegati(
  path TEXT PRIMARY KEY,
  tipo TEXT NOT NULL,
  id_proprietario TEXT NOT NULL,
  nome TEXT NOT NULL,
  lunghezza INTEGER NOT NULL,
  UNIQUE(tipo, id_proprietario, nome));
CREATE TABLE IF NOT EXISTS pezzi_allegati(
  path TEXT NOT NULL REFERENCES file_allegati(path) ON DELETE CASCADE,
  indice INTEGER NOT NULL,
  testo TEXT NOT NULL,
  PRIMARY KEY(path, indice));
)";

constexpr int64_t kDimensioneChunk = 262144;
constexpr int64_t kMassimoChunk = 128;
constexpr size_t kMassimoNome = 255;

std::optional<int64_t> intero(std::string_view s, int64_t massimo) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int64_t v = std::stoll(std::string(s));
    if (v > massimo) return std::nullopt;
    return v;
}

bool nomeAccettabile(std::string_view nome) {
    if (nome.empty() || nome.size() > kMassimoNome || nome == "." || nome == "..") return false;
    return std::none_of(nome.begin(), nome.end(), [](char ch) {
        auto u = static_cast<unsigned char>(ch);
        return ch == '/' || u < 0x20 || u == 0x7f;
    });
}

bool eBase64(std::string_view t) {
    // No early exit and no table: the compiler checks sixteen or more bytes at a time.
    unsigned char fuori = 0;
    for (char ch : t) {
        auto u = static_cast<unsigned char>(ch);
        bool lettera = static_cast<unsigned char>((u | 0x20) - 'a') < 26;
        bool cifra = static_cast<unsigned char>(u - '0') < 10;
        fuori |= !(lettera | cifra | (u == '+') | (u == '/') | (u == '='));
    }
    return !fuori;
}

// The whole text: padding only at its end.
bool eBase64Completo(std::string_view t) {
    if (t.size() % 4 != 0) return false;
    auto p = t.find('=');
    return p == std::string_view::npos || (p + 2 >= t.size() && t.find_first_not_of('=', p) == std::string_view::npos);
}

// Who may write and read the files of each kind of owner.
struct TipoProprietario {
    const char* tipo;
    std::vector<std::string> scrittura;
    std::vector<std::string> lettura; // empty: every member
};
const TipoProprietario kBacheca{"bacheca", {"A_", "Gb_"}, {}};
const TipoProprietario kMovimenti{"movimenti", {"A_", "C_"}, {"A_", "C_"}};
const TipoProprietario kMagazzino{"magazzino", {"A_", "Gm_"}, {"A_", "Gm_"}};

const TipoProprietario* tipoDi(const std::string& tipo) {
    for (auto* t : {&kBacheca, &kMovimenti, &kMagazzino})
        if (tipo == t->tipo) return t;
    return nullptr;
}
// The stored path joins its owner's list (a movement's receipts, a message's attachments) once.
void aggiungiAlProprietario(Database& db, const std::string& tipo, const std::string& idProprietario,
                            const std::string& path) {
    if (tipo == kMovimenti.tipo) {
        // The receipt joins its movement's list once, with the last chunk.
        auto attuale = db.testo("SELECT paths_allegati FROM movimenti_contabili WHERE id_movimento = ?",
                                {std::stoll(idProprietario)});
        Json lista = leggiJsonSeValido(attuale.value_or("[]")).value_or(Json::array());
        if (!lista.is_array()) lista = Json::array();
        if (std::find(lista.begin(), lista.end(), Json(path)) == lista.end()) {
            lista.push_back(path);
            db.esegui("UPDATE movimenti_contabili SET paths_allegati = ? WHERE id_movimento = ?",
                      {scriviJson(lista), std::stoll(idProprietario)});
        }
    }
    if (tipo == kBacheca.tipo) {
        // Added once to the message's list, however often its last chunk arrives.
        auto attuale =
            db.testo("SELECT paths_allegati FROM messaggi WHERE id_messaggio = ?", {std::stoll(idProprietario)});
        Json lista = Json::array();
        try {
            lista = Json::parse(attuale.value_or("[]"));
        } catch (...) {
        }
        if (!lista.is_array()) lista = Json::array();
        if (std::find(lista.begin(), lista.end(), Json(path)) == lista.end()) {
            lista.push_back(path);
            db.esegui("UPDATE messaggi SET paths_allegati = ? WHERE id_messaggio = ?",
                      {lista.dump(), std::stoll(idProprietario)});
        }
    }
}

// A file whose chunks all have the download's size (the last may be shorter) and whose padding ends
// it becomes its stored pieces inside the database, chunk for piece: a 20 MB file is never joined
// and cut again in memory. The chunks' shape was noted as each arrived, so no text is read again
// here. False leaves the chunks as they are for the general path.
bool spostaPezzi(Database& db, const std::string& tipo, const std::string& id, const std::string& nome,
                 int64_t totale, int64_t lunghezzaUltimo) {
    // A chunk stored without its shape (by an older server) has none: the general path takes it.
    auto righe = db.interroga("SELECT c.numero, f.pieno, f.completo FROM chunk_allegati c LEFT JOIN forma_chunk f "
                              "USING(tipo, id_proprietario, nome, numero) WHERE c.tipo = ? AND c.id_proprietario = ? "
                              "AND c.nome = ? ORDER BY c.numero",
                              {tipo, id, nome});
    if (righe.size() != size_t(totale)) return false;
    for (size_t i = 0; i < righe.size(); ++i) {
        auto* numero = std::get_if<int64_t>(&righe[i][0]);
        auto* pieno = std::get_if<int64_t>(&righe[i][1]);
        auto* completo = std::get_if<int64_t>(&righe[i][2]);
        if (!numero || !pieno || !completo || *numero != int64_t(i + 1)) return false;
        // Full and without padding before the last; the last non-empty, padded only at its end.
        if (i + 1 < righe.size() ? *pieno == 0 : *completo == 0) return false;
    }
    int64_t lunghezza = (totale - 1) * kDimensioneChunk + lunghezzaUltimo;
    std::string path = tipo + "/" + id + "/" + nome;
    if (!db.testo("SELECT 1 FROM file_allegati WHERE path = ?", {path})) {
        db.esegui("INSERT INTO file_allegati(path, tipo, id_proprietario, nome, lunghezza) VALUES(?, ?, ?, ?, ?)",
                  {path, tipo, id, nome, lunghezza});
        db.esegui("INSERT INTO pezzi_allegati(path, indice, testo) SELECT ?, numero - 1, testo FROM chunk_allegati "
                  "WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                  {path, tipo, id, nome});
        aggiungiAlProprietario(db, tipo, id, path);
    }
    db.esegui("DELETE FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ?", {tipo, id, nome});
    db.esegui("DELETE FROM forma_chunk WHERE tipo = ? AND id_proprietario = ? AND nome = ?", {tipo, id, nome});
    return true;
}
} // namespace

std::string ClubServer::salvaFileAllegato(const std::string& tipo, const std::string& idProprietario,
                                          const std::string& nome, const std::string& base64) {
    std::string path = tipo + "/" + idProprietario + "/" + nome;
    if (m_db.testo("SELECT 1 FROM file_allegati WHERE path = ?", {path})) return path;
    m_db.esegui("INSERT INTO file_allegati(path, tipo, id_proprietario, nome, lunghezza) VALUES(?, ?, ?, ?, ?)",
                {path, tipo, idProprietario, nome, int64_t(base64.size())});
    // Kept in pieces of one download chunk each: a chunk request reads one row, never the whole file.
    for (size_t i = 0; i * kDimensioneChunk < base64.size(); ++i)
        m_db.esegui("INSERT INTO pezzi_allegati(path, indice, testo) VALUES(?, ?, ?)",
                    {path, int64_t(i), base64.substr(i * kDimensioneChunk, kDimensioneChunk)});
    aggiungiAlProprietario(m_db, tipo, idProprietario, path);
    return path;
}

std::string ClubServer::_riceviChunk(Collegamento& c, const std::string& tipo, std::string_view resto) {
    auto p = resto.find("||");
    if (p == std::string_view::npos) return "no";
    return _riceviChunk(c, tipo, resto.substr(0, p), resto.substr(p + 2));
}

std::string ClubServer::_riceviChunk(Collegamento& c, const std::string& tipo, std::string_view idProprietario,
                                     std::string_view resto) {
    auto notificaCompleto = [this](Collegamento& da, const std::string& t) {
        if (t == kMovimenti.tipo)
            notificaTutti(kPushContabilita, &da);
        else if (t == kBacheca.tipo)
            notificaTutti(kPushBacheca, &da);
    };
    auto campi = dividiCampiVista(resto, 4);
    if (campi.size() < 4) return "no";
    auto id = intero(idProprietario, INT64_MAX);
    auto numero = intero(campi[1], kMassimoChunk);
    auto totale = intero(campi[2], kMassimoChunk);
    const std::string nome(campi[0]);
    const std::string_view testo = campi[3];
    if (!id || !numero || !totale || *totale < 1 || *numero < 1 || *numero > *totale || !nomeAccettabile(nome) ||
        testo.size() > size_t(kDimensioneChunk) || !eBase64(testo))
        return "no";
    // The owner must exist: a message, an article or a movement.
    if (tipo == kBacheca.tipo) {
        if (!m_db.testo("SELECT 1 FROM messaggi WHERE id_messaggio = ?", {*id})) return "no";
    } else if (tipo == kMagazzino.tipo) {
        if (!m_db.testo("SELECT 1 FROM articoli_magazzino WHERE id_articolo = ?", {*id})) return "no";
    } else if (tipo == kMovimenti.tipo) {
        if (!m_db.testo("SELECT 1 FROM movimenti_contabili WHERE id_movimento = ?", {*id})) return "no";
    } else {
        return "no";
    }
    std::string idTesto = std::to_string(*id);
    // A chunk resent after a reconnection finds its file already whole, or replaces itself.
    if (m_db.testo("SELECT 1 FROM file_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                   {tipo, idTesto, nome}))
        return "ok";
    Database::Transazione tx(m_db);
    // Chunk 1 starts the file anew: pieces of an attempt that never finished are dropped.
    if (*numero == 1) {
        m_db.esegui("DELETE FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                    {tipo, idTesto, nome});
        m_db.esegui("DELETE FROM forma_chunk WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                    {tipo, idTesto, nome});
    }
    auto altroTotale =
        m_db.testo("SELECT totale FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ? AND "
                   "totale <> ? LIMIT 1",
                   {tipo, idTesto, nome, *totale});
    if (altroTotale) return "no";
    m_db.esegui("INSERT OR REPLACE INTO chunk_allegati(tipo, id_proprietario, nome, numero, totale, testo) "
                "VALUES(?, ?, ?, ?, ?, ?)",
                {tipo, idTesto, nome, *numero, *totale, VistaTesto{testo}});
    // Its shape, for the move into pieces once all have arrived.
    bool pieno = int64_t(testo.size()) == kDimensioneChunk && testo.find('=') == std::string_view::npos;
    bool completo = !testo.empty() && eBase64Completo(testo);
    m_db.esegui("INSERT OR REPLACE INTO forma_chunk(tipo, id_proprietario, nome, numero, pieno, completo) "
                "VALUES(?, ?, ?, ?, ?, ?)",
                {tipo, idTesto, nome, *numero, int64_t(pieno), int64_t(completo)});
    auto arrivati =
        m_db.testo("SELECT COUNT(*) FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                   {tipo, idTesto, nome});
    if (std::stoll(arrivati.value_or("0")) == *totale) {
        // The last chunk's length: this one's when it is the last, as a client sends them.
        auto lunghezzaUltimo = *numero == *totale
                                   ? std::optional<std::string>(std::to_string(testo.size()))
                                   : m_db.testo("SELECT length(CAST(testo AS BLOB)) FROM chunk_allegati WHERE tipo = ? "
                                                "AND id_proprietario = ? AND nome = ? AND numero = ?",
                                                {tipo, idTesto, nome, *totale});
        if (spostaPezzi(m_db, tipo, idTesto, nome, *totale, std::stoll(lunghezzaUltimo.value_or("0")))) {
            tx.commit();
            notificaCompleto(c, tipo);
            return "ok";
        }
        std::string tutto;
        for (auto& r : m_db.interroga("SELECT testo FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND "
                                      "nome = ? ORDER BY numero",
                                      {tipo, idTesto, nome}))
            tutto += comeTesto(r[0]);
        m_db.esegui("DELETE FROM chunk_allegati WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                    {tipo, idTesto, nome});
        m_db.esegui("DELETE FROM forma_chunk WHERE tipo = ? AND id_proprietario = ? AND nome = ?",
                    {tipo, idTesto, nome});
        if (!eBase64Completo(tutto)) {
            tx.commit();
            return "no";
        }
        salvaFileAllegato(tipo, idTesto, nome, tutto);
        tx.commit();
        notificaCompleto(c, tipo);
        return "ok";
    }
    tx.commit();
    return "ok";
}

std::optional<std::string> ClubServer::contenutoAllegato(const std::string& path) {
    if (!m_db.testo("SELECT 1 FROM file_allegati WHERE path = ?", {path})) return std::nullopt;
    std::string tutto;
    for (auto& r : m_db.interroga("SELECT testo FROM pezzi_allegati WHERE path = ? ORDER BY indice", {path}))
        tutto += comeTesto(r[0]);
    return tutto;
}

std::optional<std::string> ClubServer::_fileLeggibile(Collegamento& c, const std::string& path) {
    auto righe = m_db.interroga("SELECT tipo FROM file_allegati WHERE path = ?", {path});
    if (righe.empty()) return std::nullopt;
    const TipoProprietario* t = tipoDi(comeTesto(righe[0][0]));
    if (!t) return std::nullopt;
    if (!t->lettura.empty()) {
        std::string codici = codiciRuolo(c.tessera);
        if (std::none_of(t->lettura.begin(), t->lettura.end(),
                         [&](const std::string& r) { return haCodice(codici, r); }))
            return std::nullopt;
    }
    return path;
}

void ClubServer::_registraComandiAllegati() {
    m_db.script(kSchemaAllegati);
    registra("carica_file_chunk_bacheca", kBacheca.scrittura,
             [this](Collegamento& c, const std::string& resto) { return _riceviChunk(c, kBacheca.tipo, resto); });
    // id_movimento||id_anno||name||k||count||text: the year is checked and then set aside.
    registra("carica_file_chunk", kMovimenti.scrittura, [this](Collegamento& c, const std::string& resto) {
        std::string_view r = resto;
        auto p = r.find("||");
        if (p == std::string_view::npos || !intero(r.substr(0, p), INT64_MAX)) return std::string("no");
        auto q = r.find("||", p + 2);
        if (q == std::string_view::npos || !intero(r.substr(p + 2, q - p - 2), INT64_MAX)) return std::string("no");
        return _riceviChunk(c, kMovimenti.tipo, r.substr(0, p), r.substr(q + 2));
    });
    registra("carica_file_chunk_magazzino", kMagazzino.scrittura,
             [this](Collegamento& c, const std::string& resto) { return _riceviChunk(c, kMagazzino.tipo, resto); });

    // id_messaggio||stored path: only a path the message lists, looked up, never opened as given.
    registra("elimina_allegato_bacheca", kBacheca.scrittura, [this](Collegamento& c, const std::string& resto) {
        auto campi = dividiCampi(resto, 2);
        if (campi.size() < 2) return std::string("no");
        auto id = intero(campi[0], INT64_MAX);
        if (!id) return std::string("no");
        auto attuale = m_db.testo("SELECT paths_allegati FROM messaggi WHERE id_messaggio = ?", {*id});
        if (!attuale) return std::string("no");
        Json lista = Json::array();
        try {
            lista = Json::parse(*attuale);
        } catch (...) {
        }
        if (!lista.is_array()) lista = Json::array();
        auto it = std::find(lista.begin(), lista.end(), Json(campi[1]));
        if (it == lista.end()) return std::string("no");
        lista.erase(it);
        Database::Transazione tx(m_db);
        m_db.esegui("DELETE FROM file_allegati WHERE path = ? AND tipo = ? AND id_proprietario = ?",
                    {campi[1], std::string(kBacheca.tipo), std::to_string(*id)});
        m_db.esegui("UPDATE messaggi SET paths_allegati = ? WHERE id_messaggio = ?", {lista.dump(), *id});
        tx.commit();
        notificaTutti(kPushBacheca, &c);
        return std::string("ok");
    });

    registra("scarica_allegato", {}, [this](Collegamento& c, const std::string& path) -> std::string {
        if (!_fileLeggibile(c, path)) return "No";
        return contenutoAllegato(path).value_or("No");
    });
    registra("get_totale_chunks", {}, [this](Collegamento& c, const std::string& path) -> std::string {
        if (!_fileLeggibile(c, path)) return "No";
        auto n = m_db.testo("SELECT lunghezza FROM file_allegati WHERE path = ?", {path});
        int64_t l = std::stoll(n.value_or("0"));
        return std::to_string(std::max<int64_t>(1, (l + kDimensioneChunk - 1) / kDimensioneChunk));
    });
    // path||index: split at the last "||", the index being digits.
    registra("scarica_allegato_chunk", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto p = resto.rfind("||");
        if (p == std::string::npos) return "No";
        std::string path = resto.substr(0, p);
        auto indice = intero(resto.substr(p + 2), 1'000'000);
        if (!indice || !_fileLeggibile(c, path)) return "No";
        return m_db.testo("SELECT testo FROM pezzi_allegati WHERE path = ? AND indice = ?", {path, *indice})
            .value_or("EOF");
    });
}

} // namespace tirella::server
