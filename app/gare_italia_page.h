// The national competition calendar: the search page "Gare d'Italia" and its results.
//
// From the member's list it is pushed as a page; the Lite screen shows it as one of its pages:
//   auto gare = std::make_shared<GareItaliaPage>(true);   // keep the shared_ptr
//   pageView.addPage(gare->contenuto());                  // no title bar of its own
// With the Lite flag the results open the competition detail read-only: nothing is sent to the
// club server and nothing is written.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gare_regole.h"
#include "app/lista_gare.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// "Scegli Regioni" / "Tipo di Gara": ticks on a copy; "Conferma" closes with the new keys
// (std::vector<std::string>), "Annulla" with nothing.
class DialogScelta : public ModalContent {
public:
    DialogScelta(std::string titolo, const std::vector<VoceScelta>& voci, std::vector<std::string> scelte);
    Gtk::Widget& widget() override { return m_cornice; }

    Gtk::SearchEntry& cerca() { return m_cerca; }
    Gtk::Button& annulla() { return m_annulla; }
    Gtk::Button& conferma() { return m_conferma; }
    // The check rows now shown, in table order.
    std::vector<Gtk::CheckButton*> righe();
    const std::vector<std::string>& scelte() const { return m_scelte; }

private:
    void _filtra();
    struct Riga {
        VoceScelta voce;
        std::unique_ptr<Gtk::CheckButton> check;
    };
    std::vector<VoceScelta> m_voci;
    std::vector<std::string> m_scelte;
    std::vector<Riga> m_righe;
    Gtk::Box m_cornice{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::SearchEntry m_cerca;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_conferma{"Conferma"};
};

class GareItaliaPage : public Page {
public:
    explicit GareItaliaPage(bool lite);
    ~GareItaliaPage() override;

    void build() override;
    // The page's content without title bar (built on first call): the Lite screen's page.
    Gtk::Widget& contenuto();

    // Widgets and state the tests drive.
    Gtk::Expander& pannelloAvanzato() { return m_avanzata; }
    Gtk::Button& pulsantePeriodo() { return m_periodo; }
    Gtk::Button& pulsanteRegioni() { return m_regioni; }
    Gtk::Button& pulsanteTipi() { return m_tipi; }
    Gtk::ComboBoxText& sceltaClasse() { return m_classe; }
    Gtk::Button& pulsanteResetta() { return m_resetta; }
    Gtk::Button& pulsanteAvvia() { return m_avvia; }
    Gtk::Grid& grigliaRegioni() { return m_griglia; }
    Gtk::Button* pulsanteRegione(const std::string& nome);
    int colonne() const { return m_colonne; }
    const std::vector<std::string>& regioniScelte() const { return m_sceltaRegioni; }
    const std::vector<std::string>& tipiScelti() const { return m_sceltaTipi; }
    void impostaPeriodo(std::optional<Periodo> p);
    // The address the advanced search would open now.
    std::string indirizzoAvanzato() const;

    Task<void> _scegliPeriodo();
    Task<void> _scegliRegioni();
    Task<void> _scegliTipi();

private:
    void _costruisci();
    void _aggiorna();
    void _disponiRegioni(int larghezza);
    void _resetta();
    void _apriRicercaRapida(const std::string& regione);
    void _apriRicercaAvanzata();
    bool _attiva() const { return m_lite || mounted(); }

    bool m_lite;
    bool m_costruita = false;
    std::optional<Periodo> m_sceltaPeriodo;
    std::vector<std::string> m_sceltaRegioni;
    std::vector<std::string> m_sceltaTipi;
    std::optional<std::string> m_sceltaClasse;
    int m_colonne = 0;
    bool m_aggiornando = false;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Expander m_avanzata;
    Gtk::Box m_testaAvanzata{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_filtri{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_periodo, m_regioni, m_tipi;
    Gtk::Label m_testoPeriodo, m_testoRegioni, m_elencoRegioni, m_testoTipi, m_elencoTipi;
    Gtk::Button m_pulisciPeriodo, m_pulisciRegioni, m_pulisciTipi, m_pulisciClasse;
    Gtk::ComboBoxText m_classe;
    Gtk::Button m_resetta{"Resetta"}, m_avvia{"Avvia Ricerca"};
    Gtk::Label m_titoloRapida;
    Gtk::Grid m_griglia;
    std::vector<std::unique_ptr<Gtk::Button>> m_pulsantiRegioni;
};

class GareRegionePage : public Page {
public:
    GareRegionePage(std::string regione, std::string indirizzo, std::string titolo, bool scorri, bool lite);
    ~GareRegionePage() override;

    void build() override;

    // Widgets and state the tests drive.
    ListaGare& lista() { return *m_lista; }
    Gtk::ScrolledWindow& scorrimento() { return *m_lista; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    bool caricamento() const { return m_caricamento; }
    bool scorrimentoFatto() const { return m_scorrimentoFatto; }
    std::optional<size_t> rigaBersaglio() const { return m_bersaglio; }

private:
    Task<void> _scaricaGareRegione();
    void _mostra();
    void _scorriAlMese();
    Task<void> _apriDettaglio(nlohmann::ordered_json gara);

    std::string m_regione, m_indirizzo, m_titolo;
    bool m_scorriAlMese, m_lite;
    bool m_caricamento = true;
    bool m_scorrimentoFatto = false;
    std::vector<RigaGara> m_righe;
    std::optional<size_t> m_bersaglio;

    Gtk::Stack m_stato;
    Gtk::Spinner m_attesa;
    Gtk::Label m_vuoto;
    std::unique_ptr<ListaGare> m_lista;
};

} // namespace tirella
