// "Dettaglio Movimento": one movement, its receipts (open, add, remove) and the change of its
// data. Closes with true when something changed, so the year reloads.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contabilita/campi_movimento.h"
#include "app/Contabilita/contabilita_regole.h"
#include "app/Contabilita/servizi_contabilita.h"
#include "app/attachments/allegati_widget.h"
#include "app/attachments/trasferimento_allegati.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// "Modifica Movimento": the movement's fields, checked like the editor's before they are sent.
class DialogModificaMovimento : public ModalContent {
public:
    DialogModificaMovimento(const Movimento& m, std::vector<VoceArciere> arcieri, std::vector<std::string> categorie);
    Gtk::Widget& widget() override { return m_frame; }
    // Called by "Salva Modifiche" with fields that passed the checks; the page closes the dialog
    // once the server has them.
    std::function<void(DatiMovimento)> onSalva;
    void salvaOra();
    void impostaInCorso(bool inCorso);

    Gtk::Button& data() { return m_data; }
    Gtk::ComboBoxText& tipo() { return m_tipo; }
    Gtk::ComboBoxText& metodo() { return m_metodo; }
    Gtk::Entry& importo() { return m_importo; }
    CampoArciere& arciere() { return m_arciere; }
    Gtk::Entry& categoria() { return m_categoria; }
    Gtk::TextView& descrizione() { return m_descrizione; }
    Gtk::Label& errore() { return m_errore; }
    Gtk::Button& salva() { return m_salva; }

private:
    Task<void> _scegliData();
    void _aggiornaTipo();
    Giorno m_giorno;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_data;
    Gtk::ComboBoxText m_tipo, m_metodo;
    Gtk::Entry m_importo, m_categoria;
    CampoArciere m_arciere;
    Gtk::TextView m_descrizione;
    Gtk::Label m_errore;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_salva{"Salva Modifiche"};
};

class VisualizzaMovimentoPage : public Page {
public:
    VisualizzaMovimentoPage(Movimento movimento, std::optional<std::string> etichettaArciere,
                            ServiziContabilita servizi = {});
    ~VisualizzaMovimentoPage() override;
    void build() override;
    Task<bool> willPop() override;

    const Movimento& movimento() const { return m_mov; }
    bool cambiato() const { return m_cambiato; }
    bool occupato() const { return m_occupato; }
    bool gestioneFile() const { return m_gestione; }
    Gtk::Button& modifica() { return m_modifica; }
    Gtk::Button& gestisci() { return m_gestisci; }
    Gtk::Button& scattaFoto() { return m_scattaFoto; }
    Gtk::Button& allegaFile() { return m_allegaFile; }
    GrigliaAllegati& griglia() { return m_griglia; }
    Gtk::Label& nessunFile() { return m_nessunFile; }
    Gtk::Label& importo() { return m_importo; }
    Gtk::Box& righe() { return m_righe; }
    std::shared_ptr<ElencoAllegati> elenco() const { return m_elenco; }
    std::shared_ptr<DialogModificaMovimento> dialogModifica() const { return m_dialog; }

    Task<void> _costruisciAllegati();
    Task<void> _rimuovi(size_t indice);
    Task<void> _aggiungi(bool foto);
    Task<void> _mostraDialogModifica();
    Task<void> _salvaModifiche(DatiMovimento dati);

private:
    Task<void> _caricaSuggerimenti();
    void _aggiornaScheda();
    void _aggiornaFile();

    Movimento m_mov;
    std::optional<std::string> m_etichetta;
    ServiziContabilita m_servizi;
    std::vector<VoceArciere> m_arcieri;
    std::vector<std::string> m_categorie;
    std::shared_ptr<ElencoAllegati> m_elenco;
    std::shared_ptr<DialogModificaMovimento> m_dialog;
    bool m_occupato = true, m_gestione = false, m_cambiato = false;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_modifica;
    Gtk::Label m_categoria, m_importo;
    Gtk::Box m_righe{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_gestisci;
    ProgressoCircolare m_progresso;
    GrigliaAllegati m_griglia;
    Gtk::Label m_nessunFile;
    Gtk::Box m_pulsantiFile{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_scattaFoto, m_allegaFile;
};

} // namespace tirella
