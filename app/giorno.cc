/*
 * Writes a Giorno as zero-padded "yyyy-mm-dd" or as "d/m/yyyy" without padding.
 */
#include "app/giorno.h"

#include <cstdio>

namespace tirella {

std::string giornoIso(const Giorno& g) {
    char b[24];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", g.anno, g.mese, g.giorno);
    return b;
}

std::string giornoBreve(const Giorno& g) {
    return std::to_string(g.giorno) + "/" + std::to_string(g.mese) + "/" + std::to_string(g.anno);
}

} // namespace tirella
