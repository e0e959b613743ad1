// The training hub (the fourth page of the home frame) and the page of the coach's note.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

class GraficoAllenamentiWidget;

// "Hub Allenamenti": the ways into the two training lists, the training chart and the coach's note.
class PaginaAllenamenti : public Gtk::ScrolledWindow {
public:
    PaginaAllenamenti();
    ~PaginaAllenamenti() override;

    // Widgets the tests drive.
    Gtk::Button& pulsantePersonali() { return m_personali; }
    Gtk::Button& pulsanteAssegnati() { return m_assegnati; }
    Gtk::Button& pulsanteContinua() { return m_continua; }
    Gtk::Label& anteprimaNota() { return m_anteprima; }
    GraficoAllenamentiWidget* grafico() { return m_grafico.get(); }

private:
    void _ricostruisci();
    void _apriLista(size_t posizione, const std::string& etichetta);
    void _apriNota();

    Connection m_ascoltoTrigger;
    std::string m_tesseraGrafico;
    bool m_graficoCreato = false;

    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::Box m_cartaListe{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloListe;
    Gtk::Button m_personali;
    Gtk::Button m_assegnati;
    Gtk::Box m_cartaGrafico{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloGrafico;
    std::unique_ptr<GraficoAllenamentiWidget> m_grafico;
    Gtk::Box m_cartaNota{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloNota;
    Gtk::Label m_anteprima;
    Gtk::Button m_continua;
};

// "Note dall'istruttore": the coach's note as markdown, every line break kept.
class PaginaNotaIstruttore : public Page {
public:
    explicit PaginaNotaIstruttore(std::string nota);
    void build() override;

    Gtk::Label& testo() { return m_testo; }

private:
    std::string m_nota;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Label m_testo;
};

} // namespace tirella
