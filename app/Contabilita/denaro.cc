#include "app/Contabilita/denaro.h"

#include <cmath>
#include <cstdlib>

namespace tirella {

namespace {
// Well inside int64 and exactly representable as a double: no amount of a club comes near it.
constexpr double kMassimoEuro = 1e13;

std::optional<Centesimi> centesimiDaDouble(double euro) {
    if (!std::isfinite(euro) || std::fabs(euro) > kMassimoEuro) return std::nullopt;
    return Centesimi(std::llround(euro * 100.0));
}
} // namespace

// `arrotonda`: digits past the second decimal round to the nearest cent (a server's numeric text)
// instead of making the text unreadable (a typed amount).
static std::optional<Centesimi> leggiDecimale(std::string_view t, bool arrotonda) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    bool negativo = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negativo = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    Centesimi interi = 0;
    size_t i = 0, cifreIntere = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++cifreIntere) {
        if (cifreIntere >= 15) return std::nullopt;
        interi = interi * 10 + (t[i] - '0');
    }
    Centesimi frazione = 0;
    size_t cifreFrazione = 0;
    if (i < t.size() && (t[i] == ',' || t[i] == '.')) {
        ++i;
        int terza = -1;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++cifreFrazione) {
            if (cifreFrazione < 2)
                frazione = frazione * 10 + (t[i] - '0');
            else if (cifreFrazione == 2)
                terza = t[i] - '0';
        }
        if (cifreFrazione > 2 && !arrotonda) return std::nullopt;
        if (cifreFrazione == 1) frazione *= 10;
        if (terza >= 5) ++frazione;
    }
    if (i != t.size() || cifreIntere + cifreFrazione == 0) return std::nullopt;
    Centesimi c = interi * 100 + frazione;
    return negativo ? -c : c;
}

std::optional<Centesimi> leggiImporto(std::string_view t) { return leggiDecimale(t, false); }

Centesimi centesimiDaJson(const nlohmann::ordered_json& v) {
    std::optional<Centesimi> c;
    if (v.is_number_integer()) {
        c = centesimiDaDouble(double(v.get<int64_t>()));
    } else if (v.is_number()) {
        // The shortest text of the double ("0.285") rounds as a person reads it; the binary value
        // (0.28499…) would lose the half cent. Exponent forms fall back to the value itself.
        c = leggiDecimale(v.dump(), true);
        if (!c) c = centesimiDaDouble(v.get<double>());
    } else if (v.is_string()) {
        c = leggiDecimale(v.get_ref<const std::string&>(), true);
    }
    return c.value_or(0);
}

Centesimi centesimiDi(const nlohmann::ordered_json& o, const char* chiave) {
    if (!o.is_object()) return 0;
    auto it = o.find(chiave);
    return it == o.end() ? 0 : centesimiDaJson(*it);
}

std::string testoImporto(Centesimi c) {
    bool negativo = c < 0;
    // Unsigned: the magnitude of the smallest int64 still fits.
    uint64_t m = negativo ? uint64_t(0) - uint64_t(c) : uint64_t(c);
    std::string cent = std::to_string(m % 100);
    if (cent.size() < 2) cent = "0" + cent;
    return (negativo ? "-" : "") + std::to_string(m / 100) + "," + cent;
}

std::string testoEuro(Centesimi c) {
    return "€" + testoImporto(c);
}

std::string testoEuroSpaziato(Centesimi c) {
    return "€ " + testoImporto(c);
}

std::string testoEur(Centesimi c) {
    return "EUR " + testoImporto(c);
}

std::string testoComeInviato(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "0";
    return v.dump();
}

std::string importoPerServer(Centesimi c) {
    std::string t = testoImporto(c);
    t[t.find(',')] = '.';
    // Shortest form with a fractional part: "12.50" → "12.5", "3.00" → "3.0".
    if (t.back() == '0') t.pop_back();
    return t;
}

} // namespace tirella
