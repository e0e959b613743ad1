// The detail of one training: notes, visibility, attachments, statistics and its score sheets.
#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/storage.h"
#include "engine/ui/page.h"

namespace tirella {

class StatisticheAllenamentoWidget;

class DettaglioAllenamentoPage : public Page {
public:
    // `indice`: the training's index in the stored (unsorted) list at `posizione` (1 or 2).
    DettaglioAllenamentoPage(size_t indice, size_t posizione);
    ~DettaglioAllenamentoPage() override;

    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    // The session's link and store by default; tests put their own here. The score sheets opened
    // from this page get the same services, and the attachments are asked through their `invia`.
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }

    bool isPersonale() const { return m_posizione == vetPersonali; }

    // Widgets, for the screen tests.
    Gtk::Switch& interruttoreVisibile() { return m_interruttore; }
    Gtk::TextView& campoCoseDaFare() { return m_coseDaFare; }
    Gtk::TextView& campoDescrizione() { return m_descrizione; }
    Gtk::Button& pulsanteAggiungi() { return m_aggiungi; }
    Gtk::Button& pulsanteEsportaPdf() { return m_esporta; }
    Gtk::Label& etichettaTotale() { return m_totale; }
    Gtk::Label& etichettaVuoto() { return m_vuoto; }
    Gtk::Box& contenitoreStatistiche() { return m_statisticheBox; }
    size_t numeroCarteScore() const { return m_carteScore.size(); }
    Gtk::Button& cartaScore(size_t i) { return m_carteScore.at(i)->apri; }
    Gtk::MenuButton& menuScore(size_t i) { return m_carteScore.at(i)->menu; }
    Gtk::Button& voceEliminaScore(size_t i) { return m_carteScore.at(i)->elimina; }
    size_t numeroCarteAllegato() const { return m_carteAllegato.size(); }
    Gtk::Button& cartaAllegato(size_t i) { return m_carteAllegato.at(i)->pulsante; }
    bool salvataggioInAttesa() const { return m_timer.active(); }

private:
    struct CartaScore {
        Gtk::Box contenitore{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Button apri;
        Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Image spunta;
        Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
        Gtk::Label titolo, stato;
        Gtk::MenuButton menu;
        Gtk::Popover popover;
        Gtk::Button elimina;
        Gtk::Box rigaElimina{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Image cestino;
        Gtk::Label testoElimina;
    };
    struct CartaAllegato {
        Gtk::Box contenitore{Gtk::ORIENTATION_VERTICAL};
        Gtk::Button pulsante;
        Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Image graffetta;
        Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
        Gtk::Label titolo, sottotitolo;
    };
    // What "get_dati_allegato_allenamento" gave for an id; nothing is shown until it came back.
    struct StatoAllegato {
        bool richiesto = false;
        std::optional<Json> dati;
    };

    // The record inside the archer's list; null when the list no longer reaches the index.
    Json* _allenamento();
    void _costruisciIntestazione();
    void _costruisciCampo(Gtk::Box& blocco, Gtk::Label& etichetta, Gtk::ScrolledWindow& cornice, Gtk::TextView& campo,
                          const std::string& nome, int righe);
    void _ricostruisci();
    void _pianificaRicostruzione();
    void _costruisciAllegati(const std::vector<std::string>& ids);
    void _costruisciScore(const std::vector<std::string>& links);
    // Runs an action from idle: it rebuilds the cards, and a widget must not go while it emits.
    void _dopo(std::function<void(DettaglioAllenamentoPage&)> azione);

    void _avviaSalvataggioDifferito();
    // Copies the fields and the switch into the record; false when the record is gone.
    bool _scriviRecord();
    ServiziSalvataggioVet _serviziSessione() const;
    // Writes the record and sends the list; the text autosave and the leave save do not bump the
    // change counter, the score changes do.
    void _salvaRecord(bool incrementaContatore);

    Task<void> _aggiungiScore();
    Task<void> _apriScore(size_t indice);
    void _eliminaScore(size_t indice);
    Task<void> _esportaPdf();
    Task<void> _caricaAllegato(std::string id);
    Task<void> _apriAllegato(std::string id);

    size_t m_indice;
    size_t m_posizione;
    std::optional<ServiziSalvataggioVet> m_servizi;
    Timer m_timer;
    Connection m_ascoltoContatore;
    bool m_ricostruzionePianificata = false;
    bool m_visibile = false;
    std::map<std::string, StatoAllegato> m_allegati;

    Gtk::ScrolledWindow m_scorri;
    std::unique_ptr<Gtk::Bin> m_limite;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};

    Gtk::Box m_intestazione{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_rigaData{Gtk::ORIENTATION_HORIZONTAL}, m_rigaTipo{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_iconaData, m_iconaTipo;
    Gtk::Label m_data, m_tipo;
    Gtk::Separator m_divisore;

    Gtk::Box m_rigaVisibile{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_testiVisibile{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloVisibile, m_sottotitoloVisibile;
    Gtk::Switch m_interruttore;

    Gtk::Box m_bloccoCose{Gtk::ORIENTATION_VERTICAL}, m_bloccoDescrizione{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etichettaCose, m_etichettaDescrizione;
    Gtk::ScrolledWindow m_corniceCose, m_corniceDescrizione;
    Gtk::TextView m_coseDaFare, m_descrizione;

    Gtk::Box m_allegatiBox{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloAllegati;
    std::vector<std::unique_ptr<CartaAllegato>> m_carteAllegato;

    Gtk::Box m_statisticheBox{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<StatisticheAllenamentoWidget> m_statistiche;

    Gtk::Box m_rigaScore{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_titoloScore, m_totale;
    Gtk::Label m_vuoto;
    Gtk::Box m_scoreBox{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<CartaScore>> m_carteScore;

    Gtk::Box m_azioni{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_aggiungi, m_esporta;
};

} // namespace tirella
