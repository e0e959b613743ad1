// Painting of the training charts (member and coach) on a cairo context: grid with its values,
// the smooth line, the points, value and date labels. No widgets, so a benchmark or a test can
// paint into an image surface.
#pragma once

#include <cairo.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/grafico_allenamenti_regole.h"

typedef struct _PangoLayout PangoLayout;

namespace tirella {

// ARGB colours of one chart; the alpha channel is honoured.
struct ColoriGrafico {
    uint32_t linea = 0xFF607D8B;      // the type's colour: line and points
    uint32_t testo = 0xFF020202;      // value labels; grid and date labels at 60 %
    uint32_t griglia = 0x33020202;    // outline colour of the grid lines
    uint32_t superficie = 0xFFFFFFFF; // the hole in each point
    std::string famigliaCaratteri = "Sans";
};

// Common painter of the two charts: values and days of the points, left to right.
class PittoreGrafico {
public:
    PittoreGrafico(std::vector<double> valori, std::vector<std::chrono::local_days> giorni, ColoriGrafico colori);
    ~PittoreGrafico();
    PittoreGrafico(const PittoreGrafico&) = delete;
    PittoreGrafico& operator=(const PittoreGrafico&) = delete;

    void paint(cairo_t* cr, double larghezza, double altezza);

    const std::vector<double>& valori() const { return m_valori; }
    const std::vector<std::chrono::local_days>& giorni() const { return m_giorni; }
    const ColoriGrafico& colori() const { return m_colori; }
    // The palette may change between frames; the font family only counts before the first one.
    ColoriGrafico& colori() { return m_colori; }

private:
    void _preparaTesti(cairo_t* cr);
    // Shaping is the dearest part of a label: each text is measured once, and a text that is
    // drawn keeps its own layout.
    struct Testo {
        PangoLayout* layout = nullptr;
        DimensioneTesto dimensione;
    };
    using Testi = std::unordered_map<std::string, Testo>;
    const Testo& _testo(PangoLayout* modello, Testi& testi, const std::string& testo);
    PangoLayout* _layout(PangoLayout* modello, Testi& testi, const std::string& testo);
    void _svuotaTesti();

    void _tracciaLinea(cairo_t* cr, const std::vector<PuntoSchermo>& punti, double larghezza, double altezza);
    void _disegnaPunti(cairo_t* cr, const std::vector<PuntoSchermo>& punti);

    std::vector<double> m_valori;
    std::vector<std::chrono::local_days> m_giorni;
    ColoriGrafico m_colori;
    // Kept across frames: creating a layout costs more than laying out its text again.
    PangoLayout* m_piccolo = nullptr;    // 10 px: grid values and dates
    PangoLayout* m_grassetto = nullptr;  // bold 12 px: point values
    // Texts by font, valid while the layouts' context stays the same (its serial).
    Testi m_testiPiccoli, m_testiGrassetti;
    unsigned m_serialeContesto = 0;
    std::array<double, 7> m_chiaveContesto{}; // transformation, scale and font options of the last frame
    // The line is rasterised into this coverage mask (see _tracciaLinea), reused while the size holds.
    cairo_surface_t* m_maschera = nullptr;
    std::vector<float> m_sotto, m_sopra;
    // A point drawn once per quarter-pixel phase, then copied: a thousand arcs cost more than a frame may.
    std::vector<cairo_surface_t*> m_timbri;
    uint32_t m_timbriLinea = 0, m_timbriSuperficie = 0;
    double m_timbriScala = 0;
};

// The member's chart.
class ChartPainter : public PittoreGrafico {
public:
    ChartPainter(const std::vector<PuntoGrafico>& punti, ColoriGrafico colori);
};

// The coach's chart of one athlete.
class ChartPainterAdmin : public PittoreGrafico {
public:
    ChartPainterAdmin(const std::vector<PuntoGraficoAdmin>& punti, ColoriGrafico colori);
};

} // namespace tirella
