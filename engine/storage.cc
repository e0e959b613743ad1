/*
 * Finds the per-user data, documents and temporary directories, writes files atomically, and keeps
 * the preferences as one JSON object in preferenze.json. PreferenceStore loads the object once,
 * either immediately with loadNow or on a worker with load. A damaged file is renamed aside and
 * defaults are used, and temporaries left by killed writers are deleted first. Getters read the
 * in-memory object. Each setter changes that object and then awaits save, which serialises and
 * writes a numbered snapshot on a worker, so an older snapshot never replaces a newer one on disk.
 */
#include "engine/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "engine/json_sicuro.h"
#include "engine/log.h"

namespace tirella {

namespace {
// Creates the directory and any missing parents, readable by the owner only (0700), and returns
// the path unchanged.
std::string ensureDir(std::string dir) {
    g_mkdir_with_parents(dir.c_str(), 0700);
    return dir;
}
} // namespace

std::string supportDir() {
    gchar* p = g_build_filename(g_get_user_data_dir(), "tirella", nullptr);
    std::string s(p);
    g_free(p);
    return ensureDir(s);
}

std::string documentsDir() {
    // Falls back to ~/Documents when the XDG documents directory is not known.
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (d) return ensureDir(d);
    gchar* p = g_build_filename(g_get_home_dir(), "Documents", nullptr);
    std::string s(p);
    g_free(p);
    return ensureDir(s);
}

std::string temporaryDir() {
    // The folder name is per user, such as tirella-1000 for uid 1000, so users sharing the
    // temporary directory get separate folders.
    gchar* p = g_build_filename(g_get_tmp_dir(), ("tirella-" + std::to_string(getuid())).c_str(), nullptr);
    std::string s(p);
    g_free(p);
    return ensureDir(s);
}

std::string moveAside(const std::string& path) {
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    std::string base = path + ".danneggiato-" + stamp;
    g_free(stamp);
    g_date_time_unref(now);
    // Two damaged files in the same second must not overwrite each other.
    std::string aside = base;
    // When base exists, the candidates are base-2, base-3 and so on until a name is free.
    for (int n = 2; g_file_test(aside.c_str(), G_FILE_TEST_EXISTS); ++n) aside = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        throw std::runtime_error(std::string("impossibile spostare il file: ") + g_strerror(errno));
    return aside;
}

void writeFileAtomically(const std::string& path, const std::string& bytes, int mode) {
    // The temporary sits beside the target, so the rename below stays on one filesystem. It
    // carries the pid so that concurrent processes never share it, and removeStaleTemporaries
    // relies on this name form.
    std::string tmp = path + ".tmp-" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("Impossibile scrivere " + path + ": " + std::strerror(errno));
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted write is retried. A short write advances p and continues with the
            // remaining bytes.
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("Impossibile scrivere " + path + ": " + std::strerror(err));
        }
        p += n;
        left -= size_t(n);
    }
    ::fchmod(fd, mode);
    // The data is flushed to disk before the rename, so the rename never exposes a partly written
    // file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("Impossibile scrivere " + path + ": " + std::strerror(errno));
    }
    // rename replaces the target in one step. On failure the temporary is removed and the old file
    // stays as it was.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("Impossibile scrivere " + path + ": " + std::strerror(err));
    }
}

PreferenceStore::PreferenceStore(std::string path) : m_path(std::move(path)) {}

PreferenceStore& PreferenceStore::instance() {
    // A process-wide store. supportDir() creates the directory the first time it is used.
    static PreferenceStore store(supportDir() + "/preferenze.json");
    return store;
}

