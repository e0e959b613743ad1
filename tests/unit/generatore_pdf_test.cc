// The accounting report read back with poppler: pages, texts in order on each page, amounts, plain
// text where markup would bite, the footer's page count, and page 1 rendered for a look.
#include "app/Contabilita/generatore_pdf.h"

#include <gtest/gtest.h>
#include <poppler.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace tirella;

namespace {

// Parses the PDF bytes once. `doc` stays null when poppler refuses them, so `pagine` gives 0 and
// the page-count assertions fail instead of crashing. `testo` and `immagini` expect a parsed
// document.
struct Documento {
    PopplerDocument* doc = nullptr;
    explicit Documento(const std::string& pdf) {
        // g_bytes_new copies the data, so the document does not point into the caller's string.
        GBytes* b = g_bytes_new(pdf.data(), pdf.size());
        doc = poppler_document_new_from_bytes(b, nullptr, nullptr);
        g_bytes_unref(b);
    }
    ~Documento() {
        if (doc) g_object_unref(doc);
    }
    int pagine() const { return doc ? poppler_document_get_n_pages(doc) : 0; }
    // The page's plain text, or an empty string when poppler gives none. The page reference is
    // dropped before returning.
    std::string testo(int i) const {
        PopplerPage* p = poppler_document_get_page(doc, i);
        gchar* t = poppler_page_get_text(p);
        std::string s = t ? t : "";
        g_free(t);
        g_object_unref(p);
        return s;
    }
    // Counts the images placed on page `i`.
    int immagini(int i) const {
        PopplerPage* p = poppler_document_get_page(doc, i);
        GList* l = poppler_page_get_image_mapping(p);
        int n = int(g_list_length(l));
        poppler_page_free_image_mapping(l);
        g_object_unref(p);
        return n;
    }
};

// Each text found after the previous one.
void inOrdine(const std::string& testo, const std::vector<std::string>& attesi) {
    // Each search starts where the previous match ended, so order is checked and one piece of text
    // cannot satisfy two entries. A failed ASSERT returns from this helper only.
    size_t da = 0;
    for (const auto& a : attesi) {
        auto p = testo.find(a, da);
        ASSERT_NE(p, std::string::npos) << "\"" << a << "\" missing after position " << da << " in:\n" << testo;
        da = p + a.size();
    }
}

// Amounts are in cents: 4000 prints as "EUR 40,00" and -150 as "EUR -1,50". The patrimonio 5850 is
// cassa 6000 plus banca -150. "R&D <Gas>" checks that markup characters come out as plain text.
DatiReport esempio() {
    DatiReport d;
    d.nomeAnno = "Anno 2024";
    d.periodo = "Periodo analizzato: dal 1/2/2024 al 28/2/2024";
    d.uscite = {{"Utenze", 4000}, {"R&D <Gas>", 1234}};
    d.totaleUscite = 5234;
    d.utile = -4000;
    d.cassa = 6000;
    d.banca = -150;
    d.patrimonio = 5850;
    return d;
}

std::string cartellaScreenshot() {
    // TIRELLA_CARTELLA_BUILD comes from the build. The folder is created on first use.
    std::filesystem::path p = std::filesystem::path(TIRELLA_CARTELLA_BUILD) / "screenshots";
    std::filesystem::create_directories(p);
    return p.string();
}

} // namespace

TEST(GeneratorePdf, OnePageWithExpensesOnlyInOrder) {
    auto d = esempio();
    // An empty logo path means no logo is drawn.
    Documento doc(GeneratorePdf::creaPdf(d, "", "https://sito.example"));
    ASSERT_EQ(doc.pagine(), 1);
    auto t = doc.testo(0);
    inOrdine(t, {"RESOCONTO CONTABILE", "Esercizio: Anno 2024", "Periodo analizzato: dal 1/2/2024 al 28/2/2024",
                 "DETTAGLIO USCITE", "Categoria", "Importo", "Utenze", "EUR 40,00", "R&D <Gas>", "EUR 12,34",
                 "TOTALE USCITE", "EUR 52,34", "BILANCIO DELL'ESERCIZIO", "TOT. ENTRATE", "TOT. USCITE",
                 "UTILE / PERDITA", "EUR 0,00", "EUR 52,34", "EUR -40,00", "PATRIMONIO REALE DISPONIBILE",
                 "Cassa Fisica", "Conto Banca", "TOTALE", "EUR 60,00", "EUR -1,50", "EUR 58,50",
                 "Contabilità gestita tramite Tirella", "https://sito.example", "Pagina 1 di 1"});
    EXPECT_EQ(t.find("DETTAGLIO ENTRATE"), std::string::npos) << "no income, no income table";
    EXPECT_EQ(doc.immagini(0), 0) << "no logo given, none drawn";
    // The document name keeps the space from the year's name.
    EXPECT_EQ(GeneratorePdf::nomeDocumento("Anno 2024"), "Resoconto_Contabile_Anno 2024.pdf");
}

