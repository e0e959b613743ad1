#include "app/admin/markdown_regole.h"

#include <glib.h>

namespace tirella {

namespace {

// Bold before italic: "**x**" is one bold run, not two italic ones. "." stops at a line break,
// which keeps every match inside its line.
constexpr const char* kSchema = R"((\*\*(.*?)\*\*)|(\*(.*?)\*)|(^[ \t]*-[ \t]+(.*)))";

GRegex* schema() {
    // Compiled once; GRegex is immutable and safe to share.
    static GRegex* r = [] {
        GError* errore = nullptr;
        GRegex* g = g_regex_new(kSchema, static_cast<GRegexCompileFlags>(G_REGEX_MULTILINE | G_REGEX_OPTIMIZE),
                                static_cast<GRegexMatchFlags>(0), &errore);
        if (errore) g_error_free(errore);
        return g;
    }();
    return r;
}

// Byte offsets to character offsets, walking forward only: the matches come in order.
class Contatore {
public:
    explicit Contatore(std::string_view t) : m_t(t) {}
    int caratteri(int byte) {
        while (m_byte < byte) {
            m_byte += utf8Lunghezza(static_cast<unsigned char>(m_t[m_byte]));
            ++m_car;
        }
        return m_car;
    }

private:
    static int utf8Lunghezza(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }
    std::string_view m_t;
    int m_byte = 0;
    int m_car = 0;
};

} // namespace

std::vector<SpanMarkdown> scansionaMarkdown(std::string_view testo) {
    std::vector<SpanMarkdown> spans;
    GRegex* r = schema();
    if (!r || testo.empty() || !g_utf8_validate(testo.data(), static_cast<gssize>(testo.size()), nullptr))
        return spans;
    Contatore cont(testo);
    auto aggiungi = [&](int inizioB, int fineB, StileMarkdown s) {
        if (fineB <= inizioB) return;
        int i = cont.caratteri(inizioB);
        spans.push_back({i, cont.caratteri(fineB), s});
    };
    GMatchInfo* info = nullptr;
    g_regex_match_full(r, testo.data(), static_cast<gssize>(testo.size()), 0, static_cast<GRegexMatchFlags>(0), &info,
                       nullptr);
    while (info && g_match_info_matches(info)) {
        gint s = -1, e = -1;
        if (g_match_info_fetch_pos(info, 1, &s, &e) && s >= 0) {
            aggiungi(s, s + 2, StileMarkdown::Marcatore);
            aggiungi(s + 2, e - 2, StileMarkdown::Grassetto);
            aggiungi(e - 2, e, StileMarkdown::Marcatore);
        } else if (g_match_info_fetch_pos(info, 3, &s, &e) && s >= 0) {
            aggiungi(s, s + 1, StileMarkdown::Marcatore);
            aggiungi(s + 1, e - 1, StileMarkdown::Corsivo);
            aggiungi(e - 1, e, StileMarkdown::Marcatore);
        } else if (g_match_info_fetch_pos(info, 5, &s, &e) && s >= 0) {
            gint cs = -1, ce = -1;
            // The prefix runs up to where the rest of the line (group 6) begins.
            g_match_info_fetch_pos(info, 6, &cs, &ce);
            aggiungi(s, cs >= 0 ? cs : e, StileMarkdown::MarcatoreLista);
        }
        if (!g_match_info_next(info, nullptr)) break;
    }
    g_match_info_free(info);
    return spans;
}

} // namespace tirella
