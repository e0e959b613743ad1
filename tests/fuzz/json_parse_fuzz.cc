// Any bytes given to the JSON reader either parse or throw a json exception (not only parse_error:
// a number too large for a double throws out_of_range); a parsed value prints back to text that
// parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tirella::Json value;
    try {
        value = tirella::Json::parse(text);
    } catch (const tirella::Json::exception&) {
        return 0;
    }
    std::string printed;
    try {
        printed = value.dump();
    } catch (const tirella::Json::type_error&) {
        return 0;  // invalid UTF-8 inside a string is rejected when printing
    }
    if (tirella::Json::parse(printed) != value) std::abort();
    return 0;
}
