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
// Typed text as a field: "||" made a blank, then blanks and line breaks cut at both ends.
std::string testoPulito(std::string_view testo);

} // namespace tirella
