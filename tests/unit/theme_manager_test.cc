/*
 * Tests for ThemeManager: reading the stored theme mode at start-up, saving a change and notifying
 * listeners, and the colours of each palette. These tests use the process-wide PreferenceStore, so
 * a static initialiser first points XDG_DATA_HOME at a fresh temporary directory. That way the
 * tests never read or write the user's real preferences.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/main.h"
#include "engine/storage.h"
#include "tests/support/loop.h"

using namespace tirella;

namespace {
// The process-wide store lives under XDG_DATA_HOME: point it at a private directory before first use.
const bool kPrivateData = [] {
    // Runs during static initialisation, before any test asks for PreferenceStore::instance().
    char tmpl[] = "/tmp/tirella-unit-XXXXXX";
    setenv("XDG_DATA_HOME", g_mkdtemp(tmpl), 1);
    return true;
}();

// Describes one start-up case: what is stored under the theme key and which mode init must end
// with.
struct Case {
    const char* stored;  // nullptr: key absent
    bool storeAsBool;    // a value of the wrong type
    ThemeMode expected;
};
}  // namespace

TEST(ThemeManager, InitReadsTheStoredMode) {
    // Only the exact lower-case names light, dark and system are accepted. A capitalised name, an
    // unknown word, an empty string or a boolean value all fall back to system.
    const Case cases[] = {
        {nullptr, false, ThemeMode::system}, {"light", false, ThemeMode::light},
        {"dark", false, ThemeMode::dark},    {"system", false, ThemeMode::system},
        {"Dark", false, ThemeMode::system},  {"blu", false, ThemeMode::system},
        {"", false, ThemeMode::system},      {"dark", true, ThemeMode::system},
    };
    auto& prefs = PreferenceStore::instance();
    for (const auto& c : cases) {
        // Each case reloads the shared store and clears the key, so no case inherits the value
        // stored by the one before.
        test::runTask(prefs.load());
        test::runTask(prefs.remove("tema_selezionato"));
        if (c.stored && c.storeAsBool) test::runTask(prefs.setBool("tema_selezionato", true));
        else if (c.stored) test::runTask(prefs.setString("tema_selezionato", c.stored));
        // Start from a different value so the test sees init change it.
        ThemeManager::themeModeNotifier().set(c.expected == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
        test::runTask(ThemeManager::init());
        EXPECT_EQ(ThemeManager::themeModeNotifier().value(), c.expected) << (c.stored ? c.stored : "(assente)");
    }
}

TEST(ThemeManager, ChangeThemeNotifiesAtOnceAndStoresTheName) {
    int notified = 0;
    // The listener is counted to show that changeTheme notifies exactly once.
    auto conn = ThemeManager::themeModeNotifier().listen([&](const ThemeMode&) { ++notified; });
    test::runTask(ThemeManager::changeTheme(ThemeMode::dark));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(PreferenceStore::instance().getString("tema_selezionato"), "dark");
    // A separate store reading the same path proves the name was written to the file, not only
    // kept in memory.
    PreferenceStore fresh(PreferenceStore::instance().path());
    fresh.loadNow();
    EXPECT_EQ(fresh.getString("tema_selezionato"), "dark");
    test::runTask(ThemeManager::changeTheme(ThemeMode::system));
    EXPECT_EQ(PreferenceStore::instance().getString("tema_selezionato"), "system");
}

TEST(ThemeManager, PalettesOfTheTwoThemes) {
    // The second argument is whether the desktop is dark. For an explicit light or dark mode it
    // does not change the result.
    auto light = ThemeManager::paletteFor(ThemeMode::light, true);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(light.pageBackground, "#ededed");
    EXPECT_EQ(light.surface, "#ffffff");
    EXPECT_EQ(light.onSurface, "#020202");
    auto dark = ThemeManager::paletteFor(ThemeMode::dark, false);
    EXPECT_EQ(dark.pageBackground, "#2c2c2c");
    EXPECT_EQ(dark.surface, "#3a3a3a");
    EXPECT_EQ(dark.onSurface, "#fcfcfc");
    EXPECT_EQ(dark.card, "#3a3a3a");
    for (const auto& p : {light, dark}) {
        EXPECT_EQ(p.primary, "#ff7f2a");
        EXPECT_EQ(p.titleBarBackground, "#ff7f2a");
        EXPECT_EQ(p.titleBarForeground, "#ffffff");
    }
    // "system" follows the desktop.
    EXPECT_TRUE(ThemeManager::paletteFor(ThemeMode::system, true).dark);
    EXPECT_FALSE(ThemeManager::paletteFor(ThemeMode::system, false).dark);
}
