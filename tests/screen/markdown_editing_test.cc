// The note editor's buffer: markers and runs tagged as typed, the text itself untouched.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/admin/markdown_editing_controller.h"

namespace tirella {
namespace {

// What is drawn at a character: "grigio", "grassetto", "corsivo", "grigio+grassetto" or "".
std::string stileA(const Glib::RefPtr<Gtk::TextBuffer>& b, int offset) {
    bool grigio = false, grassetto = false, corsivo = false;
    for (auto& t : b->get_iter_at_offset(offset).get_tags()) {
        if (t->property_foreground_set()) grigio = true;
        if (t->property_weight_set() && t->property_weight() == Pango::WEIGHT_BOLD) grassetto = true;
        if (t->property_style_set() && t->property_style() == Pango::STYLE_ITALIC) corsivo = true;
    }
    std::string s = grigio ? "grigio" : "";
    if (grassetto) s += s.empty() ? "grassetto" : "+grassetto";
    if (corsivo) s += "corsivo";
    return s;
}

TEST(MarkdownEditing, StiliInCaratteriETestoIntatto) {
    MarkdownEditingController c;
    c.impostaTesto("perché **sì**\n\t- voce *uno*");
    auto b = c.buffer();
    EXPECT_EQ(c.testo(), "perché **sì**\n\t- voce *uno*"); // markers stay in the text
    EXPECT_EQ(stileA(b, 5), "");           // "é"
    EXPECT_EQ(stileA(b, 7), "grigio");     // "**"
    EXPECT_EQ(stileA(b, 9), "grassetto");  // "s"
    EXPECT_EQ(stileA(b, 10), "grassetto"); // "ì"
    EXPECT_EQ(stileA(b, 11), "grigio");
    EXPECT_EQ(stileA(b, 14), "grigio+grassetto"); // "\t- "
    EXPECT_EQ(stileA(b, 16), "grigio+grassetto");
    EXPECT_EQ(stileA(b, 17), ""); // the list line's text is plain: the list form takes the line
}

// Typing restyles the line it changes: closing a run makes it bold, deleting a marker undoes it.
TEST(MarkdownEditing, DigitazioneRistila) {
    MarkdownEditingController c;
    auto b = c.buffer();
    b->set_text("riga\n**forte");
    EXPECT_EQ(stileA(b, 7), ""); // unpaired: plain
    b->insert(b->end(), "**");
    EXPECT_EQ(stileA(b, 7), "grassetto");
    EXPECT_EQ(stileA(b, 5), "grigio");
    auto i = b->get_iter_at_offset(5);
    auto j = b->get_iter_at_offset(6);
    b->erase(i, j); // "*forte**": one italic run "forte", then a plain "*"
    EXPECT_EQ(stileA(b, 6), "corsivo");
    EXPECT_EQ(stileA(b, 11), "grigio");
    EXPECT_EQ(stileA(b, 12), "");
    // The iterator handed to the inserting code stays valid after the tags changed.
    auto dove = b->insert(b->end(), "\n*x*");
    EXPECT_EQ(dove.get_offset(), b->end().get_offset());
    EXPECT_EQ(stileA(b, dove.get_offset() - 2), "corsivo");
}

// Controllers attach to a buffer a text view already shows, and leave it clean when they go.
TEST(MarkdownEditing, BufferDiUnaVista) {
    Gtk::TextView vista;
    {
        MarkdownEditingController c(vista.get_buffer());
        vista.get_buffer()->set_text("*a*");
        EXPECT_EQ(stileA(vista.get_buffer(), 1), "corsivo");
    }
    EXPECT_EQ(vista.get_buffer()->get_tag_table()->get_size(), 0);
    vista.get_buffer()->set_text("*b*"); // no controller answers any more
    EXPECT_EQ(stileA(vista.get_buffer(), 1), "");
}

} // namespace
} // namespace tirella
