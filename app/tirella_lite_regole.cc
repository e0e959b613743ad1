#include "app/tirella_lite_regole.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "app/frame_reader.h"
#include "app/score_link.h"

namespace tirella {

namespace {

// Maps one card number to another one (a member known to the federation under a second number).
// Empty: no such member yet.
const std::map<std::string, std::string>& tabellaAlias() {
    static const std::map<std::string, std::string> t;
    return t;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

bool vuotoSenzaSpazi(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string minuscolo(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The charset parameter of a Content-Type or of a <meta> in the page's head.
std::string charsetDichiarato(std::string_view corpo, std::string_view contentType) {
    auto cerca = [](const std::string& t) -> std::string {
        auto p = t.find("charset");
        if (p == std::string::npos) return {};
        p += 7;
        while (p < t.size() && (t[p] == ' ' || t[p] == '=' || t[p] == '"' || t[p] == '\'')) ++p;
        size_t e = p;
        while (e < t.size() && (std::isalnum(static_cast<unsigned char>(t[e])) || t[e] == '-' || t[e] == '_' ||
                                t[e] == ':' || t[e] == '.'))
            ++e;
        return t.substr(p, e - p);
    };
    if (auto c = cerca(minuscolo(contentType)); !c.empty()) return c;
    // Only the head may declare it; 4 KB is more than any head before its <meta>.
    std::string testa = minuscolo(corpo.substr(0, 4096));
    for (size_t p = testa.find("<meta"); p != std::string::npos; p = testa.find("<meta", p + 5)) {
        auto fine = testa.find('>', p);
        if (auto c = cerca(testa.substr(p, fine == std::string::npos ? std::string::npos : fine - p)); !c.empty())
            return c;
    }
    return {};
}

std::string converti(std::string_view testo, const char* da) {
    gsize scritti = 0;
    GError* err = nullptr;
    gchar* out = g_convert_with_fallback(testo.data(), gssize(testo.size()), "UTF-8", da, "\xEF\xBF\xBD", nullptr,
                                         &scritti, &err);
    if (!out) {
        if (err) g_error_free(err);
        return {};
    }
    std::string r(out, scritti);
    g_free(out);
    return r;
}

std::string utf8Valido(std::string_view testo) {
    gchar* v = g_utf8_make_valid(testo.data(), gssize(testo.size()));
    std::string r = v;
    g_free(v);
    return r;
}

void aggiungiUtf8(std::string& out, gunichar c) {
    char buf[6];
    int n = g_unichar_to_utf8(c, buf);
    out.append(buf, size_t(n));
}

// Named references an Italian athlete page uses; the rest stays as written.
const std::map<std::string, gunichar>& riferimentiNominati() {
    static const std::map<std::string, gunichar> m = {
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},    {"agrave", 0xE0},  {"aacute", 0xE1},  {"egrave", 0xE8},   {"eacute", 0xE9},
        {"igrave", 0xEC},  {"iacute", 0xED},  {"ograve", 0xF2},  {"oacute", 0xF3},   {"ugrave", 0xF9},
        {"uacute", 0xFA},  {"Agrave", 0xC0},  {"Aacute", 0xC1},  {"Egrave", 0xC8},   {"Eacute", 0xC9},
        {"Igrave", 0xCC},  {"Iacute", 0xCD},  {"Ograve", 0xD2},  {"Oacute", 0xD3},   {"Ugrave", 0xD9},
        {"Uacute", 0xDA},  {"euml", 0xEB},    {"ouml", 0xF6},    {"uuml", 0xFC},     {"auml", 0xE4},
        {"iuml", 0xEF},    {"ccedil", 0xE7},  {"Ccedil", 0xC7},  {"ntilde", 0xF1},   {"Ntilde", 0xD1},
        {"acirc", 0xE2},   {"ecirc", 0xEA},   {"icirc", 0xEE},   {"ocirc", 0xF4},    {"ucirc", 0xFB},
        {"szlig", 0xDF},   {"rsquo", 0x2019}, {"lsquo", 0x2018}, {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"ndash", 0x2013}, {"mdash", 0x2014}, {"deg", 0xB0},     {"middot", 0xB7},
    };
    return m;
}

// The text with ASCII letters in lower case and every other byte as it was (never the locale's
// tolower: a Turkish one turns "I" into a dotless i).
std::string minuscoleAscii(std::string_view testo) {
    std::string r(testo);
    for (auto& c : r) c = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return r;
}

// Where a match of a pattern that begins with the ASCII text `prefisso` (lower case) can begin at
// the earliest: its first occurrence in `minuscolo` (the text through minuscoleAscii). In UTF-8,
// PCRE's caseless matching may take a few other letters for ASCII ones ("ſ", the Kelvin sign, the
// Turkish i's; it depends on its version and options): a text holding any of them is searched
// from the top.
std::optional<size_t> inizioPossibile(std::string_view minuscolo, std::string_view prefisso, bool utf8) {
    if (utf8)
        for (std::string_view altra : {"\xC5\xBF", "\xE2\x84\xAA", "\xC4\xB0", "\xC4\xB1"})
            if (minuscolo.find(altra) != std::string_view::npos) return 0;
    auto p = minuscolo.find(prefisso);
    if (p == std::string_view::npos) return std::nullopt;
    return p;
}

// Group 1 of the first match of the pattern, or nothing. The pattern begins with `prefisso`, so
// the start positions before its first occurrence, which could not match, are skipped (the whole
// scan of a long page was most of the lookup). `grezzo`: the text is single-byte, matched as bytes.
std::optional<std::string> primoGruppo(const char* pattern, std::string_view prefisso, std::string_view testo,
                                       std::string_view minuscolo, bool grezzo) {
    // GRegex works on PCRE with its own limits: a long page gives no match instead of overflowing
    // the stack, as std::regex's recursive .*? did.
    struct Rilascia {
        void operator()(GRegex* r) const { g_regex_unref(r); }
    };
    // Compiled once per thread and released when the thread ends.
    static thread_local std::map<std::pair<const char*, bool>, std::unique_ptr<GRegex, Rilascia>> compilati;
    auto& compilato = compilati[{pattern, grezzo}];
    if (!compilato)
        compilato.reset(g_regex_new(pattern,
                                    GRegexCompileFlags(G_REGEX_CASELESS | G_REGEX_DOTALL | (grezzo ? G_REGEX_RAW : 0)),
                                    GRegexMatchFlags(0), nullptr));
    GRegex* re = compilato.get();
    if (!re) return std::nullopt;
    auto inizio = inizioPossibile(minuscolo, prefisso, !grezzo);
    if (!inizio) return std::nullopt;
    GMatchInfo* info = nullptr;
    std::optional<std::string> r;
    if (g_regex_match_full(re, testo.data(), gssize(testo.size()), gint(*inizio), GRegexMatchFlags(0), &info,
                           nullptr)) {
        gint a = -1, b = -1;
        if (g_match_info_fetch_pos(info, 1, &a, &b) && a >= 0) r = std::string(testo.substr(size_t(a), size_t(b - a)));
    }
    g_match_info_free(info);
    return r;
}

// Tags removed, references decoded, trimmed.
std::string pulisci(std::string_view cella) {
    std::string senzaTag;
    senzaTag.reserve(cella.size());
    size_t i = 0;
    while (i < cella.size()) {
        if (cella[i] == '<') {
            // "<[^>]*>": a "<" without a ">" after it is kept as text.
            auto fine = cella.find('>', i);
            if (fine == std::string_view::npos) {
                senzaTag += cella.substr(i);
                break;
            }
            i = fine + 1;
        } else {
            senzaTag += cella[i++];
        }
    }
    std::string d = decodificaRiferimenti(senzaTag);
    // A no-break space around a name trims like a blank.
    std::string r = trim(d);
    const std::string nbsp = "\xC2\xA0";
    while (r.rfind(nbsp, 0) == 0) r = trim(r.substr(2));
    while (r.size() >= 2 && r.compare(r.size() - 2, 2, nbsp) == 0) r = trim(r.substr(0, r.size() - 2));
    return r;
}

} // namespace

std::string applicaAlias(const std::string& tessera) {
    auto it = tabellaAlias().find(tessera);
    return it == tabellaAlias().end() ? tessera : it->second;
}

std::string soloCifre(std::string_view testo) {
    std::string r;
    for (char c : testo)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

std::string paginaInUtf8(std::string_view corpo, std::string_view contentType) {
    corpo = corpo.substr(0, kMaxPaginaFederazione);
    std::string cs = charsetDichiarato(corpo, contentType);
    if (cs == "utf-8" || cs == "utf8") return utf8Valido(corpo);
    if (!cs.empty()) {
        // ISO-8859-1 pages are read as Windows-1252, its superset, as browsers do.
        const char* da = (cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii") ? "WINDOWS-1252" : cs.c_str();
        std::string r = converti(corpo, da);
        if (!r.empty() || corpo.empty()) return r;
    }
    if (isValidUtf8(corpo)) return std::string(corpo);
    return converti(corpo, "WINDOWS-1252");
}

std::string decodificaRiferimenti(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '&') {
            out += t[i++];
            continue;
        }
        auto fine = t.find(';', i + 1);
        if (fine == std::string_view::npos || fine - i > 12) {
            out += t[i++];
            continue;
        }
        std::string_view nome = t.substr(i + 1, fine - i - 1);
        std::optional<gunichar> c;
        if (nome.size() >= 2 && nome[0] == '#') {
            bool hex = nome[1] == 'x' || nome[1] == 'X';
            std::string_view cifre = nome.substr(hex ? 2 : 1);
            if (!cifre.empty() && cifre.size() <= 7 &&
                std::all_of(cifre.begin(), cifre.end(), [hex](char ch) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(ch)) : std::isdigit(static_cast<unsigned char>(ch));
                })) {
                unsigned long v = std::stoul(std::string(cifre), nullptr, hex ? 16 : 10);
                // Nul, surrogates and values past Unicode become the replacement character.
                c = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : gunichar(v);
            }
        } else if (auto it = riferimentiNominati().find(std::string(nome)); it != riferimentiNominati().end()) {
            c = it->second;
        }
        if (!c) {
            out += t[i++];
            continue;
        }
        aggiungiUtf8(out, *c);
        i = fine + 1;
    }
    return out;
}

namespace {

// The rows of the athlete page; `cella` turns a matched cell into its UTF-8 text.
template <class Cella>
std::optional<ProfiloLite> leggiRighe(std::string_view html, const std::string& tessera, bool grezzo, Cella cella) {
    const std::string minuscolo = minuscoleAscii(html);
    auto matricola = primoGruppo("Matricola<\\/td>.*?<td.*?>(.*?)<\\/td>", "matricola</td>", html, minuscolo, grezzo);
    if (!matricola || pulisci(cella(*matricola)).empty()) return std::nullopt;
    ProfiloLite p;
    p.tessera = tessera;
    auto nome = primoGruppo("Atleta<\\/td>.*?<td.*?>(.*?)<\\/td>", "atleta</td>", html, minuscolo, grezzo);
    p.nome = nome ? pulisci(cella(*nome)) : kAtletaSconosciuto;
    auto societa = primoGruppo("Societ.*?<\\/td>.*?<td.*?>(.*?)<\\/td>", "societ", html, minuscolo, grezzo);
    p.societa = societa ? pulisci(cella(*societa)) : kSocietaNonDefinita;
    return p;
}

// Bytes glibc's Windows-1252 leaves undefined: a page holding one cannot be converted whole.
bool convertibileDa1252(std::string_view testo) {
    for (char c : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'})
        if (testo.find(c) != std::string_view::npos) return false;
    return true;
}

} // namespace

std::optional<ProfiloLite> leggiPaginaAtleta(std::string_view html, const std::string& tessera) {
    return leggiRighe(html, tessera, false, [](const std::string& c) { return c; });
}

std::optional<ProfiloLite> leggiPaginaFederazione(std::string_view corpo, std::string_view contentType,
                                                  const std::string& tessera) {
    corpo = corpo.substr(0, kMaxPaginaFederazione);
    std::string cs = charsetDichiarato(corpo, contentType);
    bool windows1252 = cs == "iso-8859-1" || cs == "latin1" || cs == "us-ascii" || cs == "windows-1252" ||
                       cs == "cp1252";
    if (cs.empty() && isValidUtf8(corpo)) return leggiPaginaAtleta(corpo, tessera);
    // A single byte is one character in Windows-1252 and the patterns are ASCII: matched on the
    // bytes, the same rows are found as on the converted page, and only the three cells are
    // converted instead of the whole page.
    if ((cs.empty() || windows1252) && convertibileDa1252(corpo))
        return leggiRighe(corpo, tessera, true, [](const std::string& c) { return converti(c, "WINDOWS-1252"); });
    return leggiPaginaAtleta(paginaInUtf8(corpo, contentType), tessera);
}

ProfiloLite profiloManuale(const std::string& nome, const std::string& tessera, const std::string& societa) {
    return {vuotoSenzaSpazi(tessera) ? kTesseraSconosciuta : tessera, vuotoSenzaSpazi(nome) ? kAtletaSconosciuto : nome,
            vuotoSenzaSpazi(societa) ? kSocietaNonDefinita : societa};
}

const std::vector<TipoLite>& tipiLite() {
    static const std::vector<TipoLite> t = {
        {"Indoor", "score18", 0},           {"Targa", "scoreT", 1},           {"H+F", "scoreHF", 2},
        {"3D", "score3D", 3},               {"Trofeo Pinocchio", "scorePinocchio", 4},
        {"Trofeo Coni", "scoreConi", 5},
    };
    return t;
}

int numeroTabellaPerTipo(std::string_view codice) {
    for (const auto& t : tipiLite())
        if (codice == t.codice) return t.numeroTabella;
    return 0;
}

std::string dataLite(const GDate& g) {
    char buf[16];
    g_snprintf(buf, sizeof buf, "%02d/%02d/%04d", int(g_date_get_day(&g)), int(g_date_get_month(&g)),
               int(g_date_get_year(&g)));
    return buf;
}

std::string nuovoLinkLite(std::string_view sito, std::string_view tipo, std::string_view nome, std::string_view tessera,
                          std::string_view data) {
    // The card number may be "Tessera Sconosciuta": encoded like the name, or the blank breaks the address.
    return std::string(sito) + "/" + std::string(tipo) + ".php?nome=" + percentEncodeComponent(nome) +
           "&tessera=" + percentEncodeComponent(tessera) + "&giorno=" + std::string(data);
}

Json nuovoAllenamentoLite(std::string_view sito, std::string_view tipo, const ProfiloLite& p, const GDate& oggi) {
    std::string data = dataLite(oggi);
    Json v = Json::object();
    v["link"] = nuovoLinkLite(sito, tipo, p.nome, p.tessera, data);
    v["type"] = std::string(tipo);
    v["date"] = data;
    v["total"] = "";
    return v;
}

namespace {
std::string testo(const Json& voce, const char* chiave) {
    if (!voce.is_object()) return {};
    auto it = voce.find(chiave);
    return it != voce.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

std::string titoloRigaLite(const Json& voce) { return testo(voce, "date") + " - " + testo(voce, "type"); }

std::string sottotitoloRigaLite(const Json& voce) {
    std::string t = testo(voce, "total");
    return t.empty() ? "In corso..." : "Totale: " + t;
}

std::string indirizzoMieGare(std::string_view sito, std::string_view tessera, bool scuro) {
    return std::string(sito) + "/Fitarco/MieGare.php?tessera=" + percentEncodeComponent(tessera) +
           (scuro ? "&mode=dark" : "");
}

LayoutStrumenti layoutStrumentiLite(double w) {
    if (w < 380) return {true, 0, 0};
    int n = w < 500 ? 4 : w < 700 ? 5 : 7;
    double lato = (w - (n - 1) * 10) / n;
    return {false, n, std::min(lato, 110.0)};
}

const std::vector<Strumento>& strumentiLite() {
    static const std::vector<Strumento> s = [] {
        auto v = strumentiHome();
        for (auto& t : v)
            if (t.titolo == "Calcola F.O.C.") t.percorso = "/vari/calcolo_FOC.html";
        return v;
    }();
    return s;
}

} // namespace tirella
