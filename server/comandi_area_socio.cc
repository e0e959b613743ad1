// The member area's command words: the profile photo upload, the member's own fees by accounting
// year and the club equipment on loan to him. The tables are the accounting's and the warehouse's
// (years, price list, fees, movements; articles, loans), so the officers' pages share them.
// Amounts are stored as whole cents and sent as euro numbers.
#include <glib.h>

#include <cstdint>
#include <string>

#include "server/club_server.h"

namespace tirella::server {

namespace {

const char* kSchemaAreaSocio = R"(
CREATE TABLE IF NOT EXISTS anni_contabili(
  id_anno INTEGER PRIMARY KEY AUTOINCREMENT,
  nome_anno TEXT NOT NULL,
  id_anno_precedente INTEGER REFERENCES anni_contabili(id_anno) ON DELETE SET NULL,
  saldo_iniziale_cassa_cent INTEGER NOT NULL DEFAULT 0,
  saldo_iniziale_telematico_cent INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS listino_quote(
  id_listino INTEGER PRIMARY KEY AUTOINCREMENT,
  nome_quota TEXT NOT NULL,
  importo_base_cent INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS quote_arcieri(
  id_quota INTEGER PRIMARY KEY AUTOINCREMENT,
  id_anno INTEGER NOT NULL REFERENCES anni_contabili(id_anno) ON DELETE CASCADE,
  tessera TEXT NOT NULL,
  id_listino INTEGER REFERENCES listino_quote(id_listino) ON DELETE SET NULL,
  nome_quota TEXT,
  importo_dovuto_cent INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS quote_arcieri_voce ON quote_arcieri(id_anno, tessera, COALESCE(id_listino, 0),
                                                                      COALESCE(nome_quota, ''));
CREATE TABLE IF NOT EXISTS movimenti_contabili(
  id_movimento INTEGER PRIMARY KEY AUTOINCREMENT,
  id_anno INTEGER NOT NULL REFERENCES anni_contabili(id_anno) ON DELETE CASCADE,
  data_movimento TEXT NOT NULL,
  tipo_movimento TEXT NOT NULL CHECK(tipo_movimento IN ('Entrata', 'Uscita')),
  metodo_pagamento TEXT NOT NULL,
  importo_cent INTEGER NOT NULL,
  nome_categoria TEXT,
  descrizione TEXT,
  tessera_arciere TEXT,
  paths_allegati TEXT NOT NULL DEFAULT '[]');
CREATE INDEX IF NOT EXISTS movimenti_arciere ON movimenti_contabili(id_anno, tessera_arciere);
CREATE TABLE IF NOT EXISTS articoli_magazzino(
  id_articolo INTEGER PRIMARY KEY AUTOINCREMENT,
  nome TEXT NOT NULL,
  codice_univoco TEXT NOT NULL UNIQUE,
  nome_categoria TEXT,
  descrizione TEXT,
  quantita_totale INTEGER NOT NULL DEFAULT 0,
  paths_allegati TEXT NOT NULL DEFAULT '[]');
CREATE TABLE IF NOT EXISTS prestiti_magazzino(
  id_prestito INTEGER PRIMARY KEY AUTOINCREMENT,
  id_articolo INTEGER NOT NULL REFERENCES articoli_magazzino(id_articolo) ON DELETE CASCADE,
  tessera TEXT NOT NULL,
  quantita_prestata INTEGER NOT NULL,
  data_prestito TEXT NOT NULL,
  data_scadenza TEXT,
  data_restituzione TEXT);
CREATE INDEX IF NOT EXISTS prestiti_arciere ON prestiti_magazzino(tessera, data_restituzione);
)";

// A profile photo is a small JPEG: larger texts are refused before decoding.
constexpr size_t kMassimoFotoBase64 = 2 * 1024 * 1024;
constexpr int kLatoMassimoFoto = 4096;

double euro(const Valore& cent) {
    auto* i = std::get_if<int64_t>(&cent);
    return i ? double(*i) / 100.0 : 0.0;
}

// Strict standard base64 (no blanks, "=" only at the end): g_base64_decode itself skips junk.
bool base64Valido(const std::string& s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    size_t uguali = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '=') {
            ++uguali;
            continue;
        }
        if (uguali || !(g_ascii_isalnum(c) || c == '+' || c == '/')) return false;
    }
    return uguali <= 2;
}

} // namespace

// A whole baseline or progressive JPEG whose frame header gives a sane size; the markers are walked
// up to the frame, so a text merely starting like a JPEG is refused.
bool fotoJpegValida(const std::string& b) {
    if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return false;
    if (uint8_t(b[b.size() - 2]) != 0xFF || uint8_t(b[b.size() - 1]) != 0xD9) return false;
    size_t p = 2;
    while (p + 4 <= b.size()) {
        if (uint8_t(b[p]) != 0xFF) return false;
        uint8_t marker = uint8_t(b[p + 1]);
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        size_t lunghezza = size_t(uint8_t(b[p + 2])) << 8 | uint8_t(b[p + 3]);
        if (lunghezza < 2 || p + 2 + lunghezza > b.size()) return false;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (lunghezza < 8) return false;
            int altezza = int(uint8_t(b[p + 5])) << 8 | uint8_t(b[p + 6]);
            int larghezza = int(uint8_t(b[p + 7])) << 8 | uint8_t(b[p + 8]);
            return altezza > 0 && larghezza > 0 && altezza <= kLatoMassimoFoto && larghezza <= kLatoMassimoFoto;
        }
        if (marker == 0xDA || marker == 0xD9) return false; // scan or end before any frame
        p += 2 + lunghezza;
    }
    return false;
}

