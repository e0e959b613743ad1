#include "server/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace tirella::server {

namespace {
class Connessione {
public:
    Connessione(const std::string& percorso, int flags) {
        if (sqlite3_open_v2(percorso.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            std::string msg = m_db ? sqlite3_errmsg(m_db) : "memoria esaurita";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw std::runtime_error("impossibile aprire " + percorso + ": " + msg);
        }
        // The server may hold a write lock for a moment; wait for it rather than fail.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connessione() { sqlite3_close(m_db); }
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

std::string integrita(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return std::string(sqlite3_errmsg(db)) + "\n";
    std::string problemi;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto riga = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        std::string testo = riga ? riga : "";
        if (testo != "ok") problemi += testo + "\n";
    }
    if (rc != SQLITE_DONE) problemi += std::string(sqlite3_errmsg(db)) + "\n";
    sqlite3_finalize(st);
    return problemi;
}
} // namespace

void copiaDatabase(const std::string& origine, const std::string& destinazione) {
    std::string temporaneo = destinazione + ".parziale";
    std::remove(temporaneo.c_str());
    // The copy holds the members' data: readable by its owner only (SQLite would create it 0644).
    int fd = open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("impossibile scrivere " + temporaneo);
    close(fd);
    try {
        // Read-write only so that SQLite can use the live database's WAL index; nothing is written.
        Connessione src(origine, SQLITE_OPEN_READWRITE);
        {
            Connessione dst(temporaneo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            sqlite3_backup* b = sqlite3_backup_init(dst.db(), "main", src.db(), "main");
            if (!b) throw std::runtime_error(sqlite3_errmsg(dst.db()));
            // All pages in one step: one read transaction, so the copy is one moment of the database
            // while the server keeps writing (WAL readers do not stop writers).
            int rc;
            while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(dst.db()));
            // The copy is one self-contained file.
            if (sqlite3_exec(dst.db(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(dst.db()));
        }
        std::string problemi = verificaDatabase(temporaneo);
        if (!problemi.empty()) throw std::runtime_error("la copia non supera la verifica: " + problemi);
        if (std::rename(temporaneo.c_str(), destinazione.c_str()) != 0)
            throw std::runtime_error("impossibile scrivere " + destinazione);
    } catch (...) {
        std::remove(temporaneo.c_str());
        throw;
    }
}

std::string verificaDatabase(const std::string& percorso) {
    Connessione c(percorso, SQLITE_OPEN_READONLY);
    return integrita(c.db());
}

} // namespace tirella::server
