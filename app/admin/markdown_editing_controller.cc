/*
 * Keeps Markdown-like styling on a GtkTextBuffer in step with edits by re-tagging only the lines
 * an edit touched. The constructor adds four anonymous tags to the buffer's tag table and connects
 * after-handlers to insert and erase. Each handler works out the affected lines and calls
 * _ristilaRighe, which strips the four tags there and re-applies the spans scansionaMarkdown
 * reports, then puts back the iterators GTK hands on. The destructor disconnects both handlers
 * before removing its tags, so a shared buffer can outlive the controller.
 */
#include "app/admin/markdown_editing_controller.h"

#include "app/admin/markdown_regole.h"

namespace tirella {

namespace {

Glib::RefPtr<Gtk::TextTag> nuovoTag(const Glib::RefPtr<Gtk::TextBuffer>& b) {
    auto tag = Gtk::TextTag::create();
    b->get_tag_table()->add(tag);
    return tag;
}

} // namespace

// A null buffer is replaced by a fresh one, so every method can use m_buffer without checking it.
MarkdownEditingController::MarkdownEditingController(Glib::RefPtr<Gtk::TextBuffer> buffer)
    : m_buffer(buffer ? std::move(buffer) : Gtk::TextBuffer::create()) {
    // Anonymous tags: a buffer can carry one controller's tags without name clashes.
    m_marcatore = nuovoTag(m_buffer);
    m_marcatore->property_foreground() = "#BDBDBD";
    m_grassetto = nuovoTag(m_buffer);
    m_grassetto->property_weight() = Pango::WEIGHT_BOLD;
    m_corsivo = nuovoTag(m_buffer);
    m_corsivo->property_style() = Pango::STYLE_ITALIC;
    m_marcatoreLista = nuovoTag(m_buffer);
    m_marcatoreLista->property_foreground() = "#BDBDBD";
    m_marcatoreLista->property_weight() = Pango::WEIGHT_BOLD;
    // The `true` connects after the default handler, so the text is already in the buffer when
    // _dopoInserimento runs and `fine` sits just past it.
    m_inserimento = m_buffer->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator& fine, const Glib::ustring& t, int) { _dopoInserimento(fine, t); },
        true);
    m_cancellazione = m_buffer->signal_erase().connect(
        [this](const Gtk::TextBuffer::iterator& inizio, const Gtk::TextBuffer::iterator& fine) {
            _dopoCancellazione(inizio, fine);
        },
        true);
    // Styles whatever text the buffer already held when it was handed in.
    ristila();
}

MarkdownEditingController::~MarkdownEditingController() {
    // Disconnecting first means no insert or erase on the shared buffer can call back into this
    // object once it is gone.
    m_inserimento.disconnect();
    m_cancellazione.disconnect();
    auto tabella = m_buffer->get_tag_table();
    for (auto* t : {&m_marcatore, &m_grassetto, &m_corsivo, &m_marcatoreLista}) tabella->remove(*t);
}

std::string MarkdownEditingController::testo() const { return m_buffer->get_text(true); }

void MarkdownEditingController::impostaTesto(const std::string& testo) { m_buffer->set_text(testo); }

void MarkdownEditingController::ristila() { _ristilaRighe(0, m_buffer->get_line_count() - 1); }

// A match never crosses a line break, so only the lines an edit touched need a new scan: a
// keystroke in a long note costs one line, not the note.
void MarkdownEditingController::_ristilaRighe(int primaRiga, int ultimaRiga) {
    auto inizio = m_buffer->get_iter_at_line(primaRiga);
    auto fine = m_buffer->get_iter_at_line(ultimaRiga);
    // Extends to the end of the last line without crossing its break; an iterator already at a
    // line end, such as on an empty last line, stays put.
    if (!fine.ends_line()) fine.forward_to_line_end();
    for (auto* t : {&m_marcatore, &m_grassetto, &m_corsivo, &m_marcatoreLista}) m_buffer->remove_tag(*t, inizio, fine);
    // Spans count characters from the start of the scanned text, so adding the range's own offset
    // maps them into the buffer: a span at 3..5 in lines that start at offset 120 is tagged at
    // 123..125.
    const int base = inizio.get_offset();
    const Glib::ustring righe = m_buffer->get_text(inizio, fine, true);
    for (const auto& s : scansionaMarkdown(righe.raw())) {
        const Glib::RefPtr<Gtk::TextTag>* tag = &m_marcatore;
        switch (s.stile) {
            case StileMarkdown::Marcatore: tag = &m_marcatore; break;
            case StileMarkdown::Grassetto: tag = &m_grassetto; break;
            case StileMarkdown::Corsivo: tag = &m_corsivo; break;
            case StileMarkdown::MarcatoreLista: tag = &m_marcatoreLista; break;
        }
        m_buffer->apply_tag(*tag, m_buffer->get_iter_at_offset(base + s.inizio),
                            m_buffer->get_iter_at_offset(base + s.fine));
    }
}

// Tagging invalidates the iterators the signal hands on to the inserting code: they are set again
// at their place (gtkmm's iterator is the signal's own GtkTextIter).
void MarkdownEditingController::_dopoInserimento(const Gtk::TextBuffer::iterator& fine, const Glib::ustring& testo) {
    const int offsetFine = fine.get_offset();
    // Glib::ustring::size counts characters, the same unit as buffer offsets: inserting "ab" that
    // ends at offset 10 starts at 8, and a paste spanning several lines restyles all of them.
    const auto inizio = m_buffer->get_iter_at_offset(offsetFine - static_cast<int>(testo.size()));
    _ristilaRighe(inizio.get_line(), fine.get_line());
    const_cast<Gtk::TextBuffer::iterator&>(fine) = m_buffer->get_iter_at_offset(offsetFine);
}

void MarkdownEditingController::_dopoCancellazione(const Gtk::TextBuffer::iterator& inizio,
                                                   const Gtk::TextBuffer::iterator& fine) {
    const int offset = inizio.get_offset();
    const int riga = inizio.get_line();
    // After an erase both ends have collapsed to one place, so only the single line now holding
    // the joined text needs a rescan.
    _ristilaRighe(riga, riga);
    // Both iterators are reset to the same offset because the erased range is now empty.
    const_cast<Gtk::TextBuffer::iterator&>(inizio) = m_buffer->get_iter_at_offset(offset);
    const_cast<Gtk::TextBuffer::iterator&>(fine) = m_buffer->get_iter_at_offset(offset);
}

} // namespace tirella
