/*
 * Tests for PreferenceStore, which keeps key/value preferences in one JSON object file. The tests
 * cover how writes are done, how overlapping writes resolve, and what happens to damaged files, a
 * missing file or directory, and temporary files left by dead writers. Each test works in its own
 * temporary directory from TempDir, reads the file with readAll and lists the directory with
 * listDir. The store's asynchronous calls run to completion through test::runTask.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "engine/storage.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {
class TempDir {
public:
    // g_mkdtemp replaces the XXXXXX with a unique suffix and creates the directory, so tests never
    // share files.
    TempDir() {
        char tmpl[] = "/tmp/tirella-test-XXXXXX";
        m_path = g_mkdtemp(tmpl);
    }
    // Removes the whole directory tree, including any file a test leaves behind.
    ~TempDir() {
        std::string cmd = "rm -rf '" + m_path + "'";
        (void)!std::system(cmd.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string readAll(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> out;
    // Lists only the names in the directory, not full paths, so tests can compare them with bare
    // file names.
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    while (const char* n = g_dir_read_name(d))
        out.emplace_back(n);
    g_dir_close(d);
    return out;
}
} // namespace

TEST(PreferenceStore, WritesOneObjectAtomicallyWithPrivateMode) {
    TempDir dir;
    std::string path = dir.path() + "/preferenze.json";
    PreferenceStore store(path);
    test::runTask(store.load());
    test::runTask(store.setString("tema_selezionato", "dark"));
    test::runTask(store.setBool("salva_credenziali", true));
    test::runTask(store.setString("arciere_json", "{\"nome\":\"è\"}"));
    // Removing a key rewrites the file without it, so the JSON holds only the two string keys that
    // were set.
    test::runTask(store.remove("salva_credenziali"));

    auto j = Json::parse(readAll(path));
    EXPECT_EQ(j, Json::parse(R"({"tema_selezionato":"dark","arciere_json":"{\"nome\":\"è\"}"})"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file must be readable and writable by its owner only, mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"preferenze.json"});

    // A second store on the same path reads what the first one wrote, which shows the data reached
    // the disk.
    PreferenceStore again(path);
    again.loadNow();
    EXPECT_EQ(again.getString("tema_selezionato"), "dark");
    EXPECT_FALSE(again.getBool("salva_credenziali").has_value());
    EXPECT_EQ(again.getString("arciere_json"), "{\"nome\":\"è\"}");
}

TEST(PreferenceStore, LastWriteWinsWhenWritesOverlap) {
    TempDir dir;
    std::string path = dir.path() + "/preferenze.json";
    PreferenceStore store(path);
    store.loadNow();
    // Two writes in flight at once: the file ends with the newer snapshot, whichever worker ends last.
    for (int i = 0; i < 20; ++i) {
        // The writes are spawned without being awaited, so up to 40 of them are in flight at once.
        spawn(store.setString("k", "primo" + std::to_string(i)));
        spawn(store.setString("k", "secondo"));
    }
    // One awaited write and a 50 ms pause give the spawned workers time to finish before the file
    // is read.
    test::runTask(store.setString("fine", "sì"));
    test::runTask(delay(std::chrono::milliseconds(50)));
    EXPECT_EQ(Json::parse(readAll(path))["k"], "secondo");
}

TEST(PreferenceStore, UnreadableFileIsSetAsideAndDefaultsUsed) {
    // Invalid JSON, a JSON value that is not an object, and an empty file are each treated as
    // unreadable.
    for (std::string damaged : {"{non json", "[1,2,3]", ""}) {
        TempDir dir;
        std::string path = dir.path() + "/preferenze.json";
        std::ofstream(path) << damaged;
        std::vector<std::string> lines;
        auto old = setLogSink([&](const std::string& l) { lines.push_back(l); });
        PreferenceStore store(path);
        test::runTask(store.load());
        setLogSink(old);
        EXPECT_FALSE(store.getString("tema_selezionato").has_value()) << damaged;
        ASSERT_EQ(lines.size(), 1u) << damaged;
        EXPECT_NE(lines[0].find("Preferenze non leggibili"), std::string::npos);
        auto files = listDir(dir.path());
        ASSERT_EQ(files.size(), 1u);
        // The damaged file is renamed with the "preferenze.json.danneggiato-" prefix and not
        // deleted, so its content stays available.
        EXPECT_EQ(files[0].rfind("preferenze.json.danneggiato-", 0), 0u);
        EXPECT_EQ(readAll(dir.path() + "/" + files[0]), damaged) << "the damaged file is kept as it was";
        // The next write starts a fresh file; the damaged one stays aside.
        test::runTask(store.setString("tema_selezionato", "light"));
        EXPECT_EQ(listDir(dir.path()).size(), 2u);
    }
}

TEST(PreferenceStore, MissingFileIsSimplyEmpty) {
    TempDir dir;
    std::vector<std::string> lines;
    auto old = setLogSink([&](const std::string& l) { lines.push_back(l); });
    // The parent directory "nuova" does not exist yet; loading logs nothing, and the first write
    // creates both the directory and the file.
    PreferenceStore store(dir.path() + "/nuova/preferenze.json");
    test::runTask(store.load());
    setLogSink(old);
    EXPECT_TRUE(lines.empty());
    test::runTask(store.setBool("termini_accettati", true));
    EXPECT_TRUE(g_file_test((dir.path() + "/nuova/preferenze.json").c_str(), G_FILE_TEST_EXISTS));
}

TEST(PreferenceStore, LeftoverTemporariesOfDeadWritersGoAtStartUp) {
    // A writer killed between writing its temporary file and the rename leaves "<name>.tmp-<pid>".
    TempDir dir;
    // The child exits at once and is reaped by waitpid, so its pid names a process that is no
    // longer running.
    pid_t morto = fork();
    if (morto == 0) _exit(0);
    ASSERT_GT(morto, 0);
    int stato = 0;
    waitpid(morto, &stato, 0);
    std::string base = dir.path() + "/preferenze.json";
    std::ofstream(base) << R"({"chiave":"valore"})";
    const std::string rimasti[] = {base + ".tmp-" + std::to_string(morto)};
    // Kept: a temporary carrying this process's own pid, one carrying pid 1, one with a suffix
    // that is not a number, and another file's temporary carrying the dead pid.
    const std::string tenuti[] = {base + ".tmp-" + std::to_string(getpid()), base + ".tmp-1", // init lives on
                                  base + ".tmp-abc", dir.path() + "/altro.json.tmp-" + std::to_string(morto)};
    for (auto& f : rimasti)
        std::ofstream(f) << "{";
    for (auto& f : tenuti)
        std::ofstream(f) << "{";
    PreferenceStore store(base);
    test::runTask(store.load());
    // The real file still loads; removing the stale temporary does not touch it.
    EXPECT_EQ(store.getString("chiave"), "valore");
    for (auto& f : rimasti)
        EXPECT_FALSE(g_file_test(f.c_str(), G_FILE_TEST_EXISTS)) << f;
    for (auto& f : tenuti)
        EXPECT_TRUE(g_file_test(f.c_str(), G_FILE_TEST_EXISTS)) << f;
}
