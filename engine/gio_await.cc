/*
 * Turns a GError into a thrown std::runtime_error, freeing the error first, and tells a cancelled
 * GIO call apart from other failures.
 */
#include "engine/gio_await.h"

#include <stdexcept>
#include <string>

namespace tirella {

void throwGError(GError* e) {
    std::string msg = e ? e->message : "errore sconosciuto";
    if (e) g_error_free(e);
    throw std::runtime_error(msg);
}

bool isCancelled(const GError* e) { return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace tirella
