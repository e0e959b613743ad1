// The "Quote" tab of the year detail: each member with his fees and payment state, the price
// list, the assignment and change of fees, the import of the previous year's fees.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Contabilita/contabilita_regole.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"
#include "engine/ui/virtual_list.h"

namespace tirella {

class DettaglioAnnoContabilePage;

// "Quota per <member>": an item of the price list and the amount due.
class DialogAssegnaQuota : public ModalContent {
public:
    DialogAssegnaQuota(const std::string& nomeArciere, std::vector<VoceListino> listino);
    Gtk::Widget& widget() override { return m_frame; }
    struct Scelta {
        int64_t listino = 0;
        Centesimi importo = 0;
    };
    const std::optional<Scelta>& scelta() const { return m_scelta; }
    Gtk::ComboBoxText& voce() { return m_voce; }
    Gtk::Entry& importo() { return m_importo; }
    Gtk::Label& errore() { return m_errore; }
    Gtk::Button& salva() { return m_salva; }
    void salvaOra();

private:
    std::vector<VoceListino> m_listino;
    std::optional<Scelta> m_scelta;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::ComboBoxText m_voce;
    Gtk::Entry m_importo;
    Gtk::Label m_errore;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_salva{"Salva"};
};

// "Listino Quote": the items, and a form that adds one or changes the selected one. It closes with
// what to do; the tab sends it and opens the list anew.
class DialogListino : public ModalContent {
public:
    explicit DialogListino(std::vector<VoceListino> listino);
    Gtk::Widget& widget() override { return m_frame; }
    struct Azione {
        enum Tipo { Aggiungi, Modifica, Elimina } tipo = Aggiungi;
        int64_t id = 0;
        std::string nome;
        Centesimi importo = 0;
    };
    const std::optional<Azione>& azione() const { return m_azione; }
    Gtk::Entry& nome() { return m_nome; }
    Gtk::Entry& importo() { return m_importo; }
    Gtk::Button& conferma() { return m_conferma; }
    Gtk::Button& modifica(size_t i) { return *m_modifica.at(i); }
    Gtk::Button& elimina(size_t i) { return *m_elimina.at(i); }
    Gtk::Label& errore() { return m_errore; }
    void confermaOra();

private:
    void _seleziona(std::optional<size_t> i);

    std::vector<VoceListino> m_listino;
    std::optional<size_t> m_selezionata;
    std::optional<Azione> m_azione;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_voci{Gtk::ORIENTATION_VERTICAL};
    std::vector<Gtk::Box*> m_righe;
    std::vector<std::unique_ptr<Gtk::Button>> m_modifica, m_elimina;
    Gtk::Label m_intestazione, m_errore;
    Gtk::Entry m_nome, m_importo;
    Gtk::Button m_annullaModifica{"Annulla Modifica"};
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_chiudi{"Chiudi"}, m_conferma;
};

// "Importa Quote": one tick box per group of the previous year's fees.
class DialogImportaQuote : public ModalContent {
public:
    explicit DialogImportaQuote(std::vector<GruppoImport> gruppi);
    Gtk::Widget& widget() override { return m_frame; }
    // The items left unticked, once "Importa Selezionate" closed the dialog.
    const std::optional<std::vector<int64_t>>& esclusi() const { return m_esclusi; }
    Gtk::CheckButton& casella(size_t i) { return *m_caselle.at(i); }
    Gtk::Button& importa() { return m_importa; }

private:
    std::vector<GruppoImport> m_gruppi;
    std::optional<std::vector<int64_t>> m_esclusi;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::CheckButton>> m_caselle;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_importa{"Importa Selezionate"};
};

class QuoteTab {
public:
    explicit QuoteTab(DettaglioAnnoContabilePage& pagina);
    ~QuoteTab();
    Gtk::Widget& widget() { return m_radice; }
    void aggiorna();

    // Widgets the tests drive.
    Gtk::Button& listino() { return m_listino; }
    Gtk::Button& importaPrecedente() { return m_importa; }
    Gtk::SearchEntry& ricerca() { return m_ricerca; }
    Gtk::Box& rigaErrore() { return m_rigaErrore; }
    Gtk::Label& nessuno() { return m_nessuno; }
    VirtualList& lista() { return m_lista; }
    const std::vector<const VoceArciere*>& mostrati() const { return m_mostrati; }
    void espandi(const std::string& tessera, bool aperto);

    Task<void> _assegna(std::string tessera);
    Task<void> _modifica(Quota quota);
    Task<void> _elimina(Quota quota);
    Task<void> _apriListino();
    Task<void> _importa();

private:
    struct Riga;
    std::unique_ptr<Gtk::Widget> _creaRiga();
    void _mostraRiga(Gtk::Widget& w, size_t i);
    int _altezza(size_t i) const;
    std::vector<const Quota*> _quoteDi(const std::string& tessera) const;
    std::string _nome(const std::string& tessera) const;
    // The request, the progress over it, the fees again; false (and the message shown) on a failure.
    Task<bool> _invia(std::string richiesta);
    bool _pronta() const;

    DettaglioAnnoContabilePage& m_pagina;
    std::set<std::string> m_espansi;
    std::vector<const VoceArciere*> m_mostrati;
    Gtk::Stack m_radice;
    Gtk::Spinner m_attesa;
    Gtk::Box m_contenuto{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_listino, m_importa;
    Gtk::SearchEntry m_ricerca;
    Gtk::Box m_rigaErrore{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_riprova{"Riprova"};
    Gtk::Label m_nessuno;
    VirtualList m_lista;
};

} // namespace tirella
