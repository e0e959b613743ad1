// Reassembly of the club link's frames (4-byte big-endian length + payload) from arbitrary chunks.
// Plain C++ without toolkit headers: the client, the reference server and the fuzz target share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#define TIRELLA_UTF8_X86 1
#include <immintrin.h>

#include <atomic>
#endif

namespace tirella {

// Encodes one frame: header and payload.
inline std::string frameHeader(size_t payloadBytes) {
    uint32_t n = uint32_t(payloadBytes);
    std::string h(4, '\0');
    h[0] = char((n >> 24) & 0xff);
    h[1] = char((n >> 16) & 0xff);
    h[2] = char((n >> 8) & 0xff);
    h[3] = char(n & 0xff);
    return h;
}
inline std::string encodeFrame(std::string_view payload) {
    std::string out = frameHeader(payload.size());
    out.append(payload);
    return out;
}

// Vector instructions the UTF-8 check uses, chosen once at run time from what the processor has.
enum class Utf8Simd { none, ssse3, avx2, avx512 };

namespace utf8_detail {

#if defined(TIRELLA_UTF8_X86)
inline Utf8Simd detectSimd() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return Utf8Simd::avx512;
    if (__builtin_cpu_supports("avx2")) return Utf8Simd::avx2;
    if (__builtin_cpu_supports("ssse3")) return Utf8Simd::ssse3;
    return Utf8Simd::none;
}
inline const Utf8Simd kSupported = detectSimd();
inline std::atomic<Utf8Simd> gInUse{kSupported};

// Classification of byte pairs (Keiser and Lemire's lookup method): each of the three 16-entry tables
// maps a nibble (high nibble of the first byte, its low nibble, high nibble of the second byte) to the
// set of errors it allows; a pair is wrong when all three agree on an error. Bit 7 marks "continuation
// after continuation", which is right only where a 3- or 4-byte sequence needs it.
constexpr uint8_t kTooShort = 1 << 0;     // lead or ASCII after a lead
constexpr uint8_t kTooLong = 1 << 1;      // continuation after ASCII
constexpr uint8_t kOverlong3 = 1 << 2;    // e0 80..9f
constexpr uint8_t kTooLarge = 1 << 3;     // f4 90..bf, f5..ff 90..bf
constexpr uint8_t kSurrogate = 1 << 4;    // ed a0..bf
constexpr uint8_t kOverlong2 = 1 << 5;    // c0..c1 80..bf
constexpr uint8_t kTooLarge1000 = 1 << 6; // f5..ff 80..8f
constexpr uint8_t kOverlong4 = 1 << 6;    // f0 80..8f
constexpr uint8_t kTwoConts = 1 << 7;     // continuation after continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

#define TIRELLA_UTF8_HIGH(C)                                                                                           \
    C(kTooLong), C(kTooLong), C(kTooLong), C(kTooLong), C(kTooLong), C(kTooLong), C(kTooLong), C(kTooLong),            \
        C(kTwoConts), C(kTwoConts), C(kTwoConts), C(kTwoConts), C(kTooShort | kOverlong2), C(kTooShort),               \
        C(kTooShort | kOverlong3 | kSurrogate), C(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4)
#define TIRELLA_UTF8_LOW(C)                                                                                            \
    C(kCarry | kOverlong3 | kOverlong2 | kOverlong4), C(kCarry | kOverlong2), C(kCarry), C(kCarry),                    \
        C(kCarry | kTooLarge), C(kCarry | kTooLarge | kTooLarge1000), C(kCarry | kTooLarge | kTooLarge1000),           \
        C(kCarry | kTooLarge | kTooLarge1000), C(kCarry | kTooLarge | kTooLarge1000),                                  \
        C(kCarry | kTooLarge | kTooLarge1000), C(kCarry | kTooLarge | kTooLarge1000),                                  \
        C(kCarry | kTooLarge | kTooLarge1000), C(kCarry | kTooLarge | kTooLarge1000),                                  \
        C(kCarry | kTooLarge | kTooLarge1000 | kSurrogate), C(kCarry | kTooLarge | kTooLarge1000),                     \
        C(kCarry | kTooLarge | kTooLarge1000)
#define TIRELLA_UTF8_SECOND(C)                                                                                         \
    C(kTooShort), C(kTooShort), C(kTooShort), C(kTooShort), C(kTooShort), C(kTooShort), C(kTooShort), C(kTooShort),    \
        C(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),                                \
        C(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),                                                 \
        C(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),                                                 \
        C(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), C(kTooShort), C(kTooShort), C(kTooShort),       \
        C(kTooShort)
#define TIRELLA_UTF8_BYTE(x) static_cast<char>(x)

// 16 bytes at a time. `prev` is the block before (zeros at the start: as if after ASCII); the result
// is non-zero where a byte is wrong given the three before it.
__attribute__((target("ssse3"))) inline __m128i errors16(__m128i in, __m128i prev) {
    const __m128i high1 = _mm_setr_epi8(TIRELLA_UTF8_HIGH(TIRELLA_UTF8_BYTE));
    const __m128i low1 = _mm_setr_epi8(TIRELLA_UTF8_LOW(TIRELLA_UTF8_BYTE));
    const __m128i high2 = _mm_setr_epi8(TIRELLA_UTF8_SECOND(TIRELLA_UTF8_BYTE));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
    __m128i sc = _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(high1, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                                             _mm_shuffle_epi8(low1, _mm_and_si128(prev1, nibble))),
                               _mm_shuffle_epi8(high2, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
    // A continuation must follow a continuation exactly where it is the third byte after e0..ff or the
    // fourth after f0..ff.
    __m128i prev2 = _mm_alignr_epi8(in, prev, 14);
    __m128i prev3 = _mm_alignr_epi8(in, prev, 13);
    __m128i must = _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xe0 - 0x80))),
                                _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xf0 - 0x80))));
    must = _mm_and_si128(must, _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(must, sc);
}

