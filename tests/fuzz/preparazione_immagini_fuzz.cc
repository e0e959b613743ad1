// Any bytes as a picture to prepare and as a profile photo: never a crash; what comes out is base64
// of a JPEG at most 1,024 wide (256 × 256 for the profile photo). The streaming base64 decoder
// agrees with the whole-text one on any text cut anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/attachments/preparazione_immagini.h"
#include "app/attachments/trasferimento_allegati.h"

using namespace tirella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    if (auto r = preparaImmagine(bytes)) {
        auto jpeg = decodificaBase64Immagine(*r);
        auto d = dimensioniImmagine(jpeg);
        if (!d || d->larghezza > kLarghezzaMassimaImmagine || jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
            std::abort();
    }
    try {
        std::string p = preparaFotoProfilo(bytes);
        if (!p.empty()) {
            auto d = dimensioniImmagine(decodificaBase64Immagine(p));
            if (!d || d->larghezza != kLatoFotoProfilo || d->altezza != kLatoFotoProfilo) std::abort();
        }
    } catch (const std::exception&) {
    }
    std::string testo(reinterpret_cast<const char*>(data), size);
    std::optional<std::vector<unsigned char>> intero;
    try {
        intero = decodificaBase64Immagine(testo);
    } catch (const Base64NonValido&) {
    }
    DecodificatoreBase64 aPezzi;
    std::optional<std::vector<unsigned char>> pezzi;
    try {
        std::size_t taglio = size ? data[0] % (size + 1) : 0;
        aPezzi.aggiungi(std::string_view(testo).substr(0, taglio));
        aPezzi.aggiungi(std::string_view(testo).substr(taglio));
        pezzi = aPezzi.concludi();
    } catch (const Base64NonValido&) {
    }
    if (intero.has_value() != pezzi.has_value() || (intero && *intero != *pezzi)) std::abort();
    return 0;
}
