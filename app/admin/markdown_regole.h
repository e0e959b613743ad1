// How the note editor draws its light markup while it is typed: the spans of one scan.
#pragma once

#include <string_view>
#include <vector>

namespace tirella {

enum class StileMarkdown {
    Marcatore,      // "**" and "*" around a run: light grey
    Grassetto,      // the text between "**" markers
    Corsivo,        // the text between "*" markers
    MarcatoreLista, // "  - " at the start of a list line: light grey, bold
};

// Offsets in characters (what a text buffer counts), end excluded. Text in no span keeps the
// field's normal style.
struct SpanMarkdown {
    int inizio = 0;
    int fine = 0;
    StileMarkdown stile = StileMarkdown::Marcatore;
    bool operator==(const SpanMarkdown&) const = default;
};

// Scans UTF-8 text left to right with the editor's pattern, "^" matching at every line start.
// No span crosses a line break, so a range of whole lines can be scanned on its own with the
// same result. Invalid UTF-8 yields no spans.
std::vector<SpanMarkdown> scansionaMarkdown(std::string_view testo);

} // namespace tirella
