// The pieces both bulletin boards share: a message card, the paged list with its search, and the
// attachment grid of one message.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/attachments/allegati_widget.h"
#include "app/attachments/trasferimento_allegati.h"
#include "app/bacheca_regole.h"
#include "engine/ui/page.h"

namespace tirella {

// Each request through the session's link of that moment (a wake-up may replace it).
InviaRichiesta invioSessione();

// A wrapping label of a card. Cards always take the list's width, so it reports a small fixed width
// and measures its height at the width it will get (its own, or the last one a card's label of the
// same kind got): GTK would otherwise lay the text out unwrapped and at width zero (a character a
// line) to find sizes the list never uses, which was most of the cost of showing a new page.
class EtichettaScheda : public Gtk::Label {
public:
    explicit EtichettaScheda(int& larghezzaTipica) : m_tipica(larghezzaTipica) {}

protected:
    void get_preferred_width_vfunc(int& minimo, int& naturale) const override;
    void get_preferred_height_vfunc(int& minimo, int& naturale) const override;
    void on_size_allocate(Gtk::Allocation& a) override;

private:
    int& m_tipica;
};

class SchedaMessaggio : public Gtk::ListBoxRow {
public:
    SchedaMessaggio(const MessaggioBacheca& m, bool titoloGrande);
    // The title row: an officer's page adds a check box before and a menu after the title.
    Gtk::Box& riga() { return m_riga; }
    Gtk::Label& titolo() { return m_titolo; }
    Gtk::Label& testo() { return m_testo; }

private:
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box m_riga{Gtk::ORIENTATION_HORIZONTAL, 8};
    EtichettaScheda m_titolo, m_testo;
    Gtk::Label m_numero, m_data;
    Gtk::Image m_graffetta;
};

// Search field, list of cards loaded 25 at a time as it scrolls, empty text. F5 and a pull past the
// top reload it from the start.
class ListaBacheca : public Gtk::Box {
public:
    ListaBacheca(std::string suggerimento, std::string testoVuoto, bool titoliGrandi);

    // The page whose coroutines load the list, and how requests travel.
    void collega(std::weak_ptr<Page> pagina, InviaRichiesta invia);
    Task<void> carica(bool refresh);
    Task<void> cerca(std::string testo);

    PaginazioneBacheca& stato() { return m_stato; }
    const std::vector<SchedaMessaggio*>& schede() const { return m_schede; }
    // Called for each new card (officers decorate it) and when a card is activated.
    std::function<void(SchedaMessaggio&, std::size_t)> onScheda;
    std::function<void(std::size_t)> onApri;
    // The cards were dropped for a reload from the start.
    std::function<void()> onSvuotata;
    std::function<bool(GdkEventKey*)> onTasto;

    Gtk::Entry& ricerca() { return m_ricerca; }
    Gtk::Button& cancellaRicerca() { return m_cancella; }
    Gtk::ListBox& lista() { return m_lista; }
    Gtk::ScrolledWindow& scorrimento() { return m_scorri; }
    Gtk::Label& vuoto() { return m_vuoto; }

private:
    void _aggiornaVista();
    void _aggiungiSchede(std::size_t da);
    void _controllaFine();
    bool _tasto(GdkEventKey* e);

    std::weak_ptr<Page> m_pagina;
    InviaRichiesta m_invia;
    PaginazioneBacheca m_stato;
    std::string m_testoVuoto;
    bool m_titoliGrandi;
    Gtk::Box m_barraRicerca{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Entry m_ricerca;
    Gtk::Button m_cancella;
    Gtk::ScrolledWindow m_scorri;
    Gtk::ListBox m_lista;
    Gtk::ListBoxRow m_rigaAttesa;
    Gtk::Spinner m_attesa;
    Gtk::Label m_vuoto;
    std::vector<std::unique_ptr<SchedaMessaggio>> m_proprie;
    std::vector<SchedaMessaggio*> m_schede;
};

// The attachments of one message: a spinner while the list is built, then the tiles (pictures as
// thumbnails). A tap opens the file unless the owner says otherwise.
class AllegatiMessaggio : public Gtk::Box {
public:
    // `nessuno`: the text shown when there are no attachments ("" hides the block instead).
    AllegatiMessaggio(std::string intestazione, std::string nessuno);
    Task<void> costruisci(std::shared_ptr<Page> pagina, InviaRichiesta invia, std::string pathsAllegati);
    std::shared_ptr<ElencoAllegati> elenco() const { return m_elenco; }
    GrigliaAllegati& griglia() { return m_griglia; }
    bool inCostruzione() const { return m_inCostruzione; }
    // Tile taps; by default the file opens (download on demand, then its viewer).
    std::function<bool(std::size_t)> consentiApertura;

private:
    void _apri(std::size_t i);
    std::weak_ptr<Page> m_pagina;
    InviaRichiesta m_invia;
    std::shared_ptr<ElencoAllegati> m_elenco;
    std::string m_nessuno;
    bool m_inCostruzione = false;
    unsigned m_generazione = 0;
    Gtk::Label m_intestazione;
    Gtk::Box m_attesa{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Spinner m_spinner;
    Gtk::Label m_testoAttesa;
    Gtk::Label m_vuoto;
    GrigliaAllegati m_griglia;
};

} // namespace tirella
