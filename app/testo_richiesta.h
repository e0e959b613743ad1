// Typed text on its way into a request: "||" would split the request's fields.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tirella {

// Every "||" becomes a blank ("a|||b" → "a |b").
std::string senzaSeparatore(std::string_view testo);
// The JSON text of v with every "||" inside its texts (keys and values) made a blank: JSON syntax
// never holds "||" itself, so the whole dump is cleaned.
std::string jsonSenzaSeparatore(const nlohmann::ordered_json& v);
// Without leading and trailing blanks, tabs and line breaks.
std::string rifila(std::string_view testo);
// A typed field as it enters a request: "||" made a blank, then blanks and line ends trimmed at
// both ends (so a field of only "||" comes out empty).
std::string campoRichiesta(std::string_view testo);
// Lower case of UTF-8 text, accented capitals too ("À" → "à"), for the searches; text that is not
// UTF-8 has its ASCII letters folded only.
std::string minuscoloUtf8(std::string_view testo);

} // namespace tirella
