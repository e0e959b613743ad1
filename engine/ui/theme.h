// The palette of the current theme, applied through one CSS provider on the screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/async.h"

namespace tirella {

struct Palette {
    bool dark = false;
    std::string primary;         // CSS colours: "#ff7f2a"
    std::string pageBackground;
    std::string surface;
    std::string onSurface;
    std::string titleBarBackground;
    std::string titleBarForeground;
    std::string card;
};

// Replaces the palette; widgets re-style with a short colour transition.
void applyPalette(const Palette& palette, int transitionMs = 200);
const Palette& currentPalette();

// Adds a screen's own style rules (they may use the palette's @t_… colours), once per text; a
// rule that does not parse is logged and the rest of the program keeps its look.
void addScreenCss(const std::string& css);

// The keyboard focus ring's colour on the palette's pages (CSS colour); painted widgets draw
// their own ring in it.
std::string focusRingColour(const Palette& palette);

// "#RRGGBB" from 0xAARRGGBB.
std::string cssColor(unsigned argb);

// Follows the desktop's dark preference (settings portal, GSettings as fallback).
class SystemDarkWatcher {
public:
    static SystemDarkWatcher& instance();
    // Starts reading the desktop's preference (asynchronously, bounded, once) and following its
    // changes: early, so that the reply is in when init() is awaited.
    void start();
    // Waits until the preference is read (starting if need be).
    Task<void> init();
    bool prefersDark() const { return m_dark; }
    // Called on every change of the desktop's preference.
    void onChange(std::function<void(bool)> fn) { m_listener = std::move(fn); }
    // Test hook.
    void setForTest(bool dark);

private:
    SystemDarkWatcher();
    void update(bool dark);
    Task<void> read();
    bool m_dark = false;
    bool m_started = false;
    Event m_read;
    std::function<void(bool)> m_listener;
};

}  // namespace tirella
