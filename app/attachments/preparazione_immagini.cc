/*
 * Turns picture bytes into what the server receives. A gdk-pixbuf loader decodes the bytes, and
 * its "size-prepared" callback reads the declared size through a StatoCaricamento on the caller's
 * stack. The callback refuses oversized pictures before their pixels exist, and for JPEG it picks
 * a shrink-on-decode factor. The result is turned upright. preparaImmagine then narrows it to
 * kLarghezzaMassimaImmagine, while preparaFotoProfilo cuts the centre square to kLatoFotoProfilo.
 * Both re-encode the result as JPEG and then as base64. The base64 encoder and the strict decoder
 * share one alphabet and an inverse table built at compile time.
 */
#include "app/attachments/preparazione_immagini.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tirella {

namespace {

// Deleter for GObject handles held in unique_ptr; it ignores null, so an empty holder can be
// destroyed without effect.
struct LiberaOggetto {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, LiberaOggetto>;
using Loader = std::unique_ptr<GdkPixbufLoader, LiberaOggetto>;

// The pixbuf already has its embedded orientation applied, and the original sizes are swapped to
// match it.
struct Decodifica {
    Pixbuf pixbuf;              // upright
    int larghezzaOriginale = 0; // upright size as declared, before any scaled decode
    int altezzaOriginale = 0;
};

// The callback fills this through the pointer passed to g_signal_connect. troppoGrande makes
// decodifica refuse the result even if the loader reports success.
struct StatoCaricamento {
    int latoMinimo = 0; // the decoded picture keeps both sides at least this long (0: full size)
    int larghezza = 0;
    int altezza = 0;
    bool troppoGrande = false;
};

// Division rounding up, so a shrunk side never falls under the needed length: diviso(1001, 8) =
// 1008 / 8 = 126.
int diviso(int v, int d) {
    return (v + d - 1) / d;
}

void quandoDimensioniNote(GdkPixbufLoader* loader, int w, int h, gpointer dati) {
    auto* stato = static_cast<StatoCaricamento*>(dati);
    stato->larghezza = w;
    stato->altezza = h;
    // The product is taken in long long because 50,000 × 50,000 already overflows int.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kPixelMassimi) {
        // A zero size makes the decoder stop before it allocates the pixels.
        stato->troppoGrande = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // gdk_pixbuf_format_get_name returns an allocated copy, which is why it is freed right after
    // the comparison.
    GdkPixbufFormat* formato = gdk_pixbuf_loader_get_format(loader);
    gchar* nome = formato ? gdk_pixbuf_format_get_name(formato) : nullptr;
    bool jpeg = nome && std::strcmp(nome, "jpeg") == 0;
    g_free(nome);
    if (!jpeg || stato->latoMinimo <= 0) return;
    // The JPEG decoder can shrink by 2, 4 or 8 while decoding, far cheaper than decoding in full.
    // Either side may become the width once turned upright, so both keep the length needed.
    for (int d : {8, 4, 2}) {
        // The largest factor that still fits wins. For 4000 × 3000 with latoMinimo 1024, 8 gives
        // 500 × 375 and 4 gives 1000 × 750, both too small, so 2 gives 2000 × 1500.
        if (diviso(w, d) >= stato->latoMinimo && diviso(h, d) >= stato->latoMinimo) {
            gdk_pixbuf_loader_set_size(loader, diviso(w, d), diviso(h, d));
            return;
        }
    }
}

// Feeds all bytes in one write. Empty input, a write or close failure, a refused size or a missing
// pixbuf all give nothing. latoMinimo 0 decodes at full size.
std::optional<Decodifica> decodifica(const std::vector<unsigned char>& bytes, int latoMinimo) {
    if (bytes.empty()) return std::nullopt;
    Loader loader(gdk_pixbuf_loader_new());
    StatoCaricamento stato;
    stato.latoMinimo = latoMinimo;
    // The handler is connected before any write, because the size is announced during the write.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(quandoDimensioniNote), &stato);
    GError* errore = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &errore);
    if (errore) g_clear_error(&errore);
    // The loader is closed even after a failed write. Errors are only cleared, since ok and chiuso
    // decide the outcome.
    bool chiuso = gdk_pixbuf_loader_close(loader.get(), &errore);
    if (errore) g_clear_error(&errore);
    if (!ok || !chiuso || stato.troppoGrande) return std::nullopt;
    GdkPixbuf* letto = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!letto) return std::nullopt;
    int w = gdk_pixbuf_get_width(letto), h = gdk_pixbuf_get_height(letto);
    // Checked again on the delivered pixbuf, which covers the case where no size was announced.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kPixelMassimi) return std::nullopt;
    Decodifica d;
    // When the callback never recorded a size, the delivered size stands in for the original.
    d.larghezzaOriginale = stato.larghezza > 0 ? stato.larghezza : w;
    d.altezzaOriginale = stato.altezza > 0 ? stato.altezza : h;
    if (const gchar* o = gdk_pixbuf_get_option(letto, "orientation")) {
        int orientamento = std::atoi(o);
        // EXIF orientations 5 to 8 include a quarter turn, so the upright picture's width is the
        // declared height.
        if (orientamento >= 5 && orientamento <= 8) std::swap(d.larghezzaOriginale, d.altezzaOriginale);
    }
    // The loader keeps its own pixbuf. The oriented result comes back with a new reference, which
    // the holder takes.
    d.pixbuf.reset(gdk_pixbuf_apply_embedded_orientation(letto));
    if (!d.pixbuf) return std::nullopt;
    return d;
}

