// Money for every screen: amounts as whole cents, read from the server's JSON numbers and from
// typed text, shown with two decimals and a decimal comma. Summing cents keeps 0.1 + 0.2 equal to 0.3.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirella {

using Centesimi = int64_t;

// A JSON amount in euro (a number, or a text holding one) as cents, rounded half away from zero.
// Null, absent, unreadable or out of range: 0.
Centesimi centesimiDaJson(const nlohmann::ordered_json& v);
// o[chiave] as cents; 0 when o is not an object or has no such key.
Centesimi centesimiDi(const nlohmann::ordered_json& o, const char* chiave);

// A typed amount: blanks trimmed, "," or "." as decimal separator, at most two decimals kept
// (rounded). Nothing when it is not a decimal number.
std::optional<Centesimi> leggiImporto(std::string_view testo);

// "1234,50", "-5,00": two decimals, decimal comma, no grouping.
std::string testoImporto(Centesimi c);
// "€1234,50".
std::string testoEuro(Centesimi c);
// The amount as the club server takes it: the shortest decimal with a fractional part ("0.0", "12.5").
std::string importoPerServer(Centesimi c);

} // namespace tirella
