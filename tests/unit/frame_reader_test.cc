#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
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

// GLib's judgement, except that NUL is a character like any other (GLib refuses it when given a length).
bool utf8SecondoGlib(std::string s) {
    std::replace(s.begin(), s.end(), '\0', 'A');
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

// Every vector path this processor has, and none; the one chosen at start is put back at the end.
class OgniPercorso {
public:
    ~OgniPercorso() { useUtf8Simd(m_iniziale); }
    std::vector<Utf8Simd> percorsi() const {
        std::vector<Utf8Simd> out;
        for (auto s : {Utf8Simd::none, Utf8Simd::ssse3, Utf8Simd::avx2, Utf8Simd::avx512})
            if (s <= utf8SimdSupported()) out.push_back(s);
        return out;
    }

private:
    Utf8Simd m_iniziale = useUtf8Simd(utf8SimdSupported());
};

const char* nome(Utf8Simd s) {
    const char* nomi[] = {"scalare", "ssse3", "avx2", "avx512"};
    return nomi[int(s)];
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

// Every sequence of four bytes drawn from the values where UTF-8's rules change, set in ASCII where the
// vector blocks begin and end (inside a block, across two, across the end of the blocks, after an ASCII
// block): each path judges exactly as GLib does.
TEST(FrameReader, Utf8OgniPercorsoComeGlib) {
    const unsigned char valori[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0,
                                    0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xf7, 0xf8, 0xfe, 0xff};
    const size_t posizioni[] = {0, 13, 30, 61, 63, 125, 127, 132};
    OgniPercorso guardia;
    const auto percorsi = guardia.percorsi();
    std::string testo(136, 'a');
    for (unsigned char a : valori)
        for (unsigned char b : valori)
            for (unsigned char c : valori)
                for (unsigned char d : valori)
                    for (size_t pos : posizioni) {
                        std::string t = testo;
                        t[pos] = char(a);
                        t[pos + 1] = char(b);
                        t[pos + 2] = char(c);
                        t[pos + 3] = char(d);
                        bool atteso = utf8SecondoGlib(t);
                        for (auto percorso : percorsi) {
                            useUtf8Simd(percorso);
                            if (isValidUtf8(t) != atteso)
                                FAIL() << nome(percorso) << std::hex << " byte " << int(a) << ' ' << int(b) << ' '
                                       << int(c) << ' ' << int(d) << std::dec << " in " << pos << ": atteso " << atteso;
                        }
                    }
}

// Random text, valid or spoiled by a few random edits, in frames read in pieces cut at random: the
// reader's judgement of each frame is GLib's, on every path.
TEST(FrameReader, Utf8CasualeComeGlib) {
    std::mt19937 rng(20261214);
    auto caso = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto aggiungi = [](std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xc0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            s += char(0xe0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3f));
            s += char(0x80 | (cp & 0x3f));
        } else {
            s += char(0xf0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3f));
            s += char(0x80 | ((cp >> 6) & 0x3f));
            s += char(0x80 | (cp & 0x3f));
        }
    };
    // Valid text: mostly ASCII in runs, letters of every length, the code points at the edges.
    const uint32_t bordi[] = {0, 0x7f, 0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x10ffff};
    auto valido = [&] {
        std::string s;
        size_t n = caso(8) == 0 ? caso(3000) : caso(300);
        while (s.size() < n) {
            switch (caso(6)) {
            case 0:
            case 1:
                s.append(caso(4) == 0 ? 64 + caso(200) : caso(20), char('a' + caso(26)));
                break;
            case 2:
                aggiungi(s, 0x80 + caso(0x800 - 0x80));
                break;
            case 3: {
                uint32_t cp = 0x800 + caso(0x10000 - 0x800);
                aggiungi(s, cp >= 0xd800 && cp < 0xe000 ? 0x20ac : cp);
                break;
            }
            case 4:
                aggiungi(s, 0x10000 + caso(0x110000 - 0x10000));
                break;
            default:
                aggiungi(s, bordi[caso(std::size(bordi))]);
                break;
            }
        }
        return s;
    };
    auto guasta = [&](std::string s) {
        for (uint32_t k = caso(4); k > 0 && !s.empty(); --k) {
            size_t i = caso(uint32_t(s.size()));
            switch (caso(6)) {
            case 0:
                s[i] = char(rng());
                break;
            case 5:
                s[i] = char("\xa0\x90\x8f\xc1\xe0\xed\xf0\xf4\xf5"[caso(9)]);
                break;
            case 1:
                s[i] = char(0x80 | caso(0x80));
                break;
            case 2:
                s.insert(s.begin() + long(i), char(0x80 + caso(0x80)));
                break;
            case 3:
                s.erase(i, 1);
                break;
            default:
                s.resize(i);
                break;
            }
        }
        return s;
    };
    OgniPercorso guardia;
    for (auto percorso : guardia.percorsi()) {
        useUtf8Simd(percorso);
        for (int giro = 0; giro < 300; ++giro) {
            std::vector<std::string> testi;
            std::string flusso;
            for (int i = 0; i < 20; ++i) {
                testi.push_back(caso(2) ? valido() : guasta(valido()));
                flusso += encodeFrame(testi.back());
            }
            FrameReader r;
            std::vector<Ricevuto> ricevuti;
            for (size_t p = 0; p < flusso.size();) {
                size_t pezzo = caso(3) == 0 ? 1 + caso(8) : 1 + caso(caso(2) ? 200 : 4000);
                pezzo = std::min(pezzo, flusso.size() - p);
                r.feed(flusso.data() + p, pezzo, [&](std::string_view f, bool utf8) {
                    ricevuti.push_back({std::string(f), utf8});
                });
                p += pezzo;
            }
            ASSERT_EQ(ricevuti.size(), testi.size());
            for (size_t i = 0; i < testi.size(); ++i) {
                ASSERT_EQ(ricevuti[i].testo, testi[i]);
                ASSERT_EQ(ricevuti[i].utf8, utf8SecondoGlib(testi[i]))
                    << nome(percorso) << " giro " << giro << " frame " << i;
            }
        }
    }
}
