// The preference store and the application's directories.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "engine/async.h"

namespace tirella {

using Json = nlohmann::ordered_json;

// $XDG_DATA_HOME/tirella (~/.local/share/tirella): preferences, private support files.
std::string supportDir();
// The user's documents directory (XDG), created when missing.
std::string documentsDir();
// A private temporary directory of this user.
std::string temporaryDir();

// Writes bytes to path atomically: temporary file beside it, fsync, rename. Throws on failure.
void writeFileAtomically(const std::string& path, const std::string& bytes, int mode = 0600);
// Renames a file that cannot be read to path + ".danneggiato-" + yyyyMMdd-HHmmss (a number added
// when that exists already) and returns the new path. Throws when the rename fails.
std::string moveAside(const std::string& path);

// One JSON object, one member per key, kept in memory and written whole after each change.
class PreferenceStore {
public:
    explicit PreferenceStore(std::string path);

    // The process-wide store at supportDir()/preferenze.json.
    static PreferenceStore& instance();

    const std::string& path() const { return m_path; }

    // Reads the file on a worker (once). An unreadable file is renamed aside with a suffix; the
    // store starts empty and a console line says so.
    Task<void> load();
    // Synchronous load, for tests and tools that have no main loop running.
    void loadNow();
    bool loaded() const { return m_loaded; }

    std::optional<std::string> getString(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    bool contains(const std::string& key) const { return m_data.contains(key); }

    // When run: change memory, then write the snapshot atomically on a worker.
    Task<void> setString(const std::string& key, std::string value);
    Task<void> setBool(const std::string& key, bool value);
    Task<void> remove(const std::string& key);

private:
    Task<void> save();
    std::string m_path;
    Json m_data = Json::object();
    bool m_loaded = false;
    unsigned long m_generation = 0;
    std::shared_ptr<unsigned long> m_written = std::make_shared<unsigned long>(0);  // guarded by the write mutex
};

}  // namespace tirella
