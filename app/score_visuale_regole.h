// Rules of the visual score sheet: opening a link, placing arrows, sums, ends and targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/score_link.h"
#include "app/visuali.h"

namespace tirella {

inline constexpr int maxVoleeVisuali = 20;
inline constexpr int maxFrecceOBersagli = 12;
// The arrow lands this far above the finger, so the finger never covers it.
inline constexpr double scostamentoDito = 80.0;

struct SchedaVisuale {
    const VisualeConfig* config = &config40;
    int frecce = 3;   // per end, 1 to 12
    int bersagli = 1; // targets per end, 1 to 12
    bool compound = false;
    VoleeVisuali volee;
    bool nuova = true; // no settings in the link yet: the sheet starts from its setup
};

// Never throws: a link without settings gives a new sheet, an unreadable "d" one empty end (logged).
SchedaVisuale apriLinkVisuale(std::string_view link);
// The link written after saving, from the link the sheet was opened with.
std::string linkVisualeDopoSalvataggio(std::string_view linkOriginale, const SchedaVisuale& scheda);

VoleeVisuale voleeVuota(int bersagli);

// The smallest number not yet placed in the end (1 when all are); when the current target holds
// arrows and that number is taken, the number of its first arrow.
int primaFrecciaLibera(const VoleeVisuali& volee, size_t volee_, size_t bersaglio, int frecce);

// Face-radius position of a drop at pixel (tx, ty) in a W × H drawing area, in whole thousandths.
std::pair<double, double> posizioneDaTocco(double tx, double ty, double larghezza, double altezza);
double raggioVisuale(double larghezza, double altezza);

// Removes numero from every target of the end, then appends it at (x, y) on the target, rounded to
// thousandths of the radius as the link stores it. Every placement goes through here.
void piazzaFreccia(VoleeVisuali& volee, size_t volee_, size_t bersaglio, int numero, double x, double y);
void rimuoviFreccia(VoleeVisuali& volee, size_t volee_, int numero);

enum class DopoPiazzamento { resta, bersaglioSuccessivo, sceltaBersaglio };
DopoPiazzamento dopoPiazzamento(const SchedaVisuale& s, size_t volee_, size_t bersaglio);

// "Succ →" in the target view: next target, else next end (a new one appended when on the last).
// Returns false, changing nothing, at the end limit.
bool avanzaBersaglio(SchedaVisuale& s, size_t& volee_, size_t& bersaglio);
// "← Prec": previous target, from target 0 the previous end's last target.
void indietroBersaglio(const SchedaVisuale& s, size_t& volee_, size_t& bersaglio);

int sommaBersaglio(const SchedaVisuale& s, size_t volee_, size_t bersaglio);
int sommaVolee(const SchedaVisuale& s, size_t volee_);
int sommaCumulata(const SchedaVisuale& s, size_t volee_);
int totaleVisuale(const SchedaVisuale& s);
int totaleBersaglio(const SchedaVisuale& s, size_t bersaglio); // over all ends
std::optional<double> mediaFreccia(const SchedaVisuale& s, int numero);
// One decimal, "-" when there is none.
std::string testoMedia(std::optional<double> media);

// Keyboard placing: a crosshair on the face, moved in steps of face radii, kept on and around it.
inline constexpr double passoMirino = 0.05;
inline constexpr double passoMirinoFine = 0.005;
inline constexpr double limiteMirino = 1.5;
std::pair<double, double> muoviMirino(double x, double y, double dx, double dy);
// The pixel a drag would end on to place an arrow at (x, y) face radii: the inverse of
// posizioneDaTocco, so a key places through the same path as a finger.
std::pair<double, double> toccoDaPosizione(double x, double y, double larghezza, double altezza);
// What a screen reader hears of the face: "Volée 4, bersaglio 2: 9, 10, X" (the values in placing
// order, "nessuna freccia" when empty) and what the crosshair would score.
std::string descrizioneBersaglio(const SchedaVisuale& s, size_t volee_, size_t bersaglio, double mirinoX,
                                 double mirinoY);
// The arrow number Backspace takes away: the last placed on the target, else on the targets before
// it in the end; 0 when the end is empty up to there.
int ultimaFrecciaVolee(const VoleeVisuali& volee, size_t volee_, size_t bersaglio);

// The group plot's square in a W × H area: side 0.96 × min(W, H) at zoom 1, centred; zoomed
// between 0.5 and 4 times; panned no further than 60 px beyond where its edges meet the area's.
struct ZoomRosata {
    static constexpr double kMin = 0.5, kMax = 4.0, kMargine = 60.0;
    double zoom = 1;
    double offsetX = 0, offsetY = 0; // from the centred position, in pixels

    struct Quadrato {
        double x, y, lato;
    };
    Quadrato quadrato(double larghezza, double altezza) const;
    // Multiplies the zoom (clamped), keeping the plot point under (px, py) in place.
    void zoomAt(double fattore, double px, double py, double larghezza, double altezza);
    void sposta(double dx, double dy, double larghezza, double altezza);
    void reset() { *this = ZoomRosata{}; }

private:
    void limita(double larghezza, double altezza);
};

// Target columns of the score table for a screen width, never more than the targets.
int colonneBersagli(double larghezza, int bersagli);

} // namespace tirella
