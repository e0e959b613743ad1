/*
 * Builds the Lite screen's two modal dialogs and a filter that keeps only digits in an entry.
 * DialogDatiBaseLite lays out three labelled fields and closes with the profile that
 * profiloManuale builds from their text, through Accedi or Enter in any field; Annulla closes with
 * no value. DialogImportaLite does no import work itself: its two buttons only call the page's
 * suScegli and suRipristina callbacks if they are set. While the page works, impostaOccupato
 * switches each button's stack between its label and its spinner.
 */
#include "app/dialoghi_lite.h"

#include "app/widget_comuni.h"

namespace tirella {

// set_text fires signal_changed again, but that second pass finds nothing to strip and stops. The
// cursor is clamped to the shorter text: pasting "12a3" with the cursor at 4 leaves "123" and
// position min(4, 3) = 3.
void soloNumeri(Gtk::Entry& campo) {
    campo.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    campo.signal_changed().connect([&campo] {
        std::string t = campo.get_text();
        std::string c = soloCifre(t);
        if (c != t) {
            int pos = campo.get_position();
            campo.set_text(c);
            campo.set_position(std::min(pos, int(c.size())));
        }
    });
}

namespace {
// The label sits above the entry and doubles as its placeholder. set_activates_default lets Enter
// reach the window's default widget.
void campo(Gtk::Box& box, Gtk::Entry& e, const char* nome) {
    auto* l = Gtk::make_managed<Gtk::Label>(nome);
    l->set_xalign(0);
    e.set_placeholder_text(nome);
    accessibile(e, nome);
    e.set_activates_default(true);
    box.pack_start(*l, false, false);
    box.pack_start(e, false, false);
}

// The stack children are named "testo" and "attesa"; impostaOccupato selects them by these names,
// so the two must match.
void pulsanteConSpinner(Gtk::Button& b, Gtk::Stack& s, Gtk::Spinner& sp, const char* testo) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    s.add(*l, "testo");
    s.add(sp, "attesa");
    b.add(s);
    accessibile(b, testo);
}
} // namespace

DialogDatiBaseLite::DialogDatiBaseLite() {
    m_box.set_spacing(8);
    m_box.set_border_width(20);
    m_box.set_size_request(320, -1);
    m_titolo.set_markup("<b><big>Dati base Rirovor Adaz</big></b>");
    m_titolo.set_xalign(0);
    m_testo.set_text("Inserisci i dati o lasciali vuoti");
    m_testo.set_xalign(0);
    m_testo.set_line_wrap(true);
    m_box.pack_start(m_titolo, false, false);
    m_box.pack_start(m_testo, false, false);
    campo(m_box, m_nome, "Congome e Nome");
    campo(m_box, m_tessera, "Numero di Tessera");
    soloNumeri(m_tessera);
    campo(m_box, m_societa, "Società");
    accessibile(m_annulla, "Annulla");
    accessibile(m_accedi, "Accedi");
    classe(m_accedi, "tirella-primary-button");
    // close() with no value is the cancel result, while _accedi closes with a std::any that holds
    // the profile.
    m_annulla.signal_clicked().connect([this] { close(); });
    m_accedi.signal_clicked().connect([this] { _accedi(); });
    // Enter in any field is "Accedi".
    for (auto* e : {&m_nome, &m_tessera, &m_societa}) e->signal_activate().connect([this] { _accedi(); });
    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    m_pulsanti.add(m_annulla);
    m_pulsanti.add(m_accedi);
    m_box.pack_start(m_pulsanti, false, false);
    setInitialFocus(m_nome);
}

void DialogDatiBaseLite::_accedi() {
    // The three texts are passed exactly as typed, including empty ones.
    close(std::any(profiloManuale(m_nome.get_text(), m_tessera.get_text(), m_societa.get_text())));
}

