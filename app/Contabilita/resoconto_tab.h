// The "Resoconto" tab of the year detail: the balance of a period, the real assets up to its end,
// the categories to print and their groups, and the printed report.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Contabilita/contabilita_regole.h"
#include "app/Contabilita/generatore_pdf.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"

namespace tirella {

// The tab keeps only a reference to the page.
class DettaglioAnnoContabilePage;

// "Unisci Categorie (Stampa)".
class DialogAccorpa : public ModalContent {
public:
    explicit DialogAccorpa(std::vector<std::string> libere);
    Gtk::Widget& widget() override { return m_frame; }
    // resetta=true asks for all groups to be dropped. Otherwise nome is the trimmed name and
    // categorie holds the ticked items in list order.
    struct Esito {
        bool resetta = false;
        std::string nome;
        std::vector<std::string> categorie;
    };
    // Empty unless Resetta or Unisci closed the dialog.
    const std::optional<Esito>& esito() const { return m_esito; }
    // at() throws std::out_of_range for an index past the list.
    Gtk::CheckButton& casella(size_t i) { return *m_caselle.at(i); }
    Gtk::Entry& nome() { return m_nome; }
    Gtk::Button& unisci() { return m_unisci; }
    Gtk::Button& resetta() { return m_resetta; }

private:
    void _aggiorna();
    // Parallel to m_caselle: box i stands for m_libere[i].
    std::vector<std::string> m_libere;
    std::optional<Esito> m_esito;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::CheckButton>> m_caselle;
    Gtk::Entry m_nome;
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_resetta{"Resetta Tutti"}, m_annulla{"Annulla"}, m_unisci{"Unisci"};
};

// Not a widget itself; widget() returns the stack that holds the spinner and the content.
class ResocontoTab {
public:
    explicit ResocontoTab(DettaglioAnnoContabilePage& pagina);
    ~ResocontoTab();
    Gtk::Widget& widget() { return m_radice; }
    void aggiorna();

    // What "Genera Documento PDF" hands to the report now.
    DatiReport datiReport() const;
    // The figures from the last aggiorna that got past the loading check.
    const Resoconto& figure() const { return m_figure; }

    // Widgets the tests drive.
    Gtk::Button& da() { return m_da; }
    Gtk::Button& a() { return m_a; }
    Gtk::Button& rimuovi() { return m_rimuovi; }
    Gtk::Label& intestazione() { return m_intestazione; }
    Gtk::Label& entrate() { return m_entrate; }
    Gtk::Label& uscite() { return m_uscite; }
    Gtk::Label& utile() { return m_utile; }
    Gtk::Label& cassa() { return m_cassa; }
    Gtk::Label& banca() { return m_banca; }
    Gtk::Label& totale() { return m_totale; }
    Gtk::Button& accorpa() { return m_accorpa; }
    Gtk::CheckButton& mostraCassaBanca() { return m_opzCassaBanca; }
    Gtk::CheckButton& mostraPatrimonio() { return m_opzPatrimonio; }
    Gtk::Button& genera() { return m_genera; }
    // The tick box of a category (income first, then expenses), if shown.
    Gtk::CheckButton* casella(const std::string& categoria, bool entrata);
    void impostaPeriodo(std::optional<Giorno> da, std::optional<Giorno> a);

    Task<void> _scegliData(bool inizio);
    Task<void> _accorpa();
    Task<void> _genera();

private:
    void _categorie(Gtk::Box& box, const SommeCategorie& somme, bool entrata);

    // The page must outlive the tab. The coroutines hold the page through shared_from_this while
    // they await.
    DettaglioAnnoContabilePage& m_pagina;
    // nullopt leaves that end of the period open.
    std::optional<Giorno> m_inizio, m_fine;
    // Names unticked for printing, shared by the income and expense lists and kept across
    // recomputations.
    std::set<std::string> m_esclusi;
    // Set by the merge dialog and passed to calcolaResoconto, eGruppo and categorieLibere.
    GruppiCategorie m_gruppi;
    Resoconto m_figure;
    // entrata tells which list the box belongs to; w owns the button.
    struct Casella {
        std::string categoria;
        bool entrata;
        std::unique_ptr<Gtk::CheckButton> w;
    };
    // Rebuilt by each aggiorna, with income entries before expense entries.
    std::vector<Casella> m_caselle;

    Gtk::Stack m_radice;
    Gtk::Spinner m_attesa;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_da, m_a, m_rimuovi;
    Gtk::Label m_intestazione, m_entrate, m_uscite, m_utile, m_cassa, m_banca, m_totale;
    Gtk::Button m_accorpa;
    Gtk::Box m_boxEntrate{Gtk::ORIENTATION_VERTICAL}, m_boxUscite{Gtk::ORIENTATION_VERTICAL};
    Gtk::CheckButton m_opzCassaBanca{"Mostra Cassa e Banca separati"};
    Gtk::CheckButton m_opzPatrimonio{"Mostra il Patrimonio Totale (Disponibilità)"};
    Gtk::Button m_genera{"Genera Documento PDF"};
    // True while a PDF preview started by _genera is open.
    bool m_generando = false;
};

} // namespace tirella
