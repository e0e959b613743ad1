#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_reader.h"

using namespace tirella;

namespace {

struct Ricevuto {
    std::string testo;
    bool utf8;
};

std::vector<Ricevuto> leggi(FrameReader& r, const std::string& flusso, size_t pezzo) {
    std::vector<Ricevuto> out;
    for (size_t p = 0; p < flusso.size(); p += pezzo)
        r.feed(flusso.data() + p, std::min(pezzo, flusso.size() - p), [&](std::string_view f, bool utf8) {
            out.push_back({std::string(f), utf8});
        });
    return out;
}

} // namespace

// A character cut between two reads, at every possible place, is judged as if it came whole.
TEST(FrameReader, Utf8CheckedAcrossReads) {
    struct Caso {
        std::string testo;
        bool valido;
    } casi[] = {
        {"città è", true},
        {"25 €", true},
        {"chiave \xf0\x9d\x84\x9e", true}, // four bytes
        {"tronco \xe2\x82", false},        // "€" cut off by the end of the frame
        {"overlong \xc0\xaf", false},
        {"surrogato \xed\xa0\x80", false},
        {"oltre \xf4\x90\x80\x80", false},
        {"continuazione \x80 sola", false},
        {std::string("nul \0 ammesso", 13), true},
    };
    for (const auto& c : casi) {
        ASSERT_EQ(isValidUtf8(c.testo), c.valido) << c.testo;
        std::string flusso = encodeFrame(c.testo) + encodeFrame("dopo");
        for (size_t pezzo = 1; pezzo <= flusso.size(); ++pezzo) {
            FrameReader r;
            auto f = leggi(r, flusso, pezzo);
            ASSERT_EQ(f.size(), 2u) << c.testo << " pezzo " << pezzo;
            EXPECT_EQ(f[0].testo, c.testo);
            EXPECT_EQ(f[0].utf8, c.valido) << c.testo << " pezzo " << pezzo;
            // An invalid frame does not spoil the next one.
            EXPECT_EQ(f[1].testo, "dopo");
            EXPECT_TRUE(f[1].utf8);
        }
    }
}

// Frames large enough to be copied past the cache, in reads that split characters and end at odd
// offsets: the bytes arrive intact, a bad byte anywhere is caught, and the buffer is reused.
TEST(FrameReader, LargeFrames) {
    std::string grande;
    while (grande.size() < (size_t(5) << 20))
        grande += "{\"nome\":\"Niccolò\",\"quota\":\"25 €\"},";
    std::string guasto = grande;
    guasto[(size_t(3) << 20) + 1] = char(0xff);
    const std::string flusso = encodeFrame(grande) + encodeFrame(guasto) + encodeFrame("x") + encodeFrame(grande);
    for (size_t pezzo : {size_t(16381), size_t(65536), size_t(1) << 20}) {
        FrameReader r;
        auto f = leggi(r, flusso, pezzo);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_TRUE(f[0].testo == grande && f[0].utf8) << pezzo;
        EXPECT_TRUE(f[1].testo == guasto && !f[1].utf8) << pezzo;
        EXPECT_TRUE(f[2].testo == "x" && f[2].utf8) << pezzo;
        EXPECT_TRUE(f[3].testo == grande && f[3].utf8) << pezzo;
        EXPECT_TRUE(r.idle());
        EXPECT_LE(r.capacity(), grande.size() + 4);
    }
}

// In huge frames the copy itself skips the check over plain ASCII: a character cut between reads
// and a stray byte after a long ASCII run must still be judged right.
TEST(FrameReader, LargeAsciiFramesCheckedWhileCopied) {
    const size_t pezzo = 65536;
    const size_t taglio = pezzo - 1 - 4; // last byte of the first read, after the 4-byte header
    std::string base(size_t(5) << 20, 'a');
    struct Caso {
        const char* nome;
        std::string testo;
        bool valido;
    };
    auto con = [&](size_t pos, std::string_view b) {
        return base.substr(0, pos) + std::string(b) + base.substr(pos + b.size());
    };
    Caso casi[] = {
        {"tutto ASCII", base, true},
        {"è a cavallo di due letture", con(taglio, "\xc3\xa8"), true},
        {"continuazione sola dopo 2 MB", con((size_t(2) << 20) + 7, "\x80"), false},
        {"byte non valido in fondo", con(base.size() - 1, "\xff"), false},
    };
    std::vector<Caso> tutti(std::begin(casi), std::end(casi));
    // A letter cut by the read, then ASCII, then a continuation byte that must not be taken for the
    // letter's end: wherever that byte falls in the copy's 64-byte blocks.
    for (size_t n = 1; n <= 80; ++n)
        tutti.push_back({"lettera tronca seguita da ASCII", con(taglio, "\xc3" + std::string(n, 'a') + "\xa8"), false});
    for (const auto& c : tutti) {
        FrameReader r;
        auto f = leggi(r, encodeFrame(c.testo) + encodeFrame("dopo"), pezzo);
        ASSERT_EQ(f.size(), 2u) << c.nome;
        EXPECT_TRUE(f[0].testo == c.testo) << c.nome;
        EXPECT_EQ(f[0].utf8, c.valido) << c.nome;
        EXPECT_TRUE(f[1].testo == "dopo" && f[1].utf8) << c.nome;
    }
}

// Memory follows the bytes that arrived, not the length a header announces.
TEST(FrameReader, GrowsOnlyWithArrivedBytes) {
    FrameReader r;
    std::string testa = frameHeader(size_t(1) << 31) + std::string(100, 'a');
    r.feed(testa, [](std::string_view, bool) { FAIL(); });
    EXPECT_EQ(r.pendingBytes(), 100u);
    EXPECT_LE(r.capacity(), size_t(64) << 10);
    std::string mega(size_t(1) << 20, 'b');
    r.feed(mega, [](std::string_view, bool) { FAIL(); });
    EXPECT_LE(r.capacity(), 2 * r.pendingBytes());
    r.reset();
    EXPECT_EQ(r.capacity(), 0u);
    std::string dopo;
    r.feed(encodeFrame("allineato"), [&](std::string_view f) { dopo = f; });
    EXPECT_EQ(dopo, "allineato");
}
