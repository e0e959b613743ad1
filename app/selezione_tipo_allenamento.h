// The bottom sheet that creates a personal training for an official round and a face.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"

namespace tirella {

class SelezioneTipoAllenamento : public ModalContent, public std::enable_shared_from_this<SelezioneTipoAllenamento> {
public:
    SelezioneTipoAllenamento();
    ~SelezioneTipoAllenamento() override;
    Gtk::Widget& widget() override { return m_box; }

    // Tests replace the session's link and store; by default each save takes the session's link of
    // that moment (a wake-up may have replaced it since the page opened).
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }

    // Widgets the tests drive.
    Gtk::ComboBoxText& tipoDiGara() { return m_tipoDiGara; }
    const std::string& garaScelta() const { return m_gara; }
    // The option cards of the chosen round, in order; each one's accessible name is its title.
    const std::vector<Gtk::Button*>& carte() const { return m_carte; }

    Task<void> _creaAllenamento(std::string codice);

private:
    void _mostraOpzioni();

    std::optional<ServiziSalvataggioVet> m_servizi;
    std::string m_gara = "18 m";
    bool m_inCorso = false;

    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_maniglia;
    Gtk::Label m_titolo;
    Gtk::Label m_etichettaGara;
    Gtk::ComboBoxText m_tipoDiGara;
    class Opzioni;
    std::unique_ptr<Opzioni> m_opzioni;
    std::vector<Gtk::Button*> m_carte;
};

} // namespace tirella
