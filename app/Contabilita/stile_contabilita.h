// The accounting pages' one stylesheet and the small widget verbs they share.
#pragma once

#include <gtkmm.h>

#include <string>

#include "engine/async.h"

namespace tirella {

void installaCssContabilita();

// A label with the given style classes (blank-separated), aligned to the start, wrapping when asked.
Gtk::Label* etichettaConta(const std::string& testo, const std::string& classi = "", bool aCapo = false);
// A button with an icon and a text.
void contenutoPulsante(Gtk::Button& b, const std::string& icona, const std::string& testo);
// Green for 0 or more, red below.
void coloreSegno(Gtk::Widget& w, bool positivo);
// A question with "Annulla" and a red confirming button (and a red title when asked); true when
// confirmed.
Task<bool> chiediConferma(std::string titolo, std::string testo, std::string conferma, bool titoloRosso);

} // namespace tirella
