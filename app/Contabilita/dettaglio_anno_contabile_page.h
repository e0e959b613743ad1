// One accounting year: the tabs "Movimenti" (balances, movements with search, filters and sort),
// "Quote" (members' fees) and "Resoconto" (the summary and its printed report). The year's data
// (movements, fees, archers) load together on opening, after each change made here and on every
// change of the change counter.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contabilita/contabilita_regole.h"
#include "app/Contabilita/servizi_contabilita.h"
#include "app/tessere.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"
#include "engine/ui/virtual_list.h"

namespace tirella {

class DettaglioAnnoContabilePage;
class QuoteTab;
class ResocontoTab;

// "Filtri e Ordinamento": every change applies at once to the list behind the sheet.
class SheetFiltriMovimenti : public ModalContent {
public:
    SheetFiltriMovimenti(FiltriMovimenti& filtri, std::function<void()> cambiati);
    Gtk::Widget& widget() override { return m_frame; }
    Gtk::ComboBoxText& tipo() { return m_tipo; }
    Gtk::ComboBoxText& metodo() { return m_metodo; }
    Gtk::Switch& recenti() { return m_recenti; }
    Gtk::Button& da() { return m_da; }
    Gtk::Button& a() { return m_a; }
    Gtk::Button& resetta() { return m_resetta; }

private:
    void _aggiorna();
    Task<void> _scegliData(bool inizio);

    FiltriMovimenti& m_filtri;
    std::function<void()> m_cambiati;
    bool m_aggiornando = false;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::ComboBoxText m_tipo, m_metodo;
    Gtk::Switch m_recenti;
    Gtk::Button m_da, m_a, m_resetta;
};

class DettaglioAnnoContabilePage : public Page {
public:
    explicit DettaglioAnnoContabilePage(AnnoContabile anno, ServiziContabilita servizi = {});
    ~DettaglioAnnoContabilePage() override;
    void build() override;
    void dispose() override;

    // The movement editor for a year and the viewer of a movement (with the archer's label or
    // none); a result true reloads the year. Tests replace them.
    static std::function<std::shared_ptr<Page>(int64_t idAnno)> creaEditor;
    static std::function<std::shared_ptr<Page>(Movimento, std::optional<std::string> etichetta)> creaVisualizza;

    // The year's state, shared with the tabs.
    const AnnoContabile& anno() const { return m_anno; }
    const std::vector<Movimento>& movimenti() const { return m_movimenti; }
    const std::vector<Quota>& quote() const { return m_quote; }
    const std::vector<VoceArciere>& arcieri() const { return m_arcieri; }
    bool caricamentoMovimenti() const { return m_caricamentoMovimenti; }
    bool caricamentoQuote() const { return m_caricamentoQuote; }
    // Set after a load failed, until one succeeds.
    bool erroreMovimenti() const { return m_erroreMovimenti; }
    bool erroreQuote() const { return m_erroreQuote; }
    // At least one load of the movements succeeded (the report is not printed from nothing).
    bool movimentiCaricati() const { return m_movimentiCaricati; }
    ServiziContabilita& servizi() { return m_servizi; }
    Saldi saldi() const { return m_saldi; }

    // Loads everything again (after a change).
    Task<void> _caricaDati();
    Task<void> _caricaQuote();

    // Widgets the tests drive.
    Gtk::Notebook& schede() { return m_schede; }
    Gtk::Label& cassa() { return m_cassa; }
    Gtk::Label& banca() { return m_banca; }
    Gtk::Label& conteggio() { return m_conteggio; }
    Gtk::SearchEntry& ricerca() { return m_ricerca; }
    Gtk::Button& filtra() { return m_filtra; }
    Gtk::Button& registra() { return m_registra; }
    Gtk::Button* modificaSaldi() { return m_modificaSaldi.get_parent() ? &m_modificaSaldi : nullptr; }
    Gtk::Label& testoNessuno() { return m_nessuno; }
    Gtk::Box& rigaErrore() { return m_rigaErrore; }
    Gtk::Button& riprova() { return m_riprova; }
    VirtualList& lista() { return m_lista; }
    FiltriMovimenti& filtri() { return m_filtri; }
    // The movements shown, in order.
    const std::vector<const Movimento*>& mostrati() const { return m_mostrati; }
    QuoteTab& schedaQuote() { return *m_schedaQuote; }
    ResocontoTab& schedaResoconto() { return *m_schedaResoconto; }
    void aggiornaMovimenti();

    Task<void> _mostraFiltri();
    Task<void> _mostraDialogElimina(int64_t idMovimento);
    Task<void> _mostraDialogSaldi();
    Task<void> _apriEditor();
    Task<void> _apriMovimento(int64_t idMovimento);

private:
    Task<void> _caricaMovimenti();
    Task<void> _caricaArcieri();
    void _aggiornaTutto();
    std::optional<std::string> _etichettaArciere(const std::optional<std::string>& tessera) const;
    std::unique_ptr<Gtk::Widget> _creaRiga();
    void _mostraRiga(Gtk::Widget& w, size_t i);

    AnnoContabile m_anno;
    ServiziContabilita m_servizi;
    Connection m_ascoltoTrigger;
    std::vector<Movimento> m_movimenti;
    TestiRicerca m_testiRicerca; // of m_movimenti
    std::vector<Quota> m_quote;
    std::vector<VoceArciere> m_arcieri;
    bool m_caricamentoMovimenti = true, m_caricamentoQuote = true;
    bool m_erroreMovimenti = false, m_erroreQuote = false, m_movimentiCaricati = false;
    // A load asked for while one runs: one more follows it, so the last change is always shown.
    bool m_caricando = false, m_ricaricaDopo = false;
    Saldi m_saldi;
    FiltriMovimenti m_filtri;
    std::vector<const Movimento*> m_mostrati;

    Gtk::Notebook m_schede;
    Gtk::Button m_modificaSaldi;
    Gtk::Button m_registra;
    // "Movimenti".
    Gtk::Box m_movimentiBox{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_saldiBox{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_cassa, m_banca;
    Gtk::Box m_rigaConteggio{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_conteggio;
    Gtk::Button m_filtra;
    Gtk::SearchEntry m_ricerca;
    Gtk::Box m_rigaErrore{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_riprova{"Riprova"};
    Gtk::Stack m_pilaMovimenti;
    Gtk::Spinner m_attesaMovimenti;
    Gtk::Label m_nessuno;
    VirtualList m_lista;
    // One menu for every row, moved to the row whose button was pressed.
    Gtk::Popover m_menu;
    Gtk::Button m_voceElimina;
    int64_t m_idMenu = 0;
    std::unique_ptr<QuoteTab> m_schedaQuote;
    std::unique_ptr<ResocontoTab> m_schedaResoconto;
};

} // namespace tirella
