// Any text as the competitions' outside input: the members' registration report, the officers'
// registrations object, the calendar reply and a competition's date. Reading never crashes, the
// report's texts come back without tags, and a state change on what was read keeps the list a list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/gare_regole.h"
#include "app/iscritti_gare_regole.h"
#include "app/iscrizione_gare_regole.h"
#include "engine/json_sicuro.h"

using namespace tirella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view testo(reinterpret_cast<const char*>(data), size);
    for (const auto& g : leggiIscrittiGare(testo)) {
        if (g.titolo.empty() && g.arcieri.empty()) std::abort();
        for (const auto& a : g.arcieri)
            dividiDettagliAnnullati(a.dettagli);
    }
    for (const auto& g : leggiIscrittiAdmin(testo))
        for (const auto& turno : g.turni)
            for (const auto& r : turno) {
                const auto& s = simboliStato();
                if (std::find(s.begin(), s.end(), r.stato) == s.end()) std::abort();
                (void)r.testoSotto();
            }
    auto ora = oraLocale();
    auto gare = leggiCalendario(testo);
    for (const auto& g : gare) {
        (void)sezioneIscrizioni(g, garaPassata(g, ora, RegolaData::DettaglioCalendario));
        (void)iconaGara(campoGara(g, "tipo"));
    }
    (void)righeGare(gare, ora, RegolaData::DettaglioCalendario);
    (void)leggiDataGara(testo, ora, RegolaData::Lista);
    (void)leggiDataGara(testo, ora, RegolaData::DettaglioCalendario);
    if (auto j = leggiJsonSeValido(testo); j && j->is_array())
        if (auto nuova = applicaCambioStato(*j, "X", 2, "🟢", false); nuova && !nuova->is_array()) std::abort();
    return 0;
}
