#include "engine/ui/engine.h"

#include <gmodule.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/stages.h"
#include "engine/ui/first_frame.h"

namespace tirella {

namespace {
EngineView*& current() {
    static EngineView* v = nullptr;
    return v;
}

// The first frame on the screen: the window's first paint after the first-frame signal, or 300 ms
// after the signal when the desktop does not paint it (a window started minimised).
struct FirstPaint {
    // Set while no first frame is on its way: waiters then go straight on.
    Event painted{true};
    sigc::connection draw;

    // Not inlined: bench/startup/profile.py takes its first-frame dump on entering it.
    [[gnu::noinline]] void watch(Gtk::Window& w) {
        draw = w.signal_draw().connect(
            [this](const Cairo::RefPtr<Cairo::Context>&) {
                draw.disconnect();
                benchStage("window drawn");
                finish();
                return false;
            },
            true);
        Glib::signal_timeout().connect_once([this] { finish(); }, 300);
    }
    // A first frame is on its way: waiters wait for its paint (each view's own, in tests).
    void expect() { painted.reset(); }
    void finish() { painted.set(); }
};

FirstPaint& firstPaint() {
    static FirstPaint p;
    return p;
}
}  // namespace

EngineProject EngineProject::locate(const std::string& executableDir) {
    EngineProject p;
    p.directory = p.dataDirectory = executableDir;
    if (g_file_test(p.appLibrary().c_str(), G_FILE_TEST_IS_REGULAR)) return p;
    gchar* prefix = g_path_get_dirname(executableDir.c_str());
    EngineProject installed;
    installed.directory = std::string(prefix) + "/lib/tirella";
    installed.dataDirectory = std::string(prefix) + "/share/tirella";
    g_free(prefix);
    // Neither layout found: keep the build tree's, so the load error names the file beside the program.
    return g_file_test(installed.appLibrary().c_str(), G_FILE_TEST_IS_REGULAR) ? installed : p;
}

EngineProject EngineProject::besideExecutable() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    gchar* dir = exe ? g_path_get_dirname(exe) : g_get_current_dir();
    EngineProject p = locate(dir);
    g_free(dir);
    g_free(exe);
    return p;
}

EngineView::EngineView(EngineProject project) : m_project(std::move(project)) {
    current() = this;
    get_style_context()->add_class("tirella-root");
    m_overlay.add(m_navigator.widget());
    add(m_overlay);
    set_can_focus(true);
    add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);
    // The mouse's back button counts wherever the pointer is, a shade or a drawer included.
    m_backButton = Gtk::GestureMultiPress::create(*this);
    m_backButton->set_button(8);
    m_backButton->set_propagation_phase(Gtk::PHASE_CAPTURE);
    m_backButton->signal_pressed().connect([this](int, double, double) {
        m_backButton->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
        backAction();
    });
    signal_realize().connect([this] { watchWindow(); });
    show_all_children();
}

EngineView::~EngineView() {
    if (current() == this) current() = nullptr;
}

void EngineView::initBindings() {
    static bool done = false;
    if (done) return;
    done = true;
    Gtk::Main::init_gtkmm_internals();
}

EngineView& EngineView::instance() { return *current(); }
bool EngineView::exists() { return current() != nullptr; }

Gtk::Window* EngineView::window() { return dynamic_cast<Gtk::Window*>(get_toplevel()); }

void EngineView::start() {
    GModule* mod = g_module_open(m_project.appLibrary().c_str(), G_MODULE_BIND_LAZY);
    if (!mod) throw std::runtime_error(std::string("Impossibile caricare l'applicazione: ") + g_module_error());
    gpointer sym = nullptr;
    if (!g_module_symbol(mod, kAppEntrySymbol, &sym) || !sym)
        throw std::runtime_error(std::string("Punto d'ingresso mancante: ") + kAppEntrySymbol);
    g_module_make_resident(mod);
    benchStage("application library loaded");
    // From here the app's first frame is on its way: afterFirstFrame() waits for it.
    firstPaint().expect();
    startWith(reinterpret_cast<AppEntryFn>(sym));
}

