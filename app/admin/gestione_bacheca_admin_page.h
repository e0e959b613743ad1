// The officers' bulletin board: the list (search, selection, deleting), the editor of a new message
// with its files, and the detail of one message (its texts and files).
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "app/admin/gestione_bacheca_admin_regole.h"
#include "app/attachments/allegati_widget.h"
#include "app/bacheca_widget.h"
#include "engine/ui/page.h"

namespace tirella {

// The officers' message list page: cards from the list get a Decorazione with a check box, a menu
// and a long press, the selection drives the action buttons, and the editor and detail pages come
// from the two static factories, each taking the request sender held in m_invia.
class GestioneBachecaAdminPage : public Page {
public:
    GestioneBachecaAdminPage();
    void build() override;
    Task<bool> willPop() override;
    // Replaces any sender set before; the factories below take an InviaRichiesta, so it should be
    // set before opening the editor or a detail.
    void impostaInvio(InviaRichiesta invia) { m_invia = std::move(invia); }
    // The editor and the detail (tests replace them).
    static std::function<std::shared_ptr<ResultPage<bool>>(InviaRichiesta)> creaEditor;
    static std::function<std::shared_ptr<ResultPage<bool>>(MessaggioBacheca, InviaRichiesta)> creaDettaglio;

    ListaBacheca& lista() { return m_lista; }
    SelezioneMessaggi& selezione() { return m_selezione; }
    Gtk::Button& pulsanteNuovo() { return m_nuovo; }
    Gtk::Button& eliminaSelezionati() { return m_eliminaSelezionati; }
    Gtk::Button& chiudiSelezione() { return m_chiudiSelezione; }
    // The check box and menu items of the card showing message i now; none while it is away.
    Gtk::CheckButton* casella(std::size_t i) { return _decorazione(i) ? _decorazione(i)->casella : nullptr; }
    Gtk::Button* voceSeleziona(std::size_t i) { return _decorazione(i) ? _decorazione(i)->seleziona : nullptr; }
    Gtk::Button* voceElimina(std::size_t i) { return _decorazione(i) ? _decorazione(i)->elimina : nullptr; }

    // Takes the server id of the message, not its list index; _idDi maps an index to that id.
    Task<void> _mostraDialogElimina(int64_t id);
    Task<void> _eliminaSelezionati();
    void _tocca(std::size_t i);

private:
    // What a card gets on an officer's page; it follows the card from message to message.
    struct Decorazione {
        SchedaMessaggio* scheda = nullptr;
        Gtk::CheckButton* casella = nullptr;
        Gtk::MenuButton* menu = nullptr;
        Gtk::Button* seleziona = nullptr;
        Gtk::Button* elimina = nullptr;
        // Holds the reference that keeps the long press gesture alive for as long as the
        // decoration exists.
        Glib::RefPtr<Gtk::GestureLongPress> pressione;
        // Empty until the card is first bound.
        std::optional<std::size_t> mostrato; // the message shown when last bound
    };
    void _decora(SchedaMessaggio& s);
    void _mostra(SchedaMessaggio& s, std::size_t i);
    // Looks up by message index; _decorazioneDi looks up by card instead.
    Decorazione* _decorazione(std::size_t i);
    Decorazione* _decorazioneDi(const SchedaMessaggio& s);
    void _aggiornaSelezione();
    // Follows the GTK key signal convention: returning true stops the key from reaching other
    // handlers.
    bool _tasto(GdkEventKey* e);
    Task<void> _apriEditor();
    Task<void> _apriDettaglio(std::size_t i);
    int64_t _idDi(std::size_t i) const;

    InviaRichiesta m_invia;
    SelezioneMessaggi m_selezione;
    ListaBacheca m_lista;
    // Held through unique_ptr so the Decorazione pointers returned by _decorazione stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<Decorazione>> m_decorazioni;
    bool m_aggiornando = false;
    bool m_modoSelezione = false;
    Gtk::Box m_azioni{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Button m_eliminaSelezionati, m_chiudiSelezione;
    Gtk::Button m_nuovo;
};

// Editor of a new message; the PubblicazioneMessaggio it holds keeps the created id and the picked
// files between presses of "Pubblica".
class EditorMessaggioBachecaPage : public ResultPage<bool> {
public:
    explicit EditorMessaggioBachecaPage(InviaRichiesta invia);
    void build() override;
    Task<bool> willPop() override;

