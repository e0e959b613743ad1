// Any text, as a link, as the packed data of a table link and as the ends of a visual link: reading
// it never crashes; a sheet that opens writes a link that opens to the same sheet (read, write, read
// keeps every parameter the sheet read), writing again changes nothing, and the link written is
// always text JSON can hold: valid UTF-8 whenever the link it came from was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/allenamento_statistiche_helper.h"
#include "app/frame_reader.h"
#include "app/score_link.h"
#include "app/score_tabella.h"
#include "app/score_visuale_regole.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"

using namespace tirella;

namespace {

// The written link as the score-record list holds it.
void scrittoComeJson(const std::string& originale, const std::string& scritto) {
    nlohmann::ordered_json j = scritto;
    if (!isValidUtf8(scriviJson(j))) std::abort();
    if (!isValidUtf8(originale)) return;
    if (!isValidUtf8(scritto)) std::abort();
    try {
        (void)j.dump(); // the library's own writer, which throws on invalid UTF-8
    } catch (const std::exception&) {
        std::abort();
    }
}

void tabella(const std::string& link) {
    auto s = apriLinkTabella(link);
    if (s.celle.size() != size_t(s.formato.totaleFrecce())) std::abort();
    try {
        IndirizzoScore::parse(link);
    } catch (const std::exception&) {
        return; // nothing to write back to
    }
    auto scritto = linkTabellaDopoSalvataggio(link, s);
    scrittoComeJson(link, scritto);
    auto riletta = apriLinkTabella(scritto);
    if (riletta.celle != s.celle || riletta.nome != s.nome || riletta.tessera != s.tessera ||
        riletta.giorno != s.giorno || riletta.formato.tipo != s.formato.tipo)
        std::abort();
    if (linkTabellaDopoSalvataggio(scritto, riletta) != scritto) std::abort();
    if (totaleLink(scritto) != totaleTabella(s.formato.tipo, s.celle, s.formato.freccePerVolee)) std::abort();
}

bool stesseVolee(const VoleeVisuali& a, const VoleeVisuali& b) {
    if (a.size() != b.size()) return false;
    for (size_t e = 0; e < a.size(); ++e) {
        if (a[e].size() != b[e].size()) return false;
        for (size_t t = 0; t < a[e].size(); ++t) {
            if (a[e][t].size() != b[e][t].size()) return false;
            for (size_t i = 0; i < a[e][t].size(); ++i) {
                const auto &f = a[e][t][i], &g = b[e][t][i];
                // Positions travel in thousandths of the radius.
                if (f.numero != g.numero || inMillesimi(f.x) != inMillesimi(g.x) ||
                    inMillesimi(f.y) != inMillesimi(g.y))
                    return false;
            }
        }
    }
    return true;
}

void visuale(const std::string& link) {
    auto s = apriLinkVisuale(link);
    if (s.volee.empty() || s.frecce < 1 || s.frecce > 12 || s.bersagli < 1 || s.bersagli > 12) std::abort();
    for (size_t e = 0; e < s.volee.size(); ++e) {
        (void)sommaVolee(s, e);
        (void)primaFrecciaLibera(s.volee, e, 0, s.frecce);
    }
    auto scritto = linkVisualeDopoSalvataggio(link, s);
    scrittoComeJson(link, scritto);
    IndirizzoScore originale;
    try {
        originale = IndirizzoScore::parse(link);
    } catch (const std::exception&) {
        return; // written from the text before any "?", as the page does
    }
    auto riletta = apriLinkVisuale(scritto);
    if (riletta.nuova || riletta.frecce != s.frecce || riletta.bersagli != s.bersagli ||
        riletta.compound != s.compound || riletta.config != s.config || !stesseVolee(riletta.volee, s.volee))
        std::abort();
    // The query the sheet was opened with travels unchanged.
    if (IndirizzoScore::parse(scritto).query != originale.query) std::abort();
    if (linkVisualeDopoSalvataggio(scritto, riletta) != scritto) std::abort();
    if (totaleLink(scritto) != totaleVisuale(riletta)) std::abort();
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
        "https://s.it/score18.php?nome=" + testo + "&tessera=" + testo + "&giorno=1&data=W10=",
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