void EngineView::startWith(AppEntryFn entry) {
    m_argStore = m_project.entrypointArgs;
    std::vector<const char*> argv;
    for (auto& a : m_argStore) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    entry(int(m_argStore.size()), argv.data());
}

void EngineView::runApp(const std::string& title, std::shared_ptr<Page> firstPage) {
    // The host's title rule owns the window title; the desktop's application name follows the app.
    // GLib allows the name to be set once per process.
    static bool nameSet = false;
    if (!nameSet) Glib::set_application_name(title);
    nameSet = true;
    // Before the page is built: what its start-up defers waits for this first frame.
    if (!m_firstFrameDone) firstPaint().expect();
    m_navigator.clearAndShow(std::move(firstPage));
    if (m_firstFrameDone) return;
    benchStage("first page built");
    // The first frame is the first layout with the app's content: wait for the idle after it.
    Glib::signal_idle().connect_once(
        [this] {
            if (m_firstFrameDone) return;
            m_firstFrameDone = true;
            benchStage("first frame");
            // The host shows the window on the signal; its first paint follows.
            if (auto* w = window()) firstPaint().watch(*w);
            m_firstFrame.emit();
            // The start-up benchmark watches for this line.
            if (const char* r = std::getenv("TIRELLA_REPORT_FIRST_FRAME"); r && std::string_view(r) == "1") {
                std::printf("FIRST_FRAME\n");
                std::fflush(stdout);
            }
        },
        Glib::PRIORITY_LOW);
}

Task<void> afterFirstFrame() { return firstPaint().painted.wait(); }

void EngineView::backAction() {
    if (m_overlay.dismissTop()) return;
    if (auto top = m_navigator.top(); top && top->scaffold().endDrawerOpen()) {
        top->scaffold().closeEndDrawer();
        return;
    }
    spawn(m_navigator.maybePop(), "Errore navigazione: ");
}

bool EngineView::onKey(GdkEventKey* e) {
    // Runs after the focused control and the window had their turn: a control that uses the key
    // itself keeps it, and with nothing focused the key still arrives here.
    bool alt = (e->state & GDK_MOD1_MASK) != 0;
    if (e->keyval == GDK_KEY_Escape || (alt && e->keyval == GDK_KEY_Left) || e->keyval == GDK_KEY_Back) {
        backAction();
        return true;
    }
    return false;
}

bool EngineView::on_focus(Gtk::DirectionType direction) {
    // The view takes the focus so that keys reach it before any page is built; Tab and the arrows
    // must still move into the page, which a focusable container never does by itself.
    set_can_focus(false);
    bool moved = Gtk::EventBox::on_focus(direction);
    set_can_focus(true);
    return moved;
}

void EngineView::watchWindow() {
    if (m_watching) return;
    auto* w = window();
    if (!w) return;
    m_watching = true;
    w->add_events(Gdk::FOCUS_CHANGE_MASK | Gdk::STRUCTURE_MASK | Gdk::KEY_PRESS_MASK);
    w->signal_key_press_event().connect(sigc::mem_fun(*this, &EngineView::onKey), true);
    w->signal_window_state_event().connect(
        [this](GdkEventWindowState* e) {
            bool hidden = (e->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
            if (hidden && !m_wasHidden) {
                m_wasHidden = true;
                m_lifecycle.set(LifecycleState::Hidden);
                m_lifecycle.set(LifecycleState::Paused);
            } else if (!hidden && m_wasHidden) {
                // "Resumed" only after having been hidden or minimised, not on every focus change.
                m_wasHidden = false;
                m_lifecycle.set(LifecycleState::Resumed);
                m_navigator.notifyShownAgain();
            }
            return false;
        },
        false);
    w->signal_focus_out_event().connect(
        [this](GdkEventFocus*) {
            if (!m_wasHidden) m_lifecycle.set(LifecycleState::Inactive);
            return false;
        },
        false);
}

}  // namespace tirella

namespace tirella {
PluginRegistry& PluginRegistry::instance() {
    static PluginRegistry r;
    return r;
}
}  // namespace tirella
