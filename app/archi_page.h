// "I Miei Archi", the first page of the home frame: the member's bows from DatiGlobali::arciere["Archi"].
//
// How the frame uses it:
//   auto archi = std::make_shared<ArchiPage>([this] { return m_connesso; });  // keep the shared_ptr
//   m_pagine.append(archi->widget());          // heading and list, scrolls by itself
//   m_fab "+" on this page → archi->aggiungiArco();  // the "Aggiungi Arco" dialog
// The page rebuilds itself on every DatiGlobali::triggerAggiornamento change; ricostruisci() does it
// on demand. Moves, deletes and additions send "set_archi" with the whole list; the reply becomes
// ultimaModifica and the record is cached locally. "Visualizza / Modifica" pushes the page made by
// `apriDettaglio` (the bow detail by default) and rebuilds when it closes with true.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/attesa_pulsante.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/storage.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// What the page needs from the session; empty members take the session's own.
struct ServiziArchi {
    // One request to the club server (default: the session's `connessione`).
    std::function<Task<std::string>(std::string)> invia;
    // Caches the record (default: DatiGlobali::salvaDatiLocale).
    std::function<Task<void>()> salvaLocale;
    // The page of one bow, by its position (default: DettaglioArcoPage).
    std::function<std::shared_ptr<Page>(int)> apriDettaglio;
};

// "set_archi||" + the list; "||" inside typed texts becomes a blank so it cannot split the request.
std::string richiestaSetArchi(const Json& archi);

// "Aggiungi Arco": one selectable row per offered type, "Annulla" and "Aggiungi" (with a spinner while adding).
class DialogAggiungiArco : public ModalContent {
public:
    DialogAggiungiArco();
    Gtk::Widget& widget() override { return m_frame; }

    void scegli(int i);
    int scelto() const { return m_scelto; }
    std::string nomeScelto() const;
    void impostaInCorso(bool inCorso);
    bool inCorso() const { return m_inCorso; }

    Gtk::Button& riga(size_t i) { return m_rigaList.at(i)->pulsante; }
    Gtk::Button& annulla() { return m_annulla; }
    Gtk::Button& aggiungi() { return m_aggiungi; }
    std::function<void()> onAggiungi;

private:
    struct Riga {
        // One choice of a group: the accessibility tree tells which type is chosen.
        Gtk::RadioButton pulsante;
        Gtk::Box scatola{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Image icona;
        Gtk::Label nome;
    };
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_testo;
    Gtk::Box m_righe{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Riga>> m_rigaList;
    Gtk::RadioButton::Group m_gruppoTipi;
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_aggiungi;
    std::unique_ptr<AttesaPulsante> m_attesaAggiungi;
    int m_scelto = 0;
    bool m_inCorso = false;
};

class ArchiPage : public std::enable_shared_from_this<ArchiPage> {
public:
    explicit ArchiPage(std::function<bool()> connesso, ServiziArchi servizi = {});
    ~ArchiPage();
    ArchiPage(const ArchiPage&) = delete;
    ArchiPage& operator=(const ArchiPage&) = delete;

    Gtk::Widget& widget() { return m_radice; }

    // Opens the "Aggiungi Arco" dialog (the frame's floating "+").
    void aggiungiArco();
    // Rebuilds the cards from the record.
    void ricostruisci();

    // For tests and the accessibility tree: one card per bow, in list order.
    struct Carta;
    const std::vector<std::unique_ptr<Carta>>& carte() const { return m_carte; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    // The open "Aggiungi Arco" dialog, if any.
    std::shared_ptr<DialogAggiungiArco> dialogAggiungi() const { return m_dialogAggiungi; }
    // The bow being dragged (-1 when none).
    int trascinato() const { return m_trascinato; }

private:
    Json& _archi();
    void _costruisciCarta(int indice, const Json& arco);
    void _sposta(int da, int a);
    Task<void> _salvaArchi();
    Task<void> _mostraDialogElimina(int indice);
    Task<void> _apriDettaglio(int indice);
    Task<void> _aggiungi(std::shared_ptr<DialogAggiungiArco> dialog);
    Task<void> _mostraDialogAggiungi();

    // Long-press drag.
    void _inizioTrascinamento(int indice, Carta& carta);
    void _muoviTrascinamento(double yRadice);
    void _fineTrascinamento();
    int _posizioneSotto(double yLista) const;

    std::function<bool()> m_connesso;
    ServiziArchi m_servizi;
    Connection m_ascoltoContatore;

    Gtk::Overlay m_radice;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::Label m_vuoto;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    Gtk::DrawingArea m_fantasma;  // the picked card, drawn 3 % larger, following the pointer
    std::vector<std::unique_ptr<Carta>> m_carte;

    int m_trascinato = -1;
    int m_destinazione = -1;
    double m_presaY = 0;  // pointer offset inside the picked card
    Cairo::RefPtr<Cairo::ImageSurface> m_immagineFantasma;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
    bool m_dialogAperto = false;
    bool m_inviaDiSessione = false;
    bool m_ricostruisciDopo = false;
    std::shared_ptr<DialogAggiungiArco> m_dialogAggiungi;
};

// One card's widgets.
struct ArchiPage::Carta {
    Gtk::EventBox contenitore;
    Gtk::Box corpo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::EventBox riquadroIcona;
    Gtk::Image icona;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label titolo, dettaglio;
    Gtk::MenuButton menu;
    Gtk::Popover popover;
    Gtk::Box voci{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button portaSu{"Porta su"}, portaGiu{"Porta giù"}, elimina{"Elimina"};
    Gtk::Separator divisore;
    Gtk::Button visualizza{"Visualizza / Modifica"};
    Glib::RefPtr<Gtk::GestureLongPress> pressioneLunga;
    Glib::RefPtr<Gtk::GestureDrag> trascina;
};

}  // namespace tirella