// Non-zero when the block ends inside a sequence.
__attribute__((target("ssse3"))) inline __m128i unfinished16(__m128i in) {
    const __m128i max = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xef),
                                      static_cast<char>(0xdf), static_cast<char>(0xbf));
    return _mm_subs_epu8(in, max);
}

// Checks whole 64-byte blocks from a character boundary, copying them to `out` when given; returns
// the end of what it checked, and sets `bad` on an error. The last character may be left open there.
__attribute__((target("ssse3"))) inline const unsigned char* check16(const unsigned char* p, const unsigned char* end,
                                                                     char* out, bool& bad) {
    __m128i prev = _mm_setzero_si128(), err = _mm_setzero_si128(), open = _mm_setzero_si128();
    for (; end - p >= 64; p += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        if (out) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), d);
            out += 64;
        }
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
            // Plain ASCII: right only if the block before ended on a whole character.
            err = _mm_or_si128(err, open);
            prev = open = _mm_setzero_si128();
            continue;
        }
        err = _mm_or_si128(err, errors16(a, prev));
        err = _mm_or_si128(err, errors16(b, a));
        err = _mm_or_si128(err, errors16(c, b));
        err = _mm_or_si128(err, errors16(d, c));
        prev = d;
        open = unfinished16(d);
    }
    bad = _mm_movemask_epi8(_mm_cmpeq_epi8(err, _mm_setzero_si128())) != 0xffff;
    return p;
}

// The same, 32 bytes at a time.
__attribute__((target("avx2"))) inline __m256i errors32(__m256i in, __m256i prev) {
    const __m256i high1 = _mm256_setr_epi8(TIRELLA_UTF8_HIGH(TIRELLA_UTF8_BYTE), TIRELLA_UTF8_HIGH(TIRELLA_UTF8_BYTE));
    const __m256i low1 = _mm256_setr_epi8(TIRELLA_UTF8_LOW(TIRELLA_UTF8_BYTE), TIRELLA_UTF8_LOW(TIRELLA_UTF8_BYTE));
    const __m256i high2 =
        _mm256_setr_epi8(TIRELLA_UTF8_SECOND(TIRELLA_UTF8_BYTE), TIRELLA_UTF8_SECOND(TIRELLA_UTF8_BYTE));
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    // The 16 bytes just before each lane: the top of the previous block, then the low lane of this one.
    __m256i before = _mm256_permute2x128_si256(prev, in, 0x21);
    __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
    __m256i sc = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                         _mm256_shuffle_epi8(low1, _mm256_and_si256(prev1, nibble))),
        _mm256_shuffle_epi8(high2, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
    __m256i prev2 = _mm256_alignr_epi8(in, before, 14);
    __m256i prev3 = _mm256_alignr_epi8(in, before, 13);
    __m256i must = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xe0 - 0x80))),
                                   _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xf0 - 0x80))));
    must = _mm256_and_si256(must, _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must, sc);
}

