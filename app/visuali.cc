/*
 * Describes the target faces and scores arrows on them. Each VisualeConfig pairs ascending ring
 * limits with their values, and separately lists the discs to paint from the outside in.
 * visualePerPercorso picks a face from a sheet path, valoreFreccia maps a position on it to a
 * value, and puntiValore turns that value into points. The colour helpers share the same ARGB
 * constants, and luminanza decides whether text on a colour is black.
 */
#include "app/visuali.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tirella {

namespace {
constexpr uint32_t bianco = 0xFFFFFFFF;
constexpr uint32_t nero = 0xFF000000;
constexpr uint32_t oro = 0xFFFFD700;
} // namespace

// Only A–Z change, so the bytes of UTF-8 characters pass through untouched.
std::string minuscolo(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// Eleven rings, from X at 0.05 to 1 at the edge. The painted discs are listed largest first, so
// each smaller disc covers the centre of the one before.
const VisualeConfig config40{
    {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
    {"X", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"},
    {1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05},
    {bianco, bianco, nero, nero, 0xFF3B9ED8, 0xFF2284BC, 0xFFDC3545, 0xFFB71C2C, oro, oro, oro},
    false};

const VisualeConfig config40R{{0.1, 0.2, 0.4, 0.6, 0.8, 1.0},
                              {"X", "10", "9", "8", "7", "6"},
                              {1.0, 0.8, 0.6, 0.4, 0.2, 0.1},
                              {0xFF2284BC, 0xFFDC3545, 0xFFB71C2C, oro, oro, oro},
                              false};

// Six painted discs for seven rings: the X ring is outlined, not filled.
const VisualeConfig config80R{{0.083, 0.167, 0.333, 0.5, 0.667, 0.833, 1.0},
                              {"X", "10", "9", "8", "7", "6", "5"},
                              {1.0, 0.833, 0.667, 0.5, 0.333, 0.167},
                              {0xFF3B9ED8, 0xFF2284BC, 0xFFDC3545, 0xFFB71C2C, oro, oro},
                              false};

// Values run from 6 down to 1, and campo is set for the white square behind the face.
const VisualeConfig configHF{{0.1, 0.2, 0.4, 0.6, 0.8, 1.0},
                             {"6", "5", "4", "3", "2", "1"},
                             {1.0, 0.8, 0.6, 0.4, 0.2, 0.1},
                             {nero, nero, nero, nero, oro, oro},
                             true};

const VisualeConfig& visualePerPercorso(std::string_view percorso) {
    auto p = minuscolo(percorso);
    // The checks run in this order, so "40ridotta" or "80ridotta" wins over "hf" in the same path.
    // Any other path, the empty one included, gets the 40 cm face.
    if (p.find("40ridotta") != std::string::npos) return config40R;
    if (p.find("80ridotta") != std::string::npos) return config80R;
    if (p.find("hf") != std::string::npos) return configHF;
    return config40;
}

std::string valoreFreccia(const VisualeConfig& visuale, double x, double y, bool compound) {
    // Subtracting the shaft radius makes the shaft's edge decide the ring. Example on config40: an
    // arrow at (0.12, 0) gives d = 0.085; the first limit not below it is 0.1, so "10", which
    // becomes "9" with compound.
    double d = std::sqrt(x * x + y * y) - raggioFreccia;
    // Arrows within a shaft radius of the centre count as distance 0, the X.
    if (d < 0) d = 0;
    // A d of exactly 1.0 still scores the outer ring.
    if (d > 1.0) return "M";
    for (size_t i = 0; i < visuale.limitiAnelli.size() && i < visuale.valoriAnelli.size(); ++i) {
        if (visuale.limitiAnelli[i] >= d) {
            const auto& v = visuale.valoriAnelli[i];
            if (compound && v == "10") return "9";
            return v;
        }
    }
    return "M"; // NaN positions: nothing scores them
}

int interoOZero(std::string_view testo) {
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!testo.empty() && isBlank(testo.front()))
        testo.remove_prefix(1);
    while (!testo.empty() && isBlank(testo.back()))
        testo.remove_suffix(1);
    // One leading '+' is dropped because from_chars does not accept it; e.g. " +7 " gives 7.
    if (!testo.empty() && testo.front() == '+') testo.remove_prefix(1);
    if (testo.empty()) return 0;
    int v = 0;
    auto [end, ec] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
    // Trailing text or a value out of int range gives 0: "12a" and "99999999999" both return 0.
    if (ec != std::errc() || end != testo.data() + testo.size()) return 0;
    return v;
}

int puntiValore(std::string_view valore) {
    if (valore == "X") return 10;
    if (valore == "M") return 0;
    return interoOZero(valore);
}

uint32_t coloreFreccia(int numero) {
    static constexpr std::array<uint32_t, 12> palette{0xFFFF6A00, 0xFF3C82FF, 0xFF28C878, 0xFF9C27B0,
                                                      0xFFE91E63, 0xFF00BCD4, 0xFFFF9500, 0xFF34AADC,
                                                      0xFF5AC8FA, 0xFFA2845E, 0xFF30D158, 0xFFFF3B30};
    // Colours repeat every 12: arrow 13 takes arrow 1's colour, and 0 gives -1, which wraps to
    // index 11.
    int i = (numero - 1) % 12;
    if (i < 0) i += 12;
    return palette[size_t(i)];
}

uint32_t coloreValore(std::string_view valore, bool campo) {
    if (valore == "X" || valore == "10" || valore == "9") return oro;
    if (valore == "8" || valore == "7") return 0xFFE53935;
    // On a field face, 6 and 5 share the gold of the top values.
    if (valore == "6" || valore == "5") return campo ? oro : 0xFF039BE5;
    if (valore == "4" || valore == "3") return 0xFF222222;
    if (valore == "2" || valore == "1") return bianco;
    // Any other value, "M" included, gets dark grey.
    return 0xFF555555;
}

double luminanza(uint32_t argb) {
    auto lineare = [](uint32_t c) {
        // Each 8-bit channel is taken from its own byte and converted from sRGB to linear; alpha
        // is never read. White gives 1.0 and black 0.
        double v = double(c & 0xFF) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineare(argb >> 16) + 0.7152 * lineare(argb >> 8) + 0.0722 * lineare(argb);
}

} // namespace tirella
