// The statistics card of one training: averages and the spread of arrow values of its score sheets.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

#include "app/grafico_allenamenti_regole.h"

namespace tirella {

class StatisticheAllenamentoWidget : public Gtk::Box {
public:
    // Builds nothing (zero size) when the links hold no arrow value.
    StatisticheAllenamentoWidget(std::vector<std::string> links, std::string tipo);

    const RiepilogoStatistiche& riepilogo() const { return m_riepilogo; }

private:
    void _costruisci();
    Gtk::Widget& _tessera(const std::string& titolo, const std::string& valore);
    bool _disegnaBarra(const Cairo::RefPtr<Cairo::Context>& cr);
    bool _disegnaIcona(const Cairo::RefPtr<Cairo::Context>& cr);

    RiepilogoStatistiche m_riepilogo;
    Gtk::Box m_testata{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::DrawingArea m_icona;
    Gtk::Label m_titolo;
    Gtk::Box m_tessere{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_titoloRipartizione;
    Gtk::DrawingArea m_barra;
    Gtk::FlowBox m_chip;
};

}  // namespace tirella
