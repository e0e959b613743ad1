// Rirovor Adaz, the Lite screen: archers without a club account, their profile from the
// federation's athlete page (or typed by hand), the calendar, the tools, and trainings kept in a
// local file and scored on the table sheet.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main.h"
#include "app/tirella_lite_regole.h"
#include "engine/async.h"
#include "engine/https.h"
#include "engine/ui/bottom_navigation.h"
#include "engine/ui/page.h"
#include "engine/ui/page_view.h"

namespace tirella {

class GareItaliaPage;
class GraficoMieGare;
class GrigliaStrumenti;
class DialogImportaLite;

// State of the Lite screen, apart from its widgets.
struct StatoLite {
    std::optional<ProfiloLite> profilo; // none: the access screen
    Json allenamenti = Json::array();   // newest first
    int tipoSelezionato = 0;            // index in tipiLite()
    bool occupato = false;              // the federation lookup runs
};

class RirovorAdazPage : public Page {
public:
    RirovorAdazPage();
    ~RirovorAdazPage() override;
    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    const StatoLite& stato() const { return m_stato; }

    // The trainings file (tests put their own).
    void impostaFileLite(std::string percorso) { m_percorso = std::move(percorso); }
    // The federation page's GET (tests and benchmarks put their own).
    std::function<Task<HttpResponse>(std::string url, GCancellable* annulla)> scarica;

    // Widgets, for the screen tests.
    Gtk::Entry& campoTessera() { return m_campoTessera; }
    Gtk::Button& pulsanteAccedi() { return m_accedi; }
    Gtk::Button& pulsanteInserisci() { return m_inserisci; }
    Gtk::Button& pulsanteMenu() { return m_menu; }
    Gtk::Button& pulsanteAggiungi() { return m_aggiungi; }
    Gtk::ComboBoxText& selettoreTipo() { return m_tipo; }
    Gtk::ListBox& lista() { return m_lista; }
    PageView& pageView() { return m_pagine; }
    BottomNavigation& barraNavigazione() { return m_barra; }
    Gtk::Button& voceCassetto(const std::string& nome);
    GrigliaStrumenti& strumenti() { return *m_strumenti; }
    Gtk::Widget& corpoAccesso() { return m_accesso; }
    Gtk::Widget& corpoPrincipale() { return m_principale; }
    Gtk::Widget& paginaGare() { return m_paginaGare; }
    Gtk::Label& testoNome() { return m_nome; }
    Gtk::Label& testoSocieta() { return m_societa; }
    Gtk::Label& testoTessera() { return m_tessera; }

private:
    std::shared_ptr<RirovorAdazPage> _self() { return std::static_pointer_cast<RirovorAdazPage>(shared_from_this()); }
    void _costruisciAccesso();
    void _costruisciPrincipale();
    void _costruisciCassetto();
    void _mostraVista();
    void _aggiornaOccupato();
    void _aggiornaHome();
    void _ricostruisciLista();
    void _aggiungiRighe(size_t quante);
    Gtk::ListBoxRow* _creaRiga(const Json& voce);
    void _mostraVuoto();
    void _apriUrl(const std::string& url);

    Task<void> _carica();
    Task<bool> _caricaAllenamenti();
    Task<void> _cercaTessera();
    Task<void> _mostraDialogManuale();
    Task<void> _impostaProfilo(ProfiloLite p);
    Task<void> _salvaProfilo();
    Task<bool> _salvaAllenamenti();
    Task<void> _aggiungi();
    Task<void> _mostraDialogElimina(int indice);
    Task<void> _apriAllenamento(int indice);
    Task<void> _esporta();
    Task<void> _mostraDialogImporta();
    Task<void> _importaFile(std::shared_ptr<DialogImportaLite> dialogo);
    Task<void> _importa(std::shared_ptr<DialogImportaLite> dialogo, bool daFile, std::function<Json()> decodifica);
    Task<bool> _ripristina(Json lista);
    Task<void> _eliminaTutto();
    void _tornaAlLogin();


    StatoLite m_stato;
    std::string m_percorso;
    GCancellable* m_annulla = nullptr;

    // Frame.
    Gtk::Box m_titolo{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_logo;
    Gtk::Label m_testoTitolo;
    Gtk::Button m_menu;
    Gtk::Stack m_vista;

    // Access screen.
    Gtk::ScrolledWindow m_accesso;
    Gtk::Box m_colonnaAccesso{Gtk::ORIENTATION_VERTICAL};
    Gtk::Entry m_campoTessera;
    Gtk::Button m_accedi, m_inserisci;
    Gtk::Stack m_contenutoAccedi, m_contenutoInserisci;
    Gtk::Spinner m_spinnerAccedi, m_spinnerInserisci;

    // Main screen.
    Gtk::Box m_principale{Gtk::ORIENTATION_VERTICAL};
    PageView m_pagine;
    BottomNavigation m_barra;
    std::unique_ptr<LiteMantieniStato> m_mantieni[3];
    Gtk::Box m_paginaGare{Gtk::ORIENTATION_VERTICAL};
    std::shared_ptr<GareItaliaPage> m_calendario;
    Gtk::ScrolledWindow m_scorriHome;
    Gtk::Box m_colonnaHome{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_nome, m_societa, m_tessera;
    std::unique_ptr<GrigliaStrumenti> m_strumenti;
    std::unique_ptr<GraficoMieGare> m_grafico;
    Gtk::Button m_mieGare;
    Gtk::ScrolledWindow m_scorriAllenamenti;
    Gtk::Box m_colonnaAllenamenti{Gtk::ORIENTATION_VERTICAL};
    Gtk::ComboBoxText m_tipo;
    Gtk::Button m_aggiungi;
    Gtk::Label m_vuoto;
    Gtk::ListBox m_lista;
    size_t m_righeCostruite = 0; // rows built: those of the first trainings, in order
    unsigned m_generazioneLista = 0;

    // Drawer.
    Gtk::Box m_cassetto{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Widget>> m_widgetCassetto;
    SelettoreTema m_selettoreTema;
};

} // namespace tirella
