// JSON from outside (the club server, the sites, files, a client of the reference server) is read
// and written through these two functions only: nesting is bounded before the library recurses,
// and text that is not valid UTF-8 never makes a write throw.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tirella {

// Deeper documents are refused: the library's dump() and comparisons recurse once per level.
inline constexpr int kProfonditaJsonMassima = 64;

// Thrown for text that is not JSON or nests deeper than the limit.
class JsonNonValido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nesting depth of arrays and objects outside strings; stops counting past `limite`.
// Text that is not JSON may give any number: the parser judges it afterwards.
int profonditaJson(std::string_view testo, int limite = kProfonditaJsonMassima);

// Parses `testo`; throws JsonNonValido when it is not JSON or nests deeper than `limite`.
nlohmann::ordered_json leggiJson(std::string_view testo, int limite = kProfonditaJsonMassima);

// As leggiJson, but an empty optional in place of the exception.
std::optional<nlohmann::ordered_json> leggiJsonSeValido(std::string_view testo, int limite = kProfonditaJsonMassima);

// dump() that replaces invalid UTF-8 with U+FFFD instead of throwing.
std::string scriviJson(const nlohmann::ordered_json& j, int indent = -1);

} // namespace tirella
