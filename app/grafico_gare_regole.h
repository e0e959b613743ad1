// Rules of the competitions-by-type chart, without widgets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tirella {

// The 15 colours of the type charts (ARGB).
const std::vector<uint32_t>& paletteGrafici();

// Colour of a competition type: "Indoor" counts as "18 m"; CRC-32 of the UTF-8 label modulo 15.
uint32_t coloreTipo(const std::string& tipo);

struct DatiGraficoGare {
    enum class Stato { Errore, Vuoto, Dati } stato = Stato::Errore;
    long long totale = 0;
    std::vector<std::pair<std::string, long long>> voci;  // in the order received
};

// Reads the support site's reply; anything unreadable counts as a failure.
DatiGraficoGare leggiGraficoGare(const std::string& testo);

// The text shown instead of the chart for a failure or an empty history.
std::string messaggioGraficoGare(DatiGraficoGare::Stato stato);

// A segment shows its count only when it is more than 5% of the total.
bool mostraConteggio(long long conteggio, long long totale);

}  // namespace tirella