DialogImportaLite::DialogImportaLite() {
    m_box.set_spacing(10);
    m_box.set_border_width(20);
    m_box.set_size_request(320, -1);
    m_titolo.set_markup("<b><big>Importa Dati</big></b>");
    m_titolo.set_xalign(0);
    m_testoFile.set_text("Importa un file di backup (.BKDezozirAravuLite):");
    m_testoFile.set_xalign(0);
    m_testoFile.set_line_wrap(true);
    pulsanteConSpinner(m_scegli, m_contenutoScegli, m_spinnerScegli, "Scegli File");
    classe(m_scegli, "tirella-primary-button");
    m_spinnerScegli.get_style_context()->add_class("tirella-spinner-bianco");
    m_testoVecchio.set_text("Oppure incolla il testo della vecchia versione:");
    m_testoVecchio.set_xalign(0);
    m_testoVecchio.set_line_wrap(true);
    // Three lines, with the hint shown over the empty area.
    m_area.set_wrap_mode(Gtk::WRAP_CHAR);
    m_area.set_accepts_tab(false);
    accessibile(m_area, "Incolla il vecchio testo qui...");
    m_scorriArea.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriArea.set_shadow_type(Gtk::SHADOW_IN);
    m_scorriArea.set_size_request(-1, 3 * 22);
    m_scorriArea.add(m_area);
    m_suggerimento.set_text("Incolla il vecchio testo qui...");
    m_suggerimento.set_opacity(0.55);
    m_suggerimento.set_halign(Gtk::ALIGN_START);
    m_suggerimento.set_valign(Gtk::ALIGN_START);
    m_suggerimento.set_margin_start(6);
    m_suggerimento.set_margin_top(4);
    m_areaConSuggerimento.add(m_scorriArea);
    m_areaConSuggerimento.add_overlay(m_suggerimento);
    // With pass-through on, clicks on the hint reach the text view underneath it.
    m_areaConSuggerimento.set_overlay_pass_through(m_suggerimento, true);
    m_area.get_buffer()->signal_changed().connect(
        [this] { m_suggerimento.set_visible(m_area.get_buffer()->size() == 0); });
    pulsanteConSpinner(m_ripristina, m_contenutoRipristina, m_spinnerRipristina, "Ripristina Testo");
    accessibile(m_annulla, "Annulla");
    m_annulla.signal_clicked().connect([this] { close(); });
    // With no callback set, the click does nothing.
    m_scegli.signal_clicked().connect([this] {
        if (suScegli) suScegli();
    });
    m_ripristina.signal_clicked().connect([this] {
        // The whole buffer text is passed, not a selection.
        if (suRipristina) suRipristina(m_area.get_buffer()->get_text());
    });
    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    m_pulsanti.add(m_annulla);
    m_pulsanti.add(m_ripristina);
    m_box.pack_start(m_titolo, false, false);
    m_box.pack_start(m_testoFile, false, false);
    m_box.pack_start(m_scegli, false, false);
    m_box.pack_start(m_divisore, false, false);
    m_box.pack_start(m_testoVecchio, false, false);
    m_box.pack_start(m_areaConSuggerimento, false, false);
    m_box.pack_start(m_pulsanti, false, false);
    setInitialFocus(m_scegli);
}

void DialogImportaLite::impostaOccupato(bool file, bool testo) {
    // Either flag turns off all four controls, Annulla included. Each spinner runs only for its
    // own flag: impostaOccupato(true, false) spins on "Scegli File", while "Ripristina Testo"
    // keeps its label but cannot be pressed.
    bool occupato = file || testo;
    m_scegli.set_sensitive(!occupato);
    m_ripristina.set_sensitive(!occupato);
    m_annulla.set_sensitive(!occupato);
    m_area.set_sensitive(!occupato);
    m_contenutoScegli.set_visible_child(file ? "attesa" : "testo");
    m_contenutoRipristina.set_visible_child(testo ? "attesa" : "testo");
    if (file) m_spinnerScegli.start();
    else m_spinnerScegli.stop();
    if (testo) m_spinnerRipristina.start();
    else m_spinnerRipristina.stop();
}

} // namespace tirella
