// The member's competitions by type: a stacked bar with a legend, from the support site's data.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/grafico_gare_regole.h"
#include "engine/async.h"

namespace tirella {

class GraficoMieGare : public Gtk::Box {
public:
    explicit GraficoMieGare(std::string tessera);
    ~GraficoMieGare() override;

    // A new card number downloads again; the same one changes nothing.
    void impostaTessera(const std::string& tessera);
    const std::string& tessera() const { return m_tessera; }
    const DatiGraficoGare& dati() const { return m_dati; }
    bool inCaricamento() const { return m_caricamento; }

    // Opens the chart-by-type page for one type (segment or legend entry).
    void apriTipo(const std::string& tipo);

private:
    // Ties a pending download to the widget: cleared when the widget goes away.
    struct Ancora {
        GraficoMieGare* grafico = nullptr;
        int generazione = 0;
    };
    static Task<void> _scarica(std::shared_ptr<Ancora> ancora, int generazione, std::string tessera);
    void _avviaDownload();
    void _mostra();
    bool _disegnaBarra(const Cairo::RefPtr<Cairo::Context>& cr);
    bool _toccoBarra(GdkEventButton* e);

    std::string m_tessera;
    DatiGraficoGare m_dati;
    bool m_caricamento = true;
    std::shared_ptr<Ancora> m_ancora = std::make_shared<Ancora>();

    Gtk::Stack m_stack;
    Gtk::Spinner m_spinner;
    Gtk::Label m_messaggio;
    Gtk::Box m_contenuto{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::DrawingArea m_barra;
    Gtk::FlowBox m_legenda;
};

}  // namespace tirella
