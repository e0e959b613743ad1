/*
 * Reads and writes score-sheet links. IndirizzoScore splits a link into scheme, host, path, query
 * and fragment. ParametriScore reads key=value pairs from the fragment when there is one,
 * otherwise from the query. Percent and base64 helpers code the values. Builders make a round's
 * first link and the saved links of a face sheet (volleys as base64 JSON in the fragment) and of a
 * table sheet (cells as base64 JSON in the query). Arrow coordinates travel as integer
 * thousandths.
 */
#include "app/score_link.h"
#include "engine/json_sicuro.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "app/visuali.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

// A scheme is a letter followed by letters, digits, "+", "-" or ".", so an empty scheme or one
// like "1x" is rejected.
bool schemaValido(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// -1 marks a non-hex character, which percentDecode treats as no escape.
int cifraEsadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence starting at s[i], 0 when there is none.
size_t sequenzaUtf8(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // lo and hi bound the second byte. E0 needs A0 or more and F0 needs 90 or more, which rejects
    // overlong forms, and F4 stops at 8F, the top code point. Lead bytes C0, C1, F5 to FF and
    // stray continuation bytes give 0. For example, C3 A9 gives 2.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

// Characters that would end a value or change its decoding if written raw into a query or fragment,
// and every byte that is not part of valid UTF-8: the link travels inside JSON, which holds text only.
std::string escapeStrutturali(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        size_t n = sequenzaUtf8(s, i);
        // Each invalid byte is escaped alone and the next byte is examined afresh, so a lone FF
        // becomes "%FF".
        if (n == 0) {
            auto u = static_cast<unsigned char>(c);
            r += '%';
            r += hex[u >> 4];
            r += hex[u & 15];
            continue;
        }
        if (n > 1) {
            r.append(s.substr(i, n));
            i += n - 1;
            continue;
        }
        // Only these four ASCII characters are escaped. "=", "?", "/" and spaces stay raw, so
        // "A&B" becomes "A%26B". "+" is escaped because daTesto reads a raw "+" as a space.
        switch (c) {
        case '%':
            r += "%25";
            break;
        case '&':
            r += "%26";
            break;
        case '#':
            r += "%23";
            break;
        case '+':
            r += "%2B";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// A link read without scheme and host is written back without them, so it reads the same again.
std::string inizioLink(const IndirizzoScore& a) {
    // Rebuilds the part of the link before its query.
    if (a.schema.empty() && a.host.empty()) return a.percorso;
    return a.schema + "://" + a.host + a.percorso;
}

// Each arrow becomes [numero, x in thousandths, y in thousandths], so x 0.1234 is written as 123.
Json jsonVolee(const VoleeVisuali& volee) {
    Json out = Json::array();
    for (const auto& v : volee) {
        Json jv = Json::array();
        for (const auto& b : v) {
            Json jb = Json::array();
            for (const auto& f : b)
                jb.push_back(Json::array({f.numero, inMillesimi(f.x), inMillesimi(f.y)}));
            jv.push_back(std::move(jb));
        }
        out.push_back(std::move(jv));
    }
    return out;
}

} // namespace

IndirizzoScore IndirizzoScore::parse(std::string_view link) {
    IndirizzoScore r;
    std::string_view resto = link;
    if (auto h = resto.find('#'); h != std::string_view::npos) {
        r.haFrammento = true;
        r.frammento = std::string(resto.substr(h + 1));
        resto = resto.substr(0, h);
    }
    if (auto q = resto.find('?'); q != std::string_view::npos) {
        r.haQuery = true;
        r.query = std::string(resto.substr(q + 1));
        resto = resto.substr(0, q);
    }
    auto sep = resto.find("://");
    if (sep != std::string_view::npos && resto.substr(0, sep).find('/') == std::string_view::npos) {
        auto schema = resto.substr(0, sep);
        if (!schemaValido(schema)) throw std::invalid_argument("Schema non valido nell'indirizzo");
        r.schema = std::string(schema);
        resto = resto.substr(sep + 3);
        auto slash = resto.find('/');
        auto host = resto.substr(0, slash);
        for (char c : host)
            if (static_cast<unsigned char>(c) <= ' ' || c == '\\' || c == '@')
                throw std::invalid_argument("Host non valido nell'indirizzo");
        // The port after the last ":" must be all digits, and an empty port passes. A host
        // containing "]" skips the check, so bracketed addresses keep their inner colons.
        if (auto colon = host.rfind(':'); colon != std::string_view::npos && host.find(']') == std::string_view::npos) {
            auto porta = host.substr(colon + 1);
            for (char c : porta)
                if (!std::isdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("Porta non valida");
        }
        r.host = std::string(host);
        // A host with no following "/" leaves the path empty.
        resto = slash == std::string_view::npos ? std::string_view{} : resto.substr(slash);
    }
    r.percorso = std::string(resto);
    return r;
}

// "%41" gives "A". With piuComeSpazio, "+" gives a space. The decoded bytes are not checked as
// UTF-8.
std::string percentDecode(std::string_view testo, bool piuComeSpazio) {
    std::string r;
    r.reserve(testo.size());
    for (size_t i = 0; i < testo.size(); ++i) {
        char c = testo[i];
        if (c == '%') {
            // The i + 2 test makes sure both digits exist, so "%4" at the end is kept as is.
            int hi = i + 2 < testo.size() ? cifraEsadecimale(testo[i + 1]) : -1;
            int lo = hi >= 0 ? cifraEsadecimale(testo[i + 2]) : -1;
            if (lo < 0) {
                // A "%" not followed by two hex digits is text, as browsers read it: one odd value
                // must not cost the link its other parameters.
                r += c;
                continue;
            }
            r += char(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && piuComeSpazio) {
            r += ' ';
        } else {
            r += c;
        }
    }
    return r;
}

// Keeps letters, digits and -_.!~*'() and escapes every other byte as %XX, the same set
// JavaScript's encodeURIComponent leaves. A space becomes "%20" and "/" becomes "%2F".
std::string percentEncodeComponent(std::string_view testo) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(testo.size() * 3 / 2);
    for (char c : testo) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
            c == '(' || c == ')') {
            r += c;
        } else {
            r += '%';
            r += hex[u >> 4];
            r += hex[u & 15];
        }
    }
    return r;
}

// Standard alphabet with "=" padding. "M" gives "TQ==" and "Ma" gives "TWE=".
std::string base64Encode(std::string_view byte) {
    static constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    r.reserve((byte.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < byte.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(byte[i])) << 16 | uint32_t(uint8_t(byte[i + 1])) << 8 | uint8_t(byte[i + 2]);
        r += alfabeto[n >> 18];
        r += alfabeto[(n >> 12) & 63];
        r += alfabeto[(n >> 6) & 63];
        r += alfabeto[n & 63];
    }
    if (size_t resto = byte.size() - i; resto > 0) {
        uint32_t n = uint32_t(uint8_t(byte[i])) << 16;
        if (resto == 2) n |= uint32_t(uint8_t(byte[i + 1])) << 8;
        r += alfabeto[n >> 18];
        r += alfabeto[(n >> 12) & 63];
        r += resto == 2 ? alfabeto[(n >> 6) & 63] : '=';
        r += '=';
    }
    return r;
}

// Accepts both the standard and the URL-safe alphabets. At most two trailing "=" are stripped, a
// third fails as an unexpected character, and padding requires a length that is a multiple of 4.
// Unpadded text is accepted unless its length mod 4 is 1. Leftover bits fewer than 8 are dropped
// unchecked.
std::string base64Decode(std::string_view testo) {
    auto valore = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    size_t fine = testo.size();
    size_t pad = 0;
    while (fine > 0 && testo[fine - 1] == '=' && pad < 2)
        --fine, ++pad;
    if (pad > 0 && testo.size() % 4 != 0) throw std::invalid_argument("Base64 non valido: riempimento errato");
    if (fine % 4 == 1) throw std::invalid_argument("Base64 non valido: lunghezza");
    std::string r;
    r.reserve(fine * 3 / 4);
    uint32_t acc = 0;
    int bit = 0;
    for (size_t i = 0; i < fine; ++i) {
        int v = valore(testo[i]);
        if (v < 0) throw std::invalid_argument("Base64 non valido: carattere inatteso");
        acc = (acc << 6) | uint32_t(v);
        bit += 6;
        // Only the low bits under "bit" are still needed, so bits shifted out of acc do no harm.
        if (bit >= 8) {
            bit -= 8;
            r += char((acc >> bit) & 0xFF);
        }
    }
    return r;
}

// Pairs are split on "&" and empty pairs are skipped. A key without "=" gets an empty value. A
// repeated key takes the later value but keeps its first position, so "a=1&&b&a=2" gives a=2 and
// b="".
ParametriScore ParametriScore::daTesto(std::string_view testo) {
    ParametriScore p;
    while (!testo.empty()) {
        auto amp = testo.find('&');
        auto coppia = testo.substr(0, amp);
        testo = amp == std::string_view::npos ? std::string_view{} : testo.substr(amp + 1);
        if (coppia.empty()) continue;
        auto uguale = coppia.find('=');
        std::string chiave = percentDecode(coppia.substr(0, uguale), true);
        std::string valore =
            uguale == std::string_view::npos ? std::string{} : percentDecode(coppia.substr(uguale + 1), true);
        bool sostituito = false;
        for (auto& [k, v] : p.m_coppie)
            if (k == chiave) {
                v = valore;
                sostituito = true;
            }
        if (!sostituito) p.m_coppie.emplace_back(std::move(chiave), std::move(valore));
    }
    return p;
}

ParametriScore ParametriScore::daIndirizzo(const IndirizzoScore& indirizzo) {
    // Once a fragment is present, even an empty one, the query is not read.
    return daTesto(indirizzo.haFrammento ? indirizzo.frammento : indirizzo.query);
}

bool ParametriScore::contiene(std::string_view chiave) const {
    return valore(chiave).has_value();
}

std::optional<std::string> ParametriScore::valore(std::string_view chiave) const {
    for (const auto& [k, v] : m_coppie)
        if (k == chiave) return v;
    return std::nullopt;
}

std::string ParametriScore::valoreO(std::string_view chiave, std::string predefinito) const {
    auto v = valore(chiave);
    return v ? *v : predefinito;
}

// Exact string match on the round type. Anything unlisted gets /score18.php.
std::string percorsoPerTipo(std::string_view tipo) {
    if (tipo == "Targa") return "/scoreT.php";
    if (tipo == "HF") return "/scoreHF.php";
    if (tipo == "3D") return "/score3D.php";
    if (tipo == "Trofeo Pinocchio") return "/scorePinocchio.php";
    if (tipo == "Trofeo Coni") return "/scoreConi.php";
    if (tipo == "Indoor, V.40cm") return "/ScoreVisuale/ScoreVisuale40.php";
    if (tipo == "Indoor, V.40cmR.") return "/ScoreVisuale/ScoreVisuale40Ridotta.php";
    if (tipo == "Targa, V.80cmR." || tipo == "Trofeo Pinocchio, V.80cmR.")
        return "/ScoreVisuale/ScoreVisuale80Ridotta.php";
    if (tipo == "HF, V.HF") return "/ScoreVisuale/ScoreVisualeHF.php";
    if (tipo == "Trofeo Pinocchio, V.80cm" || tipo == "Trofeo Coni, V.80cm" || tipo == "Targa, V.122cm")
        return "/ScoreVisuale/ScoreVisuale80.php";
    return "/score18.php";
}

std::string nuovoLinkScore(std::string_view tipo, const Json& arciere, std::string_view giorno,
                           std::string_view sitoSupporto) {
    // A missing or null field reads as empty. Any other non-string is written as its JSON.
    auto testo = [&](const char* chiave) -> std::string {
        if (!arciere.is_object() || !arciere.contains(chiave)) return {};
        const auto& v = arciere[chiave];
        if (v.is_string()) return v.get<std::string>();
        if (v.is_null()) return {};
        return scriviJson(v);
    };
    // Surname, a space, then the name, escaped, with every space turned into %20. Cognome "A" and
    // nome "B" give "nome=A%20B", and a record with neither gives "nome=%20". giorno goes in
    // unescaped.
    std::string nome = escapeStrutturali(testo("cognome") + " " + testo("nome"));
    std::string nomeCodificato;
    for (char c : nome)
        nomeCodificato += c == ' ' ? std::string("%20") : std::string(1, c);
    std::string link(sitoSupporto);
    link += percorsoPerTipo(tipo);
    link += "?nome=" + nomeCodificato;
    link += "&tessera=" + escapeStrutturali(testo("tessera"));
    link += "&giorno=";
    link += giorno;
    return link;
}

// Matches the text anywhere in the link, the query included.
bool isLinkVisuale(std::string_view link) {
    return link.find("ScoreVisuale") != std::string_view::npos;
}

// A link that fails to parse, or one without "tot", totals 0.
int totaleLink(std::string_view link) {
    try {
        auto tot = ParametriScore::daLink(link).valore("tot");
        return tot ? interoOZero(*tot) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

long inMillesimi(double v) {
    if (!std::isfinite(v)) return 0;
    // Far outside any face; the clamp only keeps lround defined.
    return std::lround(std::clamp(v * 1000.0, -1e9, 1e9));
}

// The value a stored coordinate reads back as after decodificaVolee.
double arrotondaMillesimi(double v) {
    return double(inMillesimi(v)) / 1000.0;
}

std::string codificaVolee(const VoleeVisuali& volee) {
    return scriviJson(jsonVolee(volee));
}

// Reverses linkVisualeSalvato's coding: percent-decode without the plus rule, base64, then JSON.
VoleeVisuali decodificaVolee(std::string_view d) {
    // The value has passed the query-string decoding; writers also percent-encode it once more.
    Json j = leggiJson(base64Decode(percentDecode(d, false)));
    if (!j.is_array()) throw std::invalid_argument("Volée: non è una lista");
    VoleeVisuali out;
    for (const auto& jv : j) {
        if (!jv.is_array()) throw std::invalid_argument("Volée: forma errata");
        VoleeVisuale v;
        for (const auto& jb : jv) {
            if (!jb.is_array()) throw std::invalid_argument("Bersaglio: forma errata");
            Bersaglio b;
            for (const auto& jf : jb) {
                // Elements after the third are ignored. The arrow number must be finite and within
                // ±1e6 before int truncates it.
                if (!jf.is_array() || jf.size() < 3 || !jf[0].is_number() || !jf[1].is_number() || !jf[2].is_number())
                    throw std::invalid_argument("Freccia: forma errata");
                double n = jf[0].get<double>();
                if (!std::isfinite(n) || std::abs(n) > 1e6) throw std::invalid_argument("Freccia: numero errato");
                double x = jf[1].get<double>(), y = jf[2].get<double>();
                if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("Freccia: posizione errata");
                b.push_back(Freccia{int(n), x / 1000.0, y / 1000.0});
            }
            v.push_back(std::move(b));
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Keeps the original start and query as they are, even an empty one (giving "…?#"), and replaces
// any fragment. d is percent-encoded because base64's "+" would otherwise be read back as a space.
// For example, "#frecce=3&bersagli=1&d=…&tot=27", with "&comp=1" added only for compound.
std::string linkVisualeSalvato(const IndirizzoScore& originale, int frecce, int bersagli, const VoleeVisuali& volee,
                               int totale, bool compound) {
    std::string d = percentEncodeComponent(base64Encode(codificaVolee(volee)));
    std::string link = inizioLink(originale) + "?" + originale.query + "#";
    link += "frecce=" + std::to_string(frecce) + "&bersagli=" + std::to_string(bersagli) + "&d=" + d +
            "&tot=" + std::to_string(totale);
    if (compound) link += "&comp=1";
    return link;
}

// Replaces the query with nome, tessera, giorno, the cells as a base64 JSON array of strings, and
// tot. The link has no fragment, so ParametriScore reads these values from the query.
std::string linkTabellaSalvato(const IndirizzoScore& originale, std::string_view nome, std::string_view tessera,
                               std::string_view giorno, const std::vector<std::string>& celle, int totale) {
    Json arr = Json::array();
    for (const auto& c : celle)
        arr.push_back(c);
    std::string d = base64Encode(scriviJson(arr));
    std::string link = inizioLink(originale) + "?";
    link += "nome=" + escapeStrutturali(nome) + "&tessera=" + escapeStrutturali(tessera) +
            "&giorno=" + escapeStrutturali(giorno) + "&data=" + d + "&tot=" + std::to_string(totale);
    return link;
}

} // namespace tirella