namespace {
// Outcome of reading the file: the object, or nothing when absent, or an error text when damaged.
struct ReadOutcome {
    // Starts as an empty object, which is also the result for an absent file.
    Json data = Json::object();
    std::string problem;
};

ReadOutcome readPrefs(const std::string& path) {
    ReadOutcome out;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // An absent file is not a problem: out keeps the empty object and no problem text.
        if (errno == ENOENT || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return out;
        out.problem = "file non leggibile";
        return out;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        Json j = leggiJson(ss.str());
        // Valid JSON that is not an object, such as an array or a number, also counts as damaged
        // and is moved aside.
        if (!j.is_object()) throw std::runtime_error("non è un oggetto JSON");
        out.data = std::move(j);
    } catch (const std::exception& e) {
        out.problem = e.what();
    }
    return out;
}

// If the damaged file cannot be moved, the problem is only logged and the file stays where it is.
void setAside(const std::string& path, const std::string& problem) {
    std::string aside;
    try {
        aside = moveAside(path);
    } catch (const std::exception& e) {
        log("Preferenze non leggibili (", problem, "), e non spostate: ", e.what());
        return;
    }
    log("Preferenze non leggibili (", problem, "): file spostato in ", aside, ", uso i valori predefiniti");
}

// Temporary files of atomic writes left by a process that was killed mid-write: "<name>.tmp-<pid>"
// whose process is gone. A live process's file (another instance writing now) stays.
void removeStaleTemporaries(const std::string& path) {
    gchar* dirC = g_path_get_dirname(path.c_str());
    gchar* baseC = g_path_get_basename(path.c_str());
    std::string dir = dirC, prefix = std::string(baseC) + ".tmp-";
    g_free(dirC);
    g_free(baseC);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Only names of the form <base>.tmp-<digits> are considered. Allowing at most 9 digits
        // keeps stol from overflowing.
        if (name.rfind(prefix, 0) != 0) continue;
        std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = pid_t(std::stol(digits));
        if (pid == getpid() || pid <= 0) continue;
        // kill with signal 0 only probes the process. Success, or any error other than ESRCH (such
        // as EPERM for another user's process), means the process may exist, so its file is kept.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (::unlink((dir + "/" + name).c_str()) == 0)
            log("File temporaneo rimasto da una scrittura interrotta rimosso: ", name);
    }
    ::closedir(d);
}

std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}
} // namespace

void PreferenceStore::loadNow() {
    // Once the store is loaded, later calls do nothing, so a load already done by load() is not
    // repeated.
    if (m_loaded) return;
    removeStaleTemporaries(m_path);
    auto out = readPrefs(m_path);
    if (!out.problem.empty()) setAside(m_path, out.problem);
    m_data = std::move(out.data);
    m_loaded = true;
}

Task<void> PreferenceStore::load() {
    if (m_loaded) co_return;
    std::string path = m_path;
    // The path is copied into the worker lambda, so the other thread never touches the store's
    // members.
    auto out = co_await runInWorker([path] {
        removeStaleTemporaries(path);
        auto o = readPrefs(path);
        if (!o.problem.empty()) setAside(path, o.problem);
        return o;
    });
    // loadNow may have run while the worker was reading. In that case the data already in place is
    // kept and this result is dropped.
    if (m_loaded) co_return; // loaded meanwhile
    m_data = std::move(out.data);
    m_loaded = true;
}

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
    auto it = m_data.find(key);
    // A key holding another type reads as absent. For example, the string "true" does not count as
    // a bool.
    if (it == m_data.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
    auto it = m_data.find(key);
    if (it == m_data.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

Task<void> PreferenceStore::setString(const std::string& key, std::string value) {
    // The in-memory value changes at once, so getters see it before the write finishes.
    m_data[key] = std::move(value);
    co_await save();
}

Task<void> PreferenceStore::setBool(const std::string& key, bool value) {
    m_data[key] = value;
    co_await save();
}

Task<void> PreferenceStore::remove(const std::string& key) {
    // Removing a key that is not present skips the write.
    if (!m_data.contains(key)) co_return;
    m_data.erase(key);
    co_await save();
}

Task<void> PreferenceStore::save() {
    // Snapshots are numbered; a worker never replaces a newer snapshot with an older one.
    // The snapshot is serialised on the worker: a large member (a cached record) would hold the window.
    unsigned long gen = ++m_generation;
    std::string path = m_path;
    // written is shared with the workers, so each worker compares against the newest generation
    // actually written, not a value taken now.
    auto written = m_written;
    // snapshot copies m_data by value, so later setters do not change what this worker writes.
    co_await runInWorker([path, snapshot = m_data, gen, written] {
        std::string text = scriviJson(snapshot, 2);
        // The lock makes the generation check and the write a single step, so two workers cannot
        // interleave.
        std::lock_guard<std::mutex> lock(writeMutex());
        if (gen < *written) return;
        gchar* dir = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        // Mode 0600 keeps the preferences readable by the owner only.
        writeFileAtomically(path, text, 0600);
        *written = gen;
    });
}

} // namespace tirella
