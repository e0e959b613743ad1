// "Contabilità e Bilanci": the accounting years, newest first, with search, creation (optionally
// carried forward from an earlier year) and deletion. A year opens its detail page.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contabilita/contabilita_regole.h"
#include "app/Contabilita/servizi_contabilita.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// "Nuovo Esercizio Contabile": the name, the year to carry forward from, the opening balances.
class DialogNuovoEsercizio : public ModalContent {
public:
    // Fills the carry-forward choices from anni, in the given order, after a first "no
    // carry-forward" row.
    explicit DialogNuovoEsercizio(const std::vector<AnnoContabile>& anni);
    Gtk::Widget& widget() override { return m_frame; }

    // precedente is set only when an earlier year was chosen. cassa and banca are filled only when
    // none was chosen, and otherwise they stay 0.
    struct Scelta {
        std::string nome;
        std::optional<int64_t> precedente;
        Centesimi cassa = 0, banca = 0;
    };
    // Set when "Crea" closed the dialog.
    const std::optional<Scelta>& scelta() const { return m_scelta; }

    Gtk::Entry& nome() { return m_nome; }
    Gtk::ComboBoxText& riporto() { return m_riporto; }
    Gtk::Entry& cassa() { return m_cassa; }
    Gtk::Entry& banca() { return m_banca; }
    Gtk::Label& errore() { return m_errore; }
    Gtk::Button& crea() { return m_crea; }

private:
    void _aggiornaRiporto();
    void _crea();

    // Year ids in combo order, one position behind the combo rows because row 0 is "no
    // carry-forward".
    std::vector<int64_t> m_idAnni;
    // Filled by _crea just before the dialog closes.
    std::optional<Scelta> m_scelta;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_domanda, m_saldi, m_nota, m_errore;
    Gtk::Entry m_nome, m_cassa, m_banca;
    Gtk::ComboBoxText m_riporto;
    Gtk::Box m_campiSaldi{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_crea{"Crea"};
};

// Shows the years as cards, filtered by the search text. Each card opens its year or asks to
// delete it, and a floating button creates a new year.
class GestioneContabilitaPage : public Page {
public:
    explicit GestioneContabilitaPage(ServiziContabilita servizi = {});
    ~GestioneContabilitaPage() override;
    void build() override;
    void dispose() override;

    // The year detail for a year (tests replace it); its result true reloads the list.
    static std::function<std::shared_ptr<Page>(AnnoContabile)> creaDettaglio;

    // For tests and the accessibility tree.
    const std::vector<AnnoContabile>& anni() const { return m_anni; }
    const std::vector<AnnoContabile>& anniMostrati() const { return m_mostrati; }
    bool caricamento() const { return m_caricamento; }
    Gtk::SearchEntry& ricerca() { return m_ricerca; }
    Gtk::Button& nuovo() { return m_nuovo; }
    Gtk::Label& titoloVuoto() { return m_vuotoTitolo; }
    Gtk::Label& testoVuoto() { return m_vuotoTesto; }
    // The body or the delete button of the nth shown card, or nullptr past the end.
    Gtk::Button* cartaAnno(size_t i);
    Gtk::Button* eliminaAnno(size_t i);
    std::shared_ptr<DialogNuovoEsercizio> dialogNuovo() const { return m_dialogNuovo; }

    // Public so that tests can start and await them directly.
    Task<void> _caricaDati();
    Task<void> _mostraDialogNuovo();
    Task<void> _mostraDialogElimina(AnnoContabile anno);
    Task<void> _apriAnno(AnnoContabile anno);

private:
    void _aggiornaVista();

    ServiziContabilita m_servizi;
    // Subscription to the global refresh trigger, cut in dispose.
    Connection m_ascoltoTrigger;
    std::vector<AnnoContabile> m_anni, m_mostrati;
    // Starts true, so the first view before any reply is the spinner.
    bool m_caricamento = true;
    // Non-null only while the creation dialog is open.
    std::shared_ptr<DialogNuovoEsercizio> m_dialogNuovo;

    Gtk::Stack m_pila;
    Gtk::Spinner m_attesa;
    Gtk::Box m_contenuto{Gtk::ORIENTATION_VERTICAL};
    Gtk::SearchEntry m_ricerca;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_vuoto{Gtk::ORIENTATION_VERTICAL};
    Gtk::Image m_vuotoIcona;
    Gtk::Label m_vuotoTitolo, m_vuotoTesto;
    Gtk::Button m_nuovo;
    // One card: a row holding a clickable body with icon, name and subtitle, plus a separate
    // delete button.
    struct Carta {
        Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Button corpo;
        Gtk::Box contenuto{Gtk::ORIENTATION_HORIZONTAL};
        Gtk::Image icona;
        Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
        Gtk::Label nome, sotto;
        Gtk::Button elimina;
    };
    // Heap-allocated so that each card's widgets keep their address in m_lista as the vector
    // grows. Index i matches m_mostrati[i].
    std::vector<std::unique_ptr<Carta>> m_carte;
};

} // namespace tirella
