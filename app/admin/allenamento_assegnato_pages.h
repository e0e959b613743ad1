// Assigning a training to an athlete, and the coach's detail of one assigned training. Each page
// works on its own copy of the athlete's list, as the hub last loaded it, and sends it whole.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/visualizza_allegato_page.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// A forward declaration is enough here because the type is held only through a `unique_ptr`, and
// the destructor is defined out of line.
class StatisticheAllenamentoWidget;

// Page that assigns a training to the athlete whose card is `tessera`, starting from the given
// copy of the list. It yields a bool result, and its accessors expose the date button, the two
// combos, the instructions, the attachment switches and the assign button.
class NuovoAllenamentoAdminPage : public ResultPage<bool> {
public:
    NuovoAllenamentoAdminPage(std::string tessera, nlohmann::ordered_json lista);
    void build() override;
    // Replaces the function the page sends its requests through.
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::Button& pulsanteData() { return m_pulsanteData; }
    Gtk::ComboBoxText& sceltaGara() { return m_gara; }
    Gtk::ComboBoxText& sceltaVisuale() { return m_visuale; }
    Gtk::TextView& campoIstruzioni() { return m_istruzioni; }
    size_t numeroInterruttori() const { return m_interruttori.size(); }
    // `at()` throws `std::out_of_range` for an index not below `numeroInterruttori()`.
    Gtk::Switch& interruttore(size_t i) { return *m_interruttori.at(i); }
    Gtk::Label& messaggioAllegati() { return m_nessunAllegato; }
    Gtk::Button& pulsanteAssegna() { return m_assegna; }
    bool inCaricamento() const { return m_caricamento; }
    void impostaData(std::string data);

private:
    Task<void> _caricaAllegati();
    Task<void> _scegliData();
    Task<void> _assegna();
    void _riempiVisuale();

    std::string m_tessera;
    nlohmann::ordered_json m_lista;
    InviaRichiesta m_invia;
    // The page counts as loading from construction on.
    bool m_caricamento = true;
    std::string m_data;
    std::vector<AllegatoAllenamento> m_allegati;

    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etData, m_etGara, m_etVisuale, m_etIstruzioni, m_etAllegati, m_nessunAllegato;
    Gtk::Button m_pulsanteData;
    Gtk::ComboBoxText m_gara, m_visuale;
    Gtk::ScrolledWindow m_corniceIstruzioni;
    Gtk::TextView m_istruzioni;
    Gtk::Box m_boxAllegati{Gtk::ORIENTATION_VERTICAL};
    // The switches and their rows are owned here, each through a `unique_ptr`.
    std::vector<std::unique_ptr<Gtk::Switch>> m_interruttori;
    std::vector<std::unique_ptr<Gtk::Widget>> m_righeAllegati;
    Gtk::Button m_assegna;
};

// Page showing one assigned training, with its instructions, feedback, attachment cards and score
// cards, and buttons to save and delete. It yields a bool result.
class DettaglioAllenamentoAdminPage : public ResultPage<bool> {
public:
    DettaglioAllenamentoAdminPage(std::string tessera, nlohmann::ordered_json allenamento,
                                  nlohmann::ordered_json lista, size_t indice);
    // Declared out of line so that `unique_ptr<StatisticheAllenamentoWidget>` is destroyed where
    // that type is complete.
    ~DettaglioAllenamentoAdminPage() override;
    void build() override;
    Task<bool> willPop() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::TextView& campoIstruzioni() { return m_istruzioni; }
    Gtk::TextView& campoFeedback() { return m_feedback; }
    Gtk::Button& pulsanteSalva() { return m_salva; }
    Gtk::Button& pulsanteElimina() { return m_elimina; }
    Gtk::Label& etichettaTipo() { return m_tipo; }
    size_t numeroCarteAllegato() const { return m_carteAllegato.size(); }
    // `at()` throws for an index not below `numeroCarteAllegato()`; `cartaScore` does the same
    // with `numeroCarteScore()`.
    Gtk::Button& cartaAllegato(size_t i) { return *m_carteAllegato.at(i); }
    size_t numeroCarteScore() const { return m_carteScore.size(); }
    Gtk::Button& cartaScore(size_t i) { return *m_carteScore.at(i); }
    // Read-only view of the page's own copy of the list.
    const nlohmann::ordered_json& lista() const { return m_lista; }
    Task<void> elimina(); // the delete after "Ok"

private:
    Task<void> _salvaModifiche();
    Task<bool> _inviaLista(nlohmann::ordered_json nuova, std::string erroreLog);
    Task<void> _mostraDialogElimina();
    Task<void> _caricaAllegato(std::string id);
    Task<void> _apriAllegato(std::string id, nlohmann::ordered_json dati);
    Task<void> _apriScore(std::string link);

    std::string m_tessera;
    nlohmann::ordered_json m_allenamento;
    nlohmann::ordered_json m_lista;
    size_t m_indice;
    InviaRichiesta m_invia;
    // Starts false.
    bool m_modificato = false;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_tipo, m_etIstruzioni, m_etAllegati, m_etFeedback, m_etScore, m_vuotoScore;
    Gtk::ScrolledWindow m_corniceIstruzioni, m_corniceFeedback;
    Gtk::TextView m_istruzioni, m_feedback;
    Gtk::Button m_salva, m_elimina;
    Gtk::Box m_boxAllegati{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_carteAllegato;
    std::unique_ptr<StatisticheAllenamentoWidget> m_statistiche;
    Gtk::Box m_boxScore{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_carteScore;
};

// A multi-line field of the coach's pages: label above, `righe` lines high, framed.
void campoTestoCoach(Gtk::Box& colonna, Gtk::Label& etichetta, Gtk::ScrolledWindow& cornice, Gtk::TextView& campo,
                     const std::string& nome, int righe, bool modificabile);
// A card button: icon, bold title, optional subtitle, trailing icon.
std::unique_ptr<Gtk::Button> cartaCoach(const std::string& icona, const char* classeIcona, const std::string& titolo,
                                        const std::string& sottotitolo, const std::string& fine);

} // namespace tirella
