// Target faces: ring tables, the line-cutter value of a position, points of a value, colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

struct VisualeConfig {
    std::vector<double> limitiAnelli;      // ascending radii, face-radius units
    std::vector<std::string> valoriAnelli; // one per limit: "X" or an integer
    std::vector<double> raggiDisegno;      // descending radii of the painted discs
    std::vector<uint32_t> coloriDisegno;   // ARGB, one per painted disc
    bool campo = false;                    // field face (white square behind it)
};

extern const VisualeConfig config40;
extern const VisualeConfig config40R;
extern const VisualeConfig config80R;
extern const VisualeConfig configHF;

// Radius of a shaft in face-radius units: a shaft that touches a line scores the higher ring.
inline constexpr double raggioFreccia = 0.035;

// The face of a sheet path (compared lower-cased).
const VisualeConfig& visualePerPercorso(std::string_view percorso);

// Value of an arrow centred at (x, y), face-radius units: "X", a number, or "M" off the face.
// With the compound flag a 10 becomes 9; "X" stays.
std::string valoreFreccia(const VisualeConfig& visuale, double x, double y, bool compound);

// The integer of a text (surrounding blanks allowed), 0 when it is not one that fits an int.
int interoOZero(std::string_view testo);

// ASCII lower case, for paths and type names (the same whatever the locale).
std::string minuscolo(std::string_view s);

// "X" is 10, "M" 0, anything else its integer (0 when it is not one).
int puntiValore(std::string_view valore);

// Colour of arrow number n (1-based) on the faces and in the tables.
uint32_t coloreFreccia(int numero);

// Background of a live value; the text on it is black when luminanza() > 0.5.
uint32_t coloreValore(std::string_view valore, bool campo);

// Relative luminance (0 to 1) of an ARGB colour.
double luminanza(uint32_t argb);

} // namespace tirella
