/*
 * Tests GestoreRete's text download and its cache, using a fake downloader installed through
 * impostaScaricatore. The fake counts calls and returns a configurable status and body, or throws.
 * Log lines are captured through setLogSink. A successful body is cached per URL and served again
 * without a call. A failure returns empty text, logs one line and is not cached, so a later
 * request for the same URL retries.
 */
#include "app/gestore_rete.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {
// The state is static because the downloader is passed as a plain function and cannot capture
// anything. SetUp resets it, but each test sets the body itself. The delay makes the fetch
// complete only after a suspension, driven by test::runTask.
struct FakeSite {
    static inline int calls = 0;
    static inline unsigned status = 200;
    static inline std::string body;
    static inline bool fail = false;
    static Task<HttpResponse> get(std::string) {
        ++calls;
        co_await delay(std::chrono::milliseconds(1));
        if (fail) throw std::runtime_error("host irraggiungibile");
        co_return HttpResponse{status, body, "text/plain"};
    }
};

class GestoreReteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is cleared first because it persists between tests; a URL cached by an earlier
        // test would otherwise bypass the fake.
        GestoreRete::svuotaCache();
        GestoreRete::impostaScaricatore(FakeSite::get);
        FakeSite::calls = 0;
        FakeSite::status = 200;
        FakeSite::fail = false;
        old = setLogSink([this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override {
        // Restoring the previous sink and removing the downloader keeps this fixture from
        // affecting later tests.
        setLogSink(old);
        GestoreRete::impostaScaricatore(nullptr);
    }
    std::vector<std::string> lines;
    LogSink old;
};
}  // namespace

TEST_F(GestoreReteTest, SecondRequestComesFromTheCache) {
    FakeSite::body = "prima";
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/a")), "prima");
    FakeSite::body = "cambiata";
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/a")), "prima");
    EXPECT_EQ(FakeSite::calls, 1);
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/b")), "cambiata");
    EXPECT_EQ(FakeSite::calls, 2);
}

// A non-200 status logs "Errore HTTP: <code>" after the "Errore di rete: " prefix. A thrown
// exception logs its own message after the same prefix.
TEST_F(GestoreReteTest, ErrorsGiveEmptyTextAndAreNotCached) {
    FakeSite::status = 404;
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/x")), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Errore di rete: Errore HTTP: 404");
    FakeSite::status = 200;
    FakeSite::body = "ora c'è";
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/x")), "ora c'è");
    EXPECT_EQ(FakeSite::calls, 2);

    FakeSite::fail = true;
    EXPECT_EQ(test::runTask(GestoreRete::scaricaTesto("https://s/y")), "");
    EXPECT_EQ(lines.back(), "Errore di rete: host irraggiungibile");
}
