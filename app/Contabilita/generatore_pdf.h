// The accounting report: the balance sheet of a year (or a period of it) as an A4 PDF with
// selectable text and embedded fonts, handed to the printing service. It lays out what it is
// given and computes nothing else.
#pragma once

#include <string>

#include "app/Contabilita/contabilita_regole.h"
#include "engine/async.h"

namespace tirella {

struct DatiReport {
    std::string nomeAnno = "Esercizio";
    std::string periodo = "Tutto l'anno";
    SommeCategorie entrate, uscite; // categories left out already removed
    Centesimi totaleEntrate = 0, totaleUscite = 0, utile = 0;
    Centesimi cassa = 0, banca = 0, patrimonio = 0;
    bool mostraCassaBanca = true, mostraPatrimonio = true;
};

class GeneratorePdf {
public:
    // The PDF bytes. `percorsoLogo`: a PNG file, or empty for none (an unreadable one is logged and
    // left out). `sito`: the address written in the footer.
    static std::string creaPdf(const DatiReport& dati, const std::string& percorsoLogo, const std::string& sito);
    // "Resoconto_Contabile_Anno 2024.pdf".
    static std::string nomeDocumento(const std::string& nomeAnno);
    // Builds the report with the club logo and the support site and shows the print dialog;
    // completes when the dialog closes. A failure of the printing service ends it silently (logged).
    static Task<void> mostraAnteprima(DatiReport dati);
};

} // namespace tirella
