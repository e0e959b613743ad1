// What the fuzz targets ask of every text a reader hands to a widget: valid UTF-8 as far as the
// widget reads it (GTK takes C strings, so a "\u0000" inside a JSON text ends it there).
#pragma once

#include <glib.h>

#include <cstdlib>
#include <string>

inline void testoValido(const std::string& s) {
    if (!g_utf8_validate(s.c_str(), -1, nullptr)) std::abort();
}