__attribute__((target("avx2"))) inline __m256i unfinished32(__m256i in) {
    const __m256i max =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, static_cast<char>(0xef), static_cast<char>(0xdf), static_cast<char>(0xbf));
    return _mm256_subs_epu8(in, max);
}

__attribute__((target("avx2"))) inline const unsigned char* check32(const unsigned char* p, const unsigned char* end,
                                                                    char* out, bool& bad) {
    __m256i prev = _mm256_setzero_si256(), err = _mm256_setzero_si256(), open = _mm256_setzero_si256();
    for (; end - p >= 64; p += 64) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        if (out) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
            out += 64;
        }
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
            err = _mm256_or_si256(err, open);
            prev = open = _mm256_setzero_si256();
            continue;
        }
        err = _mm256_or_si256(err, errors32(a, prev));
        err = _mm256_or_si256(err, errors32(b, a));
        prev = b;
        open = unfinished32(b);
    }
    bad = !_mm256_testz_si256(err, err);
    return p;
}

// The same, 64 bytes at a time.
__attribute__((target("avx512f,avx512bw"))) inline __m512i errors64(__m512i in, __m512i prev) {
    const __m512i high1 = _mm512_broadcast_i32x4(_mm_setr_epi8(TIRELLA_UTF8_HIGH(TIRELLA_UTF8_BYTE)));
    const __m512i low1 = _mm512_broadcast_i32x4(_mm_setr_epi8(TIRELLA_UTF8_LOW(TIRELLA_UTF8_BYTE)));
    const __m512i high2 = _mm512_broadcast_i32x4(_mm_setr_epi8(TIRELLA_UTF8_SECOND(TIRELLA_UTF8_BYTE)));
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    // The 16 bytes just before each lane: the top lane of the previous block, then this one's lanes 0-2.
    __m512i before = _mm512_alignr_epi64(in, prev, 6);
    __m512i prev1 = _mm512_alignr_epi8(in, before, 15);
    __m512i sc = _mm512_and_si512(
        _mm512_and_si512(_mm512_shuffle_epi8(high1, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
                         _mm512_shuffle_epi8(low1, _mm512_and_si512(prev1, nibble))),
        _mm512_shuffle_epi8(high2, _mm512_and_si512(_mm512_srli_epi16(in, 4), nibble)));
    __m512i prev2 = _mm512_alignr_epi8(in, before, 14);
    __m512i prev3 = _mm512_alignr_epi8(in, before, 13);
    __m512i must = _mm512_or_si512(_mm512_subs_epu8(prev2, _mm512_set1_epi8(static_cast<char>(0xe0 - 0x80))),
                                   _mm512_subs_epu8(prev3, _mm512_set1_epi8(static_cast<char>(0xf0 - 0x80))));
    must = _mm512_and_si512(must, _mm512_set1_epi8(static_cast<char>(0x80)));
    return _mm512_xor_si512(must, sc);
}

__attribute__((target("avx512f,avx512bw"))) inline const unsigned char*
check64(const unsigned char* p, const unsigned char* end, char* out, bool& bad) {
    const __m512i max =
        _mm512_inserti32x4(_mm512_set1_epi8(-1),
                           _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xef),
                                         static_cast<char>(0xdf), static_cast<char>(0xbf)),
                           3);
    __m512i prev = _mm512_setzero_si512(), err = _mm512_setzero_si512(), open = _mm512_setzero_si512();
    for (; end - p >= 64; p += 64) {
        __m512i a = _mm512_loadu_si512(p);
        if (out) {
            _mm512_storeu_si512(out, a);
            out += 64;
        }
        if (_mm512_movepi8_mask(a) == 0) {
            err = _mm512_or_si512(err, open);
            prev = open = _mm512_setzero_si512();
            continue;
        }
        err = _mm512_or_si512(err, errors64(a, prev));
        prev = a;
        open = _mm512_subs_epu8(a, max);
    }
    bad = _mm512_test_epi8_mask(err, err) != 0;
    return p;
}

