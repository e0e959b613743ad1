// "Iscritti alle Gare": who is registered to the club's competitions, as the club server reports
// it; and the legend of the state symbols that the officers' page shows too.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/iscritti_gare_regole.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

using InviaAlClub = std::function<Task<std::string>(std::string)>;
// The session's link at the moment of the call; empty when there is none.
InviaAlClub inviaDiSessione();

// "Legenda Stati": the four symbols and "Barrato = Disiscritto".
class PannelloLegenda : public ModalContent {
public:
    PannelloLegenda();
    Gtk::Widget& widget() override { return m_cornice; }

private:
    Gtk::Box m_cornice{Gtk::ORIENTATION_VERTICAL};
};
// The title bar's info button that opens the legend.
void aggiungiPulsanteLegenda(Page& pagina, Gtk::Button& pulsante);

class IscrittiGarePage : public Page {
public:
    IscrittiGarePage();
    ~IscrittiGarePage() override;
    void build() override;
    void dispose() override;

    // Tests replace the link (default: the session's at each download).
    void impostaInvio(InviaAlClub invia) { m_invia = std::move(invia); }

    Gtk::Box& lista() { return m_lista; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    bool caricamento() const { return m_caricamento; }
    const std::vector<GaraIscritti>& gare() const { return m_gare; }
    Gtk::Button& pulsanteLegenda() { return m_legenda; }

private:
    Task<void> _caricaIscritti();
    void _mostra();

    std::optional<InviaAlClub> m_invia;
    Connection m_ascoltoTrigger;
    unsigned m_generazione = 0;
    bool m_caricamento = true;
    std::vector<GaraIscritti> m_gare;

    Gtk::Button m_legenda;
    Gtk::Stack m_stato;
    Gtk::Spinner m_attesa;
    Gtk::Label m_vuoto;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
};

} // namespace tirella
