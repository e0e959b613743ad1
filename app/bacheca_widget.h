// The pieces both bulletin boards share: a message card, the paged list with its search, and the
// attachment grid of one message.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/attachments/allegati_widget.h"
#include "app/attachments/trasferimento_allegati.h"
#include "app/bacheca_regole.h"
#include "engine/ui/page.h"
#include "engine/ui/virtual_list.h"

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

// A message card. The list keeps a few and hands them from message to message as it scrolls, so a
// card is made once and shown again with another message's texts.
class SchedaMessaggio : public Gtk::EventBox {
public:
    // `perMisurare`: the card the list measures heights on, never shown, so never read aloud.
    // `larghezzaLista`: the width the list gives its cards (0 before it has one).
    SchedaMessaggio(bool titoloGrande, const int& larghezzaLista, bool perMisurare = false);
    void mostra(const MessaggioBacheca& m);
    bool perMisurare() const { return m_perMisurare; }
    // What a click, Return or Space on the card does.
    void attiva();
    std::function<void()> onAttiva;
    // The title row: an officer's page adds a check box before and a menu after the title.
    Gtk::Box& riga() { return m_riga; }
    Gtk::Label& titolo() { return m_titolo; }
    Gtk::Label& testo() { return m_testo; }

protected:
    void get_preferred_width_vfunc(int& minimo, int& naturale) const override;
    bool on_focus(Gtk::DirectionType direzione) override;
    bool on_button_press_event(GdkEventButton* e) override;
    bool on_button_release_event(GdkEventButton* e) override;
    bool on_key_press_event(GdkEventKey* e) override;

private:
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box m_riga{Gtk::ORIENTATION_HORIZONTAL, 8};
    EtichettaScheda m_titolo, m_testo;
    Gtk::Label m_numero, m_data;
    Gtk::Image m_graffetta;
    bool m_premuta = false;
    const int& m_larghezzaLista;
    bool m_perMisurare;
};

// Search field, list of cards loaded 25 at a time as it scrolls, empty text. F5 and a pull past the
// top reload it from the start. Only the cards in or near the view have widgets: a card's height is
// measured once per message and width, on a card kept aside for that, never shown.
class ListaBacheca : public Gtk::Box {
public:
    ListaBacheca(std::string suggerimento, std::string testoVuoto, bool titoliGrandi);

    // The page whose coroutines load the list, and how requests travel.
    void collega(std::weak_ptr<Page> pagina, InviaRichiesta invia);
    Task<void> carica(bool refresh);
    Task<void> cerca(std::string testo);

    PaginazioneBacheca& stato() { return m_stato; }
    // Messages in the list; the card showing message i now, none while it is away from the view.
    std::size_t numeroSchede() const { return m_stato.messaggi.size(); }
    SchedaMessaggio* scheda(std::size_t i) const;
    // The message a card shows now (cards move between messages as the list scrolls).
    std::optional<std::size_t> messaggioDi(const SchedaMessaggio& s) const;
    // Scrolls just enough to show message i.
    void scorriA(std::size_t i) { m_vista.scrollTo(i); }
    // The cards show their messages again (an officer's selection changed); with `misure` their
    // heights are measured anew too (what the title row holds changed).
    void rimostra(bool misure);

    // A card made (officers decorate it: the same card shows many messages in turn), and a card
    // given message i to show.
    std::function<void(SchedaMessaggio&)> onNuovaScheda;
    std::function<void(SchedaMessaggio&, std::size_t)> onScheda;
    std::function<void(std::size_t)> onApri;
    // The cards were dropped for a reload from the start.
    std::function<void()> onSvuotata;
    std::function<bool(GdkEventKey*)> onTasto;

    Gtk::Entry& ricerca() { return m_ricerca; }
    Gtk::Button& cancellaRicerca() { return m_cancella; }
    VirtualList& scorrimento() { return m_vista; }
    Gtk::Label& vuoto() { return m_vuoto; }

private:
    void _aggiornaVista();
    void _controllaFine();
    bool _tasto(GdkEventKey* e);
    std::unique_ptr<Gtk::Widget> _nuovaScheda();
    int _altezza(std::size_t i);

    std::weak_ptr<Page> m_pagina;
    InviaRichiesta m_invia;
    PaginazioneBacheca m_stato;
    std::string m_testoVuoto;
    bool m_titoliGrandi;
    Gtk::Box m_barraRicerca{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Entry m_ricerca;
    Gtk::Button m_cancella;
    Gtk::Label m_vuoto; // the list's header: it outlives the list
    VirtualList m_vista;
    int m_tipoScheda = 0, m_tipoAttesa = 0;
    // Measures the cards' heights; in the list (so the list's style reaches it) but never mapped.
    std::unique_ptr<SchedaMessaggio> m_misura;
    std::vector<int> m_altezze; // per message at m_larghezzaAltezze; 0: not measured yet
    int m_larghezzaAltezze = 0; // also the cards' natural width
    bool m_disponendo = false;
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
