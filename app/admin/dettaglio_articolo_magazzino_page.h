// "Dettaglio Oggetto": one article with its availability, photos and loan history; changes,
// deletion and photos added or removed. Closes with whether anything changed.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/admin/magazzino_dialoghi.h"
#include "app/admin/magazzino_regole.h"
#include "app/admin/magazzino_widget.h"
#include "app/attachments/trasferimento_allegati.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// Both load flags start true, so the page reports photos and history as busy before any load has
// run and until the loaders clear them.
class DettaglioArticoloMagazzinoPage : public Page {
public:
    // The article is taken by value and kept in m_articolo. The services default to an empty
    // ServiziFotoArticolo when none are given.
    DettaglioArticoloMagazzinoPage(ArticoloMagazzino articolo, ServiziFotoArticolo servizi = {});
    void build() override;
    // Back closes with the changed flag.
    Task<bool> willPop() override;

    // These are read-only views of the page's state and direct references to its widgets and
    // dialogs, so callers can inspect them or drive them.
    const ArticoloMagazzino& articolo() const { return m_articolo; }
    bool cambiato() const { return m_cambiato; }
    bool fotoOccupate() const { return m_fotoOccupate; }
    bool storicoInCaricamento() const { return m_storicoInCaricamento; }
    bool gestioneFoto() const { return m_gestione; }
    // This dereferences m_elenco, so it needs the photo list to have been created first.
    std::size_t numeroFoto() const { return m_elenco->voci.size(); }
    const std::vector<PrestitoMagazzino>& storico() const { return m_storico; }
    Gtk::Label& disponibili() { return m_disponibili; }
    Gtk::Label& totale() { return m_totale; }
    Gtk::Label& nome() { return m_nome; }
    Gtk::ToggleButton& pulsanteGestione() { return m_pulsanteGestione; }
    Gtk::Button& scattaFoto() { return m_scatta; }
    Gtk::Button& sfoglia() { return m_sfoglia; }
    Gtk::Button& modifica() { return m_modifica; }
    Gtk::Button& elimina() { return m_elimina; }
    GrigliaFotoArticolo& griglia() { return m_griglia; }
    Gtk::Box& elencoStorico() { return m_elencoStorico; }
    std::shared_ptr<DialogModificaArticolo> dialogModifica() const { return m_dialogModifica; }
    std::shared_ptr<DialogMagazzino> dialogElimina() const { return m_dialogElimina; }

private:
    Task<void> _caricaFoto();
    Task<void> _caricaStorico();
    Task<void> _eliminaFoto(std::size_t i);
    Task<void> _aggiungiFoto(bool fotocamera);
    Task<void> _apriFoto(std::size_t i);
    Task<void> _modifica();
    Task<void> _salvaModifica(CampiArticolo campi);
    Task<void> _mostraDialogElimina();
    Task<void> _elimina();
    void _aggiornaCarta();
    void _aggiornaFoto();
    void _costruisciStorico();

    ArticoloMagazzino m_articolo;
    ServiziFotoArticolo m_servizi;
    // Its `voci` are what numeroFoto() counts. The list is shared through a shared_ptr, not held
    // by value.
    std::shared_ptr<ElencoAllegati> m_elenco;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_miniature;
    std::vector<PrestitoMagazzino> m_storico;
    // This starts true, so fotoOccupate() reports busy from construction until the photo load
    // finishes.
    bool m_fotoOccupate = true;
    bool m_storicoInCaricamento = true;
    // Photo management mode starts off. gestioneFoto() reads it.
    bool m_gestione = false;
    // This stays false until an edit, deletion or photo change sets it. willPop() reports it.
    bool m_cambiato = false;
    bool m_aggiornando = false;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_nome, m_codice, m_disponibili, m_totale, m_titoloDescrizione, m_descrizione;
    Gtk::Box m_rigaQuantita{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box m_rigaFoto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_titoloFoto;
    Gtk::ToggleButton m_pulsanteGestione;
    Gtk::Spinner m_attesaFoto;
    Gtk::Label m_nessunaFoto;
    GrigliaFotoArticolo m_griglia;
    Gtk::Box m_azioniFoto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_scatta, m_sfoglia;
    Gtk::Label m_titoloStorico;
    Gtk::Spinner m_attesaStorico;
    Gtk::Box m_elencoStorico{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_modifica, m_elimina;
    // Both dialog pointers are empty until assigned, so the two accessors can return null before
    // the dialogs are built.
    std::shared_ptr<DialogModificaArticolo> m_dialogModifica;
    std::shared_ptr<DialogMagazzino> m_dialogElimina;
};

} // namespace tirella
