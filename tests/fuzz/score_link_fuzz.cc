// Any text, as a link, as the packed data of a table link and as the ends of a visual link: reading
// it never crashes, and a sheet that opens writes a link that opens to the same cells and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"
#include "app/score_tabella.h"
#include "app/score_visuale_regole.h"
#include "engine/log.h"

using namespace tirella;

namespace {

void tabella(const std::string& link) {
    auto s = apriLinkTabella(link);
    if (s.celle.size() != size_t(s.formato.totaleFrecce())) std::abort();
    try {
        IndirizzoScore::parse(link);
    } catch (const std::exception&) {
        return; // nothing to write back to
    }
    auto riletta = apriLinkTabella(linkTabellaDopoSalvataggio(link, s));
    if (riletta.celle != s.celle || riletta.nome != s.nome || riletta.tessera != s.tessera ||
        riletta.giorno != s.giorno)
        std::abort();
}

void visuale(const std::string& link) {
    auto s = apriLinkVisuale(link);
    if (s.volee.empty() || s.frecce < 1 || s.frecce > 12 || s.bersagli < 1 || s.bersagli > 12) std::abort();
    for (size_t e = 0; e < s.volee.size(); ++e) {
        (void)sommaVolee(s, e);
        (void)primaFrecciaLibera(s.volee, e, 0, s.frecce);
    }
    (void)linkVisualeDopoSalvataggio(link, s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool zitto = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)zitto;
    std::string testo(reinterpret_cast<const char*>(data), size);
    std::string b64 = base64Encode(testo);
    std::vector<std::string> links{
        testo,
        "https://s.it/scoreT.php?nome=A&tessera=1&giorno=01-01-2026&data=" + b64 + "&tot=3",
        "https://s.it/score3D.php?" + testo,
        "https://s.it/ScoreVisuale/ScoreVisuale40.php?nome=A#frecce=3&bersagli=2&d=" + percentEncodeComponent(b64) +
            "&tot=1&comp=1",
        "https://s.it/ScoreVisuale/ScoreVisualeHF.php?nome=A#" + testo,
    };
    (void)CalcolatoreStatistiche::calcola(links);
    for (const auto& l : links) {
        (void)totaleLink(l);
        tabella(l);
        visuale(l);
    }
    try {
        (void)base64Decode(testo);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
