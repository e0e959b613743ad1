// The club's bulletin board as members read it: the list ("Bacheca") and one message
// ("Comunicazione") with its attachments.
#pragma once

#include <gtkmm.h>

#include "app/bacheca_widget.h"
#include "engine/ui/page.h"

namespace tirella {

class BachecaUtentePage : public Page {
public:
    BachecaUtentePage();
    void build() override;
    // Tests send through their own link.
    void impostaInvio(InviaRichiesta invia) { m_invia = std::move(invia); }
    ListaBacheca& lista() { return m_lista; }

private:
    Task<void> _apriMessaggio(std::size_t indice);
    InviaRichiesta m_invia;
    ListaBacheca m_lista;
};

class DettaglioMessaggioUtentePage : public Page {
public:
    DettaglioMessaggioUtentePage(MessaggioBacheca messaggio, InviaRichiesta invia);
    void build() override;
    AllegatiMessaggio& allegati() { return m_allegati; }

private:
    MessaggioBacheca m_messaggio;
    InviaRichiesta m_invia;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL, 14};
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label m_titolo, m_data, m_testo;
    Gtk::Separator m_divisore;
    AllegatiMessaggio m_allegati{"Allegati:", ""};
};

} // namespace tirella
