// Waiting for the first frame, for work the first frame does not need (a keyring, the network).
#pragma once

#include "engine/async.h"

namespace tirella {

// Resumes once the first frame is on the screen: the window's first paint after the engine's
// first-frame signal, or 300 ms after the signal at the latest. At once when no first frame is
// pending: it came already, or the app was not started through EngineView::runApp.
Task<void> afterFirstFrame();

} // namespace tirella