#undef TIRELLA_UTF8_HIGH
#undef TIRELLA_UTF8_LOW
#undef TIRELLA_UTF8_SECOND
#undef TIRELLA_UTF8_BYTE
#endif

inline Utf8Simd inUse() {
#if defined(TIRELLA_UTF8_X86)
    return gInUse.load(std::memory_order_relaxed);
#else
    return Utf8Simd::none;
#endif
}

// Checks whole blocks from a character boundary with the vector path in use, copying them to `out`
// when given; returns the end of the blocks (`p` itself when there is no vector path) and sets `bad`
// on an error.
inline const unsigned char* checkBlocks(const unsigned char* p, const unsigned char* end, char* out, bool& bad) {
#if defined(TIRELLA_UTF8_X86)
    switch (inUse()) {
    case Utf8Simd::avx512:
        return check64(p, end, out, bad);
    case Utf8Simd::avx2:
        return check32(p, end, out, bad);
    case Utf8Simd::ssse3:
        return check16(p, end, out, bad);
    default:
        break;
    }
#endif
    (void)end;
    (void)out;
    (void)bad;
    return p;
}

// Where the character-by-character check goes on after blocks checked from `start` to `done`: at the
// lead byte of a character they left open, else at their end.
inline const unsigned char* afterBlocks(const unsigned char* start, const unsigned char* done) {
    for (const unsigned char* q = done; q > start && q > done - 3;)
        if (*--q >= 0xc0) return q;
    return done;
}

} // namespace utf8_detail

// The widest vector path this processor has.
inline Utf8Simd utf8SimdSupported() {
#if defined(TIRELLA_UTF8_X86)
    return utf8_detail::kSupported;
#else
    return Utf8Simd::none;
#endif
}

// For tests and measurements: makes every check use `wanted`, or the widest path the processor has
// if that is narrower; returns the path now in use.
inline Utf8Simd useUtf8Simd(Utf8Simd wanted) {
    Utf8Simd got = std::min(wanted, utf8SimdSupported());
#if defined(TIRELLA_UTF8_X86)
    utf8_detail::gInUse.store(got, std::memory_order_relaxed);
#endif
    return got;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF; NUL is a valid character),
// checked piece by piece: a character may be cut between two pieces. Long runs go through the vector
// path a block at a time; the ends of each piece, and everything where there is no vector path,
// character by character.
class Utf8Check {
public:
    void feed(const char* data, size_t n) { feed(data, n, nullptr); }

    // Copies the piece to `out` while checking it: its bytes are read once.
    void copyAndFeed(char* out, const char* data, size_t n) {
        if (m_bad || n < 128 || utf8_detail::inUse() == Utf8Simd::none) {
            std::memcpy(out, data, n);
            feed(data, n);
            return;
        }
        feed(data, n, out);
    }

    // Between whole characters, nothing invalid seen.
    bool clean() const { return !m_bad && m_need == 0; }

