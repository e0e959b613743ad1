// The training charts: the member's (on the training hub) and the coach's view of one athlete.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/chart_painter.h"
#include "app/grafico_allenamenti_regole.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/canvas.h"

namespace tirella {

// What both charts show: the drop-downs "Tipo", "Periodo", "Sorgente", "Calcolo" in two rows and
// a 250-px box with the chart, or "Nessun dato per questo periodo" when there is no point.
class SchedaGraficoAllenamenti : public Gtk::Box {
public:
    ~SchedaGraficoAllenamenti() override;

    // The drop-down of a setting by its label; nullptr for an unknown label.
    Gtk::ComboBoxText* selettore(const std::string& etichetta);
    Canvas& area() { return m_area; }
    Gtk::Label& messaggioVuoto() { return m_vuoto; }
    const ImpostazioniGrafico& impostazioni() const { return m_imp; }
    // The plotted values, left to right (empty when the box shows the empty text).
    std::vector<double> valoriMostrati() const;
    // A tap on the chart at x (chart coordinates): opens the nearest point within 30 px, if any.
    void tocca(double x);

protected:
    SchedaGraficoAllenamenti(const std::vector<std::string>& sorgenti, const std::string& sorgenteIniziale);

    // Recomputes the points from the data and the settings, then calls _mostra.
    virtual void _aggiorna() = 0;
    virtual void _apri(size_t indice) = 0;
    virtual size_t _numeroPunti() const = 0;

    void _mostra(std::unique_ptr<PittoreGrafico> pittore);
    Gtk::Widget& contenuto() { return m_contenuto; }

    ImpostazioniGrafico m_imp;

private:
    void _aggiungiSelettore(Gtk::Box& riga, Gtk::ComboBoxText& c, const std::string& etichetta,
                            const std::vector<std::string>& opzioni, const std::string& attiva, std::string* campo);
    void _disegna(const Cairo::RefPtr<Cairo::Context>& cr, int larghezza, int altezza);

    std::unique_ptr<PittoreGrafico> m_pittore;
    Gtk::Box m_contenuto{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_riga1{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_riga2{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ComboBoxText m_tipo, m_periodo, m_sorgente, m_calcolo;
    Gtk::Box m_riquadro{Gtk::ORIENTATION_VERTICAL};
    Gtk::Stack m_pila;
    Canvas m_area;
    Gtk::Label m_vuoto;
};

// Reads the logged-in archer's score-record list; a tapped point opens that day's training.
class GraficoAllenamentiWidget : public SchedaGraficoAllenamenti {
public:
    GraficoAllenamentiWidget();
    const std::vector<PuntoGrafico>& punti() const { return m_punti; }

private:
    void _aggiorna() override;
    void _apri(size_t indice) override;
    size_t _numeroPunti() const override { return m_punti.size(); }

    std::vector<PuntoGrafico> m_punti;
    Connection m_ascolto;
};

// One athlete seen by a coach: his assigned trainings plus the personal ones he shares.
class GraficoAtletaAdminWidget : public SchedaGraficoAllenamenti {
public:
    using Invia = std::function<Task<std::string>(std::string)>;

    // Asks the session's club link for the shared trainings (none without a link).
    GraficoAtletaAdminWidget(std::string tessera, nlohmann::ordered_json assegnati);
    // The same with the request sent through `invia`; an empty one means no link.
    GraficoAtletaAdminWidget(std::string tessera, nlohmann::ordered_json assegnati, Invia invia);
    ~GraficoAtletaAdminWidget() override;

    bool inCaricamento() const { return m_caricamento; }
    Gtk::Spinner& progresso() { return m_progresso; }
    const std::vector<PuntoGraficoAdmin>& punti() const { return m_punti; }

private:
    // Ties the pending request to the widget: cleared when the widget goes away.
    struct Ancora {
        GraficoAtletaAdminWidget* grafico = nullptr;
    };
    static Task<void> _caricaCondivisi(std::shared_ptr<Ancora> ancora, Invia invia, std::string tessera);
    void _condivisiArrivati(nlohmann::ordered_json condivisi);

    void _aggiorna() override;
    void _apri(size_t indice) override;
    size_t _numeroPunti() const override { return m_punti.size(); }

    std::string m_tessera;
    nlohmann::ordered_json m_assegnati;
    nlohmann::ordered_json m_condivisi = nlohmann::ordered_json::array();
    std::vector<PuntoGraficoAdmin> m_punti;
    bool m_caricamento = true;
    std::shared_ptr<Ancora> m_ancora = std::make_shared<Ancora>();
    Gtk::Stack m_stato;
    Gtk::Spinner m_progresso;
};

}  // namespace tirella
