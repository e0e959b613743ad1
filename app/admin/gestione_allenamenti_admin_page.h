// The coach's trainings: the athlete picker ("Gestione Allenamenti") and one athlete's hub.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tessere.h"
#include "app/visualizza_allegato_page.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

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
    // The cards the filter shows, in order.
    size_t numeroCarte() const { return m_visibili.size(); }
    Gtk::Button& carta(size_t i) { return *m_carte.at(m_visibili.at(i)); }
    Gtk::Label& stato() { return m_stato; }
    bool inCaricamento() const { return m_caricamento; }

protected:
    SelettoreAtletaPage(std::string titolo, std::string introduzione, std::string icona, std::string prefissoLog);
    virtual Task<void> _apriAtleta(VoceArciere voce) = 0;
    InviaRichiesta m_invia;

private:
    Task<void> _caricaDati();
    void _costruisciCarte();
    void _filtra();

    std::string m_titolo, m_introduzione, m_icona, m_prefissoLog;
    bool m_caricamento = true;
    std::vector<VoceArciere> m_voci;
    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::Box m_boxStato{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_stato;
    Gtk::Button m_riprova;
    Gtk::Box m_pagina{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pannello{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_intro;
    Gtk::Entry m_ricerca;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_carte; // one per athlete, hidden when filtered out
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
    size_t numeroRighe() const { return m_righe.size(); }
    Gtk::Button& riga(size_t i) { return *m_righe.at(i); }
    std::vector<std::string> intestazioni() const;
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
    void _mostra();
    void _aggiornaAbilitati();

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
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_note, m_condivisi;
    Gtk::Box m_cartaGrafico{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloGrafico;
    std::unique_ptr<GraficoAtletaAdminWidget> m_grafico;
    Gtk::Label m_titoloLista, m_vuoto;
    Gtk::Box m_boxRighe{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Widget>> m_widgetRighe;
    std::vector<Gtk::Button*> m_righe;
    std::vector<Gtk::Label*> m_intestazioni;
    Gtk::Button m_assegna;
};

} // namespace tirella