// Throws runtime_error on failure. preparaImmagine turns that into nothing, while
// preparaFotoProfilo lets it propagate.
std::string jpegBase64(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize n = 0;
    GError* errore = nullptr;
    // A picture with transparency is flattened first: the JPEG writer takes three channels only.
    Pixbuf senzaAlfa;
    if (gdk_pixbuf_get_has_alpha(pixbuf)) {
        int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        senzaAlfa.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
        if (!senzaAlfa) throw std::runtime_error("Memoria insufficiente per l'immagine");
        // Opaque white background. Compositing at scale 1 with alpha 255 blends the picture over
        // it, so transparent areas become white.
        gdk_pixbuf_fill(senzaAlfa.get(), 0xffffffff);
        gdk_pixbuf_composite(pixbuf, senzaAlfa.get(), 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
        pixbuf = senzaAlfa.get();
    }
    // The encoded buffer is allocated by gdk-pixbuf and released with g_free once converted.
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &n, "jpeg", &errore, "quality", "80", nullptr)) {
        std::string m = errore ? errore->message : "codifica JPEG non riuscita";
        if (errore) g_error_free(errore);
        throw std::runtime_error(m);
    }
    std::string r = codificaBase64(reinterpret_cast<const unsigned char*>(buffer), n);
    g_free(buffer);
    return r;
}

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, which lets the decoder spot bad input
// with one sign test.
constexpr std::array<signed char, 256> tabellaInversa() {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kInversa = tabellaInversa();

} // namespace

