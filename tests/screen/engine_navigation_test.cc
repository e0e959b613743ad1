// The navigator, back interception and the overlays, driven through the window.
#include <gtest/gtest.h>

#include "engine/ui/engine.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using Navigation = ScreenTest;

// Test page with a title and an empty box as body. It counts each run of build and records
// dispose, so the replace and clear tests can check that old pages were ended.
class Semplice : public Page {
public:
    explicit Semplice(std::string t) : m_t(std::move(t)) {}
    // Runs each time the page is built: it sets the title and body on its scaffold and increments
    // builds.
    void build() override {
        scaffold().setTitle(m_t);
        scaffold().setBody(m_corpo);
        ++builds;
    }
    // Read after replace and clearAndShow to confirm that the pages they removed were disposed.
    void dispose() override { disposed = true; }
    int builds = 0;
    bool disposed = false;

private:
    std::string m_t;
    Gtk::Box m_corpo;
};

// Result page for strings. The value comes back only through closeWith. Leaving by the back arrow
// gives no result.
class Scelta : public ResultPage<std::string> {
public:
    void build() override { scaffold().setBody(m_corpo); }

private:
    Gtk::Box m_corpo;
};

// Keeps itself while "dirty": the back action asks, and is refused.
class Protetta : public Page {
public:
    void build() override { scaffold().setBody(m_corpo); }
    // Called before every pop attempt. It counts the question in asked and answers with allow, so
    // while allow is false the page stays on top.
    Task<bool> willPop() override {
        ++asked;
        co_return allow;
    }
    bool allow = false;
    int asked = 0;

private:
    Gtk::Box m_corpo;
};

// Pushes a result page and records what came back.
Task<void> pushAndRecord(std::shared_ptr<Scelta> page, std::optional<std::optional<std::string>>* out) {
    *out = co_await EngineView::instance().navigator().push<std::string>(page);
}

// The outer optional in got is set only when the push coroutine resumes. The inner optional holds
// the value from closeWith, or nullopt when the page was left by going back.
TEST_F(Navigation, PushReturnsTheResultOrNothingOnBack) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    std::optional<std::optional<std::string>> got;

    auto scelta = std::make_shared<Scelta>();
    spawn(pushAndRecord(scelta, &got));
    // Push runs inside a spawned task, so the depth is polled. It is 2 because the root page is
    // still below.
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 2; }));
    // The back arrow shows because a page lies below this one.
    EXPECT_TRUE(scelta->scaffold().backButton().get_visible());
    scelta->closeWith("rosso");
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->value_or(""), "rosso");
    // closeWith both resumes the awaiting push and takes the page off the stack.
    EXPECT_FALSE(scelta->mounted());
    EXPECT_EQ(nav().depth(), 1u);

    // The back arrow closes it with no result.
    got.reset();
    auto altra = std::make_shared<Scelta>();
    spawn(pushAndRecord(altra, &got));
    ASSERT_TRUE(waitFor([&] { return nav().depth() == 2; }));
    // The arrow resumes the push with an empty inner optional. The outer one is still set, which
    // tells a finished push apart from one still waiting.
    click(altra->scaffold().backButton());
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());
}

// The replace keeps the depth at 2 (root plus b) and disposes the page it removed.
TEST_F(Navigation, ReplaceAndClearEndTheOldPages) {
    auto radice = std::make_shared<Semplice>("Radice");
    view().runApp("Prova", radice);
    auto a = std::make_shared<Semplice>("A");
    nav().show(a);
    auto b = std::make_shared<Semplice>("B");
    nav().replace(b);
    EXPECT_EQ(nav().depth(), 2u);
    EXPECT_EQ(nav().top(), b);
    EXPECT_TRUE(a->disposed);
    EXPECT_FALSE(a->mounted());
    // Still a page below: the replacement keeps its back arrow.
    EXPECT_TRUE(b->scaffold().backButton().get_visible());

    nav().pop();
    EXPECT_EQ(nav().top(), radice);
    nav().pop();  // the last page stays
    EXPECT_EQ(nav().depth(), 1u);

    auto c = std::make_shared<Semplice>("C");
    // Every page, root included, is disposed. The single page left has nothing to go back to, so
    // its arrow is hidden.
    nav().clearAndShow(c);
    EXPECT_EQ(nav().depth(), 1u);
    EXPECT_TRUE(radice->disposed);
    EXPECT_FALSE(c->scaffold().backButton().get_visible());
    // Lets the transition end, since the closed pages' widgets leave the stack only afterwards.
    settle();
    // Widgets of the closed pages left the stack after the transition.
    EXPECT_EQ(static_cast<Gtk::Container&>(nav().widget()).get_children().size(), 1u);
}

// Escape and Alt+Left each call willPop exactly once. While it answers false, the page stays on
// top.
TEST_F(Navigation, BackKeysAskWillPopAndARefusalKeepsThePage) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    auto p = std::make_shared<Protetta>();
    nav().show(p);
    settle();
    struct Case {
        guint key;
        GdkModifierType mods;
    };
    for (Case c : {Case{GDK_KEY_Escape, GdkModifierType(0)}, Case{GDK_KEY_Left, GDK_MOD1_MASK}}) {
        int before = p->asked;
        key(c.key, c.mods);
        ASSERT_TRUE(waitFor([&] { return p->asked == before + 1; })) << c.key;
        // A short wait gives any pop that wrongly followed the refusal time to happen before top
        // is checked.
        settle(std::chrono::milliseconds(50));
        EXPECT_EQ(nav().top(), p) << c.key;
    }
    // Left without Alt is not a back action (text fields need it).
    int before = p->asked;
    key(GDK_KEY_Left);
    settle(std::chrono::milliseconds(50));
    EXPECT_EQ(p->asked, before);

    // Once willPop allows it, the same Escape unmounts the page, leaving only the root.
    p->allow = true;
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return !p->mounted(); }));
    EXPECT_EQ(nav().depth(), 1u);
}

