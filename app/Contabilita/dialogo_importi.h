// A dialog of one or more amount fields ("Modifica Saldi Iniziali", "Modifica <fee>"): its
// confirming button does nothing while a field is empty, refuses an unreadable amount with
// "Importo non valido." and otherwise closes with the amounts in cents.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contabilita/denaro.h"
#include "engine/ui/overlay.h"

namespace tirella {

class DialogImporti : public ModalContent {
public:
    struct Campo {
        std::string etichetta;
        std::string iniziale;
    };
    // `righe`: texts shown above the fields (the first in bold when `primaGrassetto`).
    DialogImporti(std::string titolo, std::vector<std::string> righe, std::vector<Campo> campi,
                  std::string conferma = "Salva", bool primaGrassetto = false);
    Gtk::Widget& widget() override { return m_frame; }

    const std::optional<std::vector<Centesimi>>& importi() const { return m_importi; }
    Gtk::Entry& campo(size_t i) { return *m_campi.at(i); }
    Gtk::Button& conferma() { return m_conferma; }
    Gtk::Label& errore() { return m_errore; }
    void confermaOra();

private:
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Entry>> m_campi;
    Gtk::Label m_errore;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_conferma;
    std::optional<std::vector<Centesimi>> m_importi;
};

} // namespace tirella
