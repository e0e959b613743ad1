// The app library, loaded on a worker thread while the toolkit starts up.
#pragma once

#include <string>

typedef struct _GModule GModule;

namespace tirella {

// Starts linking the app library on a worker thread, then reading the font configuration, so that
// both overlap the toolkit's own start-up (two cores: the main thread meanwhile opens the display
// and parses the theme).
void preloadAppLibrary(const std::string& path);
// The library preloaded from `path`, once loaded; null when none was started or it failed.
GModule* takePreloadedAppLibrary(const std::string& path);

// Optional in the app library: the markup of its first screen's text, `const char* f()`.
inline constexpr const char* kAppFirstTextSymbol = "tirella_app_first_text";
// Main thread, toolkit started: lays the preloaded app's first text out on a worker (font_warmup.h).
void warmAppFirstText(const std::string& path);

}  // namespace tirella