TEST_F(Navigation, EscapeClosesTheDrawerBeforeThePage) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    auto p = std::make_shared<Semplice>("Con cassetto");
    Gtk::Box cassetto;
    nav().show(p);
    p->scaffold().setEndDrawer(cassetto, 0.85);
    p->scaffold().openEndDrawer();
    settle();
    // The drawer width is 0.85 of the 1280-pixel window, about 1088 pixels, within 2.
    EXPECT_NEAR(cassetto.get_allocated_width(), 0.85 * 1280, 2);
    key(GDK_KEY_Escape);
    // Checked right after the key: the first Escape only closes the drawer and leaves the page
    // mounted.
    EXPECT_FALSE(p->scaffold().endDrawerOpen());
    EXPECT_TRUE(p->mounted());
}

// The outer optional is set when ask returns. The inner one holds the index of the pressed label
// in {"No", "Sì"}, or nullopt when the dialog is dismissed.
Task<void> askAndRecord(bool dismissible, std::optional<std::optional<int>>* out) {
    *out = co_await Overlay::instance().ask("Titolo", "Testo", {"No", "Sì"}, dismissible);
}

TEST_F(Navigation, DialogResultAndDismissal) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    std::optional<std::optional<int>> got;

    spawn(askAndRecord(true, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    auto* frame = overlay().topFrame();
    auto* dialog = dynamic_cast<Gtk::Container*>(frame);
    ASSERT_NE(dialog, nullptr);
    // Press the second button ("Sì").
    Gtk::Button* si = nullptr;
    // A recursive walk over the dialog's widget tree that keeps the button labelled "Sì". It is a
    // std::function so the lambda can call itself.
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_label() == "Sì") si = b;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* ch : c->get_children()) find(*ch);
    };
    find(*dialog);
    ASSERT_NE(si, nullptr);
    click(*si);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    // "Sì" is the second label, so the result is index 1.
    EXPECT_EQ(got->value_or(-1), 1);
    EXPECT_FALSE(overlay().hasModal());

    // A click on the shade dismisses: no result.
    got.reset();
    spawn(askAndRecord(true, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    // Settling first gives the barrier its allocation, so the tap at (10, 10) lands on it.
    settle();
    tap(*overlay().topBarrier(), 10, 10);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());

    // Escape dismisses too, and does not reach the page below.
    got.reset();
    spawn(askAndRecord(true, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(nav().depth(), 1u);
}

// With dismissible false, none of shade tap, Escape or Alt+Left ends the dialog or reaches the
// page beneath. Only closeAll does, with no result.
TEST_F(Navigation, NonDismissibleDialogIgnoresShadeAndEscape) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    auto p = std::make_shared<Semplice>("Sopra");
    nav().show(p);
    std::optional<std::optional<int>> got;
    spawn(askAndRecord(false, &got));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    settle();
    tap(*overlay().topBarrier(), 10, 10);
    key(GDK_KEY_Escape);
    key(GDK_KEY_Left, GDK_MOD1_MASK);
    settle(std::chrono::milliseconds(100));
    EXPECT_FALSE(got.has_value());
    EXPECT_TRUE(overlay().hasModal());
    // Neither did the back keys pop the page under the dialog.
    EXPECT_TRUE(p->mounted());
    // closeAll resolves the pending ask with an empty inner optional.
    overlay().closeAll();
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->has_value());
}

// ProgressScope objects nest. Progress stays visible after the inner scope b ends, because a is
// still alive, and it hides only when both have ended. While it shows, Escape is swallowed.
TEST_F(Navigation, ProgressSwallowsBackAndNests) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    auto p = std::make_shared<Semplice>("Sopra");
    nav().show(p);
    {
        ProgressScope a;
        {
            ProgressScope b;
        }
        EXPECT_TRUE(overlay().progressVisible());
        key(GDK_KEY_Escape);
        settle(std::chrono::milliseconds(50));
        EXPECT_TRUE(p->mounted());
    }
    EXPECT_FALSE(overlay().progressVisible());
}

// The second message replaces the first and runs on its own 1500 ms. After 600 ms it must still
// show, then hide within 3 s, leaving the current text empty.
TEST_F(Navigation, NewerMessageReplacesTheShownOneAndKeepsItsOwnTime) {
    view().runApp("Prova", std::make_shared<Semplice>("Radice"));
    overlay().showMessage("Primo", MessageKind::Error, std::chrono::milliseconds(300));
    EXPECT_EQ(overlay().currentMessage(), "Primo");
    overlay().showMessage("Secondo", MessageKind::Success, std::chrono::milliseconds(1500));
    EXPECT_EQ(overlay().currentMessage(), "Secondo");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Success);
    // The first one's 300 ms must not hide the second.
    settle(std::chrono::milliseconds(600));
    EXPECT_TRUE(overlay().messageVisible());
    ASSERT_TRUE(waitFor([&] { return !overlay().messageVisible(); }, std::chrono::seconds(3)));
    EXPECT_EQ(overlay().currentMessage(), "");
}

}  // namespace
}  // namespace tirella::test