    Gtk::Entry& titolo() { return m_titolo; }
    // Gives the TextView's own buffer, so text set through it shows in the editor directly.
    Glib::RefPtr<Gtk::TextBuffer> testo() { return m_testo.get_buffer(); }
    Gtk::Button& pubblica() { return m_pubblica; }
    Gtk::Button& scatta() { return m_scatta; }
    Gtk::Button& scegli() { return m_scegli; }
    Gtk::Button& annulla() { return m_annulla; }
    GrigliaAllegati& griglia() { return m_griglia; }
    PubblicazioneMessaggio& pubblicazione() { return m_pubblicazione; }
    // Reports m_pubblicando, which is separate from m_elaborazione.
    bool inPubblicazione() const { return m_pubblicando; }

    Task<void> _salvaMessaggio();
    Task<void> _scegliFile();
    Task<void> _scattaFoto();
    // Tests add entries as a picker would.
    Task<void> _aggiungiVoce(VoceCaricamento v);

private:
    void _aggiornaVista();
    void _rimuovi(std::size_t i);
    bool _haContenuto();

    InviaRichiesta m_invia;
    PubblicazioneMessaggio m_pubblicazione;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_miniature;
    bool m_elaborazione = false;
    bool m_pubblicando = false;
    Gtk::Stack m_pila;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_modulo{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Entry m_titolo;
    Gtk::Label m_etichettaTitolo, m_etichettaTesto;
    Gtk::ScrolledWindow m_scorriTesto;
    Gtk::TextView m_testo;
    Gtk::Box m_rigaAllegati{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label m_contaAllegati;
    Gtk::Button m_scatta{"Scatta"}, m_scegli{"Scegli"};
    Gtk::ProgressBar m_barra;
    GrigliaAllegati m_griglia;
    Gtk::Button m_pubblica{"Pubblica"};
    Gtk::Box m_vistaPubblica{Gtk::ORIENTATION_VERTICAL, 16};
    ProgressoCircolare m_progresso;
    Gtk::Spinner m_spinner;
    Gtk::Label m_testoPubblica;
    Gtk::Button m_annulla{"Annulla"};
};

// Detail of one existing message; modificato tells the list whether the message changed while it
// was open.
class DettaglioMessaggioBachecaPage : public ResultPage<bool> {
public:
    DettaglioMessaggioBachecaPage(MessaggioBacheca messaggio, InviaRichiesta invia);
    void build() override;
    Task<bool> willPop() override;

    const MessaggioBacheca& messaggio() const { return m_messaggio; }
    bool modificato() const { return m_modificato; }
    // Busy either from this page's own work or while the attachments widget is still building its
    // view.
    bool occupato() const { return m_occupato || m_allegati.inCostruzione(); }
    AllegatiMessaggio& allegati() { return m_allegati; }
    Gtk::ToggleButton& gestisci() { return m_gestisci; }
    Gtk::Button& modifica() { return m_modifica; }
    Gtk::Button& allegaFile() { return m_allegaFile; }
    Gtk::Button& scattaFoto() { return m_scattaFoto; }

    Task<void> _rimuoviAllegato(std::size_t i);
    Task<void> _modificaTesti();
    // The bool result reports whether the new title and text were saved.
    Task<bool> _salvaTesti(std::string titolo, std::string testo);
    Task<void> _allegaFile();
    Task<void> _scattaFoto();
    Task<void> _costruisciAllegati();

private:
    // Shared upload step for both file picking and photos; foto tells the two sources apart.
    Task<void> _carica(std::vector<VoceCaricamento> voci, bool foto);
    void _aggiornaVista();

    MessaggioBacheca m_messaggio;
    InviaRichiesta m_invia;
    bool m_occupato = false;
    bool m_modificato = false;
    bool m_gestione = false;
    Gtk::Button m_modifica;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL, 14};
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label m_titolo, m_data, m_testo;
    Gtk::Separator m_divisore;
    Gtk::Box m_rigaAllegati{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label m_etichettaAllegati;
    Gtk::ToggleButton m_gestisci;
    ProgressoCircolare m_progresso;
    AllegatiMessaggio m_allegati{"", "Nessun file allegato."};
    Gtk::Box m_pulsantiFile{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Button m_scattaFoto{"Scatta Foto"}, m_allegaFile{"Allega File"};
};

} // namespace tirella
