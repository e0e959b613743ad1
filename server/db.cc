/*
 * Wraps one SQLite connection. The constructor opens it with WAL journaling and foreign keys on.
 * interroga prepares one statement, binds the parameters in order, steps through every row and
 * converts each column. testo and the header's esegui are built on interroga, while script runs
 * parameter-free batches and serves the constructor and transactions.
 */
#include "server/db.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace tirella::server {

Database::Database(const std::string& percorso) {
    // The database holds password hashes and members' data: a new file is the owner's alone. SQLite
    // gives its journal files the mode of the database file.
    if (percorso != ":memory:" && percorso.rfind("file:", 0) != 0) {
        // O_EXCL makes this create the file only when it is absent, so an existing database keeps
        // its mode and contents; a failure here is left for sqlite3_open_v2 to report.
        int fd = open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    if (sqlite3_open_v2(percorso.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so its message is read and the
        // handle closed before throwing; a null handle means no memory was available.
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "memoria esaurita";
        sqlite3_close(m_db);
        throw std::runtime_error("Database non apribile: " + msg);
    }
    // A statement held up by another connection's lock retries for up to 2000 ms before failing as
    // busy.
    sqlite3_busy_timeout(m_db, 2000);
    script("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
}

Database::~Database() {
    sqlite3_close(m_db);
}

void Database::script(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "errore SQL";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

std::vector<Riga> Database::interroga(const char* sql, const std::vector<Valore>& parametri) {
    sqlite3_stmt* st = nullptr;
    // Only the first statement in sql is compiled; any text after it is ignored.
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_db));
    for (size_t i = 0; i < parametri.size(); ++i) {
        int idx = int(i + 1);
        const Valore& v = parametri[i];
        // Bound without a copy: the statement is finished before this call returns, while the
        // parameters still live.
        if (auto* s = std::get_if<std::string>(&v))
            sqlite3_bind_text(st, idx, s->data(), int(s->size()), SQLITE_STATIC);
        else if (auto* t = std::get_if<VistaTesto>(&v))
            sqlite3_bind_text(st, idx, t->testo.data(), int(t->testo.size()), SQLITE_STATIC);
        else if (auto* n = std::get_if<int64_t>(&v))
            sqlite3_bind_int64(st, idx, *n);
        else
            sqlite3_bind_null(st, idx);
    }
    std::vector<Riga> righe;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Riga r;
        int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                r.emplace_back(std::monostate{});
                break;
            case SQLITE_INTEGER:
                r.emplace_back(int64_t(sqlite3_column_int64(st, c)));
                break;
            // Floating-point and blob columns are read as text too, with SQLite's byte count, so
            // embedded zero bytes survive.
            default: {
                auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                r.emplace_back(std::string(t ? t : "", size_t(sqlite3_column_bytes(st, c))));
            }
            }
        }
        righe.push_back(std::move(r));
    }
    // The message is taken before finalize releases the statement; any step result other than DONE
    // throws only after that cleanup.
    std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(m_db);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(msg);
    return righe;
}

std::optional<std::string> Database::testo(const char* sql, const std::vector<Valore>& parametri) {
    auto r = interroga(sql, parametri);
    // No row, no column or a NULL first value all give nullopt; an integer comes back as its
    // decimal text.
    if (r.empty() || r[0].empty() || std::holds_alternative<std::monostate>(r[0][0])) return std::nullopt;
    return comeTesto(r[0][0]);
}

} // namespace tirella::server
