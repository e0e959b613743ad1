// The list of the member's personal or assigned trainings, newest first, grouped by month.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"
#include "engine/ui/virtual_list.h"

namespace tirella {

class ListaAllenamentiPage : public Page {
public:
    // posizione: 1 (personal trainings, "Personale") or 2 (assigned, "Assegnati").
    ListaAllenamentiPage(size_t posizione, std::string etichetta);
    ~ListaAllenamentiPage() override;

    void build() override;
    void dispose() override;

    // Tests replace the session's link and store; by default each save takes the session's link of
    // that moment (a wake-up may have replaced it since the page opened).
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }
    // The training detail for an index of the stored list at a position (tests replace it).
    static std::function<std::shared_ptr<Page>(size_t indice, size_t posizione)> creaDettaglio;

    // Widgets and actions the tests drive.
    Gtk::Layout& lista() { return m_lista.layout(); }
    Gtk::ScrolledWindow& scorrimento() { return m_lista; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    Gtk::Button& pulsanteNuovo() { return m_nuovo; }
    // Stored index of each row, in the order shown.
    const std::vector<size_t>& indiciRighe() const { return m_indici; }
    // The month header shown before a row, if any.
    std::optional<std::string> intestazionePrima(size_t riga) const;
    // The tappable body and the menu button (personal list) of a row now on screen; none when the row
    // is scrolled away (only the rows in view have widgets).
    Gtk::Button* corpoRiga(size_t riga);
    Gtk::Button* pulsanteMenu(size_t riga);
    Gtk::Button& voceElimina() { return m_elimina; }

    Task<void> _mostraDialogElimina(size_t indice);
    Task<void> _apriDettaglio(size_t indice);
    Task<void> _apriNuovo();

private:
    // One line of the list: a month header or a training row.
    struct Voce {
        bool intestazione = false;
        size_t riga = 0; // the row, or for a header the row it comes before
    };
    struct DatiRiga {
        size_t indice = 0; // in the stored list
        std::string data;
        std::string tipo;
        int icona = 0;
        std::optional<std::string> intestazione;
    };
    struct VistaRiga;
    struct VistaIntestazione;

    void _ricostruisci();
    void _pianificaRicostruzione();
    std::unique_ptr<Gtk::Widget> _nuovaRiga();
    void _mostraRiga(Gtk::Widget& w, size_t voce);
    void _apriMenu(Gtk::Button& menu, size_t indice);
    // The stored index of the training a row widget shows now.
    std::optional<size_t> _indiceDi(Gtk::Widget& riga) const;

    size_t m_posizione;
    std::string m_etichetta;
    std::optional<ServiziSalvataggioVet> m_servizi;
    Connection m_ascoltoTrigger;
    bool m_ricostruzionePendente = false;
    bool m_sheetAperto = false;

    Gtk::Overlay m_corpo;
    // Only the rows in view have widgets: a list of thousands of trainings opens as fast as a short one.
    VirtualList m_lista;
    std::vector<DatiRiga> m_righe;
    std::vector<Voce> m_voci;
    std::vector<size_t> m_indici;
    std::vector<size_t> m_vocePerRiga;
    Gtk::Label m_vuoto;
    Gtk::Button m_nuovo;
    // One menu for every row, moved to the row whose button was pressed.
    Gtk::Popover m_popover;
    Gtk::Box m_vociMenu{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_elimina;
    size_t m_indiceMenu = 0;
};

} // namespace tirella