TEST(GeneratorePdf, OptionsOffEndTheBoxAfterThePeriodFigures) {
    auto d = esempio();
    d.uscite.clear();
    // With no expenses and both options off, the box ends at the profit line. Turning the
    // patrimonio back on brings its total, but not the cash and bank lines.
    d.mostraCassaBanca = d.mostraPatrimonio = false;
    auto t = Documento(GeneratorePdf::creaPdf(d, "", "x")).testo(0);
    inOrdine(t, {"RESOCONTO CONTABILE", "BILANCIO DELL'ESERCIZIO", "UTILE / PERDITA", "EUR -40,00", "Pagina 1 di 1"});
    EXPECT_EQ(t.find("DETTAGLIO"), std::string::npos);
    EXPECT_EQ(t.find("PATRIMONIO"), std::string::npos);
    d.mostraPatrimonio = true;
    t = Documento(GeneratorePdf::creaPdf(d, "", "x")).testo(0);
    EXPECT_NE(t.find("TOTALE"), std::string::npos);
    EXPECT_EQ(t.find("Cassa Fisica"), std::string::npos);
}

TEST(GeneratorePdf, LongListsFlowOverPagesWithHeadersAndWholeRows) {
    auto d = esempio();
    d.uscite.clear();
    for (int i = 1; i <= 60; ++i) d.entrate.push_back({"Voce " + std::to_string(i), i * 100});
    // A name long enough to wrap in its cell.
    d.entrate.push_back({std::string(180, 'x') + " fine", 1});
    // The sum of 100 to 6000 cents in steps of 100 is 183000, plus 1 for the long row: "EUR
    // 1830,01".
    d.totaleEntrate = 183001;
    auto pdf = GeneratorePdf::creaPdf(d, "", "x");
    Documento doc(pdf);
    ASSERT_GE(doc.pagine(), 2);
    int n = doc.pagine();
    std::string tutto;
    int conRighe = 0;
    for (int i = 0; i < n; ++i) {
        auto t = doc.testo(i);
        inOrdine(t, {"RESOCONTO CONTABILE", "Esercizio: Anno 2024"});
        // Every footer carries its own page number and the final count.
        EXPECT_NE(t.find("Pagina " + std::to_string(i + 1) + " di " + std::to_string(n)), std::string::npos) << i;
        // Every page with rows starts them under the table heading again.
        if (t.find("Voce ") != std::string::npos) {
            ++conRighe;
            inOrdine(t, {"Categoria", "Importo", "Voce "});
        }
        tutto += t;
    }
    EXPECT_GE(conRighe, 2);
    // Every row once, in order, whole: its amount on the same page right after it.
    std::vector<std::string> attesi{"DETTAGLIO ENTRATE"};
    for (int v = 1; v <= 60; ++v) {
        char importo[32];
        // Row v's amount is v * 100 cents, so "Voce 7" must be followed at once by "EUR 7,00".
        // Finding each row directly followed by its amount in the extracted text shows that no row
        // was split over a page break.
        std::snprintf(importo, sizeof importo, "Voce %dEUR %d,00", v, v);
        attesi.push_back(importo);
    }
    for (const char* t : {"fine", "TOTALE ENTRATE", "EUR 1830,01", "BILANCIO DELL'ESERCIZIO"}) attesi.push_back(t);
    inOrdine(tutto, attesi);

    // Page 1 rendered for a person to look at.
    PopplerPage* p = poppler_document_get_page(doc.doc, 0);
    // The page is drawn at its size in points onto a white background, because a new ARGB surface
    // starts transparent.
    double w = 0, h = 0;
    poppler_page_get_size(p, &w, &h);
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    poppler_page_render(p, cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(s, (cartellaScreenshot() + "/resoconto_pdf_pagina1.png").c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    g_object_unref(p);
}

TEST(GeneratorePdf, LogoWhenReadableAndTheTimeItTakes) {
    // A small PNG made here: the logo goes in every footer.
    std::string png = (std::filesystem::temp_directory_path() / "tirella_logo_prova.png").string();
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0.6, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, png.c_str());
    cairo_surface_destroy(s);
    auto d = esempio();
    // A readable PNG gives one image on page 1. A path that does not exist gives none, and the
    // report is still made.
    EXPECT_EQ(Documento(GeneratorePdf::creaPdf(d, png, "x")).immagini(0), 1);
    EXPECT_EQ(Documento(GeneratorePdf::creaPdf(d, "/non/esiste.png", "x")).immagini(0), 0);

    // Forty more rows, then the time to build the report is recorded as a test property, not
    // checked against a limit.
    for (int i = 0; i < 40; ++i) d.entrate.push_back({"Voce " + std::to_string(i), i});
    auto t0 = std::chrono::steady_clock::now();
    GeneratorePdf::creaPdf(d, png, "x");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("millisecondi_40_righe", int(ms));
}
