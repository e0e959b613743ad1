#include "engine/stages.h"
#include "engine/ui/app_library.h"
#include "engine/ui/engine.h"
#include "host/my_application.h"

int main(int argc, char** argv) {
    tirella::benchStage("main");
    tirella::preloadAppLibrary(tirella::EngineProject::besideExecutable().appLibrary());
    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
