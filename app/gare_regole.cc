/*
 * Reads competition entries from JSON, turns their Italian "g/m/a" date text into local moments,
 * and builds the rows and query paths for the national calendar. A server reply goes through
 * leggiCalendario, which reshapes each entry to the keys the rest reads (data, luogo, tipo,
 * codice, societa, turni, partecipi); righeGare then sorts them by date and marks where each month
 * starts, and rigaMeseCorrente finds the first row at or after the current month. The fixed tables
 * of regions, competition types and event classes feed both the choice lists and the query
 * builders. Missing or wrongly typed fields fall back to an empty string, one round or the given
 * current moment.
 */
#include "app/gare_regole.h"

#include <glibmm/miscutils.h>

#include <algorithm>
#include <charconv>

#include "app/visuali.h"
#include "engine/json_sicuro.h"

namespace tirella {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

namespace {

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

// Accepts one optional leading '+' after trimming; the whole rest must be digits (with an optional
// '-'), so "12a", a lone "+" or a value beyond long long gives nullopt.
std::optional<long long> intero(std::string_view s) {
    s = senzaSpaziEsterni(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto [fine, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || fine != s.data() + s.size()) return std::nullopt;
    return v;
}

// Always returns at least one piece, and adjacent or trailing separators give empty pieces:
// "1//2/" splits on "/" into "1", "", "2", "".
std::vector<std::string_view> dividi(std::string_view testo, std::string_view separatore) {
    std::vector<std::string_view> parti;
    for (size_t inizio = 0;;) {
        auto p = testo.find(separatore, inizio);
        if (p == std::string_view::npos) {
            parti.push_back(testo.substr(inizio));
            return parti;
        }
        parti.push_back(testo.substr(inizio, p - inizio));
        inizio = p + separatore.size();
    }
}


year_month_day giornoDi(MomentoLocale m) { return year_month_day{floor<days>(m)}; }

} // namespace

// A string of only whitespace yields an empty view.
std::string_view senzaSpaziEsterni(std::string_view s) {
    const char* spazi = " \t\r\n\v\f";
    auto a = s.find_first_not_of(spazi);
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(spazi);
    return s.substr(a, b - a + 1);
}

// Non-string values are returned as their JSON text, so a number 3 becomes "3"; a missing or null
// field gives "".
std::string campoGara(const Json& gara, const char* chiave) {
    if (!gara.is_object()) return "";
    auto it = gara.find(chiave);
    if (it == gara.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : scriviJson(*it);
}

MomentoLocale leggiDataGara(std::string_view data, MomentoLocale ora, RegolaData regola) {
    // With the Lista rule both "Dal" and "al" must appear (case-sensitive); with any other rule a
    // lone "al" is enough. Either way the text after the first "al" is kept, so "12/05/2024 al
    // 14/05/2024" yields the end date, not the start.
    bool dividiAl = regola == RegolaData::Lista ? contiene(data, "Dal") && contiene(data, "al") : contiene(data, "al");
    if (dividiAl) {
        // "Dal" itself holds "al": the second piece is the start of "Dal … al …".
        auto pezzi = dividi(data, "al");
        data = senzaSpaziEsterni(pezzi.size() > 1 ? pezzi[1] : std::string_view{});
    }
    auto parti = dividi(data, "/");
    // Anything but exactly three '/'-separated numbers leaves the date unreadable, and the current
    // moment is returned instead.
    if (parti.size() != 3) return ora;
    auto g = intero(parti[0]), m = intero(parti[1]), a = intero(parti[2]);
    if (!g || !m || !a) return ora;
    // The limits keep the month arithmetic below from overflowing and keep the year within what
    // the calendar types take.
    if (*a < -30000 || *a > 30000 || *m < -1'000'000 || *m > 1'000'000 || *g < -1'000'000 || *g > 1'000'000)
        return ora; // beyond any calendar
    // Month and day overflow roll forward instead of failing: "31/13/2023" gives months
    // 2023*12+12, so year 2024, month 1, and 1 January plus 30 days is 31 January 2024; day 0
    // lands on the previous month's last day.
    long long mesi = *a * 12 + (*m - 1);
    // Floor division for negative totals: months -1 gives year -((1+11)/12) = -1 and month -1+12+1
    // = 12.
    long long anno = mesi >= 0 ? mesi / 12 : -((-mesi + 11) / 12);
    long long mese = mesi - anno * 12 + 1;
    // Checked again because a month offset up to a million can move the year far past the first
    // check.
    if (anno < -30000 || anno > 30000) return ora;
    auto primo = local_days(year(int(anno)) / month(unsigned(mese)) / day(1));
    return MomentoLocale(primo + days(*g - 1));
}

MomentoLocale dataGara(const Json& gara, MomentoLocale ora, RegolaData regola) {
    if (!gara.is_object()) return ora;
    auto it = gara.find("data");
    if (it == gara.end() || !it->is_string()) return ora;
    return leggiDataGara(it->get_ref<const std::string&>(), ora, regola);
}

// Compared with the start of today, so a competition dated today is not past, nor is one whose
// date is unreadable, since that reads as the current moment.
bool garaPassata(const Json& gara, MomentoLocale ora, RegolaData regola) {
    return dataGara(gara, ora, regola) < MomentoLocale(floor<days>(ora));
}

// The groups are tried in order on lower-cased text and the first hit wins, so "12+12" is Foresta
// and "Outdoor 25 metri" is Casa because it holds "25".
IconaGara iconaGara(std::string_view tipo) {
    auto t = minuscolo(tipo);
    auto uno = [&](std::initializer_list<std::string_view> parti) {
        return std::any_of(parti.begin(), parti.end(), [&](std::string_view p) { return contiene(t, p); });
    };
    if (uno({"3d", "12+12", "24+24", "hf", "campagna"})) return IconaGara::Foresta;
    if (uno({"18", "25", "indoor", "chiuso"})) return IconaGara::Casa;
    if (uno({"targa", "70", "50", "900", "fita", "aperto"})) return IconaGara::Sole;
    return IconaGara::Trofeo;
}

// Keeps the text up to and including the first ')': "Roma (RM) - Campo 2" shows as "Roma (RM)";
// without ')' the whole text is kept.
std::string luogoMostrato(std::string_view luogo) {
    auto p = luogo.find(')');
    return std::string(p == std::string_view::npos ? luogo : luogo.substr(0, p + 1));
}

// The entries are moved into the rows. The stable sort keeps the given order among competitions on
// the same date, and only the first row of each calendar month gets a header.
std::vector<RigaGara> righeGare(std::vector<Json> gare, MomentoLocale ora, RegolaData regola) {
    std::vector<RigaGara> righe;
    righe.reserve(gare.size());
    for (auto& g : gare) {
        MomentoLocale d = dataGara(g, ora, regola);
        righe.push_back({std::move(g), std::nullopt, d});
    }
    std::stable_sort(righe.begin(), righe.end(), [](const RigaGara& a, const RigaGara& b) { return a.data < b.data; });
    std::optional<year_month> precedente;
    for (auto& r : righe) {
        auto g = giornoDi(r.data);
        year_month ym{g.year(), g.month()};
        if (!precedente || *precedente != ym) r.intestazione = intestazioneMese(r.data);
        precedente = ym;
    }
    return righe;
}

// Relies on rows sorted by date as righeGare returns them; nullopt when the list is empty or every
// row is in an earlier month.
std::optional<size_t> rigaMeseCorrente(const std::vector<RigaGara>& righe, MomentoLocale ora) {
    auto oggi = giornoDi(ora);
    year_month corrente{oggi.year(), oggi.month()};
    for (size_t i = 0; i < righe.size(); ++i) {
        auto g = giornoDi(righe[i].data);
        if (year_month{g.year(), g.month()} >= corrente) return i;
    }
    return std::nullopt;
}

int turniGara(const Json& gara) {
    // A hostile or mistyped number must not make thousands of cards or entries.
    constexpr long long kMassimo = 100;
    if (!gara.is_object()) return 1;
    auto it = gara.find("turni");
    if (it == gara.end() || !it->is_number_integer()) return 1;
    // Unsigned values above a million are capped before the signed read, and only integers count:
    // a float, string or missing "turni" gives 1. The result always lies in 1..100.
    long long n = it->is_number_unsigned() ? (it->get<unsigned long long>() > 1'000'000 ? kMassimo : it->get<long long>())
                                           : it->get<long long>();
    if (n < 1) return 1;
    return int(std::min(n, kMassimo));
}

std::string elementoTesto(const Json& gara, const char* chiave, size_t i) {
    if (!gara.is_object()) return "";
    auto it = gara.find(chiave);
    if (it == gara.end() || !it->is_array() || i >= it->size() || !(*it)[i].is_string()) return "";
    return (*it)[i].get<std::string>();
}

// Only the first array inside "vet" is read. Entries that are not objects are dropped, as are
// single-round ones whose first "partecipi" text starts with "d:" and contains "Note".
std::vector<Json> gareDelSocio(const Json& arciere) {
    std::vector<Json> gare;
    if (!arciere.is_object()) return gare;
    auto vet = arciere.find("vet");
    if (vet == arciere.end() || !vet->is_array() || vet->empty() || !(*vet)[0].is_array()) return gare;
    for (const auto& g : (*vet)[0]) {
        if (!g.is_object()) continue;
        std::string primo = elementoTesto(g, "partecipi", 0);
        if (contiene(primo, "Note") && primo.rfind("d:", 0) == 0 && turniGara(g) == 1) continue;
        gare.push_back(g);
    }
    return gare;
}

// Here the key is the region name and the label is its numeric server code; the type and class
// tables below have it the other way round, with the code as key.
const std::vector<VoceScelta>& regioniGare() {
    static const std::vector<VoceScelta> v{
        {"Abruzzo", "13"},         {"Basilicata", "17"},          {"Bolzano", "21"},       {"Calabria", "18"},
        {"Campania", "15"},        {"Emilia-Romagna", "8"},       {"Friuli Venezia Giulia", "7"},
        {"Lazio", "12"},           {"Liguria", "3"},              {"Lombardia", "4"},      {"Marche", "10"},
        {"Molise", "14"},          {"Piemonte", "1"},             {"Puglia", "16"},        {"Sardegna", "20"},
        {"Sicilia", "19"},         {"Toscana", "9"},              {"Trento", "5"},         {"Umbria", "11"},
        {"Valle d'Aosta", "2"},    {"Veneto", "6"},               {"Estero", "100"}};
    return v;
}

const std::vector<VoceScelta>& tipiGare() {
    static const std::vector<VoceScelta> v{
        {"1", "1440 Round (FITA)"},   {"2", "2x1440 Round"},           {"3", "70mt Round + O.R."},
        {"4", "1/2 FITA"},            {"5", "900 round"},              {"6", "50mt Match Round"},
        {"7", "70/60mt Round - 50mt"}, {"8", "Outdoor 25 metri"},      {"11", "25 m"},
        {"12", "18 m"},               {"13", "25+18"},                 {"21", "12+12"},
        {"22", "24+24"},              {"23", "Fita Forest Round"},     {"30", "Ski Archery"},
        {"31", "Clout"},              {"39", "Altro"},                 {"40", "3D"},
        {"50", "Trofeo Pinocchio Estivo"}, {"51", "Trofeo Pinocchio Invernale"}, {"52", "Coppa Italia Master"},
        {"53", "Run Archery"},        {"54", "Trofeo Coni"}};
    return v;
}

const std::vector<VoceScelta>& classiEvento() {
    static const std::vector<VoceScelta> v{{"E", "Estere"},
                                           {"G", "Giovanile"},
                                           {"J", "Giovanile Nazionale"},
                                           {"I", "Internazionale"},
                                           {"R", "Interregionale"},
                                           {"N", "Nazionale"},
                                           {"P", "Para Archery Interregionale"},
                                           {"D", "Para Archery Nazionale"},
                                           {"S", "Sperimentale"}};
    return v;
}

// Name to name, so a choice list built from it shows and returns region names, which codiceRegione
// later turns into codes.
std::vector<VoceScelta> vociRegioni() {
    std::vector<VoceScelta> v;
    for (const auto& r : regioniGare())
        v.push_back({r.chiave, r.chiave});
    return v;
}

// Exact, case-sensitive match on the name; an unknown name gives nullopt.
std::optional<std::string> codiceRegione(std::string_view nome) {
    for (const auto& r : regioniGare())
        if (r.chiave == nome) return r.etichetta;
    return std::nullopt;
}

// Names with spaces, a hyphen or an apostrophe have explicit image names; the rest are just
// lower-cased, and "Estero" has no image.
std::optional<std::string> immagineRegione(std::string_view nome) {
    if (nome == "Estero") return std::nullopt;
    if (nome == "Emilia-Romagna") return "emilia_romagna";
    if (nome == "Friuli Venezia Giulia") return "friuli_venezia_giulia";
    if (nome == "Valle d'Aosta") return "valle_daosta";
    return minuscolo(nome);
}

// Widths below 350 give 1 column, 350 to 699 give 2, and 700 or more give 4; 3 never occurs.
int colonneRegioni(int larghezza) { return larghezza < 350 ? 1 : larghezza < 700 ? 2 : 4; }

// Matching is a Unicode lower-case substring test on labels only; an empty filter keeps every
// entry.
std::vector<VoceScelta> filtraVoci(const std::vector<VoceScelta>& voci, std::string_view filtro) {
    std::string f = Glib::ustring(std::string(filtro)).lowercase();
    std::vector<VoceScelta> r;
    for (const auto& v : voci)
        if (contiene(Glib::ustring(v.etichetta).lowercase().raw(), f)) r.push_back(v);
    return r;
}

// The period starts on 1 January of the current year and ends on 31 December, or from October on
// extends to 31 March next year: in November 2024 the path ends "dal=2024-01-01&al=2025-03-31". An
// unknown region leaves "regione=" empty.
std::string percorsoRicercaRapida(std::string_view regione, MomentoLocale ora) {
    auto oggi = giornoDi(ora);
    int anno = int(oggi.year());
    bool fineAnno = unsigned(oggi.month()) >= 10;
    std::string al = fineAnno ? std::to_string(anno + 1) + "-03-31" : std::to_string(anno) + "-12-31";
    return "/get_gare_italia.php?regione=" + codiceRegione(regione).value_or("") + "&dal=" + std::to_string(anno) +
           "-01-01&al=" + al;
}

// Parameters come in the order period, regions, types, class; with no filters the path ends in a
// bare '?'.
std::string percorsoRicercaAvanzata(const std::optional<Periodo>& periodo, const std::vector<std::string>& regioni,
                                    const std::vector<std::string>& tipi, const std::optional<std::string>& classe) {
    std::vector<std::string> parametri;
    if (periodo) {
        parametri.push_back("dal=" + giornoIso(periodo->dal));
        parametri.push_back("al=" + giornoIso(periodo->al));
    }
    auto unisci = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v)
            s += (s.empty() ? "" : ",") + x;
        return s;
    };
    // Unknown region names are dropped, but if none is known "regione=" is still sent with no
    // value; the same holds for the types below.
    if (!regioni.empty()) {
        std::vector<std::string> codici;
        for (const auto& r : regioni)
            if (auto c = codiceRegione(r)) codici.push_back(*c);
        parametri.push_back("regione=" + unisci(codici));
    }
    if (!tipi.empty()) {
        // The codes come from the table: anything else never reaches the query.
        std::vector<std::string> codici;
        for (const auto& t : tipi)
            if (std::any_of(tipiGare().begin(), tipiGare().end(), [&](const VoceScelta& v) { return v.chiave == t; }))
                codici.push_back(t);
        parametri.push_back("idsTipoGare=" + unisci(codici));
    }
    // A class not in the table is left out entirely instead of being sent empty.
    if (classe && std::any_of(classiEvento().begin(), classiEvento().end(),
                              [&](const VoceScelta& v) { return v.chiave == *classe; }))
        parametri.push_back("idClasseEvento=" + *classe);
    std::string s = "/get_gare_italia.php?";
    for (size_t i = 0; i < parametri.size(); ++i)
        s += (i ? "&" : "") + parametri[i];
    return s;
}

// Numbers are not zero-padded: 5 March 2024 prints as "5/3/2024".
std::string testoPeriodo(const std::optional<Periodo>& periodo) {
    if (!periodo) return "Seleziona periodo (Opzionale)";
    auto g = [](const Giorno& d) {
        return std::to_string(d.giorno) + "/" + std::to_string(d.mese) + "/" + std::to_string(d.anno);
    };
    return "Dal " + g(periodo->dal) + " al " + g(periodo->al);
}

// A key missing from the table is shown as it is, and results join with ", " in the order of the
// keys given.
std::string etichetteScelte(const std::vector<VoceScelta>& voci, const std::vector<std::string>& chiavi) {
    std::string s;
    for (const auto& k : chiavi) {
        std::string e = k;
        for (const auto& v : voci)
            if (v.chiave == k) e = v.etichetta;
        s += (s.empty() ? "" : ", ") + e;
    }
    return s;
}

// Input that is not valid JSON, not an object or without a "gare" array yields an empty list, and
// entries that are not objects are skipped.
std::vector<Json> leggiCalendario(std::string_view testo) {
    std::vector<Json> gare;
    auto j = leggiJsonSeValido(testo);
    if (!j || !j->is_object()) return gare;
    auto it = j->find("gare");
    if (it == j->end() || !it->is_array()) return gare;
    for (const auto& g : *it) {
        if (!g.is_object()) continue;
        Json r = Json::object();
        r["data"] = campoGara(g, "data");
        r["luogo"] = campoGara(g, "localita");
        r["tipo"] = campoGara(g, "tipologia");
        r["codice"] = campoGara(g, "codice");
        r["societa"] = campoGara(g, "societa");
        // One round and a single empty participant text give each entry the shape the member's
        // list uses, so turniGara and elementoTesto read it like any other competition.
        r["turni"] = 1;
        r["partecipi"] = Json::array({""});
        gare.push_back(std::move(r));
    }
    return gare;
}

} // namespace tirella
