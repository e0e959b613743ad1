// Rules of the statistics card and of the training charts (member and coach), without widgets.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pagina_allenamenti_regole.h"
#include "app/punto_schermo.h"

namespace tirella {

// ---- Statistics card ----

// The values the card shows, in order, for a training's "tipo".
const std::vector<std::string>& ordineValori(std::string_view tipo);
// Background of a value's segment and chip; the text on it is black when luminanza() > 0.5.
uint32_t coloreValoreTipo(std::string_view valore, std::string_view tipo);

struct SegmentoRipartizione {
    std::string valore;
    int conteggio = 0;
    uint32_t colore = 0;
};

struct RiepilogoStatistiche {
    bool visibile = false;                 // false when the links hold no arrow value
    std::string mediaFreccia;              // "9.33"
    std::string mediaVolee;                // "28.0"
    std::optional<std::string> mediaScore; // only with more than one link: "290"
    std::string titoloRipartizione;        // "Ripartizione Punteggi (30 frecce)"
    std::vector<SegmentoRipartizione> segmenti; // values of the order with a count, also the chips
};
RiepilogoStatistiche riepilogoStatistiche(const std::vector<std::string>& links, std::string_view tipo);

// ---- Charts ----

const std::vector<std::string>& opzioniTipoGrafico();   // "Indoor" … "Trofeo Coni"
const std::vector<std::string>& opzioniPeriodo();       // "Auto Range" … "Tutto"
const std::vector<std::string>& opzioniSorgente();      // member: "Personali", "Assegnati", "Entrambi"
const std::vector<std::string>& opzioniSorgenteAdmin(); // coach, as offered: "Condivisi", "Assegnati", "Entrambi"
const std::vector<std::string>& opzioniCalcolo();       // "Media Giornaliera", "Somma Giornaliera", "Miglior Punteggio"

struct ImpostazioniGrafico {
    std::string tipo = "Indoor";
    std::string periodo = "Auto Range";
    std::string sorgente = "Personali"; // the coach chart starts from "Assegnati"
    std::string calcolo = "Media Giornaliera";
};

// Trainings dated before this moment are left out; "Auto Range", "Tutto" (and anything unknown)
// keep everything.
MomentoLocale inizioPeriodo(std::string_view periodo, MomentoLocale ora);

// The part of "tipo" before the first ",", trimmed: "Targa, V.122cm" is charted under "Targa".
std::string categoriaGrafico(std::string_view tipo);

struct PuntoGrafico {
    std::chrono::local_days giorno;
    double valore = 0;
    size_t indice = 0;    // of the day's last training in its stored list
    size_t posizione = 0; // 1 or 2
};

struct PuntoGraficoAdmin {
    std::chrono::local_days giorno;
    double valore = 0;
    std::string link; // the day's last contributing score link
};

// Member chart from the archer record's "vet"; days ascending.
std::vector<PuntoGrafico> preparaPunti(const nlohmann::ordered_json& arciere, const ImpostazioniGrafico& imp,
                                       MomentoLocale ora);
// Coach chart from the athlete's assigned trainings and his shared personal ones; days ascending.
std::vector<PuntoGraficoAdmin> preparaPuntiAdmin(const nlohmann::ordered_json& assegnati,
                                                 const nlohmann::ordered_json& condivisi,
                                                 const ImpostazioniGrafico& imp, MomentoLocale ora);

// "get_allenamenti_publici" reply: the shared trainings, or an empty list for anything else.
nlohmann::ordered_json leggiAllenamentiPubblici(std::string_view risposta);

// ---- Painting ----

struct ScalaAsse {
    double min = 0;
    double max = 0;
};
// 15 % padding either side (never below 0), or ∓5 around a single value. Values must not be empty.
ScalaAsse scalaAsse(const std::vector<double>& valori);

// The plot area of a W × H canvas: x 40 … W − 20, y 40 … H − 30.
inline constexpr double margineSinistro = 40;
inline constexpr double margineDestro = 20;
inline constexpr double margineAlto = 40;
inline constexpr double margineBasso = 30;

double xPunto(size_t i, size_t n, double larghezza);
double yValore(double valore, const ScalaAsse& scala, double altezza);
std::vector<PuntoSchermo> posizioniPunti(const std::vector<double>& valori, double larghezza, double altezza);

struct LineaGriglia {
    double y = 0;
    std::string etichetta; // integer part of the value at the line
};
std::vector<LineaGriglia> lineeGriglia(const ScalaAsse& scala, double altezza); // six, bottom to top

// One cubic piece of the smooth line between two points.
struct TrattoCurva {
    PuntoSchermo controllo1, controllo2, fine;
};
std::vector<TrattoCurva> trattiCurva(const std::vector<PuntoSchermo>& punti);

struct DimensioneTesto {
    double larghezza = 0;
    double altezza = 0;
};

struct EtichettaPosizionata {
    double x = 0; // top-left corner
    double y = 0;
    bool sopra = true;
    bool disegnata = false; // false when it would crowd the previous label on its side
};
// Value labels: above or below each point, skipped when they would touch the previous one.
std::vector<EtichettaPosizionata> etichetteValori(const std::vector<PuntoSchermo>& punti,
                                                  const std::vector<DimensioneTesto>& dimensioni);
// Date labels under the plot, centred on their points, skipped when crowded.
std::vector<EtichettaPosizionata> etichetteDate(const std::vector<PuntoSchermo>& punti,
                                                const std::vector<DimensioneTesto>& dimensioni, double altezza);
// The same, measuring a label only when it may still be drawn: a label whose point lies left of
// the crowding limit is skipped unmeasured (its x and y then stay at the point). With a thousand
// points only the few labels that fit get measured, which keeps a frame cheap.
using MisuraEtichetta = std::function<DimensioneTesto(size_t)>;
std::vector<EtichettaPosizionata> etichetteValori(const std::vector<PuntoSchermo>& punti, const MisuraEtichetta& misura);
std::vector<EtichettaPosizionata> etichetteDate(const std::vector<PuntoSchermo>& punti, const MisuraEtichetta& misura,
                                                double altezza);
std::string testoDataGrafico(std::chrono::local_days giorno); // "dd/MM"
std::string testoValoreGrafico(double valore);                 // integer part

// The point whose x is nearest to the tap and less than 30 px away.
std::optional<size_t> puntoToccato(double xTocco, size_t n, double larghezza);

} // namespace tirella
