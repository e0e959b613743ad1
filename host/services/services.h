// The native services, registered in this order: file dialogs, secure store, printing, PDF page
// rendering, URL opener, camera. Printing, the PDF pages and the camera are stand-ins for the
// module libtirella_native.so (host/native/), opened on their first use.
#pragma once

#include "engine/ui/services.h"

namespace tirella::host {

void registerPlugins(PluginRegistry& registry);

} // namespace tirella::host
