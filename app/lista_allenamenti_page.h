// The list of the member's personal or assigned trainings, newest first, grouped by month.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

class ListaAllenamentiPage : public Page {
public:
    // posizione: 1 (personal trainings, "Personale") or 2 (assigned, "Assegnati").
    ListaAllenamentiPage(size_t posizione, std::string etichetta);
    ~ListaAllenamentiPage() override;

    void build() override;
    void dispose() override;

    // Tests replace the session's link and store; by default they come from the session.
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }
    // The training detail for an index of the stored list at a position (tests replace it).
    static std::function<std::shared_ptr<Page>(size_t indice, size_t posizione)> creaDettaglio;

    // Widgets and actions the tests drive.
    Gtk::ListBox* lista() { return m_lista.get(); }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    Gtk::Button& pulsanteNuovo() { return m_nuovo; }
    // Stored index of each row, in the order shown.
    const std::vector<size_t>& indiciRighe() const { return m_indici; }
    // The row's menu button (personal list) for a shown row.
    Gtk::Button* pulsanteMenu(size_t riga);
    Gtk::Button& voceElimina() { return m_elimina; }

    Task<void> _mostraDialogElimina(size_t indice);
    Task<void> _apriDettaglio(size_t indice);
    Task<void> _apriNuovo();

private:
    void _ricostruisci();
    void _pianificaRicostruzione();
    void _apriMenu(Gtk::Button& menu, size_t indice);
    Gtk::ListBoxRow* _creaRiga(const nlohmann::ordered_json& allenamento);

    size_t m_posizione;
    std::string m_etichetta;
    ServiziSalvataggioVet m_servizi;
    Connection m_ascoltoTrigger;
    bool m_ricostruzionePendente = false;
    bool m_sheetAperto = false;

    Gtk::Overlay m_corpo;
    Gtk::ScrolledWindow m_scorri;
    std::unique_ptr<Gtk::ListBox> m_lista;
    std::vector<size_t> m_indici;
    std::vector<std::optional<std::string>> m_intestazioni; // month header of each row
    std::vector<Gtk::Button*> m_menu;
    Gtk::Label m_vuoto;
    Gtk::Button m_nuovo;
    // One menu for every row, moved to the row whose button was pressed.
    Gtk::Popover m_popover;
    Gtk::Box m_vociMenu{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_elimina;
    size_t m_indiceMenu = 0;
};

}  // namespace tirella
