/*
 * Builds the amount dialog as one vertical box: the title, the text lines, then a grey label and a
 * numeric entry for each field, a hidden error label and the Annulla and confirm buttons. Pressing
 * Enter in any field and clicking the confirm button both call confermaOra. confermaOra reads
 * every field in order and stores the amounts only when all of them parse. Annulla closes without
 * storing anything, so importi() stays empty.
 */
#include "app/Contabilita/dialogo_importi.h"

#include "app/Contabilita/stile_contabilita.h"
#include "app/widget_comuni.h"

namespace tirella {

DialogImporti::DialogImporti(std::string titolo, std::vector<std::string> righe, std::vector<Campo> campi,
                             std::string conferma, bool primaGrassetto) {
    installaCssContabilita();
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_border_width(20);
    m_frame.set_spacing(10);
    m_frame.set_size_request(360, -1);
    m_frame.pack_start(*etichettaConta(titolo, "tirella-dialog-title", true), false, false);
    // Only the first line can be bold, and only when primaGrassetto is set; every other line gets
    // no extra class.
    for (size_t i = 0; i < righe.size(); ++i)
        m_frame.pack_start(*etichettaConta(righe[i], i == 0 && primaGrassetto ? "tirella-conta-grassetto" : "", true),
                           false, false);
    for (auto& c : campi) {
        m_frame.pack_start(*etichettaConta(c.etichetta, "tirella-conta-grigio"), false, false);
        auto e = std::make_unique<Gtk::Entry>();
        e->set_text(c.iniziale);
        e->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
        accessibile(*e, c.etichetta);
        // Enter in any single field confirms the whole dialog, exactly like the button.
        e->signal_activate().connect([this] { confermaOra(); });
        m_frame.pack_start(*e, false, false);
        m_campi.push_back(std::move(e));
    }
    m_errore.set_xalign(0);
    m_errore.get_style_context()->add_class("tirella-conta-errore");
    m_frame.pack_start(m_errore, false, false);
    m_conferma.set_label(conferma);
    accessibile(m_conferma, conferma);
    accessibile(m_annulla, "Annulla");
    m_conferma.get_style_context()->add_class("tirella-primary-button");
    m_annulla.signal_clicked().connect([this] { close(); });
    m_conferma.signal_clicked().connect([this] { confermaOra(); });
    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    m_pulsanti.pack_start(m_annulla);
    m_pulsanti.pack_start(m_conferma);
    m_frame.pack_start(m_pulsanti, false, false);
    m_frame.show_all();
    // After show_all the error label is hidden, and set_no_show_all keeps any later show_all from
    // revealing it before a parse has failed.
    m_errore.hide();
    m_errore.set_no_show_all(true);
    if (!m_campi.empty()) setInitialFocus(*m_campi.front());
}

void DialogImporti::confermaOra() {
    std::vector<Centesimi> letti;
    for (auto& e : m_campi) {
        // An empty field stops silently: no message, no focus change, and the dialog stays open;
        // amounts read so far are dropped.
        if (e->get_text().empty()) return;
        auto c = leggiImporto(e->get_text().raw());
        if (!c) {
            // Never stored as 0: the officer corrects the figure.
            m_errore.set_text("Importo non valido.");
            m_errore.show();
            e->grab_focus();
            return;
        }
        letti.push_back(*c);
    }
    // Assigned only after every field parsed, so importi() is all or nothing, in the same order as
    // `campi`.
    m_importi = std::move(letti);
    close(true);
}

} // namespace tirella
