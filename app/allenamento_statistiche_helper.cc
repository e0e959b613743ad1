/*
 * Counts a training's score links into one DatiStatisticiAllenamento. Each link is split into
 * path, query and fragment. A "data" query parameter holds a base64 JSON list of cell values, as
 * on a table sheet. Otherwise a fragment with a "d" parameter holds a percent-encoded base64 list
 * of ends, each a list of targets, each a list of arrows with coordinates. Arrows are scored with
 * valoreFreccia on the target chosen by the path. Every value ends in aggiungiPunteggio, which
 * trims it, increments its distribution slot, and adds to the arrow and point totals. calcola
 * catches per link, so a bad link is logged while everything already counted stays.
 */
#include "app/allenamento_statistiche_helper.h"
#include "engine/json_sicuro.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "app/score_link.h"
#include "app/visuali.h"
#include "engine/log.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

// Casting to unsigned char keeps isspace defined for bytes above 127. The result views the same
// storage as the argument.
std::string_view rifilato(std::string_view s) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The query-string decoding turned any "+" of a plain base64 value into a blank; base64 has no blanks.
std::string base64DaQuery(std::string v) {
    std::replace(v.begin(), v.end(), ' ', '+');
    return v;
}

// Example: 7 non-empty cells → (7+2)/3 = 3 ends; 3 cells → 1 end; no cells → no end added.
void contaTabella(DatiStatisticiAllenamento& s, const std::string& data) {
    Json arr = leggiJson(base64Decode(base64DaQuery(data)));
    if (!arr.is_array()) throw std::invalid_argument("data non è una lista");
    int n = 0;
    for (const auto& e : arr) {
        std::string t = testoDiJson(e);
        // Only "" is an empty cell; a cell of blanks is counted (under its trimmed text).
        if (t.empty()) continue;
        s.aggiungiPunteggio(t);
        ++n;
    }
    // Table sheets count ends of three arrows, whatever their real end size.
    if (n >= 1) s.volee += (n + 2) / 3;
}

// Each inner list adds one end, even an empty one. Coordinates are divided by 1000 before scoring,
// e.g. 450 → 0.45.
void contaVisuale(DatiStatisticiAllenamento& s, const std::string& d, const VisualeConfig& visuale, bool compound) {
    Json volee = leggiJson(base64Decode(percentDecode(d, false)));
    if (!volee.is_array()) throw std::invalid_argument("d non è una lista");
    for (const auto& v : volee) {
        // A throw here leaves the ends and arrows already counted for this link in s.
        if (!v.is_array()) throw std::invalid_argument("volée non è una lista");
        s.volee += 1;
        for (const auto& b : v) {
            if (!b.is_array()) throw std::invalid_argument("bersaglio non è una lista");
            for (const auto& f : b) {
                if (!f.is_array() || f.size() < 3 || !f[1].is_number() || !f[2].is_number())
                    throw std::invalid_argument("freccia di forma errata");
                double x = f[1].get<double>() / 1000.0;
                double y = f[2].get<double>() / 1000.0;
                s.aggiungiPunteggio(valoreFreccia(visuale, x, y, compound));
            }
        }
    }
}

// A "data" query parameter wins over the fragment. The fragment is parsed only when its text
// contains "d=", and "comp" equal to "1" scores the arrows as compound.
void contaLink(DatiStatisticiAllenamento& s, const std::string& link) {
    auto indirizzo = IndirizzoScore::parse(link);
    auto query = ParametriScore::daTesto(indirizzo.query);
    if (auto data = query.valore("data")) {
        contaTabella(s, *data);
        return;
    }
    if (indirizzo.haFrammento && indirizzo.frammento.find("d=") != std::string::npos) {
        auto parametri = ParametriScore::daTesto(indirizzo.frammento);
        if (auto d = parametri.valore("d"))
            contaVisuale(s, *d, visualePerPercorso(indirizzo.percorso), parametri.valoreO("comp") == "1");
    }
}

} // namespace

// Example: 10 → "10", true → "true", null → "", "X" → "X".
std::string testoDiJson(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return scriviJson(v);
}

// These slots always come first with count 0, so "M" is always present for the "0" case below.
DatiStatisticiAllenamento::DatiStatisticiAllenamento() {
    for (const char* k : {"11", "X", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "M"})
        distribuzione.emplace_back(k, 0);
}

// Example: " 0 " trims to "0". No slot is called "0", so it counts under "M". "12" has no slot, so
// it is appended with count 1. Points come from puntiValore of the trimmed text.
void DatiStatisticiAllenamento::aggiungiPunteggio(std::string_view valore) {
    std::string v(rifilato(valore));
    auto trova = [&](std::string_view k) {
        return std::find_if(distribuzione.begin(), distribuzione.end(), [&](const auto& p) { return p.first == k; });
    };
    if (auto it = trova(v); it != distribuzione.end())
        ++it->second;
    else if (v == "0")
        ++trova("M")->second;
    else
        distribuzione.emplace_back(v, 1);
    ++frecce;
    punti += puntiValore(v);
}

void DatiStatisticiAllenamento::aggiungiPunteggio(const Json& valore) {
    aggiungiPunteggio(testoDiJson(valore));
}

// Returns 0 for any value never seen and not among the fixed slots.
int DatiStatisticiAllenamento::conteggio(std::string_view valore) const {
    for (const auto& [k, n] : distribuzione)
        if (k == valore) return n;
    return 0;
}

DatiStatisticiAllenamento CalcolatoreStatistiche::calcola(const std::vector<std::string>& links) {
    DatiStatisticiAllenamento s;
    for (const auto& link : links) {
        try {
            contaLink(s, link);
        } catch (const std::exception& e) {
            log("Errore parsing score per statistiche: ", e.what());
        }
    }
    return s;
}

// Input that is not an array gives an empty list, so the result is all zeros with the fixed slots.
DatiStatisticiAllenamento CalcolatoreStatistiche::calcola(const Json& links) {
    std::vector<std::string> testi;
    if (links.is_array())
        for (const auto& l : links)
            testi.push_back(testoDiJson(l));
    return calcola(testi);
}

} // namespace tirella
