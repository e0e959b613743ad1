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

// A typed amount: blanks trimmed, "," or "." as decimal separator, an optional sign, at most two
// decimals. Nothing for anything else ("abc", "1.234,50", "1e3", "12,345"): a typing slip never
// becomes a different amount.
std::optional<Centesimi> leggiImporto(std::string_view testo);

// "1234,50", "-5,00": two decimals, decimal comma, no grouping.
std::string testoImporto(Centesimi c);
// "€1234,50".
std::string testoEuro(Centesimi c);
// "€ 1234,50", as the accounting pages show balances and sums.
std::string testoEuroSpaziato(Centesimi c);
// "EUR -40,00", as the printed report writes amounts (its fonts need not carry the euro sign).
std::string testoEur(Centesimi c);
// The text of a JSON amount as the server sent it: a number's own JSON text, a text as it stands.
std::string testoComeInviato(const nlohmann::ordered_json& v);
// The amount as the club server takes it: the shortest decimal with a fractional part ("0.0", "12.5").
std::string importoPerServer(Centesimi c);

} // namespace tirella
