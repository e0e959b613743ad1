// Pictures made ready for the club server: decoded by content, turned upright, shrunk, re-encoded as
// a baseline JPEG at quality 80 and carried as base64. Widget-free and synchronous: callers run
// these through runInWorker.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

inline constexpr int kLarghezzaMassimaImmagine = 1024;
inline constexpr int kLatoFotoProfilo = 256;
inline constexpr int kQualitaJpeg = 80;
// A picture declaring more pixels than this counts as undecodable, refused before its pixels exist.
inline constexpr long long kPixelMassimi = 100'000'000;

class Base64NonValido : public std::runtime_error {
public:
    explicit Base64NonValido(const std::string& m) : std::runtime_error(m) {}
};

// Base64 of the prepared JPEG (width at most 1,024, upright, no metadata), or nothing when the bytes
// are no picture a decoder recognises or any step fails.
std::optional<std::string> preparaImmagine(const std::vector<unsigned char>& bytes);

// Base64 of a 256 × 256 JPEG cut from the centre square; "" when the bytes are not a picture.
std::string preparaFotoProfilo(const std::vector<unsigned char>& bytes);

// Bytes of a standard base64 text; throws Base64NonValido when the text is not base64.
std::vector<unsigned char> decodificaBase64Immagine(const std::string& testo);

// Standard alphabet, "=" padding, no line breaks.
std::string codificaBase64(const unsigned char* dati, std::size_t n);
inline std::string codificaBase64(std::string_view s) {
    return codificaBase64(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
// Strict standard base64 into bytes appended to `out`; throws Base64NonValido.
void decodificaBase64In(std::string_view testo, std::string& out);

// Size of a picture as a decoder reads it from its header, before orientation; nothing when no
// decoder recognises it. For checks and tests.
struct DimensioniImmagine {
    int larghezza = 0;
    int altezza = 0;
};
std::optional<DimensioniImmagine> dimensioniImmagine(const std::vector<unsigned char>& bytes);

} // namespace tirella
