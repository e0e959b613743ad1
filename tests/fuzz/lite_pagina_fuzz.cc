// Any bytes as the federation's athlete page, with any declared charset: reading it never crashes,
// takes bounded time (GRegex, not a recursive matcher), and every text it gives is valid UTF-8, so
// the profile can always be stored as JSON; the one-step lookup agrees with conversion then matching.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/frame_reader.h"
#include "app/tirella_lite_regole.h"
#include "engine/log.h"

using namespace tirella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool zitto = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)zitto;
    std::string testo(reinterpret_cast<const char*>(data), size);
    for (const char* tipo : {"text/html", "text/html; charset=ISO-8859-1", "text/html; charset=utf-8"}) {
        std::string html = paginaInUtf8(testo, tipo);
        if (!isValidUtf8(html)) std::abort();
        auto p = leggiPaginaAtleta(html, "1001");
        if (p && (!isValidUtf8(p->nome) || !isValidUtf8(p->societa) || p->tessera != "1001")) std::abort();
        // The one-step lookup, which matches the bytes before converting, finds the same profile.
        if (leggiPaginaFederazione(testo, tipo, "1001") != p) std::abort();
    }
    // The same bytes wrapped in the rows the lookup looks for.
    std::string righe = "<tr><td>Atleta</td><td>" + testo + "</td></tr><tr><td>Societ&agrave;</td><td>" + testo +
                        "</td></tr><tr><td>Matricola</td><td>" + testo + "</td></tr>";
    auto p = leggiPaginaAtleta(paginaInUtf8(righe, ""), "1");
    if (p && (!isValidUtf8(p->nome) || !isValidUtf8(p->societa))) std::abort();
    if (leggiPaginaFederazione(righe, "", "1") != p) std::abort();
    if (!isValidUtf8(decodificaRiferimenti(paginaInUtf8(testo, "")))) std::abort();
    return 0;
}
