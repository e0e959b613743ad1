// The coach's note as the hub's note page shows it: markdown through cmark into Pango markup.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "app/pagina_allenamenti_regole.h"

namespace tirella {
namespace {

struct CasoNota {
    const char* nota; // as stored: the page applies notaPerMarkdown first
    const char* markup;
};

class NotaInPango : public ::testing::TestWithParam<CasoNota> {};

TEST_P(NotaInPango, RendersAndParses) {
    const auto& c = GetParam();
    std::string markup = markdownInPango(notaPerMarkdown(c.nota));
    EXPECT_EQ(markup, c.markup);
    // Whatever the note holds, the label must accept the markup.
    GError* errore = nullptr;
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, &errore))
        << (errore ? errore->message : "");
    if (errore) g_error_free(errore);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, NotaInPango,
    ::testing::Values(CasoNota{"**Forza** e *mira*", "<b>Forza</b> e <i>mira</i>"},
                      // Each line break of the note stays a line break.
                      CasoNota{"riga uno\nriga due\nriga tre", "riga uno\nriga due\nriga tre"},
                      // The note editor's bullet button writes "\n- ".
                      CasoNota{"Esercizi:\n- 30 frecce a 18 m\n- **stretching**",
                               "Esercizi:\n\u2022 30 frecce a 18 m\n\u2022 <b>stretching</b>"},
                      CasoNota{"- uno\n    - sotto\n- due", "\u2022 uno\n    \u2022 sotto\n\u2022 due"},
                      CasoNota{"3. tre\n4. quattro", "3. tre\n4. quattro"},
                      // Blocks keep their distance: a blank line stays one, a list right under its line follows it.
                      CasoNota{"uno\n\ndue", "uno\n\ndue"}, CasoNota{"Lista:\n- a\n\nDopo", "Lista:\n\u2022 a\n\nDopo"},
                      CasoNota{"# Obiettivi\nmira", "<big><b>Obiettivi</b></big>\nmira"},
                      // Text and raw HTML are text, never markup.
                      CasoNota{"a < b & \"c\" > 'd'", "a &lt; b &amp; &quot;c&quot; &gt; &#39;d&#39;"},
                      CasoNota{"<span size='99999'>x</span>", "&lt;span size=&#39;99999&#39;&gt;x&lt;/span&gt;"},
                      CasoNota{"<div>\nblocco\n</div>", "&lt;div&gt;\nblocco\n&lt;/div&gt;"},
                      CasoNota{"`a<b`", "<tt>a&lt;b</tt>"}, CasoNota{"bip\x01!", "bip!"}, CasoNota{"", ""},
                      CasoNota{"   \n  ", ""}));

} // namespace
} // namespace tirella
