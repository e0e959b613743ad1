// Baseline for the start-up figure: a minimal gtkmm window that prints when its first frame is drawn.
// With TIRELLA_BENCH_STAGES=1 it logs the stages it shares with tirella, on the same clock.
#include <gtkmm.h>

#include <cstdio>

#include "engine/stages.h"

// Not inlined: bench/startup/profile.py takes its first-frame dump on entering it.
[[gnu::noinline]] void report_first_frame() {
    std::printf("FIRST_FRAME\n");
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    tirella::benchStage("main");
    auto app = Gtk::Application::create(argc, argv, "it.tirella.baseline", Gio::APPLICATION_NON_UNIQUE);
    app->signal_startup().connect([] { tirella::benchStage("application start-up"); });
    Gtk::Window win;
    win.set_default_size(1280, 720);
    win.set_title("baseline");
    Gtk::Label label("baseline");
    win.add(label);
    label.signal_draw().connect(
        [](const Cairo::RefPtr<Cairo::Context>&) {
            static bool once = false;
            if (!once) {
                once = true;
                report_first_frame();
                tirella::benchStage("window drawn");
            }
            return false;
        },
        false);
    win.show_all();
    return app->run(win);
}
