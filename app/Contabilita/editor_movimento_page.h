// "Registra Movimento": a new movement of a year with its receipts. The movement is created once;
// if sending its files fails, the fields lock and "Riprova invio allegati" sends only what the
// server lacks. The page closes with true once the movement exists.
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
#include "engine/ui/page.h"

namespace tirella {

class EditorMovimentoPage : public Page {
public:
    explicit EditorMovimentoPage(int64_t idAnno, ServiziContabilita servizi = {});
    ~EditorMovimentoPage() override;
    void build() override;
    Task<bool> willPop() override;

    // The fields as they would be sent now; nothing (and the message shown) when they do not pass.
    std::optional<DatiMovimento> datiValidi();

    // Widgets and state the tests drive.
    Gtk::RadioButton& uscita() { return m_uscita; }
    Gtk::RadioButton& entrata() { return m_entrata; }
    Gtk::RadioButton& banca() { return m_banca; }
    Gtk::RadioButton& cassa() { return m_cassa; }
    Gtk::Entry& importo() { return m_importo; }
    Gtk::Button& data() { return m_data; }
    Gtk::Entry& categoria() { return m_categoria; }
    Gtk::TextView& descrizione() { return m_descrizione; }
    CampoArciere& arciere() { return m_arciere; }
    Gtk::Button& scatta() { return m_scatta; }
    Gtk::Button& scegli() { return m_scegli; }
    Gtk::Button& registra() { return m_registra; }
    Gtk::Button& annulla() { return m_annulla; }
    GrigliaAllegati& griglia() { return m_griglia; }
    ProgressoCircolare& progresso() { return m_progresso; }
    std::vector<VoceCaricamento>& voci() { return m_caricamento->voci; }
    std::optional<int64_t> idCreato() const { return m_idCreato; }
    bool bloccato() const { return m_idCreato.has_value(); }
    void impostaData(Giorno g);

    Task<void> _salvaMovimento();
    Task<void> _scegliFile();
    Task<void> _scattaFoto();

private:
    Task<void> _caricaSuggerimenti();
    Task<void> _scegliData();
    void _aggiornaTipo();
    void _aggiornaStato();
    void _aggiornaGriglia();

    int64_t m_idAnno;
    ServiziContabilita m_servizi;
    Giorno m_giorno = oggi();
    std::optional<int64_t> m_idCreato;
    bool m_caricamentoSuggerimenti = true, m_elaborazione = false, m_salvataggio = false;
    std::shared_ptr<CaricamentoAllegati> m_caricamento;

    Gtk::Stack m_pila;
    Gtk::Box m_attesa{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::RadioButton m_uscita, m_entrata, m_banca, m_cassa;
    Gtk::Entry m_importo;
    Gtk::Button m_data;
    Gtk::Entry m_categoria;
    Gtk::TextView m_descrizione;
    CampoArciere m_arciere;
    Gtk::Button m_scatta, m_scegli;
    GrigliaAllegati m_griglia;
    ProgressoCircolare m_progresso;
    Gtk::Button m_annulla{"Annulla"};
    Gtk::Button m_registra;
};

} // namespace tirella
