// Any text as an owner's "paths_allegati", and every stored path in it through the name rules:
// reading never crashes; a file name made from any chosen name never splits a request; the local
// name never leaves the private folder, never hides, stays valid UTF-8 and bounded.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/attachments/allegati_regole.h"
#include "app/attachments/trasferimento_allegati.h"

using namespace tirella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string testo(reinterpret_cast<const char*>(data), size);
    for (const auto& path : leggiPathsAllegati(testo)) {
        std::string nome = nomeMemorizzato(path);
        if (nome.find('/') != std::string::npos || nome.find('\\') != std::string::npos) std::abort();
        std::string mostrato = nomeVisualizzato(nome);
        (void)tipoApertura(nome);
        std::string locale = nomeFileLocale(mostrato);
        if (locale.empty() || locale.size() > 120 || locale[0] == '.' || locale.find('/') != std::string::npos ||
            !g_utf8_validate(locale.data(), gssize(locale.size()), nullptr))
            std::abort();
    }
    // The same bytes as a chosen file's path.
    std::string server = nomeFileServer(1700000000000, testo);
    if (server.find("||") != std::string::npos || server.back() == '|') std::abort();
    std::string richiesta = richiestaChunk(usoBacheca(), {"7"}, server, 1, 1, "QQ==");
    // The server splits at "||": the name must come back whole as the second field.
    std::size_t a = richiesta.find("||") + 2;
    std::size_t b = richiesta.find("||", a) + 2;
    std::size_t c = richiesta.find("||", b);
    if (richiesta.substr(b, c - b) != server) std::abort();
    std::string locale = nomeFileLocale(testo);
    if (locale.empty() || locale.size() > 120 || locale[0] == '.' || locale.find('/') != std::string::npos ||
        !g_utf8_validate(locale.data(), gssize(locale.size()), nullptr))
        std::abort();
    return 0;
}
