// SQLite storage of the reference club server. Every statement takes its values as bound
// parameters; SQL text is always a constant of this program.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tirella::server {

// A text bound as it lies, without a copy: it must outlive the call it is passed to.
struct VistaTesto {
    std::string_view testo;
};
// Rows hold no VistaTesto: it is for parameters only.
using Valore = std::variant<std::monostate, int64_t, std::string, VistaTesto>;
using Riga = std::vector<Valore>;

class Database {
public:
    // A file path, or ":memory:".
    explicit Database(const std::string& percorso);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // One statement with bound parameters; returns the rows.
    std::vector<Riga> interroga(const char* sql, const std::vector<Valore>& parametri = {});
    void esegui(const char* sql, const std::vector<Valore>& parametri = {}) { interroga(sql, parametri); }
    // First column of the first row as text, if any.
    std::optional<std::string> testo(const char* sql, const std::vector<Valore>& parametri = {});
    // Several constant statements without parameters (schema).
    void script(const char* sql);
    int64_t modificate() const { return sqlite3_changes(m_db); }

    // All-or-nothing group of writes; rolls back unless commit() was called.
    class Transazione {
    public:
        explicit Transazione(Database& db) : m_db(db) { m_db.script("BEGIN IMMEDIATE"); }
        ~Transazione() {
            if (!m_fatta) {
                try {
                    m_db.script("ROLLBACK");
                } catch (...) {
                }
            }
        }
        void commit() {
            m_db.script("COMMIT");
            m_fatta = true;
        }

    private:
        Database& m_db;
        bool m_fatta = false;
    };

private:
    sqlite3* m_db = nullptr;
};

inline std::string comeTesto(const Valore& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto* t = std::get_if<VistaTesto>(&v)) return std::string(t->testo);
    return {};
}

} // namespace tirella::server
