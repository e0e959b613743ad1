// "Allegati Allenamenti": the coach's library of technical sheets, and the editor of one sheet.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/visualizza_allegato_page.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// Only declared here; the tiles hold it through unique_ptr.
class TesseraImmagine;

// The coach's list of sheets: one card per sheet, a floating button for a new one, and a status
// page for an empty or failed load.
class GestioneAllegatiAdminPage : public Page {
public:
    GestioneAllegatiAdminPage();
    void build() override;
    // Replaces the request sender used by later loads and handed to every editor this page opens.
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    size_t numeroCarte() const { return m_carte.size(); }
    // Cards follow the last _mostraLista; at() makes a bad index throw.
    Gtk::Button& carta(size_t i) { return *m_carte.at(i); }
    Gtk::Button& pulsanteNuovo() { return m_nuovo; }
    Gtk::Label& stato() { return m_stato; }
    bool inCaricamento() const { return m_caricamento; }

private:
    Task<void> _caricaDati();
    Task<void> _apriEditor(std::optional<AllegatoAllenamento> allegato);
    void _mostraLista();

    InviaRichiesta m_invia;
    // True from construction until the first load finishes, and again during each reload.
    bool m_caricamento = true;
    std::vector<AllegatoAllenamento> m_allegati;
    Gtk::Stack m_pila;
    Gtk::Spinner m_progresso;
    Gtk::Box m_boxStato{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_stato;
    Gtk::Button m_riprova;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    // The cards are owned here, not by the box, so _mostraLista can remove and free them before
    // rebuilding.
    std::vector<std::unique_ptr<Gtk::Button>> m_carte;
    Gtk::Button m_nuovo;
};

// The editor of one sheet; its result is true when it saved or deleted.
class EditorAllegatoPage : public ResultPage<bool> {
public:
    // Nothing for a new sheet; the list entry of an existing one.
    explicit EditorAllegatoPage(std::optional<AllegatoAllenamento> allegato);
    void build() override;
    // Refuses to leave while work is pending and saves changes on the way out.
    Task<bool> willPop() override;
    void impostaInvia(InviaRichiesta invia) { m_invia = std::move(invia); }

    Gtk::Entry& campoTitolo() { return m_titolo; }
    Gtk::TextView& campoDescrizione() { return m_descrizione; }
    Gtk::Button& pulsanteAggiungiFoto() { return m_aggiungiFoto; }
    Gtk::Button& pulsanteElimina() { return m_elimina; }
    size_t numeroImmagini() const { return m_immagini.size(); }
    Gtk::Button& rimuovi(size_t i) { return *m_tessere.at(i)->rimuovi; }
    Gtk::Button& immagine(size_t i);
    bool occupato() const { return m_occupato; }
    bool inCaricamento() const { return m_caricamento; }
    bool caricamentoFallito() const { return m_caricamentoFallito; }
    Gtk::Label& erroreCaricamento() { return m_errore; }
    // Adds pictures from these files as "Aggiungi Foto" does after the picker.
    Task<void> aggiungiFile(std::vector<std::string> percorsi);

private:
    // One grid tile: the overlay stacks the remove cross on the picture button; the overlay owns
    // neither, the tile does.
    struct Tessera {
        Gtk::Overlay overlay;
        std::unique_ptr<TesseraImmagine> immagine;
        std::unique_ptr<Gtk::Button> rimuovi;
    };
    Task<void> _caricaDati();
    Task<void> _scegliFoto();
    Task<void> _salvaEdEsci();
    Task<void> _mostraDialogElimina();
    Task<void> _apriImmagine(size_t i);
    void _aggiornaVista();
    void _ricostruisciGriglia();
    void _dopo(std::function<void(EditorAllegatoPage&)> azione);
    StatoEditorAllegato _statoAttuale();

    std::optional<AllegatoAllenamento> m_allegato;
    InviaRichiesta m_invia;
    // Base64 pictures in grid order; m_miniature and m_tessere use the same index.
    std::vector<std::string> m_immagini;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_miniature; // one per picture, made off the loop
    // Title, description and pictures as last loaded, the baseline willPop compares with.
    StatoEditorAllegato m_caricato;
    // Loading data; pictures still arriving; import, save or delete running; delete confirmed;
    // load failed, so nothing is saved on exit.
    bool m_caricamento = false, m_immaginiInArrivo = false, m_occupato = false, m_eliminato = false, m_caricamentoFallito = false;

    Gtk::Stack m_pila;
    Gtk::Box m_attesa{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner m_spinner;
    Gtk::Label m_attesaTesto;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_errore;
    Gtk::Label m_etTitolo, m_etDescrizione, m_etImmagini, m_vuoto;
    Gtk::Entry m_titolo;
    Gtk::ScrolledWindow m_corniceDescrizione;
    Gtk::TextView m_descrizione;
    Gtk::Box m_rigaImmagini{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_aggiungiFoto;
    Gtk::Grid m_griglia;
    std::vector<std::unique_ptr<Tessera>> m_tessere;
    Gtk::Button m_elimina;
};

} // namespace tirella
