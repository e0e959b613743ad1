// The visual score sheet: arrows dragged onto a drawn face, ends of several targets, the score
// table, statistics and group plots, saved back into the training's score link.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "app/score_visuale_regole.h"
#include "app/target_painter.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/canvas.h"
#include "engine/ui/page.h"
#include "engine/ui/pan_zoom.h"

namespace tirella {

enum class ViewState { setup, score, targetSelection, target, rosette };

// What the sheet holds and where the user is in it; no widgets.
class NativeVisualScorePageState {
public:
    explicit NativeVisualScorePageState(std::string_view link);

    SchedaVisuale scheda;
    ViewState view = ViewState::score;
    size_t voleeCorrente = 0;
    size_t bersaglioCorrente = 0;
    int frecciaSelezionata = 1;
    bool placing = false;
    // The keyboard's crosshair on the face, in face radii (starts at the centre).
    double mirinoX = 0, mirinoY = 0;
    std::optional<PuntoSchermo> touch;
    std::string rosetteMode = "total";
    int rosetteIndex = -1;

    void selezionaPrimaLibera();
    // Drop at the last touch in a W × H drawing area; false when there was no touch.
    bool rilascia(double larghezza, double altezza);
    void aggiungiVolee();
    // The arrows a rosette of the current mode shows.
    std::vector<Freccia> frecceRosata() const;
};

class NativeVisualScorePage : public Page {
public:
    // posizioneLista is 1 (own trainings) or 2 (assigned); the coach's pages pass 0, 0 and read-only.
    NativeVisualScorePage(std::string link, size_t indiceAllenamento, size_t indiceScore, size_t posizioneLista,
                          bool solaLettura);
    ~NativeVisualScorePage() override;

    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    // Tests replace the session's link and store; by default they come from the session.
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }

    // For tests and screenshots.
    NativeVisualScorePageState& stato() { return m_stato; }
    Canvas& areaDisegno() { return m_canvas; }
    // The button, switch or slider whose label or accessible name is testo.
    Gtk::Widget* pulsanteTesto(const std::string& testo);
    bool salvataggioInSospeso() const { return m_timer.active(); }
    void mostraVista(ViewState v);

private:
    void _ricostruisci();
    void _pianificaRicostruzione();
    void _svuota();
    void _costruisciSetup();
    void _costruisciScore();
    void _costruisciSceltaBersaglio();
    void _costruisciBersaglio();
    void _costruisciRosata();
    void _aggiornaChips();
    void _aggiornaAnteprima();

    void _onDragStart(double x, double y);
    void _onDragUpdate(double x, double y);
    void _onDragEnd(double x, double y);
    // Arrows move the crosshair (Shift: fine steps), Enter or Space place, Backspace removes,
    // Page Up / Page Down change end.
    bool _onTastoFaccia(GdkEventKey* e);
    void _disegnaMirino(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);
    void _aggiornaDescrizione();
    void _apriVolee(size_t volee);
    void _apriRosata(std::string modo, int indice);
    void _succBersaglio();
    void _precBersaglio();
    void _nuovaVoleeSelezione();
    void _tornaDaBersaglio();

    void _salvaConRitardo();
    void _salva();
    ServiziSalvataggioVet _serviziSessione() const;

    std::string m_link;
    size_t m_indiceAllenamento;
    size_t m_indiceScore;
    size_t m_posizioneLista;
    bool m_solaLettura;
    std::optional<ServiziSalvataggioVet> m_servizi;
    NativeVisualScorePageState m_stato;

    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_azioni{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_fab{Gtk::ORIENTATION_VERTICAL};
    // The target view keeps its drawing area: a drag must survive the rebuilds it causes.
    Gtk::Overlay m_areaOverlay;
    Canvas m_canvas;
    Gtk::Label m_bolla;
    Glib::RefPtr<Gtk::CssProvider> m_stileBolla;
    std::string m_testoStileBolla;
    Gtk::DrawingArea m_lente;
    Gtk::Box m_chips{Gtk::ORIENTATION_HORIZONTAL};
    ZoomRosata m_zoomRosata;
    double m_pinchBase = 1;
    double m_ultimoX = 0, m_ultimoY = 0;

    Timer m_timer;
    bool m_ricostruzionePianificata = false;
    int m_larghezzaUltima = 0;
    Connection m_ciclo;
};

} // namespace tirella
