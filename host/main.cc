#include <fontconfig/fontconfig.h>

#include <thread>

#include "engine/stages.h"
#include "host/my_application.h"

int main(int argc, char** argv) {
    tirella::benchStage("main");
    // The font configuration is read beside GTK's start-up, which does not need it: the first
    // screen's text, laid out ahead on a worker, waited for it.
    std::thread([] { FcInit(); }).detach();
    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
