// Painting of target faces with arrows: the face being scored on, and the group plot (rosette).
// Plain cairo, no widgets, so a benchmark or a test can paint into an image surface.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/punto_schermo.h"
#include "app/score_link.h"
#include "app/visuali.h"

namespace tirella {

// The face (discs, ring strokes, X line); with croce the small centre cross as well.
void disegnaVisuale(cairo_t* cr, const VisualeConfig& config, double cx, double cy, double raggio, bool croce);

// One arrow marker: disc, white ring (thick when highlighted), the number centred.
void _drawArrow(cairo_t* cr, uint32_t colore, bool evidenziata, const std::string& etichetta, double x, double y,
                double raggio, double opacita);

class TargetPainter {
public:
    TargetPainter(const VisualeConfig& config, int targetIndex, int endIndex, int selectedArrow,
                  const VoleeVisuali& ends)
        : config(config), targetIndex(targetIndex), endIndex(endIndex), selectedArrow(selectedArrow), ends(ends) {}

    const VisualeConfig& config;
    int targetIndex;
    int endIndex;
    int selectedArrow; // -1 for none
    const VoleeVisuali& ends;

    std::optional<PuntoSchermo> currentTouch;
    bool isPlacing = false;
    std::optional<PuntoSchermo> magnifierCenter;
    double magnifierScale = 1.0;
    std::optional<double> baseSize;
    std::optional<double> screenWidth;
    std::optional<double> screenHeight;

    // Paints into a canvas of the given size.
    void paint(cairo_t* cr, double larghezza, double altezza) const;
    // The arrows move with every drag step: always repaint.
    bool shouldRepaint() const { return true; }
};

class RosettePainter {
public:
    RosettePainter(const VisualeConfig& config, std::vector<Freccia> arrows)
        : config(config), arrows(std::move(arrows)) {}

    const VisualeConfig& config;
    std::vector<Freccia> arrows;

    // Paints into a square canvas of side lato.
    void paint(cairo_t* cr, double lato) const;
    bool shouldRepaint() const { return true; }
};

// The spread ellipse of a group: centre in face-radius units and size in pixels for a face radius.
struct EllisseRosata {
    double mx = 0, my = 0;
    double larghezza = 0, altezza = 0;
};
std::optional<EllisseRosata> ellisseRosata(const std::vector<Freccia>& frecce, double raggio);

} // namespace tirella
