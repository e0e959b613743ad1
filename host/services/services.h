// The native services, registered in this order: file dialogs, secure store, printing, PDF page
// rendering, URL opener, camera.
#pragma once

#include "engine/ui/services.h"

namespace tirella::host {

void registerPlugins(PluginRegistry& registry);
// The webcam through GStreamer (camera.cc).
std::shared_ptr<CameraService> creaFotocamera();

} // namespace tirella::host
