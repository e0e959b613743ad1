// "Aggiungi Articolo": a new article with up to five photos. Once the server has created the article
// the editor keeps its id: a failed photo upload is resumed by "Salva in Magazzino" without creating
// the article again.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/admin/magazzino_widget.h"
#include "app/attachments/allegati_widget.h"
#include "app/attachments/trasferimento_allegati.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

class EditorArticoloMagazzinoPage : public Page {
public:
    explicit EditorArticoloMagazzinoPage(ServiziFotoArticolo servizi = {});
    ~EditorArticoloMagazzinoPage() override { m_pulsazione.disconnect(); }
    void build() override;
    // Refused while saving: the upload has no cancel.
    Task<bool> willPop() override;

    Gtk::Entry& nome() { return m_nome; }
    Gtk::Entry& categoria() { return m_categoria; }
    Gtk::Entry& quantita() { return m_quantita; }
    Gtk::TextView& descrizione() { return m_descrizione; }
    Gtk::Button& salva() { return m_salva; }
    Gtk::Button& fotocamera() { return m_fotocamera; }
    Gtk::Button& immagini() { return m_immagini; }
    Gtk::Label& titoloFoto() { return m_titoloFoto; }
    GrigliaFotoArticolo& griglia() { return m_griglia; }
    ProgressoCircolare& progresso() { return m_progresso; }
    std::size_t numeroFoto() const { return m_caricamento->voci.size(); }
    bool salvando() const { return m_salvando; }
    bool preparando() const { return m_preparando; }
    std::optional<int64_t> idArticolo() const { return m_idArticolo; }
    // Photos already prepared (base64 JPEG), as if chosen in the picker: for the benchmarks.
    void aggiungiFotoPreparate(const std::vector<std::string>& b64);

private:
    Task<void> _salva();
    Task<void> _aggiungiImmagini();
    Task<void> _scattaFoto();
    void _aggiungiVoci(std::vector<VoceCaricamento> voci);
    void _rimuovi(std::size_t i);
    void _impostaPreparazione(bool si);
    void _impostaSalvataggio(bool si, const std::string& testo = {});
    void _aggiornaFoto();
    Task<void> _aggiornaMiniature();

    ServiziFotoArticolo m_servizi;
    std::shared_ptr<CaricamentoAllegati> m_caricamento;
    std::vector<Glib::RefPtr<Gdk::Pixbuf>> m_miniature;
    std::optional<int64_t> m_idArticolo;
    bool m_salvando = false;
    bool m_preparando = false;
    unsigned m_generazioneMiniature = 0;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_eNome, m_eCategoria, m_eQuantita, m_eDescrizione;
    Gtk::Entry m_nome, m_categoria, m_quantita;
    Gtk::TextView m_descrizione;
    Gtk::ScrolledWindow m_scorriDescrizione;
    Gtk::Box m_rigaFoto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_titoloFoto;
    Gtk::Button m_fotocamera, m_immagini;
    Gtk::ProgressBar m_barraPreparazione;
    GrigliaFotoArticolo m_griglia;
    ProgressoCircolare m_progresso;
    Gtk::Button m_salva{"Salva in Magazzino"};
    sigc::connection m_pulsazione;
};

} // namespace tirella
