// Frame reader under random bytes cut into random chunks: it must agree with a simple reference
// parser, never crash or leak, and after any input followed by a fresh frame boundary stay aligned;
// its UTF-8 judgement of each frame, on whichever vector path the first byte picks, is GLib's.
//
// Built with the others by `scripts/build --dir build-fuzz -DTIRELLA_FUZZ=ON -- frame_reader_fuzz`, or
// alone (it needs only the reader's header and GLib):
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address -I. tests/fuzz/frame_reader_fuzz.cc \
//       $(pkg-config --cflags --libs glib-2.0) -o frame_reader_fuzz
//   ./frame_reader_fuzz -max_total_time=60 tests/fuzz/corpus/frame_reader_fuzz
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame_reader.h"

namespace {

// Reference: the whole input at once, frame by frame, stopping at a frame announced beyond `limite`.
std::vector<std::string> riferimento(const std::string& s, size_t* consumati, size_t limite, bool* rifiutato) {
    std::vector<std::string> out;
    size_t p = 0;
    *rifiutato = false;
    while (s.size() - p >= 4) {
        uint32_t n = (uint32_t(uint8_t(s[p])) << 24) | (uint32_t(uint8_t(s[p + 1])) << 16) |
                     (uint32_t(uint8_t(s[p + 2])) << 8) | uint32_t(uint8_t(s[p + 3]));
        if (n > limite) {
            *rifiutato = true;
            break;
        }
        if (s.size() - p - 4 < n) break;
        out.push_back(s.substr(p + 4, n));
        p += 4 + n;
    }
    *consumati = p;
    return out;
}

// GLib's judgement, with NUL taken as a character like any other (GLib refuses it given a length).
bool secondoGlib(std::string_view f) {
    std::string s(f);
    std::replace(s.begin(), s.end(), '\0', 'A');
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the chunk sizes and the vector path; the rest is the stream.
    uint8_t seme = data[0];
    std::string flusso(reinterpret_cast<const char*>(data + 1), size - 1);
    tirella::useUtf8Simd(tirella::Utf8Simd(seme % 4));

    tirella::FrameReader r;
    // Half the inputs run with a small limit on the announced length (the client sets one).
    size_t limite = (seme & 8) ? size_t(seme) * 4 : SIZE_MAX;
    r.impostaLimite(limite);
    std::vector<std::string> ricevuti;
    size_t pos = 0;
    unsigned stato = seme | 1u;
    while (pos < flusso.size()) {
        stato = stato * 1103515245u + 12345u;
        size_t pezzo = 1 + (stato >> 16) % ((seme & 4) ? 600 : 97);
        pezzo = std::min(pezzo, flusso.size() - pos);
        r.feed(flusso.data() + pos, pezzo, [&](std::string_view f, bool utf8) {
            ricevuti.emplace_back(f);
            // The check made piece by piece as the frame arrived, and the one over the whole frame.
            bool atteso = secondoGlib(f);
            if (utf8 != atteso || tirella::isValidUtf8(f) != atteso) std::abort();
        });
        pos += pezzo;
    }

    size_t consumati = 0;
    bool rifiutato = false;
    auto attesi = riferimento(flusso, &consumati, limite, &rifiutato);
    if (ricevuti != attesi) std::abort();
    if (r.rifiutato() != rifiutato) std::abort();
    // A refused frame holds nothing.
    if (rifiutato && (r.pendingBytes() != 0 || r.capacity() != 0)) std::abort();
    if (r.pendingBytes() > flusso.size() - consumati) std::abort();

    // After a reset (the link closed), a fresh frame is read whole: the reader is aligned again.
    r.reset();
    std::string dopo;
    r.feed(tirella::encodeFrame("allineato"), [&](std::string_view f) { dopo = f; });
    if (dopo != "allineato" || !r.idle()) std::abort();
    return 0;
}
