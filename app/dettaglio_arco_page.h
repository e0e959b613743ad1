// One bow of the member's list, edited in place: the fields its type offers, in collapsible
// sections; the whole list is sent 1.5 s after the last keystroke, and on leaving.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/etichetta_stato.h"
#include "app/dettaglio_arco_regole.h"
#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

class DettaglioArcoPage : public ResultPage<bool> {
public:
    // `posizione`: the bow's position in the record's "Archi".
    explicit DettaglioArcoPage(size_t posizione);
    ~DettaglioArcoPage() override;

    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    // The session's link and store by default; tests put their own here.
    void impostaServiziSalvataggio(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }

    // For the screen tests: the editor of a key ("agg_" + key for additional fields).
    Gtk::Widget* campo(const std::string& chiave);
    Gtk::Label& stato() { return m_stato; }
    bool salvataggioInAttesa() const { return m_timer.active(); }
    bool bloccato() const { return m_bloccato; }
    Gtk::Expander* sezione(const std::string& titolo);

private:
    std::shared_ptr<DettaglioArcoPage> _self() {
        return std::static_pointer_cast<DettaglioArcoPage>(shared_from_this());
    }
    ServiziSalvataggioVet _servizi() const;
    void _costruisci();
    Gtk::Widget& _editor(const std::string& id, const std::string& etichetta, bool multiriga);
    void _ricostruisci();
    void _aggiorna(const std::string& id, const std::string& valore);
    void _modificato(const std::string& id);
    void _blocca();
    Task<void> _salva();

    size_t m_posizione;
    std::optional<ServiziSalvataggioVet> m_servizi;
    std::string m_tessera;
    ImprontaArco m_impronta;
    bool m_bloccato = false;
    bool m_aggiornando = false;
    Timer m_timer;
    Connection m_ascoltoContatore;
    std::vector<std::string> m_chiaviAgg;

    EtichettaStato m_stato;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    std::map<std::string, Gtk::Entry*> m_righe;   // single-line editors by id
    std::map<std::string, Gtk::TextView*> m_aree; // the shot sequence
    std::map<std::string, Gtk::Expander*> m_sezioni;
    Gtk::Box* m_boxAggiuntivi = nullptr;
};

} // namespace tirella
