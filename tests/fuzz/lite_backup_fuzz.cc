// Any text as a Lite backup, an older version's text and a trainings file: each gives a trainings
// list or a refusal, never a crash; a list it gives is written and read back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/backup_lite.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/score_link.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"

using namespace tirella;

namespace {
void ritorno(const Json& lista) {
    validaAllenamentiLite(lista); // a decoder never hands back what the check refuses
    if (decodificaBackupLite(codificaBackupLite(lista)) != lista) std::abort();
    if (leggiAllenamentiLite(scriviJson(lista)) != lista) std::abort();
}

template <class F>
void prova(F decodifica) {
    Json lista;
    try {
        lista = decodifica();
    } catch (const std::invalid_argument&) {
        return;
    }
    ritorno(lista);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool zitto = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)zitto;
    std::string testo(reinterpret_cast<const char*>(data), size);
    prova([&] { return decodificaBackupLite(testo); });
    prova([&] { return decodificaVecchioFormatoLite(testo); });
    // The bytes as the file's JSON, as the backup's (compressed) and as an old text's content.
    prova([&] { return leggiAllenamentiLite(testo); });
    prova([&] { return decodificaBackupLite(base64Encode(gzip(testo, 6))); });
    prova([&] { return decodificaVecchioFormatoLite(base64Encode(testo)); });
    return 0;
}
