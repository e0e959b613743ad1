// "Gare", the third page of the home frame: the member's competitions under month headers, with
// "Iscritti" and "Cerca Gare" above them.
//
// How the frame uses it:
//   m_gare = std::make_shared<GarePage>();        // keep the shared_ptr
//   m_paginaGare.pack_start(m_gare->widget());
// It rebuilds on every DatiGlobali::triggerAggiornamento change, and then removes the member's
// manual records of competitions more than two days past (saved to the club and locally).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/lista_gare.h"
#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

class GarePage : public std::enable_shared_from_this<GarePage> {
public:
    GarePage();
    ~GarePage();
    GarePage(const GarePage&) = delete;
    GarePage& operator=(const GarePage&) = delete;

    Gtk::Widget& widget() { return *m_lista; }
    // Starts listening and shows the list (called once the shared_ptr exists).
    void avvia();

    // Tests replace the session's link and store.
    void impostaServizi(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }
    // The pages the buttons and cards open (tests replace them).
    static std::function<std::shared_ptr<Page>()> creaIscritti;
    static std::function<std::shared_ptr<Page>(const nlohmann::ordered_json&)> creaDettaglio;

    // Widgets the tests drive.
    ListaGare& lista() { return *m_lista; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    Gtk::Button& pulsanteIscritti() { return m_iscritti; }
    Gtk::Button& pulsanteCerca() { return m_cerca; }
    // How many times the cards were laid out again from the record.
    int ricostruzioni() const { return m_ricostruzioni; }

    Task<void> _pulisciGarePassateAsync();

private:
    void _ricostruisci();
    void _alCambio();

    std::optional<ServiziSalvataggioVet> m_servizi;
    Connection m_ascoltoTrigger;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
    bool m_pendente = false;
    int m_ricostruzioni = 0;

    // Scrolls above the cards, in the list.
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_iscritti, m_cerca;
    Gtk::Label m_vuoto;
    std::unique_ptr<ListaGare> m_lista;
};

} // namespace tirella
