/*
 * Holds the accounting pages' stylesheet and small helpers that build labels and icon buttons,
 * colour a widget by sign, and ask for confirmation. The classes the helpers add take effect once
 * installaCssContabilita has passed the sheet to addScreenCss; the pages call it when building.
 * chiediConferma awaits the overlay's dialog and turns its result into a yes or no.
 */
#include "app/Contabilita/stile_contabilita.h"

#include <sstream>

#include "app/widget_comuni.h"
#include "engine/ui/overlay.h"
#include "engine/ui/relayout.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {
// @t_on_surface and @t_card are named colours not defined in this sheet.
const char* const kCss = R"(
.tirella-conta-titolo { font-weight: bold; font-size: 16px; }
.tirella-conta-grigio { color: alpha(@t_on_surface, 0.65); }
.tirella-conta-nota { color: alpha(@t_on_surface, 0.6); font-style: italic; }
.tirella-conta-vuoto-titolo { font-size: 18px; font-weight: bold; color: alpha(@t_on_surface, 0.7); }
.tirella-conta-verde { color: #2e7d32; }
.tirella-conta-rosso { color: #d32f2f; }
.tirella-conta-blu { color: #1565c0; }
.tirella-conta-arancio { color: #ef6c00; }
.tirella-conta-grassetto { font-weight: bold; }
.tirella-conta-grande { font-size: 20px; font-weight: bold; }
.tirella-conta-carta { background-image: none; background-color: transparent; border: none; box-shadow: none;
                       padding: 10px 8px; }
.tirella-conta-riga { background-color: @t_card; border-radius: 12px; margin: 4px 10px; }
.tirella-conta-elimina { background: none; border: none; box-shadow: none; color: #d32f2f; }
.tirella-conta-elimina image { color: #d32f2f; }
.tirella-conta-pulsante-rosso { background-image: none; background-color: #d32f2f; border: none; }
.tirella-conta-pulsante-rosso label { color: white; }
.tirella-conta-pulsante-verde { background-image: none; background-color: #2e7d32; border: none; }
.tirella-conta-pulsante-verde label { color: white; }
.tirella-conta-pulsante-blu { background-image: none; background-color: #1976d2; border: none; }
.tirella-conta-pulsante-blu label, .tirella-conta-pulsante-blu image { color: white; }
.tirella-conta-saldo { background-color: @t_card; border-radius: 12px; padding: 12px; margin: 6px; }
.tirella-conta-badge-verde { background-color: #2e7d32; border-radius: 20px; min-width: 40px; min-height: 40px; }
.tirella-conta-badge-rosso { background-color: #d32f2f; border-radius: 20px; min-width: 40px; min-height: 40px; }
.tirella-conta-badge-arancio { background-color: #ef6c00; border-radius: 20px; min-width: 40px; min-height: 40px; }
.tirella-conta-badge-grigio { background-color: alpha(@t_on_surface, 0.3); border-radius: 20px; min-width: 40px;
                              min-height: 40px; }
.tirella-conta-badge-verde image, .tirella-conta-badge-rosso image, .tirella-conta-badge-arancio image,
.tirella-conta-badge-grigio image { color: white; }
.tirella-conta-riquadro { background-color: alpha(@t_on_surface, 0.05); border-radius: 12px; padding: 12px;
                          margin: 6px 10px; }
.tirella-conta-selezionata { background-color: alpha(#1976d2, 0.15); border-radius: 8px; }
.tirella-conta-errore { color: #d32f2f; }
)";
} // namespace

void installaCssContabilita() { addScreenCss(kCss); }

// The class string is split on whitespace, so "a  b" adds two classes and "" adds none. The label
// is always aligned to the start.
Gtk::Label* etichettaConta(const std::string& testo, const std::string& classi, bool aCapo) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    if (aCapo) l->set_line_wrap(true);
    std::istringstream in(classi);
    std::string c;
    while (in >> c) l->get_style_context()->add_class(c);
    return l;
}

void contenutoPulsante(Gtk::Button& b, const std::string& icona, const std::string& testo) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    box->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_BUTTON), false, false);
    box->pack_start(*Gtk::make_managed<Gtk::Label>(testo), false, false);
    // Any existing child is removed first, so calling this again on the same button swaps its icon
    // and text. _aggiornaFile relies on this on each refresh.
    if (b.get_child()) b.remove();
    b.add(*box);
    // The new box is shown explicitly, because the button may already be visible.
    box->show_all();
    accessibile(b, testo);
}

// chooseClass is given the class to apply and the opposite one.
void coloreSegno(Gtk::Widget& w, bool positivo) {
    if (positivo)
        chooseClass(w, "tirella-conta-verde", "tirella-conta-rosso");
    else
        chooseClass(w, "tirella-conta-rosso", "tirella-conta-verde");
}

Task<bool> chiediConferma(std::string titolo, std::string testo, std::string conferma, bool titoloRosso) {
    // "Annulla" is button 0 and the confirming text is button 1, which is the one coloured red.
    auto d = std::make_shared<SimpleDialog>(titolo, testo, std::vector<std::string>{"Annulla", conferma});
    d->button(1).get_style_context()->add_class("tirella-conta-pulsante-rosso");
    // The red title is applied only when the dialog's widget is a Box with children; its first
    // child is taken as the title.
    if (titoloRosso)
        if (auto* box = dynamic_cast<Gtk::Box*>(&d->widget()); box && !box->get_children().empty()) {
            box->get_children().front()->get_style_context()->add_class("tirella-conta-rosso");
            box->get_children().front()->get_style_context()->add_class("tirella-conta-grassetto");
        }
    std::any r = co_await Overlay::instance().showDialog(d, true);
    // The pointer form of any_cast yields null when the result is not an int. That case counts as
    // not confirmed, and only index 1 confirms.
    auto* scelta = std::any_cast<int>(&r);
    co_return scelta && *scelta == 1;
}

} // namespace tirella
