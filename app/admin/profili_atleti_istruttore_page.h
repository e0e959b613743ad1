// The coach's pages around one athlete beyond the assigned trainings: the personal trainings he
// shares, the coach's note about him, and the athletes' profiles.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/admin/markdown_editing_controller.h"
#include "app/visualizza_allegato_page.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// Only declared here; the detail page holds it through a unique_ptr, and its destructor declared
// out of line lets that pointer delete it where the type is complete.
class StatisticheAllenamentoWidget;

// Lists one athlete's personal trainings as a column of card buttons. While loading, a spinner and
// a status label share a stack with the scrolled column.
class AllenamentiPersonaliAtletaPage : public Page {
public:
    AllenamentiPersonaliAtletaPage(std::string tessera, std::string nome);
    void build() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    // Together with carta() and stato(), these accessors expose the cards and the status line
    // without exposing the layout.
    size_t numeroCarte() const { return m_carte.size(); }
    // Uses at(), so an index not below numeroCarte() throws std::out_of_range instead of returning
    // a dangling button.
    Gtk::Button& carta(size_t i) { return *m_carte.at(i); }
    Gtk::Label& stato() { return m_stato; }
    bool inCaricamento() const { return m_caricamento; }

private:
    Task<void> _caricaDati();
    Task<void> _apri(size_t i);

    std::string m_tessera, m_nome;
    InviaRichiesta m_invia;
    // Starts true, so inCaricamento() reports loading from construction until the load clears it.
    bool m_caricamento = true;
    // An ordered_json array, so the trainings keep the order in which they were read.
    nlohmann::ordered_json m_lista = nlohmann::ordered_json::array();
    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::Label m_stato;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    // Each card is owned through a unique_ptr, so a button keeps its address when the vector grows
    // and the references handed out by carta() stay valid.
    std::vector<std::unique_ptr<Gtk::Button>> m_carte;
};

class DettaglioAllenamentoPersonaleCondivisoPage : public Page {
public:
    // Takes the training by value and keeps it in m_allenamento, so the page does not depend on
    // the caller's JSON.
    explicit DettaglioAllenamentoPersonaleCondivisoPage(nlohmann::ordered_json allenamento);
    ~DettaglioAllenamentoPersonaleCondivisoPage() override;
    void build() override;

    Gtk::Label& etichettaTotale() { return m_totale; }
    size_t numeroCarteScore() const { return m_carteScore.size(); }
    // Like carta(), uses at() and throws for an index not below numeroCarteScore().
    Gtk::Button& cartaScore(size_t i) { return *m_carteScore.at(i); }

private:
    Task<void> _apriScore(std::string link);

    nlohmann::ordered_json m_allenamento;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_intestazione{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_data, m_tipo, m_etCose, m_etDescrizione, m_etScore, m_totale, m_vuoto;
    Gtk::ScrolledWindow m_corniceCose, m_corniceDescrizione;
    Gtk::TextView m_cose, m_descrizione;
    // Held by pointer because the widget type is only forward-declared here.
    std::unique_ptr<StatisticheAllenamentoWidget> m_statistiche;
    Gtk::Box m_rigaScore{Gtk::ORIENTATION_HORIZONTAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_carteScore;
};

// Edits the coach's note about one athlete, identified by card number, in a styled editor with
// bold, italic and list buttons and a save button.
class NotaIstruttoreAdminPage : public Page {
public:
    explicit NotaIstruttoreAdminPage(std::string tessera);
    void build() override;
    Task<bool> willPop() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::TextView& editor() { return m_editor; }
    Gtk::Button& pulsanteGrassetto() { return m_grassetto; }
    Gtk::Button& pulsanteCorsivo() { return m_corsivo; }
    Gtk::Button& pulsanteElenco() { return m_elenco; }
    Gtk::Button& pulsanteSalva() { return m_salva; }
    Gtk::Label& errore() { return m_errore; }
    bool inCaricamento() const { return m_caricamento; }
    // The formatting buttons' action on the editor.
    void formatta(const std::string& prefisso, const std::string& suffisso);

private:
    Task<void> _caricaDati();
    Task<void> _salvaEdEsci();
    std::string _testo();

    std::string m_tessera;
    InviaRichiesta m_invia;
    // Loading starts true; saving and a failed load start false.
    bool m_caricamento = true, m_salvataggio = false, m_caricamentoFallito = false;
    std::string m_caricato; // the note as loaded: leaving with other text asks first
    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_errore;
    Gtk::Box m_barra{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_grassetto, m_corsivo, m_elenco;
    Gtk::ScrolledWindow m_cornice;
    // Declared before m_editor, so it is constructed before the view and destroyed after it.
    MarkdownEditingController m_stile; // the note's buffer, styled as it is typed
    Gtk::TextView m_editor;
    Gtk::Label m_suggerimento;
    Gtk::Overlay m_sovrapposto;
    Gtk::Button m_salva;
};

// Reuses the athlete picker and changes only what opening an athlete does.
class ProfiliAtletiIstruttorePage : public SelettoreAtletaPage {
public:
    ProfiliAtletiIstruttorePage();
    // The athlete's profile page for a card number.
    static std::function<std::shared_ptr<Page>(const std::string& tessera)> creaProfilo;

protected:
    // Overrides the picker's open action; the page returned by creaProfilo is what gets shown.
    Task<void> _apriAtleta(VoceArciere voce) override;
};

} // namespace tirella
