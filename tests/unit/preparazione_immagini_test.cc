/*
 * Builds pictures in memory with gdk-pixbuf, runs them through preparaImmagine and
 * preparaFotoProfilo, then decodes the base64 result and walks its JPEG segments to check it.
 * immagine makes a gradient picture in a chosen format. conOrientamento puts an orientation record
 * in front of a JPEG. haMarcatore looks for a segment marker before the scan data. The checks
 * cover the width bound, turning before bounding, baseline output without EXIF and with a fixed
 * luminance table, refusal of non-pictures and oversized headers, the square profile crop, and the
 * base64 codec.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/attachments/preparazione_immagini.h"

namespace tirella {
namespace {

using Bytes = std::vector<unsigned char>;

// A picture with a gradient, so a crop or a turn shows in its pixels.
Bytes immagine(int w, int h, const char* formato, bool alfa = false) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alfa, 8, w, h);
    int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
    guchar* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guchar* q = px + y * stride + x * n;
            // Red rises with x and green with y, and the max with 1 keeps a one-pixel side from
            // dividing by zero. For w 300, column 50 gets 50 * 255 / 299 = 42, the value the
            // profile crop check expects.
            q[0] = guchar(x * 255 / std::max(1, w - 1));
            q[1] = guchar(y * 255 / std::max(1, h - 1));
            q[2] = 40;
            if (alfa) q[3] = 128;
        }
    gchar* buf = nullptr;
    gsize len = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &len, formato, nullptr, nullptr));
    Bytes r(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + len);
    g_free(buf);
    g_object_unref(p);
    return r;
}

// The same JPEG with an EXIF block declaring the given orientation, as a phone writes it.
Bytes conOrientamento(Bytes jpeg, int orientamento) {
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                                  'M',  'M',  0x00, 0x2A, 0,   0,   0,   8, // TIFF header, IFD at 8
                                  0x00, 0x01,                               // one entry
                                  0x01, 0x12, 0x00, 0x03, 0,   0,   0,   1,   0, (unsigned char)orientamento,
                                  0,    0,    0,    0,    0,   0};
    // Offset 2 is right after the start-of-image marker, so the EXIF segment is the first one a
    // reader meets.
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    return jpeg;
}

// Decoded size of a prepared base64 JPEG, and its bytes.
Bytes jpegDi(const std::string& b64) {
    return decodificaBase64Immagine(b64);
}

DimensioniImmagine dimensioni(const std::string& b64) {
    // value_or returns a zero size when the header can't be read, so the caller's comparisons fail
    // instead of throwing on an empty optional.
    auto d = dimensioniImmagine(jpegDi(b64));
    EXPECT_TRUE(d.has_value());
    return d.value_or(DimensioniImmagine{});
}

bool haMarcatore(const Bytes& j, unsigned char m) {
    // Walks the segments before the scan; markers inside the entropy data do not count.
    size_t i = 2;
    // Starts past the two start-of-image bytes and needs the marker and its two length bytes in
    // range. The length counts its own two bytes but not the marker, hence the extra 2, and the
    // scan marker 0xDA ends the walk.
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        if (j[i + 1] == m) return true;
        if (j[i + 1] == 0xDA) break;
        i += 2 + (size_t(j[i + 2]) << 8 | j[i + 3]);
    }
    return false;
}

TEST(PreparazioneImmagini, Dimensioni) {
    struct Caso {
        int w, h;
        const char* formato;
        int attesaW, attesaH;
    } casi[] = {
        {1025, 2050, "jpeg", 1024, 2048}, // shrunk, height rounded from the ratio
        {1024, 700, "jpeg", 1024, 700},   // exactly the bound: kept
        {800, 4000, "jpeg", 800, 4000},   // only the width is bounded
        {4000, 3000, "jpeg", 1024, 768},  // a camera picture, decoded at a reduced scale
        {3000, 1001, "png", 1024, 342},   // a PNG becomes a JPEG
        {200, 100, "png", 200, 100},
    };
    // 1025 × 2050 shrinks to width 1024 with height 2050 * 1024 / 1025 = 2048. 3000 × 1001 gives
    // 1001 * 1024 / 3000 = 341.7 and is expected as 342, so the height is rounded, not cut.
    for (const auto& c : casi) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.formato);
        auto r = preparaImmagine(immagine(c.w, c.h, c.formato));
        ASSERT_TRUE(r.has_value());
        Bytes j = jpegDi(*r);
        ASSERT_GE(j.size(), 4u);
        EXPECT_EQ(j[0], 0xFF);
        EXPECT_EQ(j[1], 0xD8);
        auto d = dimensioni(*r);
        EXPECT_EQ(d.larghezza, c.attesaW);
        EXPECT_EQ(d.altezza, c.attesaH);
    }
}

TEST(PreparazioneImmagini, OrientamentoApplicatoPrimaDelLimite) {
    // Orientation 6: stored 3000 × 2000 lying on its side, upright 2000 wide and 3000 high.
    auto r = preparaImmagine(conOrientamento(immagine(3000, 2000, "jpeg"), 6));
    ASSERT_TRUE(r.has_value());
    auto d = dimensioni(*r);
    // Bounding the stored 3000 × 2000 first would give 1024 × 683 and, once turned, 683 × 1024.
    // 1024 × 1536 shows it is turned to 2000 × 3000 first and then scaled by 1024 / 2000.
    EXPECT_EQ(d.larghezza, 1024);
    EXPECT_EQ(d.altezza, 1536);
    // Small and turned: upright, not resized, and no orientation record left to turn it twice.
    auto piccola = preparaImmagine(conOrientamento(immagine(300, 200, "jpeg"), 6));
    ASSERT_TRUE(piccola.has_value());
    d = dimensioni(*piccola);
    EXPECT_EQ(d.larghezza, 200);
    EXPECT_EQ(d.altezza, 300);
    // 0xE1 is the APP1 segment that would carry the orientation, so a viewer cannot turn the
    // already upright pixels again.
    EXPECT_FALSE(haMarcatore(jpegDi(*piccola), 0xE1));
}

TEST(PreparazioneImmagini, JpegDiBaseQualita80SenzaExif) {
    auto r = preparaImmagine(conOrientamento(immagine(1200, 900, "jpeg"), 1));
    ASSERT_TRUE(r.has_value());
    Bytes j = jpegDi(*r);
    EXPECT_TRUE(haMarcatore(j, 0xC0));  // baseline
    EXPECT_FALSE(haMarcatore(j, 0xC2)); // not progressive
    EXPECT_FALSE(haMarcatore(j, 0xE1)); // no EXIF
    // The luminance table is the standard one scaled for quality 80.
    static const int standard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // A quantization table is stored in zigzag order, so its position k holds the standard entry
    // at zigzag[k].
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    size_t i = 2;
    bool trovata = false;
    while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
        size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        if (j[i + 1] == 0xDB && j[i + 4] == 0x00) { // 8-bit table number 0
            trovata = true;
            for (int k = 0; k < 64; ++k) {
                // Quality 80 scales the standard table to 200 - 2 * 80 = 40 percent with rounding.
                // The first entry 16 becomes (16 * 40 + 50) / 100 = 6, and the clamp keeps each
                // entry within 1..255.
                int atteso = std::clamp((standard[zigzag[k]] * 40 + 50) / 100, 1, 255);
                // Values start at i + 5, after the marker, two length bytes and the
                // precision-and-number byte.
                EXPECT_EQ(j[i + 5 + k], atteso) << "posizione " << k;
            }
        }
        i += 2 + len;
    }
    EXPECT_TRUE(trovata);
}

TEST(PreparazioneImmagini, NonImmagini) {
    // Empty input, text with a picture-like name and a JPEG cut to 40 bytes all give no value. The
    // profile path reports the same failure as an empty string.
    EXPECT_FALSE(preparaImmagine({}).has_value());
    std::string testo = "non sono un'immagine, anche se mi chiamo foto.jpg";
    EXPECT_FALSE(preparaImmagine(Bytes(testo.begin(), testo.end())).has_value());
    Bytes troncato = immagine(400, 300, "jpeg");
    troncato.resize(40);
    EXPECT_FALSE(preparaImmagine(troncato).has_value());
    EXPECT_EQ(preparaFotoProfilo(Bytes(testo.begin(), testo.end())), "");
}

TEST(PreparazioneImmagini, OltreCentoMegapixelIndecodibile) {
    // A PNG header declaring 20,000 × 5,001 pixels: refused before any pixel is allocated.
    Bytes png = immagine(2, 2, "png");
    auto scrivi32 = [&](size_t at, uint32_t v) {
        png[at] = v >> 24, png[at + 1] = v >> 16, png[at + 2] = v >> 8, png[at + 3] = v;
    };
    auto conDimensioni = [&](uint32_t w, uint32_t h) {
        // Bytes 16 and 20 are the IHDR width and height, after 8 signature bytes and the chunk's
        // length and type.
        scrivi32(16, w);
        scrivi32(20, h);
        uint32_t c = 0xFFFFFFFF; // the header's CRC-32, so only the size is unusual
        // The CRC covers the 4-byte chunk type and 13 data bytes from offset 12, and is stored at
        // 29. It is a bit-by-bit reflected CRC-32 with a final inversion.
        for (size_t k = 12; k < 12 + 17; ++k) {
            c ^= png[k];
            for (int b = 0; b < 8; ++b)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        scrivi32(29, ~c);
        // Each call rewrites the captured picture and returns a copy, so every check gets a header
        // with its own size.
        return png;
    };
    EXPECT_FALSE(preparaImmagine(conDimensioni(20000, 5001)).has_value());
    EXPECT_EQ(preparaFotoProfilo(conDimensioni(20000, 5001)), "");
    EXPECT_FALSE(dimensioniImmagine(conDimensioni(65535, 65535)).has_value());
}

TEST(PreparazioneImmagini, FotoProfilo) {
    struct Caso {
        int w, h;
        const char* formato;
    } casi[] = {{300, 200, "png"}, {301, 200, "jpeg"}, {200, 300, "png"}, {4000, 3000, "jpeg"}, {64, 64, "png"}};
    for (const auto& c : casi) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // PNG cases carry alpha, so the crop also runs on four-channel input. Wide, tall,
        // odd-sized, large and smaller-than-256 inputs must all come out 256 × 256.
        std::string r = preparaFotoProfilo(immagine(c.w, c.h, c.formato, std::strcmp(c.formato, "png") == 0));
        ASSERT_FALSE(r.empty());
        auto d = dimensioni(r);
        EXPECT_EQ(d.larghezza, 256);
        EXPECT_EQ(d.altezza, 256);
    }
    // The 300 × 200 crop starts at x 50: its left column is red 50/299 of the way.
    GdkPixbufLoader* l = gdk_pixbuf_loader_new();
    // 300 × 200 is cut to its centre square, from x (300 - 200) / 2 = 50 to x 249, then scaled to
    // 256.
    Bytes j = jpegDi(preparaFotoProfilo(immagine(300, 200, "png")));
    gdk_pixbuf_loader_write(l, j.data(), j.size(), nullptr);
    gdk_pixbuf_loader_close(l, nullptr);
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
    // Row 128 is mid-height. Byte 0 of the row is the red of column 0, and column 255 is at 255 *
    // 3 since the decoded JPEG has three channels. Expected reds are 42 and 249 * 255 / 299 = 212,
    // with 8 of slack for JPEG loss.
    int sinistra = gdk_pixbuf_get_pixels(p)[128 * gdk_pixbuf_get_rowstride(p)];
    int destra = gdk_pixbuf_get_pixels(p)[128 * gdk_pixbuf_get_rowstride(p) + 255 * 3];
    EXPECT_NEAR(sinistra, 50 * 255 / 299, 8);
    EXPECT_NEAR(destra, 249 * 255 / 299, 8);
    g_object_unref(l);
}

TEST(PreparazioneImmagini, Base64) {
    struct Caso {
        std::string testo;
        bool valido;
        std::string bytes;
    } casi[] = {
        {"", true, ""},           {"Zg==", true, "f"},   {"Zm8=", true, "fo"},    {"Zm9v", true, "foo"},
        {"Zm9vYg", true, "foob"}, {"Zm9v\n", false, ""}, {"Zm9v-_==", false, ""}, {"Z===", false, ""},
        {"Zm9vY", false, ""},     {"Zg=", false, ""},    {"Zm 9v", false, ""},    {"////", true, "\xff\xff\xff"},
    };
    // Padding may be left off, as in Zm9vYg. Newlines, spaces, the URL-safe - and _, padding after
    // one character, a length one past a multiple of four, and partial padding all throw
    // Base64NonValido.
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        if (c.valido) {
            auto b = decodificaBase64Immagine(c.testo);
            EXPECT_EQ(std::string(b.begin(), b.end()), c.bytes);
            EXPECT_EQ(decodificaBase64Immagine(codificaBase64(c.bytes)), b);
        } else {
            EXPECT_THROW(decodificaBase64Immagine(c.testo), Base64NonValido);
        }
    }
    std::string tutti;
    for (int i = 0; i < 256; ++i)
        tutti += char(i);
    // Lengths 250 to 255 cover each remainder modulo 3 twice, and every encoding must be padded to
    // a multiple of four.
    for (size_t n = 0; n < 6; ++n) {
        std::string s = tutti.substr(0, 250 + n);
        std::string e = codificaBase64(s);
        EXPECT_EQ(e.size() % 4, 0u);
        auto b = decodificaBase64Immagine(e);
        EXPECT_EQ(std::string(b.begin(), b.end()), s);
    }
}

} // namespace
} // namespace tirella