void ClubServer::_registraComandiAreaSocio() {
    m_db.script(kSchemaAreaSocio);

    // The prepared photo as base64: "Ok" once stored (its hash changes), "no" for anything else.
    registra("set_foto_profilo", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        if (resto.size() > kMassimoFotoBase64 || !base64Valido(resto)) return "no";
        gsize n = 0;
        guchar* dati = g_base64_decode(resto.c_str(), &n);
        std::string jpeg(reinterpret_cast<const char*>(dati), n);
        g_free(dati);
        if (!fotoJpegValida(jpeg)) return "no";
        salvaFoto(c.tessera, jpeg);
        return "Ok";
    });

    // Per accounting year where the member has fees or payments, newest first: what is due, item
    // by item, and what he paid (the year's income movements linked to him).
    registra("get_riepilogo_contabile_utente", {}, [this](Collegamento& c, const std::string&) -> std::string {
        auto anni =
            m_db.interroga("SELECT a.id_anno, a.nome_anno FROM anni_contabili a WHERE "
                           "EXISTS(SELECT 1 FROM quote_arcieri q WHERE q.id_anno = a.id_anno AND q.tessera = ?) "
                           "OR EXISTS(SELECT 1 FROM movimenti_contabili m WHERE m.id_anno = a.id_anno AND "
                           "m.tessera_arciere = ? AND m.tipo_movimento = 'Entrata') "
                           "ORDER BY a.id_anno DESC",
                           {c.tessera, c.tessera});
        Json out = Json::array();
        for (auto& a : anni) {
            int64_t id = std::get<int64_t>(a[0]);
            auto voci = m_db.interroga("SELECT COALESCE(q.nome_quota, l.nome_quota, 'Personalizzato'), "
                                       "q.importo_dovuto_cent FROM quote_arcieri q "
                                       "LEFT JOIN listino_quote l ON l.id_listino = q.id_listino "
                                       "WHERE q.id_anno = ? AND q.tessera = ? ORDER BY q.id_quota",
                                       {id, c.tessera});
            Json dettagli = Json::array();
            int64_t dovuto = 0;
            for (auto& v : voci) {
                dovuto += std::get<int64_t>(v[1]);
                dettagli.push_back(Json{{"nome_quota", comeTesto(v[0])}, {"importo", euro(v[1])}});
            }
            auto pagato = m_db.interroga("SELECT COALESCE(SUM(importo_cent), 0) FROM movimenti_contabili WHERE "
                                         "id_anno = ? AND tessera_arciere = ? AND tipo_movimento = 'Entrata'",
                                         {id, c.tessera});
            out.push_back(Json{{"nome_anno", comeTesto(a[1])},
                               {"totale_dovuto", double(dovuto) / 100.0},
                               {"totale_pagato", euro(pagato[0][0])},
                               {"dettagli", std::move(dettagli)}});
        }
        return out.dump();
    });

    // The member's open loans, oldest first; no due date reads "Nessuna scadenza fissa".
    registra("get_prestiti_utente", {}, [this](Collegamento& c, const std::string&) -> std::string {
        auto righe = m_db.interroga("SELECT a.nome, p.quantita_prestata, a.codice_univoco, p.data_prestito, "
                                    "COALESCE(p.data_scadenza, 'Nessuna scadenza fissa') FROM prestiti_magazzino p "
                                    "JOIN articoli_magazzino a ON a.id_articolo = p.id_articolo "
                                    "WHERE p.tessera = ? AND p.data_restituzione IS NULL ORDER BY p.id_prestito",
                                    {c.tessera});
        Json out = Json::array();
        for (auto& r : righe)
            out.push_back(Json{{"nome_articolo", comeTesto(r[0])},
                               {"quantita_prestata", std::get<int64_t>(r[1])},
                               {"codice_univoco", comeTesto(r[2])},
                               {"data_prestito", comeTesto(r[3])},
                               {"data_scadenza", comeTesto(r[4])}});
        return out.dump();
    });
}

} // namespace tirella::server
