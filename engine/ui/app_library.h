// The app library, loaded on a worker thread while the toolkit starts up.
#pragma once

#include <string>

typedef struct _GModule GModule;

namespace tirella {

// Optional in the app library: run on the loading thread once the library is in, before the
// toolkit is ready (no widgets, no main loop), to warm caches shared with the first screen.
inline constexpr const char* kAppPreloadSymbol = "tirella_app_preload";

// Starts linking the app library on a worker thread, so that it overlaps the toolkit's own
// start-up (two cores: the main thread meanwhile opens the display and parses the theme).
void preloadAppLibrary(const std::string& path);
// The library preloaded from `path`, once loaded; null when none was started or it failed.
GModule* takePreloadedAppLibrary(const std::string& path);

}  // namespace tirella
