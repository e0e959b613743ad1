// "Gestione Gare": the competitions officers add federation competitions to the club calendar,
// remove them, and open the registrations to confirm.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/iscritti_gare_page.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// "Aggiungi Gara": the federation code and the number of turns (at least 1). "Aggiungi" closes
// with the pair (code, turns) once the code is not blank.
class DialogAggiungiGara : public ModalContent {
public:
    DialogAggiungiGara();
    Gtk::Widget& widget() override { return m_cornice; }
    Gtk::Entry& codice() { return m_codice; }
    Gtk::Button& meno() { return m_meno; }
    Gtk::Button& piu() { return m_piu; }
    Gtk::Button& aggiungi() { return m_aggiungi; }
    Gtk::Button& annulla() { return m_annulla; }
    int turni() const { return m_turni; }

private:
    void _aggiorna();
    int m_turni = 1;
    Gtk::Box m_cornice{Gtk::ORIENTATION_VERTICAL};
    Gtk::Entry m_codice;
    Gtk::Button m_meno, m_piu;
    Gtk::Label m_numero;
    Gtk::Button m_annulla{"Annulla"}, m_aggiungi{"Aggiungi"};
};

// The club calendar with a bin per competition; the page supplies what the bin does.
class FoglioEliminaGara : public ModalContent {
public:
    explicit FoglioEliminaGara(const nlohmann::ordered_json& calendario);
    Gtk::Widget& widget() override { return m_cornice; }
    std::function<void(std::string codice)> onElimina;
    std::vector<Gtk::Button*> cestini() { return m_cestini; }

private:
    Gtk::Box m_cornice{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    std::vector<Gtk::Button*> m_cestini;
};

class GestioneGareAdminPage : public Page {
public:
    GestioneGareAdminPage();
    void build() override;

    void impostaInvio(InviaAlClub invia) { m_invia = std::move(invia); }
    Gtk::Button& cartaAggiungi() { return m_aggiungi; }
    Gtk::Button& cartaElimina() { return m_elimina; }
    Gtk::Button& cartaConferma() { return m_conferma; }
    std::shared_ptr<DialogAggiungiGara> dialogAggiungi() const { return m_dialog; }
    std::shared_ptr<FoglioEliminaGara> foglioElimina() const { return m_foglio; }

    Task<void> _mostraDialogAggiungi();
    Task<void> _mostraFoglioElimina();
    Task<void> _confermaElimina(std::string codice);

private:
    InviaAlClub _invia() const { return m_invia ? *m_invia : inviaDiSessione(); }
    std::optional<InviaAlClub> m_invia;
    std::shared_ptr<DialogAggiungiGara> m_dialog;
    std::shared_ptr<FoglioEliminaGara> m_foglio;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_aggiungi, m_elimina, m_conferma;
};

} // namespace tirella
