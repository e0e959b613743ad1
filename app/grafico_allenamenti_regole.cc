/*
 * Holds the non-widget rules behind the training statistics and charts. It sets the order and
 * colour of arrow values by target type, builds the summary of a training's sheets and lists the
 * drop-down choices. It groups trainings into one chart point per day, computed as daily average,
 * sum or best score. Then it lays out the chart: the axis range, x and y positions, the grid, the
 * curve segments and value and date labels that do not overlap. puntoToccato matches a tap to a
 * point with the same x layout that xPunto gives.
 */
#include "app/grafico_allenamenti_regole.h"
#include "engine/json_sicuro.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"
#include "app/score_record.h"

namespace tirella {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

namespace {

// ASCII only: other bytes are left as they are.
std::string maiuscolo(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

// Decides field faces from substrings, so "HF", "12+12" and "24+24" all match.
bool facciaCampo(const std::string& t) { return contiene(t, "HF") || contiene(t, "12+12") || contiene(t, "24+24"); }

bool tra(std::string_view v, std::initializer_list<std::string_view> valori) {
    return std::find(valori.begin(), valori.end(), v) != valori.end();
}

// Fixed decimals with a point whatever the process locale says.
std::string decimali(double v, int cifre) {
    char buf[64];
    // to_chars writes a point whatever the locale is. If it fails (a value too long for 64
    // characters in fixed form), the result is "0".
    auto [fine, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, cifre);
    return ec == std::errc() ? std::string(buf, fine) : std::string("0");
}

} // namespace

const std::vector<std::string>& ordineValori(std::string_view tipo) {
    static const std::vector<std::string> treD{"11", "10", "8", "5", "M"};
    static const std::vector<std::string> campo{"6", "5", "4", "3", "2", "1", "M"};
    static const std::vector<std::string> bersaglio{"X", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "M"};
    // Upper-cased first, so "3d" matches. "3D" is tested before the field faces.
    auto t = maiuscolo(tipo);
    if (contiene(t, "3D")) return treD;
    if (facciaCampo(t)) return campo;
    return bersaglio;
}

uint32_t coloreValoreTipo(std::string_view valore, std::string_view tipo) {
    auto t = maiuscolo(tipo);
    if (facciaCampo(t)) {
        if (tra(valore, {"6", "5"})) return 0xFFFFD700;
        if (tra(valore, {"4", "3", "2", "1"})) return 0xFF222222;
        return 0xFF757575;
    }
    if (contiene(t, "3D")) {
        if (tra(valore, {"11", "10"})) return 0xFFFFD700;
        if (tra(valore, {"8", "5"})) return 0xFF000000;
        return 0xFF9E9E9E;
    }
    if (tra(valore, {"X", "10", "9"})) return 0xFFFFD700;
    if (tra(valore, {"8", "7"})) return 0xFFDC3545;
    if (tra(valore, {"6", "5"})) return 0xFF2284BC;
    if (tra(valore, {"4", "3"})) return 0xFF222222;
    if (tra(valore, {"2", "1"})) return 0xFFE0E0E0;
    return 0xFF757575;
}

RiepilogoStatistiche riepilogoStatistiche(const std::vector<std::string>& links, std::string_view tipo) {
    RiepilogoStatistiche r;
    auto s = CalcolatoreStatistiche::calcola(links);
    // With no arrows the summary stays in its default state and is not visible.
    if (s.frecce == 0) return r;
    r.visibile = true;
    // For example 540 points over 60 arrows gives "9.00". With no volleys, mediaVolee is "0.0".
    r.mediaFreccia = decimali(double(s.punti) / s.frecce, 2);
    r.mediaVolee = decimali(s.volee > 0 ? double(s.punti) / s.volee : 0.0, 1);
    // Empty sheets count too: the average is over the sheets of the training.
    if (links.size() > 1) r.mediaScore = std::to_string(std::lround(double(s.punti) / double(links.size())));
    r.titoloRipartizione = "Ripartizione Punteggi (" + std::to_string(s.frecce) + " frecce)";
    for (const auto& v : ordineValori(tipo))
        if (int c = s.conteggio(v); c > 0) r.segmenti.push_back({v, c, coloreValoreTipo(v, tipo)});
    return r;
}

const std::vector<std::string>& opzioniTipoGrafico() {
    static const std::vector<std::string> v{"Indoor", "Targa", "HF", "3D", "Trofeo Pinocchio", "Trofeo Coni"};
    return v;
}
const std::vector<std::string>& opzioniPeriodo() {
    static const std::vector<std::string> v{"Auto Range",    "Ultimo mese",  "Ultimi 3 mesi",
                                            "Ultimi 6 mesi", "Ultimo anno", "Tutto"};
    return v;
}
const std::vector<std::string>& opzioniSorgente() {
    static const std::vector<std::string> v{"Personali", "Assegnati", "Entrambi"};
    return v;
}
const std::vector<std::string>& opzioniSorgenteAdmin() {
    static const std::vector<std::string> v{"Condivisi", "Assegnati", "Entrambi"};
    return v;
}
const std::vector<std::string>& opzioniCalcolo() {
    static const std::vector<std::string> v{"Media Giornaliera", "Somma Giornaliera", "Miglior Punteggio"};
    return v;
}

MomentoLocale inizioPeriodo(std::string_view periodo, MomentoLocale ora) {
    if (periodo == "Ultimo mese") return ora - days(30);
    if (periodo == "Ultimi 3 mesi") return ora - days(90);
    if (periodo == "Ultimi 6 mesi") return ora - days(180);
    if (periodo == "Ultimo anno") return ora - days(365);
    // "Auto Range", "Tutto" and any unknown text start in 1900, so no training is cut off by date.
    return MomentoLocale(local_days(year(1900) / January / 1));
}

std::string categoriaGrafico(std::string_view tipo) {
    // Takes the text before the first comma and trims it: " Indoor , 18m" gives "Indoor". Text
    // made only of blanks gives "".
    auto parte = tipo.substr(0, tipo.find(','));
    auto inizio = parte.find_first_not_of(" \t\r\n");
    if (inizio == std::string_view::npos) return {};
    auto fine = parte.find_last_not_of(" \t\r\n");
    return std::string(parte.substr(inizio, fine - inizio + 1));
}

namespace {

// The total of a link, only when its "tot" is an integer.
std::optional<int> totaleContribuito(const std::string& link) {
    try {
        auto tot = ParametriScore::daLink(link).valore("tot");
        if (!tot) return std::nullopt;
        std::string_view s = *tot;
        // Accepts "12" and "+12". It rejects "", "+", "12a" and anything that does not fit in an
        // int.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        int v = 0;
        auto [fine, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || fine != s.data() + s.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Giornata {
    std::vector<double> valori;
    size_t indice = 0;
    size_t posizione = 0;
    std::string link;
};

struct Fonte {
    const Json* lista;
    size_t posizione;
};

std::map<local_days, Giornata> raggruppa(const std::vector<Fonte>& fonti, const ImpostazioniGrafico& imp,
                                         MomentoLocale ora) {
    std::map<local_days, Giornata> giorni;
    auto inizio = inizioPeriodo(imp.periodo, ora);
    for (const auto& f : fonti) {
        // Each Fonte points at a list owned by the caller, which must outlive this call. Anything
        // that is not an array is skipped.
        if (!f.lista->is_array()) continue;
        for (size_t i = 0; i < f.lista->size(); ++i) {
            const Json& all = (*f.lista)[i];
            if (!all.is_object()) continue;
            std::string tipo = all.contains("tipo") ? testoDiJson(all["tipo"]) : "";
            if (categoriaGrafico(tipo) != imp.tipo) continue;
            auto data = dataAllenamento(all, ora);
            if (data < inizio) continue;
            std::vector<std::pair<double, std::string>> contributi;
            for (const auto& link : linkScore(all))
                if (auto t = totaleContribuito(link)) contributi.emplace_back(*t, link);
            // A training with no integer total adds nothing. So every day stored in the map has at
            // least one value, which calcola relies on.
            if (contributi.empty()) continue;
            auto& g = giorni[floor<days>(data)];
            for (auto& [v, link] : contributi) {
                g.valori.push_back(v);
                // Several trainings on the same day merge their values. The link, index and
                // position are overwritten each time, so the last training visited wins, taking
                // the sources in their given order and each list in index order.
                g.link = link;
            }
            g.indice = i;
            g.posizione = f.posizione;
        }
    }
    return giorni;
}

double calcola(const std::vector<double>& valori, std::string_view calcolo) {
    if (calcolo == "Somma Giornaliera") {
        double s = 0;
        for (double v : valori) s += v;
        return s;
    }
    // valori is never empty here, as raggruppa only stores days that have values.
    if (calcolo == "Miglior Punteggio") return *std::max_element(valori.begin(), valori.end());
    double s = 0;
    for (double v : valori) s += v;
    return s / double(valori.size());
}

} // namespace

std::vector<PuntoGrafico> preparaPunti(const Json& arciere, const ImpostazioniGrafico& imp, MomentoLocale ora) {
    // These locals must outlive raggruppa, because fonti holds their addresses.
    Json personali = allenamentiIn(arciere, vetPersonali);
    Json assegnati = allenamentiIn(arciere, vetAssegnati);
    std::vector<Fonte> fonti;
    // "Entrambi" matches neither test that excludes a list, so both lists are used. The std::map
    // keeps the points in ascending day order.
    if (imp.sorgente != "Assegnati") fonti.push_back({&personali, vetPersonali});
    if (imp.sorgente != "Personali") fonti.push_back({&assegnati, vetAssegnati});
    std::vector<PuntoGrafico> punti;
    for (const auto& [giorno, g] : raggruppa(fonti, imp, ora))
        punti.push_back({giorno, calcola(g.valori, imp.calcolo), g.indice, g.posizione});
    return punti;
}

std::vector<PuntoGraficoAdmin> preparaPuntiAdmin(const Json& assegnati, const Json& condivisi,
                                                 const ImpostazioniGrafico& imp, MomentoLocale ora) {
    std::vector<Fonte> fonti;
    // Shared trainings are tagged with the personal list's position and assigned ones with the
    // assigned list's position.
    if (imp.sorgente != "Assegnati") fonti.push_back({&condivisi, vetPersonali});
    if (imp.sorgente != "Condivisi") fonti.push_back({&assegnati, vetAssegnati});
    std::vector<PuntoGraficoAdmin> punti;
    for (const auto& [giorno, g] : raggruppa(fonti, imp, ora))
        punti.push_back({giorno, calcola(g.valori, imp.calcolo), g.link});
    return punti;
}

Json leggiAllenamentiPubblici(std::string_view risposta) {
    // An empty reply or "no" means nothing is shared. Invalid JSON or a value that is not an array
    // also gives an empty list.
    if (risposta.empty() || risposta == "no") return Json::array();
    auto j = leggiJsonSeValido(risposta);
    return j && j->is_array() ? std::move(*j) : Json::array();
}

ScalaAsse scalaAsse(const std::vector<double>& valori) {
    if (valori.empty()) return {0, 0};
    auto [mn, mx] = std::minmax_element(valori.begin(), valori.end());
    ScalaAsse s{*mn, *mx};
    // A flat series gets ±5: all values at 50 give 45..55. Otherwise 15% padding: 100..200 gives
    // 85..215, and 5..105 gives 0..120, since the lower bound never drops below 0.
    if (s.min == s.max) return {s.min - 5, s.max + 5};
    double pad = 0.15 * (s.max - s.min);
    return {std::max(s.min - pad, 0.0), s.max + pad};
}

double xPunto(size_t i, size_t n, double larghezza) {
    double ampiezza = larghezza - margineSinistro - margineDestro;
    // A single point sits in the middle of the plotting width. Otherwise the points spread evenly
    // from the left margin to the right margin.
    if (n <= 1) return margineSinistro + ampiezza / 2;
    return margineSinistro + double(i) * ampiezza / double(n - 1);
}

double yValore(double valore, const ScalaAsse& scala, double altezza) {
    double h = altezza - margineAlto - margineBasso;
    // The axis minimum maps to the bottom margin and the maximum to the top margin. scalaAsse
    // never returns equal bounds for values it was given.
    return (altezza - margineBasso) - (valore - scala.min) / (scala.max - scala.min) * h;
}

std::vector<PuntoSchermo> posizioniPunti(const std::vector<double>& valori, double larghezza, double altezza) {
    auto scala = scalaAsse(valori);
    std::vector<PuntoSchermo> r;
    for (size_t i = 0; i < valori.size(); ++i)
        r.push_back({xPunto(i, valori.size(), larghezza), yValore(valori[i], scala, altezza)});
    return r;
}

std::vector<LineaGriglia> lineeGriglia(const ScalaAsse& scala, double altezza) {
    double h = altezza - margineAlto - margineBasso;
    std::vector<LineaGriglia> r;
    // Six lines, bottom to top. For the range 85..215 the labels are 85, 111, 137, 163, 189 and
    // 215.
    for (int i = 0; i <= 5; ++i)
        r.push_back({(altezza - margineBasso) - i * h / 5, testoValoreGrafico(scala.min + i * (scala.max - scala.min) / 5)});
    return r;
}

std::vector<TrattoCurva> trattiCurva(const std::vector<PuntoSchermo>& punti) {
    std::vector<TrattoCurva> r;
    for (size_t i = 1; i < punti.size(); ++i) {
        const auto& a = punti[i - 1];
        const auto& b = punti[i];
        double mezzo = (a.x + b.x) / 2;
        // Both control points sit at the middle x, one at each end's height, so each segment
        // leaves and enters its points flat.
        r.push_back({{mezzo, a.y}, {mezzo, b.y}, b});
    }
    return r;
}

std::vector<EtichettaPosizionata> etichetteValori(const std::vector<PuntoSchermo>& punti,
                                                  const MisuraEtichetta& misura) {
    std::vector<EtichettaPosizionata> r;
    size_t n = punti.size();
    r.reserve(n);
    double ultimoSopra = -std::numeric_limits<double>::infinity();
    double ultimoSotto = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
        // Larger y is lower on screen: a label goes below a point that dips.
        bool sotto = false;
        if (n >= 2) {
            if (i == 0) sotto = punti[0].y > punti[1].y;
            else if (i == n - 1) sotto = punti[i].y > punti[i - 1].y;
            else sotto = punti[i].y > (punti[i - 1].y + punti[i + 1].y) / 2;
        }
        EtichettaPosizionata e;
        e.sopra = !sotto;
        e.x = punti[i].x;
        e.y = punti[i].y;
        double& ultimo = sotto ? ultimoSotto : ultimoSopra;
        // The left edge is at most the point's x: a point inside the limit cannot get a label.
        if (punti[i].x > ultimo + 10) {
            auto d = misura(i);
            e.x = punti[i].x - d.larghezza / 2;
            // A label below starts 9 below the point. A label above ends 9 above it.
            e.y = sotto ? punti[i].y + 9 : punti[i].y - 5 - 4 - d.altezza;
            e.disegnata = e.x > ultimo + 10;
            if (e.disegnata) ultimo = e.x + d.larghezza;
        }
        r.push_back(e);
    }
    return r;
}

std::vector<EtichettaPosizionata> etichetteValori(const std::vector<PuntoSchermo>& punti,
                                                  const std::vector<DimensioneTesto>& dimensioni) {
    // The points are cut to the number of sizes, so the lambda never reads past `dimensioni`.
    std::vector<PuntoSchermo> p(punti.begin(), punti.begin() + std::min(punti.size(), dimensioni.size()));
    return etichetteValori(p, [&](size_t i) { return dimensioni[i]; });
}

std::vector<EtichettaPosizionata> etichetteDate(const std::vector<PuntoSchermo>& punti, const MisuraEtichetta& misura,
                                                double altezza) {
    std::vector<EtichettaPosizionata> r;
    r.reserve(punti.size());
    double ultimo = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < punti.size(); ++i) {
        EtichettaPosizionata e;
        e.sopra = false;
        e.x = punti[i].x;
        e.y = altezza - margineBasso + 8;
        // Dates use a 15-unit gap and a single band under the plot, so one edge is tracked for all
        // of them.
        if (punti[i].x > ultimo + 15) {
            auto d = misura(i);
            e.x = punti[i].x - d.larghezza / 2;
            e.disegnata = e.x > ultimo + 15;
            if (e.disegnata) ultimo = e.x + d.larghezza;
        }
        r.push_back(e);
    }
    return r;
}

std::vector<EtichettaPosizionata> etichetteDate(const std::vector<PuntoSchermo>& punti,
                                                const std::vector<DimensioneTesto>& dimensioni, double altezza) {
    std::vector<PuntoSchermo> p(punti.begin(), punti.begin() + std::min(punti.size(), dimensioni.size()));
    return etichetteDate(p, [&](size_t i) { return dimensioni[i]; }, altezza);
}

std::string testoDataGrafico(local_days giorno) {
    year_month_day g{giorno};
    char buf[8];
    // The % 100 keeps each field to two digits, so "dd/mm" fits the buffer: 5 March gives "05/03".
    std::snprintf(buf, sizeof buf, "%02u/%02u", unsigned(g.day()) % 100, unsigned(g.month()) % 100);
    return buf;
}

std::string testoValoreGrafico(double valore) {
    if (!std::isfinite(valore)) return "0";
    // Truncates toward zero: 12.9 gives "12" and -3.7 gives "-3".
    return std::to_string(static_cast<long long>(std::trunc(valore)));
}

std::optional<size_t> puntoToccato(double xTocco, size_t n, double larghezza) {
    std::optional<size_t> scelto;
    double migliore = 30;
    for (size_t i = 0; i < n; ++i) {
        double d = std::abs(xPunto(i, n, larghezza) - xTocco);
        // Only a distance strictly below 30 counts. On a tie the earlier point stays chosen.
        if (d < migliore) {
            migliore = d;
            scelto = i;
        }
    }
    return scelto;
}

} // namespace tirella
