// The member management's readers of outside replies: the archer entries, the role lists, the
// base record and the athlete profile. None may crash; what they read keeps its promises: the base
// account never listed, the role lists the dialog needs always lists, every text valid UTF-8 (the
// widgets' labels require it), a section's names always travel back as read.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/admin/gestione_arcieri_regole.h"
#include "app/admin/gestione_campi_regole.h"
#include "app/admin/profilo_arciere_regole.h"
#include "tests/fuzz/testo_widget.h"

namespace {
void righeValide(const std::vector<tirella::RigaProfilo>& righe) {
    for (const auto& r : righe) {
        testoValido(r.etichetta);
        testoValido(r.valore);
        if (r.valore.find_first_not_of(" \t\r\n") == std::string::npos) std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tirella;
    std::string risposta(reinterpret_cast<const char*>(data), size);

    if (auto voci = decodificaTessere(risposta)) {
        RicercaArcieri r;
        r.imposta(*voci);
        for (const auto& v : *voci) {
            if (v.nome == "base") std::abort();
            testoValido(v.nomeCompleto());
            auto s = statoCertificato(v.scadenza, std::chrono::year(2025) / 3 / 10);
            testoValido(s.testo);
        }
        if (r.filtra("").size() != voci->size()) std::abort();
        r.filtra(risposta.substr(0, 8));
    }

    if (auto ruoli = leggiRuoli(risposta)) {
        for (const auto& ruolo : ruoliConcedibili())
            if (!(*ruoli)[ruolo.lista].is_array()) std::abort();
        auto attivi = ruoliDelSocio(*ruoli, "1");
        auto cambiati = applicaRuoli(*ruoli, "1", {true, false, true, false, true, false});
        if (ruoliDelSocio(cambiati, "1") != std::array<bool, 6>{true, false, true, false, true, false}) std::abort();
        (void)attivi;
        (void)eAmministratore(*ruoli, "1");
        testoValido(richiestaSetRuoli(cambiati));
    }

    if (auto base = leggiRecordBase(risposta)) {
        std::string r = richiestaUpdateCampi(*base);
        testoValido(r);
        if (modelliArchiCompleti(*base)) {
            std::vector<std::string> prima = campiSezione(*base, 2);
            aggiungiCampo(*base, 2, "Nuovo");
            eliminaCampo(*base, 2, "Nuovo");
            auto dopo = campiSezione(*base, 2);
            dopo.erase(std::remove(dopo.begin(), dopo.end(), "Nuovo"), dopo.end());
            prima.erase(std::remove(prima.begin(), prima.end(), "Nuovo"), prima.end());
            if (prima != dopo) std::abort();
        }
    }

    if (auto profilo = leggiProfiloArciere(risposta)) {
        testoValido(titoloProfilo(*profilo));
        righeValide(righeAnagrafiche(*profilo));
        righeValide(datiAggiuntiviProfilo(*profilo));
        for (const auto& s : schedeArchiProfilo(*profilo)) {
            testoValido(s.titolo);
            testoValido(s.sottotitolo);
            righeValide(s.specifiche);
            righeValide(s.frecceIndoor);
            righeValide(s.frecceOutdoor);
            righeValide(s.aggiuntivi);
        }
    }
    return 0;
}
