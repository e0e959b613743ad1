/*
 * Widget-free rules behind the visual score sheet: reading a score link into a SchedaVisuale and
 * writing it back, picking arrow numbers, converting touch points to positions in face radii and
 * back, placing and removing arrows, stepping between ends and targets, scoring, and the rosette's
 * pan and zoom square. Positions are kept rounded to thousandths of the radius, as the link stores
 * them. Every sum goes through valoreFreccia and puntiValore using the sheet's config and compound
 * flag, so config must be set before a sheet is scored.
 */
#include "app/score_visuale_regole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

#include "engine/log.h"

namespace tirella {

namespace {
// Absent values and anything interoOZero reads as 0 fall back to the default; for example "abc"
// gives 0, which becomes 3 for the arrow count.
int interoO(const std::optional<std::string>& t, int predefinito) {
    if (!t) return predefinito;
    int v = interoOZero(*t);
    // interoOZero gives 0 for non-numbers; a real "0" is out of range anyway.
    return v == 0 ? predefinito : v;
}
} // namespace

// One empty arrow list per target, and at least one target even when the count is 0 or negative.
VoleeVisuale voleeVuota(int bersagli) {
    return VoleeVisuale(size_t(std::max(bersagli, 1)));
}

// Parse errors are logged, never thrown. A link without both frecce and bersagli yields one end
// with one target, and nuova keeps its default. If the d data fails to decode, the ends are
// cleared and replaced by a single empty end.
SchedaVisuale apriLinkVisuale(std::string_view link) {
    SchedaVisuale s;
    std::optional<ParametriScore> p;
    try {
        auto indirizzo = IndirizzoScore::parse(link);
        s.config = &visualePerPercorso(indirizzo.percorso);
        p = ParametriScore::daIndirizzo(indirizzo);
    } catch (const std::exception& e) {
        log("Errore parsing score visuale: ", e.what());
    }
    if (p && p->contiene("frecce") && p->contiene("bersagli")) {
        // The sheet offers 1 to 12 of each; anything else in a link is brought into that range.
        s.frecce = std::clamp(interoO(p->valore("frecce"), 3), 1, maxFrecceOBersagli);
        s.bersagli = std::clamp(interoO(p->valore("bersagli"), 1), 1, maxFrecceOBersagli);
        s.compound = p->valoreO("comp") == "1";
        s.nuova = false;
        if (auto d = p->valore("d")) {
            try {
                s.volee = decodificaVolee(*d);
            } catch (const std::exception& e) {
                log("Errore parsing score visuale: ", e.what());
                s.volee.clear();
            }
        }
        // Every end has all its targets, so any end and target can be opened.
        for (auto& v : s.volee)
            if (v.size() < size_t(s.bersagli)) v.resize(size_t(s.bersagli));
        if (s.volee.empty()) s.volee.push_back(voleeVuota(s.bersagli));
    } else {
        s.volee = {voleeVuota(1)};
    }
    return s;
}

// If the link does not parse, everything before the first ? or # is kept as the path, and the
// query is rebuilt from the sheet with a freshly computed total.
std::string linkVisualeDopoSalvataggio(std::string_view linkOriginale, const SchedaVisuale& scheda) {
    IndirizzoScore base;
    try {
        base = IndirizzoScore::parse(linkOriginale);
    } catch (const std::exception&) {
        base.percorso = std::string(linkOriginale.substr(0, linkOriginale.find_first_of("?#")));
    }
    return linkVisualeSalvato(base, scheda.frecce, scheda.bersagli, scheda.volee, totaleVisuale(scheda),
                              scheda.compound);
}

// Takes the lowest number from 1 to frecce that is unused anywhere in end e. If all are used and
// target t already has arrows, it returns that target's first arrow instead. Example: frecce 3,
// used {1,2,3}, t holds [2] gives 2. An empty target with every number used gives 1.
int primaFrecciaLibera(const VoleeVisuali& volee, size_t e, size_t t, int frecce) {
    if (e >= volee.size()) return 1;
    std::set<int> usate;
    for (const auto& b : volee[e])
        for (const auto& f : b)
            usate.insert(f.numero);
    int scelta = 1;
    for (int n = 1; n <= frecce; ++n)
        if (!usate.count(n)) {
            scelta = n;
            break;
        }
    if (t < volee[e].size() && !volee[e][t].empty() && usate.count(scelta)) scelta = volee[e][t].front().numero;
    return scelta;
}

// Example: a 400 × 300 area gives 0.455 × 0.96 × 300 = 131.04.
double raggioVisuale(double larghezza, double altezza) {
    return 0.455 * 0.96 * std::min(larghezza, altezza);
}

// Inverse of toccoDaPosizione, with the finger offset removed from y. Example: in 400 × 300 (r =
// 131.04), a touch at (331.04, 150 + scostamentoDito) maps to (1.0, 0). An area with zero size
// maps to the centre.
std::pair<double, double> posizioneDaTocco(double tx, double ty, double larghezza, double altezza) {
    double r = raggioVisuale(larghezza, altezza);
    if (r <= 0) return {0, 0};
    // Rounded as the link stores it, so the value shown while dragging is the one the arrow gets.
    return {arrotondaMillesimi((tx - larghezza / 2) / r), arrotondaMillesimi((ty - scostamentoDito - altezza / 2) / r)};
}

// Removing the number from every target of the end keeps each number at most once per end.
void rimuoviFreccia(VoleeVisuali& volee, size_t e, int numero) {
    if (e >= volee.size()) return;
    for (auto& b : volee[e])
        std::erase_if(b, [&](const Freccia& f) { return f.numero == numero; });
}

// Removing before pushing moves an arrow that already sits on another target of the same end.
// Out-of-range indices change nothing.
void piazzaFreccia(VoleeVisuali& volee, size_t e, size_t t, int numero, double x, double y) {
    if (e >= volee.size() || t >= volee[e].size()) return;
    rimuoviFreccia(volee, e, numero);
    // Scored, summed and stored at the position the link keeps: thousandths of the radius.
    volee[e][t].push_back(Freccia{numero, arrotondaMillesimi(x), arrotondaMillesimi(y)});
}

// Example with 3 arrows and 3 targets: a full target 0 or 1 gives bersaglioSuccessivo, and a full
// target 2 gives sceltaBersaglio. A single-target sheet always stays.
DopoPiazzamento dopoPiazzamento(const SchedaVisuale& s, size_t e, size_t t) {
    if (e >= s.volee.size() || t >= s.volee[e].size()) return DopoPiazzamento::resta;
    if (int(s.volee[e][t].size()) < s.frecce || s.bersagli <= 1) return DopoPiazzamento::resta;
    return t + 1 >= size_t(s.bersagli) ? DopoPiazzamento::sceltaBersaglio : DopoPiazzamento::bersaglioSuccessivo;
}

// Moves to the first target of the next end, appending an empty end when at the last one. It
// returns false, leaving e and t unchanged, only when maxVoleeVisuali ends already exist.
bool avanzaBersaglio(SchedaVisuale& s, size_t& e, size_t& t) {
    if (t + 1 < size_t(s.bersagli)) {
        ++t;
        return true;
    }
    if (e + 1 >= s.volee.size()) {
        if (s.volee.size() >= size_t(maxVoleeVisuali)) return false;
        s.volee.push_back(voleeVuota(s.bersagli));
    }
    ++e;
    t = 0;
    return true;
}

// On the first target of the first end nothing changes. Stepping into an earlier end lands on its
// last target, capped by bersagli.
void indietroBersaglio(const SchedaVisuale& s, size_t& e, size_t& t) {
    if (t > 0) {
        --t;
    } else if (e > 0) {
        --e;
        t = s.volee[e].empty() ? 0 : std::min(s.volee[e].size(), size_t(s.bersagli)) - 1;
    }
}

// Out-of-range indices score 0.
int sommaBersaglio(const SchedaVisuale& s, size_t e, size_t t) {
    if (e >= s.volee.size() || t >= s.volee[e].size()) return 0;
    int somma = 0;
    for (const auto& f : s.volee[e][t])
        somma += puntiValore(valoreFreccia(*s.config, f.x, f.y, s.compound));
    return somma;
}

int sommaVolee(const SchedaVisuale& s, size_t e) {
    if (e >= s.volee.size()) return 0;
    int somma = 0;
    for (size_t t = 0; t < s.volee[e].size(); ++t)
        somma += sommaBersaglio(s, e, t);
    return somma;
}

// The sum includes end e; an e past the last end sums every end.
int sommaCumulata(const SchedaVisuale& s, size_t e) {
    int somma = 0;
    for (size_t i = 0; i <= e && i < s.volee.size(); ++i)
        somma += sommaVolee(s, i);
    return somma;
}

int totaleVisuale(const SchedaVisuale& s) {
    return s.volee.empty() ? 0 : sommaCumulata(s, s.volee.size() - 1);
}

// An end with fewer than t + 1 targets adds 0.
int totaleBersaglio(const SchedaVisuale& s, size_t t) {
    int somma = 0;
    for (size_t e = 0; e < s.volee.size(); ++e)
        somma += sommaBersaglio(s, e, t);
    return somma;
}

// Averages the scores of that arrow number over every end and target; nullopt when the number was
// never placed.
std::optional<double> mediaFreccia(const SchedaVisuale& s, int numero) {
    int n = 0, somma = 0;
    for (const auto& v : s.volee)
        for (const auto& b : v)
            for (const auto& f : b)
                if (f.numero == numero) {
                    ++n;
                    somma += puntiValore(valoreFreccia(*s.config, f.x, f.y, s.compound));
                }
    if (n == 0) return std::nullopt;
    return double(somma) / n;
}

// For example 8.666 gives "8.7".
std::string testoMedia(std::optional<double> media) {
    if (!media) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", *media);
    return buf;
}

// Columns are chosen by width breakpoints, then capped by the target count, with a minimum of 1.
// Example: width 500 with 2 targets gives 3, capped to 2.
int colonneBersagli(double larghezza, int bersagli) {
    int c = larghezza < 270    ? 1
            : larghezza < 360  ? 2
            : larghezza < 600  ? 3
            : larghezza < 800  ? 4
            : larghezza < 1000 ? 6
                               : 12;
    return std::max(1, std::min(c, bersagli));
}

// Each axis is clamped on its own, so the crosshair can slide along an edge.
std::pair<double, double> muoviMirino(double x, double y, double dx, double dy) {
    return {std::clamp(x + dx, -limiteMirino, limiteMirino), std::clamp(y + dy, -limiteMirino, limiteMirino)};
}

std::pair<double, double> toccoDaPosizione(double x, double y, double larghezza, double altezza) {
    double r = raggioVisuale(larghezza, altezza);
    return {larghezza / 2 + x * r, altezza / 2 + scostamentoDito + y * r};
}

// Lists the score of every arrow on the target, then the score at the crosshair.
std::string descrizioneBersaglio(const SchedaVisuale& s, size_t volee_, size_t bersaglio, double mirinoX,
                                 double mirinoY) {
    std::string t = "Volée " + std::to_string(volee_ + 1) + ", bersaglio " + std::to_string(bersaglio + 1) + ": ";
    const Bersaglio* b =
        volee_ < s.volee.size() && bersaglio < s.volee[volee_].size() ? &s.volee[volee_][bersaglio] : nullptr;
    if (!b || b->empty()) {
        t += "nessuna freccia";
    } else {
        for (size_t i = 0; i < b->size(); ++i)
            t += (i ? ", " : "") + valoreFreccia(*s.config, (*b)[i].x, (*b)[i].y, s.compound);
    }
    return t + ". Mirino: " + valoreFreccia(*s.config, mirinoX, mirinoY, s.compound);
}

// Searches backwards from target bersaglio to target 0 and returns the last arrow number found, or
// 0 when there is none.
int ultimaFrecciaVolee(const VoleeVisuali& volee, size_t volee_, size_t bersaglio) {
    if (volee_ >= volee.size()) return 0;
    const auto& v = volee[volee_];
    for (size_t t = std::min(bersaglio + 1, v.size()); t-- > 0;)
        if (!v[t].empty()) return v[t].back().numero;
    return 0;
}

// The side is 96% of the shorter dimension times zoom. The square is centred and then shifted by
// the offsets; negative sizes give a side of 0.
ZoomRosata::Quadrato ZoomRosata::quadrato(double larghezza, double altezza) const {
    double lato = 0.96 * std::max(std::min(larghezza, altezza), 0.0) * zoom;
    return {(larghezza - lato) / 2 + offsetX, (altezza - lato) / 2 + offsetY, lato};
}

// Keeps the point under (px, py) fixed: it records its fraction across the square before zooming,
// then shifts the offsets so the same fraction falls at px, py afterwards. If the clamped zoom is
// unchanged or the square is empty, nothing happens.
void ZoomRosata::zoomAt(double fattore, double px, double py, double larghezza, double altezza) {
    double z = std::clamp(zoom * fattore, kMin, kMax);
    if (z == zoom) return;
    Quadrato prima = quadrato(larghezza, altezza);
    if (prima.lato <= 0) return;
    double fx = (px - prima.x) / prima.lato, fy = (py - prima.y) / prima.lato;
    zoom = z;
    Quadrato dopo = quadrato(larghezza, altezza);
    offsetX += px - (dopo.x + fx * dopo.lato);
    offsetY += py - (dopo.y + fy * dopo.lato);
    limita(larghezza, altezza);
}

void ZoomRosata::sposta(double dx, double dy, double larghezza, double altezza) {
    offsetX += dx;
    offsetY += dy;
    limita(larghezza, altezza);
}

// Each offset is bounded by half the difference between the square's side and the area's side,
// plus kMargine. A zoomed-in square can therefore pan only until its edge sits kMargine inside the
// area.
void ZoomRosata::limita(double larghezza, double altezza) {
    double lato = quadrato(larghezza, altezza).lato;
    double mx = std::abs(lato - larghezza) / 2 + kMargine, my = std::abs(lato - altezza) / 2 + kMargine;
    offsetX = std::clamp(offsetX, -mx, mx);
    offsetY = std::clamp(offsetY, -my, my);
}

} // namespace tirella
