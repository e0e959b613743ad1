// Any bytes given to the program's JSON reader either parse or throw JsonNonValido (nesting beyond
// the limit included, however deep); a parsed value writes back to text that reads to the same value,
// and writing never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/json_sicuro.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::ordered_json value;
    try {
        value = tirella::leggiJson(text);
    } catch (const tirella::JsonNonValido&) {
        return 0;
    }
    // Strings holding invalid UTF-8 come back with U+FFFD: compare the written forms.
    std::string printed = tirella::scriviJson(value);
    if (tirella::scriviJson(tirella::leggiJson(printed)) != printed) std::abort();
    return 0;
}
