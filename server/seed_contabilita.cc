// The demo club's books, added to a demo database that lacks them: a year of about sixty movements
// (with receipts, a missing category, a time part, the last day of March and the first of April),
// fees settled, part-paid and unpaid, a year carried forward from it, and a year with so many
// categories that its report takes two pages.
#include <cstdint>
#include <string>

#include "server/club_server.h"

namespace tirella::server {

// Runs inside the demo seeding's transaction.
void ClubServer::_seedContabilita() {
    // If "Esercizio 2024" already exists, all the books are taken as seeded and nothing is added,
    // so running again duplicates nothing.
    if (m_db.testo("SELECT 1 FROM anni_contabili WHERE nome_anno = 'Esercizio 2024'")) return;
    // Each helper returns the rowid of its own insert so that later rows can point at it. It falls
    // back to 0 when the query returns nothing.
    auto ultimo = [this] { return std::stoll(m_db.testo("SELECT last_insert_rowid()").value_or("0")); };
    // Balances are in cents: 25000 is 250,00 in cash and 180000 is 1800,00 paid electronically.
    auto anno = [&](const char* nome, Valore prec, int64_t cassa, int64_t banca) {
        m_db.esegui("INSERT INTO anni_contabili(nome_anno, id_anno_precedente, saldo_iniziale_cassa_cent, "
                    "saldo_iniziale_telematico_cent) VALUES(?, ?, ?, ?)",
                    {std::string(nome), prec, cassa, banca});
        return ultimo();
    };
    auto movimento = [&](int64_t a, const std::string& data, const char* tipo, const char* metodo, int64_t cent,
                         Valore categoria, Valore descrizione, Valore tessera) {
        m_db.esegui("INSERT INTO movimenti_contabili(id_anno, data_movimento, tipo_movimento, metodo_pagamento, "
                    "importo_cent, nome_categoria, descrizione, tessera_arciere) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                    {a, data, std::string(tipo), std::string(metodo), cent, categoria, descrizione, tessera});
        return ultimo();
    };
    auto voce = [&](const char* nome, int64_t cent) {
        m_db.esegui("INSERT INTO listino_quote(nome_quota, importo_base_cent) VALUES(?, ?)", {std::string(nome), cent});
        return ultimo();
    };
    auto quota = [&](int64_t a, const char* tessera, Valore listino, const char* nome, int64_t cent) {
        // INSERT OR IGNORE lets a row the table rejects as a conflict be skipped instead of
        // failing the seed.
        m_db.esegui("INSERT OR IGNORE INTO quote_arcieri(id_anno, tessera, id_listino, nome_quota, importo_dovuto_cent) "
                    "VALUES(?, ?, ?, ?, ?)",
                    {a, std::string(tessera), listino, std::string(nome), cent});
    };

    int64_t a2024 = anno("Esercizio 2024", Valore(), 25000, 180000);
    int64_t corso = voce("Corso base", 3010), gara = voce("Gara sociale", 1030);
    // Settled (30,10 + 10,30 paid 40,40), part-paid, unpaid.
    for (const char* t : {"100010", "100011", "100012"}) {
        quota(a2024, t, corso, "Corso base", 3010);
        quota(a2024, t, gara, "Gara sociale", 1030);
    }
    quota(a2024, "100012", Valore(int64_t(1)), "Quota associativa", 12000);
    movimento(a2024, "2024-01-15", "Entrata", "Contanti", 3010, std::string("Quote associative"),
              std::string("Corso base"), std::string("100010"));
    movimento(a2024, "2024-01-16", "Entrata", "Telematico", 1030, std::string("Quote associative"),
              std::string("Gara sociale"), std::string("100010"));
    movimento(a2024, "2024-02-02", "Entrata", "Contanti", 2000, std::string("Quote associative"),
              std::string("Acconto"), std::string("100011"));
    movimento(a2024, "2024-03-31", "Uscita", "Contanti", 1990, std::string("Materiale"),
              std::string("Punte di ricambio, ultimo giorno di marzo"), Valore());
    movimento(a2024, "2024-04-01", "Entrata", "Telematico", 15000, std::string("Contributi"),
              std::string("Contributo comunale, primo di aprile"), Valore());
    movimento(a2024, "2024-05-10 18:30", "Uscita", "Telematico", 4575, std::string("Gare"),
              std::string("Iscrizione gara regionale (con orario)"), Valore());
    movimento(a2024, "2024-06-03", "Uscita", "Contanti", 850, Valore(), std::string("Spesa senza categoria"), Valore());
    int64_t conRicevute = movimento(a2024, "2024-06-20", "Uscita", "Telematico", 23990, std::string("Manutenzione"),
                                    std::string("Paglioni nuovi, fattura e scontrino allegati"), Valore());
    // The receipts attach to this movement through the rowid movimento returned.
    _seedAllegatiMovimento(conRicevute);
    const char* categorie[] = {"Utenze", "Materiale", "Gare", "Affitto campo", "Quote associative", "Manutenzione"};
    for (int i = 0; i < 52; ++i) {
        char data[16];
        // Month is 1+(i*7)%12 and day is 1+(i*11)%28, so every day is valid in any month. For
        // example, i = 3 gives 2024-10-06 with an amount of 500+4011 = 4511 cents. Every third
        // movement is income, and the method alternates.
        snprintf(data, sizeof data, "2024-%02d-%02d", 1 + (i * 7) % 12, 1 + (i * 11) % 28);
        bool entrata = i % 3 == 0;
        movimento(a2024, data, entrata ? "Entrata" : "Uscita", i % 2 ? "Contanti" : "Telematico",
                  500 + (i * 1337) % 9000, std::string(categorie[i % 6]),
                  std::string("Movimento dimostrativo n. ") + std::to_string(i + 1), Valore());
    }

    // Carried forward: its balances and the members' debts come from 2024.
    int64_t a2025 = anno("Esercizio 2025", Valore(a2024), 0, 0);
    // Must run after every 2024 movement is in, since _saldoFinale computes 2024's closing cash
    // (true) and electronic (false) balances that become 2025's opening ones.
    m_db.esegui("UPDATE anni_contabili SET saldo_iniziale_cassa_cent = ?, saldo_iniziale_telematico_cent = ? "
                "WHERE id_anno = ?",
                {_saldoFinale(a2024, true), _saldoFinale(a2024, false), a2025});
    // Carried debts: 100011 still owes 40,40 − 20,00 = 20,20, while 100012 owes the full 40,40.
    // Its 120,00 fee is not carried forward.
    quota(a2025, "100011", Valore(), "Riporto Contabile", 3010 + 1030 - 2000);
    quota(a2025, "100012", Valore(), "Riporto Contabile", 3010 + 1030);

    // Many categories: the report flows onto a second page.
    int64_t lungo = anno("Bilancio dettagliato 2023", Valore(), 10000, 50000);
    // Forty-five movements, each with its own category "Voce di spesa n", so the report lists 45
    // categories. Every fourth movement is income, and dates cycle month 1..12 and day 1..28.
    for (int i = 0; i < 45; ++i) {
        char data[16];
        snprintf(data, sizeof data, "2023-%02d-%02d", 1 + i % 12, 1 + i % 28);
        movimento(lungo, data, i % 4 ? "Uscita" : "Entrata", i % 2 ? "Contanti" : "Telematico", 1000 + i * 101,
                  std::string("Voce di spesa ") + std::to_string(i + 1), Valore(), Valore());
    }
}

} // namespace tirella::server
