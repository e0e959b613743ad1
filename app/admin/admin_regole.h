// Which areas the administration home offers, by the session's role codes.
#pragma once

#include <string>
#include <vector>

namespace tirella {

enum class AreaAdmin {
    GestioneArcieri,
    AggiungiRimuoviAtleta,
    GestioneCampi,
    GestioneGare,
    Bacheca,
    Magazzino,
    ProfiliAtleti,
    Allenamenti,  // one card with two rows: trainings and training attachments
    Contabilita,
};

struct CartaAdmin {
    AreaAdmin area;
    std::string titolo;
    std::string descrizione;
    int spaziPrima; // gaps before this card: the list's two gaps stand whether or not cards precede them
};

// The cards in their order; codes are matched case-sensitively as substrings.
std::vector<CartaAdmin> carteAdmin(const std::string& ruoli);

}  // namespace tirella
