// "Gestione Campi": the names of the club's own fields, for personal data and for each bow type,
// kept in the base account; an administrator adds and removes them.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <optional>

#include "app/admin/gestione_campi_regole.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

class GestioneCampiAdminPage : public Page {
public:
    explicit GestioneCampiAdminPage(std::function<Task<std::string>(std::string)> invia = {});
    void build() override;

    bool inCaricamento() const { return m_caricamento; }
    const std::optional<Json>& base() const { return m_base; }
    Gtk::Entry& campoNuovo(int sezione) { return m_nuovi[size_t(sezione)]; }
    Gtk::Button& pulsanteAggiungi(int sezione) { return m_aggiungi[size_t(sezione)]; }
    Gtk::Box& corpo() { return m_colonna; }

private:
    Task<void> _caricaDatiBase();
    Task<void> _aggiungiCampo(int sezione);
    Task<void> _eliminaCampo(int sezione, std::string nome);
    Task<void> _salvaEInviaAlServer();
    void _mostra();

    std::function<Task<std::string>(std::string)> m_invia;
    std::optional<Json> m_base;
    bool m_caricamento = true;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    std::array<Gtk::Entry, kSezioniCampi> m_nuovi;
    std::array<Gtk::Button, kSezioniCampi> m_aggiungi;
};

} // namespace tirella
