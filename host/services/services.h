// The five native services, registered in this order: file dialogs, secure store, printing,
// PDF page rendering, URL opener.
#pragma once

#include "engine/ui/services.h"

namespace tirella::host {

void registerPlugins(PluginRegistry& registry);

}  // namespace tirella::host
