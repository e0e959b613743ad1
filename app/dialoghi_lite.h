// The Lite screen's dialogs: the manual data and the backup import. The page supplies the actions.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "app/tirella_lite_regole.h"
#include "engine/ui/overlay.h"

namespace tirella {

// "Dati base Rirovor Adaz": closes with a ProfiloLite (defaults for blank fields), or nothing.
class DialogDatiBaseLite : public ModalContent {
public:
    DialogDatiBaseLite();
    Gtk::Widget& widget() override { return m_box; }
    Gtk::Entry& nome() { return m_nome; }
    Gtk::Entry& tessera() { return m_tessera; }
    Gtk::Entry& societa() { return m_societa; }
    Gtk::Button& accedi() { return m_accedi; }
    Gtk::Button& annulla() { return m_annulla; }

private:
    void _accedi();
    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_testo;
    Gtk::Entry m_nome, m_tessera, m_societa;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_accedi{"Accedi"};
};

// "Importa Dati": a backup file or the older version's text. Stays open on a failure.
class DialogImportaLite : public ModalContent {
public:
    DialogImportaLite();
    // The page's actions: "Scegli File" and "Ripristina Testo" (with the area's text).
    std::function<void()> suScegli;
    std::function<void(std::string)> suRipristina;
    Gtk::Widget& widget() override { return m_box; }
    // While a file or a text is being decoded: a spinner on the button used, the others off.
    void impostaOccupato(bool file, bool testo);
    Gtk::Button& scegliFile() { return m_scegli; }
    Gtk::Button& ripristinaTesto() { return m_ripristina; }
    Gtk::TextView& area() { return m_area; }

private:
    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_testoFile, m_testoVecchio;
    Gtk::Button m_scegli;
    Gtk::Stack m_contenutoScegli;
    Gtk::Spinner m_spinnerScegli;
    Gtk::Separator m_divisore;
    Gtk::ScrolledWindow m_scorriArea;
    Gtk::TextView m_area;
    Gtk::Label m_suggerimento;
    Gtk::Overlay m_areaConSuggerimento;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_ripristina;
    Gtk::Stack m_contenutoRipristina;
    Gtk::Spinner m_spinnerRipristina;
};

// Keeps only digits in a card-number field, whatever is typed or pasted.
void soloNumeri(Gtk::Entry& campo);

} // namespace tirella
