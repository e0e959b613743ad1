// The engine view the host embeds, and the app's way to reach the window's parts.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/notifier.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"

namespace tirella {

// Where the compiled app library and its assets are.
struct EngineProject {
    std::string directory;      // holds libtirella_app.so
    std::string dataDirectory;  // holds assets/
    std::vector<std::string> entrypointArgs;
    // The one rule, from the folder of the executable: in a build tree the library and assets/
    // sit beside it; installed under a prefix (PREFIX/bin) they are in PREFIX/lib/tirella and
    // PREFIX/share/tirella.
    static EngineProject locate(const std::string& executableDir);
    // locate() for the running executable.
    static EngineProject besideExecutable();
    std::string appLibrary() const { return directory + "/libtirella_app.so"; }
    std::string assetsDir() const { return dataDirectory + "/assets"; }
};

enum class LifecycleState { Resumed, Inactive, Hidden, Paused };

// The app library exports this C symbol; the engine calls it once the view is realised.
using AppEntryFn = void (*)(int argc, const char* const* argv);
inline constexpr const char* kAppEntrySymbol = "tirella_app_main";

class EngineView : public Gtk::EventBox {
public:
    explicit EngineView(EngineProject project);
    ~EngineView() override;

    // Makes the C++ bindings ready; call once before creating the view.
    static void initBindings();
    static EngineView& instance();
    static bool exists();

    // Emitted once, when the app has set its first screen and it has been laid out.
    sigc::signal<void()>& signal_first_frame() { return m_firstFrame; }
    PluginRegistry& registry() { return PluginRegistry::instance(); }

    // Loads the app library and runs its entry point. Throws when the library cannot be loaded.
    void start();
    // Runs an entry point linked in directly (tests).
    void startWith(AppEntryFn entry);

    // Called by the app: shows the first page; the first frame follows.
    void runApp(const std::string& title, std::shared_ptr<Page> firstPage);

    Navigator& navigator() { return m_navigator; }
    Overlay& overlay() { return m_overlay; }
    Gtk::Window* window();
    const EngineProject& project() const { return m_project; }
    std::string assetPath(const std::string& relative) const { return m_project.dataDirectory + "/" + relative; }
    Notifier<LifecycleState>& lifecycle() { return m_lifecycle; }
    bool firstFrameDone() const { return m_firstFrameDone; }

protected:
    bool on_focus(Gtk::DirectionType direction) override;

private:
    bool onKey(GdkEventKey* e);
    // Escape, Alt+Left, the Back key and the mouse's back button: the top modal, the drawer, the page.
    void backAction();
    void watchWindow();

    EngineProject m_project;
    Overlay m_overlay;
    Navigator m_navigator;
    sigc::signal<void()> m_firstFrame;
    bool m_firstFrameDone = false;
    bool m_watching = false;
    bool m_wasHidden = false;
    Notifier<LifecycleState> m_lifecycle{LifecycleState::Resumed};
    Glib::RefPtr<Gtk::GestureMultiPress> m_backButton;
    std::vector<std::string> m_argStore;
};

}  // namespace tirella