    // True when everything fed since the last call is valid and ends on a whole character; starts over.
    bool finish() {
        bool ok = !m_bad && m_need == 0;
        *this = Utf8Check();
        return ok;
    }

private:
    // With `out`, also copies the piece there.
    void feed(const char* data, size_t n, char* out) {
        const auto* begin = reinterpret_cast<const unsigned char*>(data);
        const auto* p = begin;
        const auto* end = p + n;
        // The end of a character cut off by the previous piece.
        while (!m_bad && m_need > 0 && p < end) {
            if (*p < m_lo || *p > m_hi) {
                m_bad = true;
                break;
            }
            m_lo = 0x80;
            m_hi = 0xbf;
            --m_need;
            ++p;
        }
        if (!m_bad && end - p >= 64) {
            if (out) std::memcpy(out, data, size_t(p - begin));
            const auto* done = utf8_detail::checkBlocks(p, end, out ? out + (p - begin) : nullptr, m_bad);
            if (out) std::memcpy(out + (done - begin), done, size_t(end - done));
            out = nullptr;
            p = utf8_detail::afterBlocks(p, done);
        }
        if (out) std::memcpy(out, data, n);
        if (m_bad) return;
        while (p < end) {
            p = skipAscii(p, end);
            if (p >= end) break;
            unsigned char c = *p++;
            if (c < 0x80) continue;
            unsigned need;
            unsigned char lo = 0x80, hi = 0xbf;
            if (c >= 0xc2 && c <= 0xdf) {
                need = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                need = 2;
                if (c == 0xe0) lo = 0xa0;
                if (c == 0xed) hi = 0x9f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                need = 3;
                if (c == 0xf0) lo = 0x90;
                if (c == 0xf4) hi = 0x8f;
            } else {
                m_bad = true;
                return;
            }
            for (; need > 0 && p < end; --need, ++p) {
                if (*p < lo || *p > hi) {
                    m_bad = true;
                    return;
                }
                lo = 0x80;
                hi = 0xbf;
            }
            if (need > 0) {
                m_need = need;
                m_lo = lo;
                m_hi = hi;
            }
        }
    }

    // ASCII runs are the common case: skip them 64 (then 8) bytes at a time.
    static const unsigned char* skipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
        while (end - p >= 64) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
            p += 64;
        }
#endif
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        return p;
    }

    bool m_bad = false;
    unsigned m_need = 0;                    // continuation bytes still due
    unsigned char m_lo = 0x80, m_hi = 0xbf; // range of the next one
};

inline bool isValidUtf8(std::string_view s) {
    Utf8Check v;
    v.feed(s.data(), s.size());
    return v.finish();
}

// Feed chunks in; each complete payload is handed to the callback as a view that is valid only
// during the call, with whether it is valid UTF-8 when the callback takes a second (bool) argument.
// Work is linear in the bytes received: a frame that lies whole inside a chunk is handed over
// without copying, a frame spanning chunks is copied once, and each piece is checked as UTF-8 as it
// arrives (in the same pass as its copy), rather than over the whole frame at its end. Memory grows
// only with bytes that actually arrived, never with what a header announces.
class FrameReader {
public:
    // Frames announced longer than this are refused: the reader stops reading (everything after the
    // header is dropped) until reset(). No limit unless one is set.
    void impostaLimite(size_t limite) { m_limite = limite; }
    bool rifiutato() const { return m_rifiutato; }

    template <class OnFrame> void feed(const char* data, size_t n, OnFrame&& onFrame) {
        if (m_rifiutato) return;
        while (n > 0) {
            if (!m_haveLength) {
                size_t take = std::min(n, size_t(4) - m_headerBytes);
                std::memcpy(m_header + m_headerBytes, data, take);
                m_headerBytes += take;
                data += take;
                n -= take;
                if (m_headerBytes < 4) return;
                m_expected = (uint32_t(uint8_t(m_header[0])) << 24) | (uint32_t(uint8_t(m_header[1])) << 16) |
                             (uint32_t(uint8_t(m_header[2])) << 8) | uint32_t(uint8_t(m_header[3]));
                m_headerBytes = 0;
                if (m_expected > m_limite) {
                    _release();
                    m_rifiutato = true;
                    return;
                }
                m_haveLength = true;
                // A very large buffer left by an earlier frame is given back when the next one is small.
                if (m_capacity > kKeepCapacity && m_expected < m_capacity / 4) _release();
            }
            if (m_size == 0 && n >= m_expected) {
                // Whole payload inside this chunk: no copy.
                size_t len = m_expected;
                m_haveLength = false;
                m_utf8.feed(data, len);
                deliver(onFrame, std::string_view(data, len), m_utf8.finish());
                data += len;
                n -= len;
                continue;
            }
            size_t take = std::min(n, size_t(m_expected) - m_size);
            _reserve(m_size + take);
            if (m_expected >= kBypassCache) {
                // One pass over the bytes: the copy finds where plain ASCII ends, the check takes over
                // from there (ASCII leaves it as it was only between whole characters).
                size_t ascii = copyBypassingCache(m_data.get() + m_size, data, take);
                if (m_utf8.clean())
                    m_utf8.feed(data + ascii, take - ascii);
                else
                    m_utf8.feed(data, take);
            } else {
                m_utf8.copyAndFeed(m_data.get() + m_size, data, take);
            }
            m_size += take;
            data += take;
            n -= take;
            if (m_size < m_expected) return;
#if defined(__SSE2__)
            if (m_expected >= kBypassCache) _mm_sfence();
#endif
            m_haveLength = false;
            m_size = 0;
            deliver(onFrame, std::string_view(m_data.get(), m_expected), m_utf8.finish());
        }
    }

