// Start-up: the login screen is the first frame, and what the frame does not need (the keyring,
// the network) waits until it is on the screen.
#include <glib.h>

#include "app/dati_globali_chiavi.h"
#include "app/login_page.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/first_frame.h"
#include "tests/screen/home_fixture.h"

namespace tirella::test {
namespace {

class CassaforteContata : public FintoCassaforte {
public:
    int letture = 0;
    Task<std::optional<std::string>> read(std::string k) override {
        ++letture;
        return FintoCassaforte::read(std::move(k));
    }
};

Task<void> segnaDopoPrimoFrame(bool* fatto) {
    co_await afterFirstFrame();
    *fatto = true;
}

class AvvioTest : public ScreenTest {
protected:
    void SetUp() override {
        // A private preference store; the support site is a closed local port, never the network.
        static std::string dir = std::string(g_dir_make_tmp("tirella-avvio-XXXXXX", nullptr));
        g_setenv("XDG_DATA_HOME", dir.c_str(), TRUE);
        g_setenv("TIRELLA_SUPPORT_SITE", "https://127.0.0.1:9", TRUE);
        Settings::reload();
        ScreenTest::SetUp();
        cassaforte = std::make_shared<CassaforteContata>();
        PluginRegistry::instance().set<SecureStore>(cassaforte);
    }
    void TearDown() override {
        nav().clearAndShow(std::make_shared<PaginaVuota>("fine"));
        settle(std::chrono::milliseconds(50));
        ScreenTest::TearDown();
    }
    std::shared_ptr<CassaforteContata> cassaforte;
};

TEST_F(AvvioTest, SavedCredentialsAreReadAfterTheFirstFrameAndFillTheFields) {
    auto& prefs = PreferenceStore::instance();
    prefs.loadNow();
    runTask(prefs.setBool(chiavi::salvaCredenziali, true));
    cassaforte->valori = {{chiavi::segretoTessera, "1001"}, {chiavi::segretoPassword, "segreta"}};

    int lettureAlPrimoFrame = -1;
    std::string tesseraAlPrimoFrame = "?";
    sigc::connection conn = view().signal_first_frame().connect([&] {
        lettureAlPrimoFrame = cassaforte->letture;
        if (auto* e = trova<Gtk::Entry>(view(), "Tessera")) tesseraAlPrimoFrame = e->get_text();
    });
    view().runApp("Tirella", std::make_shared<LoginPage>(false));
    auto* tessera = trova<Gtk::Entry>(view(), "Tessera");
    auto* password = trova<Gtk::Entry>(view(), "Password");
    ASSERT_TRUE(tessera && password);
    ASSERT_TRUE(waitFor([&] { return tessera->get_text() == "1001"; }));
    conn.disconnect();
    // The first frame showed the fields empty; the keyring was asked only afterwards.
    EXPECT_EQ(lettureAlPrimoFrame, 0);
    EXPECT_EQ(tesseraAlPrimoFrame, "");
    EXPECT_EQ(password->get_text(), "segreta");
    EXPECT_EQ(cassaforte->letture, 2);
    auto* salva = trova<Gtk::ToggleButton>(view(), "Salva Tessera e Password");
    ASSERT_TRUE(salva);
    EXPECT_TRUE(salva->get_active());
}

TEST_F(AvvioTest, AfterFirstFrameWaitsForThePaintOrGivesUpOnAWindowNeverPainted) {
    // A window that is never painted (minimised at start): the wait ends all the same.
    window().hide();
    bool fatto = false, fattoAlSegnale = true, ancheIlSecondo = false;
    sigc::connection conn = view().signal_first_frame().connect([&] { fattoAlSegnale = fatto; });
    view().runApp("Tirella", std::make_shared<PaginaVuota>("Tirella"));
    // Two waiters at once (the window's icon and a page's keyring): both go on.
    spawn(segnaDopoPrimoFrame(&fatto));
    spawn(segnaDopoPrimoFrame(&ancheIlSecondo));
    EXPECT_TRUE(waitFor([&] { return fatto && ancheIlSecondo; }, std::chrono::seconds(3)));
    conn.disconnect();
    EXPECT_TRUE(view().firstFrameDone());
    EXPECT_FALSE(fattoAlSegnale);

    // Once the first frame is past, the wait is over at once.
    bool subito = false;
    spawn(segnaDopoPrimoFrame(&subito));
    EXPECT_TRUE(waitFor([&] { return subito; }, std::chrono::seconds(2)));
}

} // namespace
} // namespace tirella::test
