// The table score sheet: ends and arrows filled in with a key pad, end sums, running totals and
// the round's two tie-break counts; every change is written back into the table link.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "app/score_tabella_tastiera.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/engine.h"
#include "engine/ui/page.h"

namespace tirella {

// Keeps its child at most `larghezza` pixels wide, centred in what it gets.
class LarghezzaMassima : public Gtk::Bin {
public:
    explicit LarghezzaMassima(int larghezza) : m_larghezza(larghezza) {}

protected:
    void get_preferred_width_vfunc(int& minimo, int& naturale) const override;
    void get_preferred_height_vfunc(int& minimo, int& naturale) const override;
    void get_preferred_height_for_width_vfunc(int larghezza, int& minimo, int& naturale) const override;
    void on_size_allocate(Gtk::Allocation& a) override;

private:
    int m_larghezza;
};

// A table cell of a fixed size: the table's column widths never follow the text.
class CellaFissa : public Gtk::Label {
public:
    explicit CellaFissa(const std::string& testo = "") : Gtk::Label(testo) {}
    void impostaDimensioni(int larghezza, int altezza) {
        m_larghezza = larghezza;
        m_altezza = altezza;
        queue_resize();
    }

protected:
    void get_preferred_width_vfunc(int& minimo, int& naturale) const override { minimo = naturale = m_larghezza; }
    void get_preferred_height_vfunc(int& minimo, int& naturale) const override { minimo = naturale = m_altezza; }
    void get_preferred_height_for_width_vfunc(int, int& minimo, int& naturale) const override {
        minimo = naturale = m_altezza;
    }
    void get_preferred_width_for_height_vfunc(int, int& minimo, int& naturale) const override {
        minimo = naturale = m_larghezza;
    }
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

private:
    int m_larghezza = 0;
    int m_altezza = 0;
};

class NativeTableScorePage : public Page {
public:
    // posizioneLista is 1 (own trainings) or 2 (assigned ones). In Lite mode only the link, the
    // training index (its place in the Lite file) and the flag matter.
    NativeTableScorePage(std::string link, int indiceAllenamento, int indiceScore, int posizioneLista, bool solaLettura,
                         bool lite);
    ~NativeTableScorePage() override;

    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    const StatoTabellaScore& stato() const { return m_stato; }

    // The session's save is the default; tests put their own services and Lite file here.
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }
    void impostaFileLite(std::string percorso) { m_fileLite = std::move(percorso); }

    // Widgets, for the screen tests.
    Gtk::Button& cella(int i) { return *m_celle.at(size_t(i)); }
    Gtk::Button& tasto(const std::string& valore);
    Gtk::Button& tastoCancella() { return m_cancella; }
    Gtk::Button& frecciaIndietro() { return m_indietro; }
    Gtk::Button& frecciaAvanti() { return m_avanti; }
    Gtk::Widget& pannelloPad() { return m_padEventi; }
    Gtk::EventBox& sfondo() { return m_sfondo; }
    Gtk::Label& contatore() { return m_contatore; }
    Gtk::Label& etichettaTot(int volee) { return *m_tot.at(size_t(volee)); }
    Gtk::Label& etichettaProgressivo(int volee) { return *m_progressivo.at(size_t(volee)); }
    Gtk::Label& etichettaS1(int volee) { return *m_s1.at(size_t(volee)); }
    Gtk::Label& etichettaS2(int volee) { return *m_s2.at(size_t(volee)); }
    Gtk::Label& etichettaTotale() { return m_totale; }
    Gtk::Label& etichettaSommaS1() { return m_sommaS1; }
    Gtk::Label& etichettaSommaS2() { return m_sommaS2; }
    Gtk::Label& bloccoPiede() { return m_piedeVuoto; }
    Gtk::Grid& tabella() { return m_tabella; }
    Gtk::ScrolledWindow& scorrimento() { return m_scorri; }
    bool salvataggioInAttesa() const { return m_timer.active(); }

private:
    void _costruisciCard();
    void _costruisciTabella();
    void _costruisciPad();
    CellaFissa& _nuovaEtichetta(const std::string& testo, int larghezza, int altezza, const char* classe);
    void _aggiorna();

    void _onTasto(std::string valore);
    void _onCancella();
    void _onCella(int i);
    // Typing on the sheet: digits, x, m, Backspace and Enter, as the pad.
    bool _onTastiera(GdkEventKey* e);
    bool _onSfondoPremuto(GdkEventButton* e);
    void _onCicloVita(LifecycleState stato);

    void _avviaSalvataggioDifferito();
    Task<void> _salva();
    Task<void> _salvaLite(std::string link, int totale);

    StatoTabellaScore m_stato;
    int m_indiceAllenamento;
    int m_indiceScore;
    int m_posizioneLista;
    bool m_lite;
    // Set by tests; otherwise the session's services, taken at each save (a wake-up replaces the link).
    std::optional<ServiziSalvataggioVet> m_servizi;
    std::string m_fileLite;
    Timer m_timer;
    Connection m_cicloVita;

    Gtk::EventBox m_sfondo;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_contenuto{Gtk::ORIENTATION_VERTICAL};
    LarghezzaMassima m_limite{600};
    Gtk::Box m_card{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_testata{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_logo;
    Gtk::Label m_titolo;
    Gtk::Label m_giorno;
    Gtk::Label m_arciere;
    Gtk::ScrolledWindow m_scorriTabella;
    Gtk::Grid m_tabella;
    std::vector<std::unique_ptr<CellaFissa>> m_etichette;
    std::vector<std::unique_ptr<Gtk::Button>> m_celle;
    std::vector<CellaFissa*> m_tot, m_progressivo, m_s1, m_s2;
    CellaFissa m_piedeVuoto, m_etichettaTotale, m_totale, m_sommaS1, m_sommaS2;

    Gtk::EventBox m_padEventi;
    Gtk::Box m_pad{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_padTestata{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_indietro, m_avanti;
    Gtk::Label m_contatore;
    Gtk::FlowBox m_tasti;
    std::vector<std::pair<std::string, std::unique_ptr<Gtk::Button>>> m_tastiValore;
    Gtk::Button m_cancella;
};

} // namespace tirella