    void feed(std::string_view chunk, auto&& onFrame) {
        feed(chunk.data(), chunk.size(), onFrame);
    }

    // Drops partial data (the link was closed).
    void reset() {
        _release();
        m_utf8.finish();
        m_headerBytes = 0;
        m_haveLength = false;
        m_expected = 0;
        m_rifiutato = false;
    }

    // True when no partial header or payload is held.
    bool idle() const {
        return !m_haveLength && m_headerBytes == 0;
    }
    // Bytes held for the frame being assembled (header bytes included).
    size_t pendingBytes() const {
        return m_headerBytes + m_size;
    }
    // Bytes allocated for payloads.
    size_t capacity() const {
        return m_capacity;
    }
    bool haveLength() const {
        return m_haveLength;
    }
    uint32_t expectedLength() const {
        return m_expected;
    }

private:
    // Frames at least this large do not fit in the caches anyway: their bytes go to memory without
    // first being read into the cache, which spares a read of the whole frame.
    static constexpr size_t kBypassCache = size_t(4) << 20;
    static constexpr size_t kKeepCapacity = size_t(8) << 20;
    static constexpr size_t kMinCapacity = size_t(16) << 10;

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    template <class OnFrame> static void deliver(OnFrame& onFrame, std::string_view payload, bool utf8) {
        if constexpr (std::is_invocable_v<OnFrame&, std::string_view, bool>)
            onFrame(payload, utf8);
        else
            onFrame(payload);
    }

    // Copies with stores that bypass the cache; returns how many leading bytes are plain ASCII (a
    // lower bound: it stops at the first 64-byte block holding anything else).
    static size_t copyBypassingCache(char* dst, const char* src, size_t n) {
        size_t ascii = 0;
#if defined(__SSE2__)
        size_t head = std::min(n, (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15);
        std::memcpy(dst, src, head);
        const char* s = src + head;
        char* d = dst + head;
        size_t rest = n - head;
        bool soloAscii = true;
        for (unsigned i = 0; i < head; ++i)
            soloAscii = soloAscii && (uint8_t(src[i]) < 0x80);
        for (; rest >= 64; rest -= 64, d += 64, s += 64) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
            if (soloAscii) {
                if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e))) != 0)
                    soloAscii = false;
                else
                    ascii = size_t(s + 64 - src);
            }
        }
        std::memcpy(d, s, rest);
#else
        std::memcpy(dst, src, n);
#endif
        return ascii;
    }

    // Grows with the bytes that arrived (at most doubling, never beyond the announced length), through
    // realloc: a large block is remapped rather than copied.
    void _reserve(size_t needed) {
        if (needed <= m_capacity) return;
        size_t cap = std::min(size_t(m_expected), std::max({needed, m_capacity * 2, kMinCapacity}));
        void* p = std::realloc(m_data.get(), cap);
        if (!p) throw std::bad_alloc();
        m_data.release();
        m_data.reset(static_cast<char*>(p));
        m_capacity = cap;
    }

    void _release() {
        m_data.reset();
        m_capacity = 0;
        m_size = 0;
    }

    std::unique_ptr<char, Free> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    Utf8Check m_utf8;
    char m_header[4] = {};
    size_t m_headerBytes = 0;
    bool m_haveLength = false;
    uint32_t m_expected = 0;
    size_t m_limite = SIZE_MAX;
    bool m_rifiutato = false;
};

} // namespace tirella
