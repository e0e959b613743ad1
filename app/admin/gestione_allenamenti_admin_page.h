// The coach's trainings: the athlete picker ("Gestione Allenamenti") and one athlete's hub.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/allenamenti_admin_regole.h"
#include "app/tessere.h"
#include "app/visualizza_allegato_page.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"
#include "engine/ui/virtual_list.h"

namespace tirella {

class GraficoAtletaAdminWidget;

// The coach's score sheets of a training open read-only: visual or table by the link.
std::shared_ptr<Page> paginaScoreSolaLettura(const std::string& link);

// A searchable list of the club's athletes ("get_tessere"); the subclass says what a tap opens.
class SelettoreAtletaPage : public Page {
public:
    void build() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::Entry& campoRicerca() { return m_ricerca; }
    // The cards the filter shows, in order; only those near the view have widgets (carta throws
    // std::out_of_range for one scrolled away).
    size_t numeroCarte() const { return m_visibili.size(); }
    Gtk::Button& carta(size_t i);
    VirtualList& lista() { return m_lista; }
    Gtk::Label& stato() { return m_stato; }
    bool inCaricamento() const { return m_caricamento; }

protected:
    SelettoreAtletaPage(std::string titolo, std::string introduzione, std::string icona, std::string prefissoLog);
    virtual Task<void> _apriAtleta(VoceArciere voce) = 0;
    InviaRichiesta m_invia;

private:
    struct Carta;
    Task<void> _caricaDati();
    std::unique_ptr<Gtk::Widget> _nuovaCarta();
    void _mostraCarta(Gtk::Widget& w, size_t riga);
    void _filtra();

    std::string m_titolo, m_introduzione, m_icona, m_prefissoLog;
    bool m_caricamento = true;
    std::vector<VoceArciere> m_voci;
    IndiceArcieri m_indice;
    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::Box m_boxStato{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_stato;
    Gtk::Button m_riprova;
    Gtk::Box m_pagina{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pannello{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_intro;
    Gtk::Entry m_ricerca;
    VirtualList m_lista; // one card per athlete the filter keeps, widgets only near the view
    std::vector<size_t> m_visibili;
};

class GestioneAllenamentiAdminPage : public SelettoreAtletaPage {
public:
    GestioneAllenamentiAdminPage();

protected:
    Task<void> _apriAtleta(VoceArciere voce) override;
};

class HubAllenamentiAtletaPage : public Page {
public:
    HubAllenamentiAtletaPage(std::string tessera, std::string nome, std::string cognome);
    ~HubAllenamentiAtletaPage() override;
    void build() override;
    void dispose() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::Button& pulsanteAssegna() { return m_assegna; }
    Gtk::Button& pulsanteNote() { return m_note; }
    Gtk::Button& pulsanteCondivisi() { return m_condivisi; }
    // Rows in order; only those near the view have widgets (riga throws std::out_of_range for one
    // scrolled away).
    size_t numeroRighe() const { return m_righe.size(); }
    Gtk::Button& riga(size_t i);
    std::vector<std::string> intestazioni() const;
    VirtualList& elenco() { return m_elenco; }
    Gtk::Label& errore() { return m_errore; }
    bool inCaricamento() const { return m_caricamento; }
    const nlohmann::ordered_json& lista() const { return m_lista; }
    GraficoAtletaAdminWidget* grafico() { return m_grafico.get(); }

private:
    Task<void> _caricaDati();
    Task<void> _apriNuovo();
    Task<void> _apriDettaglio(size_t indice);
    Task<void> _apriNote();
    Task<void> _apriCondivisi();
    struct RigaVista;
    void _mostra();
    void _aggiornaAbilitati();
    std::unique_ptr<Gtk::Widget> _nuovaRiga();
    void _mostraRiga(Gtk::Widget& w, size_t linea);

    std::string m_tessera, m_nome, m_cognome;
    InviaRichiesta m_invia;
    nlohmann::ordered_json m_lista = nlohmann::ordered_json::array();
    bool m_caricamento = true;
    bool m_caricato = false; // a load succeeded: the list is the server's
    Connection m_ascoltoContatore;

    Gtk::Box m_pagina{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner m_progresso;
    Gtk::Box m_rigaErrore{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_errore;
    Gtk::Button m_riprova;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_note, m_condivisi;
    Gtk::Box m_cartaGrafico{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloGrafico;
    std::unique_ptr<GraficoAtletaAdminWidget> m_grafico;
    Gtk::Label m_titoloLista, m_vuoto;
    std::vector<RigaAssegnato> m_righe;
    struct Linea {
        bool intestazione = false;
        size_t riga = 0;
    };
    std::vector<Linea> m_linee;
    std::vector<size_t> m_lineaPerRiga;
    // The buttons, the chart and the titles (m_colonna) scroll above the rows; only the rows near
    // the view have widgets, so an athlete with a thousand trainings opens as fast as one with ten.
    VirtualList m_elenco;
    Gtk::Button m_assegna;
};

} // namespace tirella
