// A text buffer that shows light markup ("**bold**", "*italic*", "- item") while it is typed.
// The text stays as typed, markers included: only its tags change.
#pragma once

#include <gtkmm/textbuffer.h>

#include <string>

namespace tirella {

class MarkdownEditingController {
public:
    explicit MarkdownEditingController(Glib::RefPtr<Gtk::TextBuffer> buffer = Gtk::TextBuffer::create());
    ~MarkdownEditingController();
    MarkdownEditingController(const MarkdownEditingController&) = delete;
    MarkdownEditingController& operator=(const MarkdownEditingController&) = delete;

    // The buffer to give a Gtk::TextView.
    Glib::RefPtr<Gtk::TextBuffer> buffer() const { return m_buffer; }
    std::string testo() const;
    void impostaTesto(const std::string& testo);
    // Styles the whole text again (after the buffer was filled behind the controller's back).
    void ristila();

private:
    void _ristilaRighe(int primaRiga, int ultimaRiga);
    void _dopoInserimento(const Gtk::TextBuffer::iterator& fine, const Glib::ustring& testo);
    void _dopoCancellazione(const Gtk::TextBuffer::iterator& inizio, const Gtk::TextBuffer::iterator& fine);

    Glib::RefPtr<Gtk::TextBuffer> m_buffer;
    Glib::RefPtr<Gtk::TextTag> m_marcatore, m_grassetto, m_corsivo, m_marcatoreLista;
    sigc::connection m_inserimento, m_cancellazione;
};

} // namespace tirella
