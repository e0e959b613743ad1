// The check of a downloaded archer record: any bytes either give an object whose "tessera" is the
// logged-in card and whose "vet", if any, is a list, or throw "dati dell'arciere non validi"; an
// accepted record is always written back without throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/login_regole.h"
#include "engine/json_sicuro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string testo(reinterpret_cast<const char*>(data), size);
    tirella::Json record;
    try {
        record = tirella::leggiRecordArciere(testo, "1001");
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "dati dell'arciere non validi") != 0) std::abort();
        return 0;
    }
    if (!record.is_object()) std::abort();
    auto t = record.find("tessera");
    if (t == record.end()) std::abort();
    std::string tessera = t->is_string() ? t->get<std::string>() : t->dump();
    if (!tirella::stessaTessera(tessera, "1001")) std::abort();
    if (auto v = record.find("vet"); v != record.end() && !v->is_array()) std::abort();
    (void)tirella::scriviJson(record, 2);
    return 0;
}
