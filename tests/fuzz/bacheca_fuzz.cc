// Any text as a "get_messaggi_bacheca" reply and as a note being typed. The reply: decoding never
// crashes; a reply that decodes pages the list consistently; every message's attachment count is
// that of its "paths_allegati". The note: spans stay inside the text, in order, never overlap, never
// cross a line break, and a line scanned alone gives the spans it has in the whole text.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/admin/markdown_regole.h"
#include "app/attachments/allegati_regole.h"
#include "app/bacheca_regole.h"

using namespace tirella;

namespace {

void messaggi(const std::string& testo) {
    PaginazioneBacheca p;
    auto r = p.inizia(true);
    if (!p.applica(*r, testo)) std::abort();
    if (p.caricamento || p.messaggi.size() > testo.size()) std::abort();
    if (!p.messaggi.empty() && p.offset != PaginazioneBacheca::kDimensionePagina) std::abort();
    for (auto& m : p.messaggi) {
        if (m.numeroAllegati() != int(leggiPathsAllegati(m.pathsAllegati).size())) std::abort();
        if (m.titoloMostrato().empty()) std::abort();
        (void)pathsSenza(m.pathsAllegati, "x");
    }
    (void)pathsDopoCaricamento(testo, 1);
}

void markdown(const std::string& testo) {
    auto spans = scansionaMarkdown(testo);
    if (!g_utf8_validate(testo.data(), gssize(testo.size()), nullptr)) {
        if (!spans.empty()) std::abort();
        return;
    }
    const long caratteri = g_utf8_strlen(testo.data(), gssize(testo.size()));
    std::u32string u;
    for (const char* p = testo.data(); p < testo.data() + testo.size(); p = g_utf8_next_char(p))
        u.push_back(g_utf8_get_char(p));
    int fine = 0;
    for (auto& s : spans) {
        if (s.inizio < fine || s.fine <= s.inizio || s.fine > caratteri) std::abort();
        for (int i = s.inizio; i < s.fine; ++i)
            if (u[std::size_t(i)] == U'\n') std::abort();
        fine = s.fine;
    }
    // The first line alone scans as it does at the head of the text.
    const auto a = testo.find('\n');
    if (a != std::string::npos) {
        auto prima = scansionaMarkdown(testo.substr(0, a));
        const long lung = g_utf8_strlen(testo.data(), gssize(a));
        std::size_t n = 0;
        while (n < spans.size() && spans[n].fine <= lung) ++n;
        if (prima != std::vector<SpanMarkdown>(spans.begin(), spans.begin() + long(n))) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string testo(reinterpret_cast<const char*>(data), size);
    messaggi(testo);
    markdown(testo);
    return 0;
}
