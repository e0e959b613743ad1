#include "engine/ui/app_library.h"

#include <fontconfig/fontconfig.h>
#include <gmodule.h>

#include <future>

#include "engine/ui/font_warmup.h"

namespace tirella {

namespace {
struct Preload {
    std::string path;
    std::shared_future<GModule*> module;
};
Preload& preload() {
    static Preload p;
    return p;
}
}  // namespace

void preloadAppLibrary(const std::string& path) {
    Preload& p = preload();
    if (p.module.valid()) return;
    p.path = path;
    // The library's static objects are plain C++ data: constructing them off the main thread is safe.
    p.module = std::async(std::launch::async, [path] {
        GModule* mod = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
        // Process-wide and thread-safe: the first text laid out no longer waits for it.
        FcInit();
        return mod;
    });
}

GModule* takePreloadedAppLibrary(const std::string& path) {
    Preload& p = preload();
    if (!p.module.valid() || p.path != path) return nullptr;
    return p.module.get();
}

void warmAppFirstText(const std::string& path) {
    GModule* mod = takePreloadedAppLibrary(path);
    gpointer sym = nullptr;
    if (mod && g_module_symbol(mod, kAppFirstTextSymbol, &sym) && sym)
        startFontWarmup(reinterpret_cast<const char* (*)()>(sym)());
}

}  // namespace tirella
