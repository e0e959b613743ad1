// "Gestione Magazzino": the inventory with what is still available, lending an article to a member,
// and the loans with their return. Articles are shown and changed by the detail page and created
// by the editor (dettaglio_articolo_magazzino_page.h).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/magazzino_dialoghi.h"
#include "app/admin/magazzino_regole.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

// What the warehouse pages need from the session; empty members take the session's own.
struct ServiziMagazzino {
    // One request to the club server (default: the session's link).
    std::function<Task<std::string>(std::string)> invia;
    // The due-date picker: the chosen day, nothing when cancelled (default: pickDate).
    std::function<Task<std::optional<Glib::Date>>(Glib::Date iniziale, Glib::Date primo, Glib::Date ultimo)> scegliData;
    // The detail of an article and the editor of a new one (default: the warehouse's pages).
    std::function<std::shared_ptr<Page>(const ArticoloMagazzino&)> apriDettaglio;
    std::function<std::shared_ptr<Page>()> apriEditor;
};
// The members left empty filled with the session's own.
ServiziMagazzino serviziMagazzinoCompleti(ServiziMagazzino s);

class GestioneMagazzinoPage : public Page {
public:
    explicit GestioneMagazzinoPage(ServiziMagazzino servizi = {});
    ~GestioneMagazzinoPage() override;
    void build() override;
    void dispose() override;

    // The page's parts, for the screen tests.
    bool inCaricamento() const { return m_caricamento; }
    Gtk::Notebook& schede() { return m_schede; }
    const std::vector<ArticoloMagazzino>& articoli() const { return m_articoli; }
    const std::vector<PrestitoMagazzino>& prestiti() const { return m_prestiti; }
    Gtk::Button& pulsantePresta(std::size_t i) { return *m_carteArticoli.at(i).presta; }
    Gtk::Button& cartaArticolo(std::size_t i) { return *m_carteArticoli.at(i).apri; }
    Gtk::Label& disponibilita(std::size_t i) { return *m_carteArticoli.at(i).disponibilita; }
    Gtk::Entry& ricerca() { return m_ricerca; }
    Gtk::ComboBoxText& filtro() { return m_filtro; }
    // Loans shown by the filter, in order.
    std::vector<std::size_t> prestitiMostrati() const;
    Gtk::Button* pulsanteRitira(std::size_t prestito) { return m_cartePrestiti.at(prestito).ritira; }
    // Long lists are drawn a batch at a time; true once every card exists.
    bool carteComplete() const {
        return m_carteArticoli.size() == m_articoli.size() && m_cartePrestiti.size() == m_prestiti.size();
    }
    Gtk::Button& nuovoArticolo() { return m_nuovo; }
    std::shared_ptr<DialogPresta> dialogPresta() const { return m_dialogPresta; }
    std::shared_ptr<DialogRestituzione> dialogRestituzione() const { return m_dialogRestituzione; }

    Task<void> ricarica() { return _caricaDati(); }

private:
    struct CartaArticolo {
        Gtk::Button* apri = nullptr;
        Gtk::Button* presta = nullptr;
        Gtk::Label* disponibilita = nullptr;
    };
    struct CartaPrestito {
        Gtk::Widget* carta = nullptr;
        Gtk::Button* ritira = nullptr;
    };

    Task<void> _caricaDati();
    Task<void> _presta(std::size_t indice);
    Task<void> _ritira(std::size_t indice);
    Task<void> _apriDettaglio(std::size_t indice);
    Task<void> _apriEditor();
    void _mostraCaricamento(bool si);
    void _costruisciInventario();
    void _costruisciPrestiti();
    void _cartaArticolo(std::size_t i);
    void _cartaPrestito(std::size_t i);
    void _pianificaAltreCarte();
    FiltroPrestiti _filtroScelto() const;
    void _applicaFiltro();

    static constexpr std::size_t kPrimoLotto = 30;
    static constexpr std::size_t kLotto = 25; // per idle turn: a frame is never held up for long

    ServiziMagazzino m_servizi;
    std::vector<ArticoloMagazzino> m_articoli;
    std::vector<PrestitoMagazzino> m_prestiti;
    bool m_caricamento = true;
    unsigned m_generazione = 0;

    Gtk::Stack m_stack;
    Gtk::Spinner m_attesa;
    Gtk::Notebook m_schede;
    Gtk::ScrolledWindow m_scorriInventario, m_scorriPrestiti;
    Gtk::Box m_inventario{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_colonnaPrestiti{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_barraRicerca{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry m_ricerca;
    Gtk::ComboBoxText m_filtro;
    Gtk::Box m_elencoPrestiti{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_nessunPrestito;
    Gtk::Button m_nuovo;
    std::vector<CartaArticolo> m_carteArticoli;
    std::vector<CartaPrestito> m_cartePrestiti;
    std::shared_ptr<DialogPresta> m_dialogPresta;
    std::shared_ptr<DialogRestituzione> m_dialogRestituzione;
    Connection m_ascoltoContatore;
    sigc::connection m_altreCarte;
};

} // namespace tirella
