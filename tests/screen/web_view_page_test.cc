/*
 * Tests GenericWebViewPage, which hands its address to the desktop through UrlOpener and then
 * closes itself. A fake opener records every address it is asked about and every one it launches,
 * and the log sink is swapped in SetUp so each test can read the lines the page logs. Each test
 * starts with a caller page already shown, so a page that closes itself leaves the stack at depth
 * 1. The last test shows that with no page beneath it, the page stays on screen after launching.
 */
#include "app/web_view_page.h"

#include "app/main.h"
#include "engine/log.h"
#include "tests/screen/screen_fixture.h"

using namespace tirella;

namespace {
// canLaunch answers with openable and records the address; launch records it and reports success.
struct FakeOpener : UrlOpener {
    bool openable = true;
    std::vector<std::string> asked, launched;
    Task<bool> canLaunch(std::string url) override {
        asked.push_back(url);
        co_return openable;
    }
    Task<bool> launch(std::string url) override {
        launched.push_back(url);
        co_return true;
    }
};

class WebViewPageTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        opener = std::make_shared<FakeOpener>();
        PluginRegistry::instance().set<UrlOpener>(opener);
        // The previous sink is kept so TearDown can put it back, and logging goes on as before in
        // later tests.
        old = setLogSink([this](const std::string& l) { lines.push_back(l); });
        // The caller page lies under the page under test, so the page has a page to return to when
        // it closes.
        nav().clearAndShow(std::make_shared<PaginaVuota>("Chiamante"));
    }
    void TearDown() override {
        setLogSink(old);
        ScreenTest::TearDown();
    }
    // Pushes the page and waits until it has done its work (closed itself).
    std::shared_ptr<GenericWebViewPage> open(const std::string& url) {
        auto page = std::make_shared<GenericWebViewPage>(url);
        nav().show(page);
        // The result of waitFor is not checked here; each test asserts mounted() itself. The 2 s
        // limit bounds a page that never closes.
        waitFor([&] { return !page->mounted(); }, std::chrono::seconds(2));
        return page;
    }
    std::shared_ptr<FakeOpener> opener;
    std::vector<std::string> lines;
    LogSink old;
};
}  // namespace

TEST_F(WebViewPageTest, OpensInTheBrowserAndClosesItself) {
    auto page = open("https://www.example.org/privacy.html");
    EXPECT_FALSE(page->mounted());
    EXPECT_EQ(nav().depth(), 1u);
    EXPECT_EQ(opener->launched, std::vector<std::string>{"https://www.example.org/privacy.html"});
    // A successful launch logs nothing.
    EXPECT_TRUE(lines.empty());
}

TEST_F(WebViewPageTest, NotOpenableIsLoggedAndThePageCloses) {
    opener->openable = false;
    auto page = open("https://nessuno.example/x");
    EXPECT_FALSE(page->mounted());
    // When canLaunch answers false, launch is never called and exactly one line names the address.
    EXPECT_TRUE(opener->launched.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"Impossibile aprire l'URL: https://nessuno.example/x"});
}

TEST_F(WebViewPageTest, OnlyWebAddressesReachTheOpener) {
    // Addresses may come from other members' data: nothing but http(s) is handed to the desktop.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        lines.clear();
        auto page = open(url);
        EXPECT_FALSE(page->mounted()) << url;
        EXPECT_EQ(lines, std::vector<std::string>{std::string("Impossibile aprire l'URL: ") + url});
    }
    // Non-web schemes are refused before the opener is even asked, so both lists stay empty.
    EXPECT_TRUE(opener->asked.empty());
    EXPECT_TRUE(opener->launched.empty());
}

TEST_F(WebViewPageTest, UnparsableAddressIsLogged) {
    auto page = open("non è un indirizzo");
    EXPECT_FALSE(page->mounted());
    ASSERT_EQ(lines.size(), 1u);
    // Only the prefix is checked, and it differs from the refusal line in the other tests.
    EXPECT_EQ(lines[0].rfind("Errore apertura link: ", 0), 0u) << lines[0];
}

// With no caller page beneath it, the page does not close: after the launch and another 100 ms, it
// is still mounted and on top.
TEST_F(WebViewPageTest, AsOnlyPageItStaysOnItsProgressIndicator) {
    auto page = std::make_shared<GenericWebViewPage>("https://www.example.org/");
    nav().clearAndShow(page);
    waitFor([&] { return !opener->launched.empty(); }, std::chrono::seconds(2));
    settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(page->mounted());
    EXPECT_EQ(nav().top(), page);
    EXPECT_EQ(opener->launched.size(), 1u);
}
