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
#include "engine/ui/virtual_list.h"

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
    // Only the cards near the view have widgets: these throw std::out_of_range for an article
    // scrolled away, and pulsanteRitira gives none for a loan not shown.
    Gtk::Button& pulsantePresta(std::size_t i);
    Gtk::Button& cartaArticolo(std::size_t i);
    Gtk::Label& disponibilita(std::size_t i);
    Gtk::Entry& ricerca() { return m_ricerca; }
    Gtk::ComboBoxText& filtro() { return m_filtro; }
    // Loans shown by the filter, in order.
    const std::vector<std::size_t>& prestitiMostrati() const { return m_mostrati; }
    Gtk::Button* pulsanteRitira(std::size_t prestito);
    VirtualList& listaInventario() { return m_listaInventario; }
    VirtualList& listaPrestiti() { return m_listaPrestiti; }
    Gtk::Button& nuovoArticolo() { return m_nuovo; }
    std::shared_ptr<DialogPresta> dialogPresta() const { return m_dialogPresta; }
    std::shared_ptr<DialogRestituzione> dialogRestituzione() const { return m_dialogRestituzione; }

    Task<void> ricarica() { return _caricaDati(); }

private:
    struct CartaArticolo;
    struct CartaPrestito;

    Task<void> _caricaDati();
    Task<void> _presta(std::size_t indice);
    Task<void> _ritira(std::size_t indice);
    Task<void> _apriDettaglio(std::size_t indice);
    Task<void> _apriEditor();
    void _mostraCaricamento(bool si);
    std::unique_ptr<Gtk::Widget> _nuovaCartaArticolo();
    void _mostraArticolo(Gtk::Widget& w, std::size_t i);
    std::unique_ptr<Gtk::Widget> _nuovaCartaPrestito(bool aperto);
    void _mostraPrestito(Gtk::Widget& w, std::size_t linea);
    CartaArticolo& _cartaArticolo(std::size_t i);
    FiltroPrestiti _filtroScelto() const;
    void _applicaFiltro();

    ServiziMagazzino m_servizi;
    std::vector<ArticoloMagazzino> m_articoli;
    std::vector<PrestitoMagazzino> m_prestiti;
    IndicePrestiti m_indicePrestiti;
    std::vector<std::size_t> m_mostrati;
    bool m_caricamento = true;
    unsigned m_generazione = 0;

    Gtk::Stack m_stack;
    Gtk::Spinner m_attesa;
    Gtk::Notebook m_schede;
    Gtk::Box m_testaInventario{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_nessunArticolo;
    Gtk::Box m_colonnaPrestiti{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_barraRicerca{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry m_ricerca;
    Gtk::ComboBoxText m_filtro;
    Gtk::Label m_nessunPrestito;
    // Both tabs build only the cards near the view: a keystroke over 5,000 loans binds tens of
    // cards, not thousands. The search bar scrolls above the loans (the headers outlive the lists).
    VirtualList m_listaInventario, m_listaPrestiti;
    Gtk::Button m_nuovo;
    std::shared_ptr<DialogPresta> m_dialogPresta;
    std::shared_ptr<DialogRestituzione> m_dialogRestituzione;
    Connection m_ascoltoContatore;
};

} // namespace tirella
