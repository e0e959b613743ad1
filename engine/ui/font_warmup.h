// The first screen's text laid out and drawn on a worker thread, in a font map of its own, while the
// main thread builds the window; the main thread then takes that font map as its default, so its
// first layout finds the fonts open, the fallback lists sorted and the glyphs drawn.
#pragma once

#include <string>

namespace tirella {

// Optional in the app library: the markup of its first screen's text, `const char* f()`.
inline constexpr const char* kAppFirstTextSymbol = "tirella_app_first_text";
// Main thread, toolkit started: opens the app library and starts laying its first text out with the
// screen's font, font options and resolution. A call while one is pending does nothing.
void warmAppFirstText(const std::string& appLibraryPath);

// Main thread, before the first page's widgets are measured: waits for the worker's layout (if one
// was started) and makes its font map this thread's default; the worker goes on drawing the glyphs
// with cairo alone. Widgets made earlier keep theirs.
void adoptWarmFonts();

}  // namespace tirella
