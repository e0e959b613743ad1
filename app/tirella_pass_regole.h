// Rules of the member pass, without widgets: the rows it shows and the bar codes it draws.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

struct DatiPass {
    std::string nome;                     // "COGNOME Nome"
    std::string tessera;                  // "tessera", else tesseraCorrente, else "000000"
    std::string natoIl;                   // formatted, "N/D" when absent
    std::optional<std::string> classe;    // row hidden when absent
    std::optional<std::string> categoria; // row hidden when absent
    std::optional<std::string> societa;   // row hidden when absent
    std::string scadenza;                 // formatted, "N/D" when absent
    bool scaduto = false;
};

// The pass's values from the record, the current card and today's date.
DatiPass datiPass(const Json& arciere, const std::optional<std::string>& tesseraCorrente, const GDate& oggi);

// "N/D" for an absent or blank text, "null" or "None"; without "-" every "/" becomes "-"; with "-"
// a date is shown "dd-MM-yyyy"; what does not parse is shown as it is.
std::string dataPass(const std::string& testo);
// Not empty, not "null", a date, and before today.
bool certificatoScaduto(const std::string& scadenza, const GDate& oggi);

// A bar code as modules: dark rectangles in module units inside a symbol of larghezza × altezza
// modules, quiet zones not included.
struct CodiceModuli {
    struct Rettangolo {
        double x, y, larghezza, altezza;
    };
    double larghezza = 0, altezza = 0;
    std::vector<Rettangolo> barre;
};
enum class TipoCodice { Code128, Qr };
// The symbol of `testo` from zint's vector output; nothing (and a console line) when zint refuses it.
std::optional<CodiceModuli> codificaCodice(TipoCodice tipo, const std::string& testo);
// Quiet zone each side, in modules: 10 for Code 128, 4 for QR.
int zonaDiRispetto(TipoCodice tipo);

} // namespace tirella
