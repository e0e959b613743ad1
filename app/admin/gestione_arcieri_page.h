// "Gestione Arcieri" (administrators) and "Gestione Atleti" (athletes managers): the club's
// members with search and counts; per member the actions sheet or the delete dialog, and the
// creation of new members.
#pragma once

#include <gtkmm.h>

#include "app/admin/dialoghi_arcieri.h"
#include "app/admin/elenco_arcieri.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// Page for administrators: the member list in administrator style, a total and a found count, a
// button to add members and, per row, an actions sheet. It works through the services in
// m_servizi.
class GestioneArcieriPage : public Page {
public:
    // The services default to an empty-constructed ServiziSoci and are kept in m_servizi for every
    // later load and request.
    explicit GestioneArcieriPage(ServiziSoci servizi = {});
    void build() override;

    // For the tests.
    bool inCaricamento() const { return m_caricamento; }
    ElencoArcieri& elenco() { return m_elenco; }
    Gtk::Label& totale() { return m_totale; }
    Gtk::Label& trovati() { return m_trovati; }
    Gtk::Button& pulsanteAggiungi() { return m_aggiungi; }
    // The sheet shown now, if any.
    std::shared_ptr<FoglioAzioniArciere> foglio() const { return m_foglio.lock(); }

private:
    Task<void> _caricaDati();
    Task<void> _apriAzioniArciere(size_t posizione);
    Task<void> _mostraDialogAggiungi();
    Task<void> _mostraDialogScadenzaCertificato(VoceArciere voce);
    Task<void> _accediCome(VoceArciere voce);
    Task<void> _esegui(AzioneArciere azione, VoceArciere voce);
    void _aggiornaConteggi();

    ServiziSoci m_servizi;
    // Starts true, so inCaricamento() reports loading from construction until something clears the
    // flag.
    bool m_caricamento = true;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_conteggi{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_totale, m_trovati;
    Gtk::Spinner m_spinner;
    // Built with the administrator style, and with a placeholder that offers search by first name,
    // surname or card.
    ElencoArcieri m_elenco{ElencoArcieri::Stile::Amministratore, "Cerca per nome, cognome o tessera..."};
    Gtk::Button m_aggiungi;
    // Held weakly, so the page never keeps a sheet alive; foglio() returns null once the sheet's
    // owner drops it.
    std::weak_ptr<FoglioAzioniArciere> m_foglio;
};

// Athletes managers' page: the same column and list, but with no found count and no actions sheet;
// a row is chosen for deletion by its position.
class GestioneAtletiAdminPage : public Page {
public:
    explicit GestioneAtletiAdminPage(ServiziSoci servizi = {});
    void build() override;

    bool inCaricamento() const { return m_caricamento; }
    ElencoArcieri& elenco() { return m_elenco; }
    Gtk::Label& totale() { return m_totale; }
    Gtk::Button& pulsanteAggiungi() { return m_aggiungi; }

private:
    Task<void> _caricaDati();
    Task<void> _mostraDialogElimina(size_t posizione);
    Task<void> _mostraDialogAggiungi();

    ServiziSoci m_servizi;
    bool m_caricamento = true;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_conteggi{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_totale;
    Gtk::Spinner m_spinner;
    // Built with the athletes style; its placeholder points the search at deletion.
    ElencoArcieri m_elenco{ElencoArcieri::Stile::Atleti, "Cerca per eliminare..."};
    Gtk::Button m_aggiungi;
};

} // namespace tirella