std::optional<std::string> preparaImmagine(const std::vector<unsigned char>& bytes) {
    try {
        // Decoding keeps both sides at least 1,024 long, so a shrunk JPEG still has enough pixels
        // for the final width.
        auto d = decodifica(bytes, kLarghezzaMassimaImmagine);
        if (!d) return std::nullopt;
        GdkPixbuf* p = d->pixbuf.get();
        Pixbuf ridotta;
        if (d->larghezzaOriginale > kLarghezzaMassimaImmagine) {
            // The height comes from the upright original ratio, not from the rounded-up decode
            // size. For 4000 × 3000 it is round(1024 × 3000 / 4000) = 768.
            int h = static_cast<int>(
                std::lround(double(kLarghezzaMassimaImmagine) * d->altezzaOriginale / d->larghezzaOriginale));
            // max(1, h) keeps very wide strips valid: 10000 × 4 would otherwise round to height 0.
            ridotta.reset(gdk_pixbuf_scale_simple(p, kLarghezzaMassimaImmagine, std::max(1, h), GDK_INTERP_BILINEAR));
            if (!ridotta) return std::nullopt;
            p = ridotta.get();
        }
        return jpegBase64(p);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The crop is centred: for 300 × 200, lato 200 starts at (50, 0). Pictures smaller than 256 are
// enlarged. Failures after decoding throw instead of returning "".
std::string preparaFotoProfilo(const std::vector<unsigned char>& bytes) {
    auto d = decodifica(bytes, kLatoFotoProfilo);
    if (!d) return "";
    GdkPixbuf* p = d->pixbuf.get();
    int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
    int lato = std::min(w, h);
    Pixbuf quadrato(gdk_pixbuf_new_subpixbuf(p, (w - lato) / 2, (h - lato) / 2, lato, lato));
    if (!quadrato) throw std::runtime_error("Ritaglio della foto non riuscito");
    // TILES averages the pixels each output pixel covers when shrinking.
    Pixbuf finale(gdk_pixbuf_scale_simple(quadrato.get(), kLatoFotoProfilo, kLatoFotoProfilo, GDK_INTERP_TILES));
    if (!finale) throw std::runtime_error("Memoria insufficiente per la foto");
    return jpegBase64(finale.get());
}

std::vector<unsigned char> decodificaBase64Immagine(const std::string& testo) {
    std::string s;
    decodificaBase64In(testo, s);
    return std::vector<unsigned char>(s.begin(), s.end());
}

// The output is sized to ceil(n/3) × 4 and prefilled with '=', so the padding needs no writes. For
// n = 4 that gives 8 characters: one full group, then 2 characters and "==".
std::string codificaBase64(const unsigned char* b, std::size_t n) {
    std::string r((n + 2) / 3 * 4, '=');
    char* o = r.data();
    std::size_t i = 0;
    // Written as i + 2 < n so that an n under 2 does not underflow.
    for (; i + 2 < n; i += 3) {
        uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        *o++ = kAlfabeto[v >> 18];
        *o++ = kAlfabeto[(v >> 12) & 63];
        *o++ = kAlfabeto[(v >> 6) & 63];
        *o++ = kAlfabeto[v & 63];
    }
    if (std::size_t resto = n - i; resto > 0) {
        // With one byte left there are 2 output characters, and with two bytes left there are 3.
        uint32_t v = uint32_t(b[i]) << 16 | (resto == 2 ? uint32_t(b[i + 1]) << 8 : 0);
        *o++ = kAlfabeto[v >> 18];
        *o++ = kAlfabeto[(v >> 12) & 63];
        if (resto == 2) *o++ = kAlfabeto[(v >> 6) & 63];
    }
    return r;
}

// At most two trailing '=' are stripped. Padding is accepted only when the whole length is a
// multiple of 4, while unpadded input is also accepted. The decoded bytes are appended after what
// out already holds.
void decodificaBase64In(std::string_view t, std::string& out) {
    std::size_t fine = t.size();
    int pad = 0;
    while (fine > 0 && t[fine - 1] == '=' && pad < 2)
        --fine, ++pad;
    // For example "QQ=" (length 3) is refused.
    if (pad > 0 && t.size() % 4 != 0) throw Base64NonValido("Base64 non valido: riempimento errato");
    // A lone leftover character carries 6 bits, less than one byte.
    if (fine % 4 == 1) throw Base64NonValido("Base64 non valido: lunghezza");
    std::size_t inizio = out.size();
    // Each full group gives 3 bytes and a tail of 2 or 3 characters gives 1 or 2. "QUI=" has fine
    // 3, so it gives 2 bytes.
    out.resize(inizio + fine / 4 * 3 + (fine % 4 ? fine % 4 - 1 : 0));
    char* o = out.data() + inizio;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(t.data());
    std::size_t i = 0;
    for (; i + 4 <= fine; i += 4) {
        int a = kInversa[s[i]], b = kInversa[s[i + 1]], c = kInversa[s[i + 2]], d = kInversa[s[i + 3]];
        // If any of the four is -1 the OR is negative.
        if ((a | b | c | d) < 0) throw Base64NonValido("Base64 non valido: carattere inatteso");
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        *o++ = char(v >> 16);
        *o++ = char(v >> 8);
        *o++ = char(v);
    }
    if (std::size_t resto = fine - i; resto > 0) {
        // The tail's missing third character counts as 0. Only the bits that form whole bytes are
        // written.
        int a = kInversa[s[i]], b = kInversa[s[i + 1]], c = resto == 3 ? kInversa[s[i + 2]] : 0;
        if ((a | b | c) < 0) throw Base64NonValido("Base64 non valido: carattere inatteso");
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        *o++ = char(v >> 16);
        if (resto == 3) *o++ = char(v >> 8);
    }
}

// latoMinimo 0 means no shrinking. The size returned is that of the upright pixbuf, and pictures
// over kPixelMassimi give nothing.
std::optional<DimensioniImmagine> dimensioniImmagine(const std::vector<unsigned char>& bytes) {
    auto d = decodifica(bytes, 0);
    if (!d) return std::nullopt;
    return DimensioniImmagine{gdk_pixbuf_get_width(d->pixbuf.get()), gdk_pixbuf_get_height(d->pixbuf.get())};
}

} // namespace tirella
