// Draws the pictures of the new-training sheet into assets/immagini_visuali/: the faces with the
// app's own face painter, the score sheets as small tables. Not part of the build; run it after a
// change of the faces or of the sheet's look:
//
//   clang++ -std=c++20 -I. tools/genera_immagini_visuali.cc -o /tmp/genera_immagini_visuali \
//       $(pkg-config --cflags --libs cairo) -Lbuild/bin -ltirella_app -Wl,-rpath,$PWD/build/bin
//   /tmp/genera_immagini_visuali assets/immagini_visuali
//   for f in assets/immagini_visuali/*.png assets/immagini_visuali/Score/*.png; do
//       convert $f +dither -colors 64 PNG8:$f; done      # a few KB each
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/target_painter.h"
#include "app/visuali.h"

using namespace tirella;

namespace {

constexpr int W = 240, H = 160;

void rgb(cairo_t* cr, unsigned c, double a = 1) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, a);
}

void sfondo(cairo_t* cr, unsigned c) {
    rgb(cr, c);
    cairo_paint(cr);
}

void salva(cairo_surface_t* s, const std::string& percorso) {
    std::filesystem::create_directories(std::filesystem::path(percorso).parent_path());
    if (cairo_surface_write_to_png(s, percorso.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "%s\n", percorso.c_str());
    cairo_surface_destroy(s);
}

template <class F> void disegna(const std::string& percorso, F fn) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(s);
    fn(cr);
    cairo_destroy(cr);
    salva(s, percorso);
}

void testo(cairo_t* cr, double x, double y, const std::string& t, double dimensione, bool grassetto, unsigned colore,
           bool centrato = false) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           grassetto ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, dimensione);
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    rgb(cr, colore);
    cairo_move_to(cr, centrato ? x - e.width / 2 - e.x_bearing : x, y);
    cairo_show_text(cr, t.c_str());
}

// A score sheet: a coloured head with its name, then ends of arrows with totals.
void scheda(cairo_t* cr, const std::string& nome, unsigned colore, int frecce,
            const std::vector<std::vector<int>>& volee) {
    sfondo(cr, 0xF4F4F4);
    double x0 = 14, y0 = 12, w = W - 28;
    rgb(cr, 0xFFFFFF);
    cairo_rectangle(cr, x0, y0, w, H - 24);
    cairo_fill(cr);
    rgb(cr, colore);
    cairo_rectangle(cr, x0, y0, w, 26);
    cairo_fill(cr);
    testo(cr, x0 + 10, y0 + 18, nome, 13, true, 0xFFFFFF);
    int colonne = frecce + 2;
    double cw = w / colonne, rh = 19, y = y0 + 32;
    cairo_set_line_width(cr, 1);
    for (size_t r = 0; r <= volee.size(); ++r) {
        for (int c = 0; c < colonne; ++c) {
            double x = x0 + c * cw;
            rgb(cr, r == 0 ? 0xEEEEEE : 0xFFFFFF);
            cairo_rectangle(cr, x + 1, y, cw - 2, rh - 2);
            cairo_fill(cr);
            rgb(cr, 0xBDBDBD);
            cairo_rectangle(cr, x + 1.5, y + 0.5, cw - 3, rh - 3);
            cairo_stroke(cr);
            std::string t;
            if (r == 0)
                t = c == 0 ? "#" : c <= frecce ? std::to_string(c) : "Tot";
            else if (c == 0)
                t = std::to_string(r);
            else if (c <= frecce)
                t = std::to_string(volee[r - 1][size_t(c - 1)]);
            else {
                int s = 0;
                for (int v : volee[r - 1])
                    s += v;
                t = std::to_string(s);
            }
            testo(cr, x + cw / 2, y + 13, t, 10, r == 0 || c == colonne - 1, r == 0 ? 0x616161 : 0x212121, true);
        }
        y += rh;
    }
}

void faccia(cairo_t* cr, const VisualeConfig& c, double cx, double cy, double r) {
    disegnaVisuale(cr, c, cx, cy, r, true);
}

} // namespace

int main(int argc, char** argv) {
    std::string d = argc > 1 ? argv[1] : "assets/immagini_visuali";
    disegna(d + "/Visuale40.png", [](cairo_t* cr) {
        sfondo(cr, 0xE8EEF2);
        faccia(cr, config40, W / 2.0, H / 2.0, 70);
    });
    disegna(d + "/Visuale40Ridotta.png", [](cairo_t* cr) {
        sfondo(cr, 0xE8EEF2);
        // The triple face: three reduced faces in a column, shown side by side to fit the card.
        for (int i = 0; i < 3; ++i)
            faccia(cr, config40R, 48 + i * 72, H / 2.0, 32);
    });
    disegna(d + "/Visuale80Ridotta.png", [](cairo_t* cr) {
        sfondo(cr, 0xE8EEF2);
        faccia(cr, config80R, W / 2.0, H / 2.0, 70);
    });
    disegna(d + "/visualeHF.png", [](cairo_t* cr) {
        sfondo(cr, 0xD7E3D0);
        faccia(cr, configHF, W / 2.0, H / 2.0, 66);
    });
    std::vector<std::vector<int>> sei{{10, 9, 9, 8, 8, 7}, {10, 10, 9, 9, 8, 6}, {9, 9, 8, 8, 7, 7}};
    std::vector<std::vector<int>> tre{{10, 9, 9}, {10, 10, 8}, {9, 9, 7}, {10, 8, 8}};
    disegna(d + "/Score/Score18.png", [&](cairo_t* cr) { scheda(cr, "Indoor 18 m", 0x1565C0, 3, tre); });
    disegna(d + "/Score/ScoreT.png", [&](cairo_t* cr) { scheda(cr, "Targa", 0xC62828, 6, sei); });
    disegna(d + "/Score/ScoreHF.png", [&](cairo_t* cr) {
        scheda(cr, "Hunter & Field", 0x2E7D32, 3, {{6, 5, 5}, {5, 4, 4}, {6, 6, 5}, {4, 3, 3}});
    });
    disegna(d + "/Score/Score3D.png", [&](cairo_t* cr) {
        scheda(cr, "3D", 0x5D4037, 2, {{11, 10}, {8, 5}, {10, 8}, {11, 5}});
    });
    disegna(d + "/Score/ScorePinocchio.png", [&](cairo_t* cr) { scheda(cr, "Trofeo Pinocchio", 0xEF6C00, 3, tre); });
    disegna(d + "/Score/ScoreConi.png", [&](cairo_t* cr) { scheda(cr, "Trofeo Coni", 0x6A1B9A, 3, tre); });
    return 0;
}
