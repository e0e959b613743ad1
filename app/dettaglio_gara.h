// "Dettaglio Gara": one competition with its organiser, the member's registrations to its turns
// (unless read-only), the invitation and the weather.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/iscrizione_gare_regole.h"
#include "app/score_record.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"

namespace tirella {

// The registration sheet of one turn: "Arco", "Divisione", "Visuale" (only with more than one
// face) and the notes field when asked. "Conferma Iscrizione" closes with the SceltaIscrizione.
class FoglioIscrizione : public ModalContent {
public:
    FoglioIscrizione(int turno, const VocabolarioIscrizione& vocabolario, SceltaIscrizione iniziale, bool note);
    Gtk::Widget& widget() override { return m_cornice; }

    Gtk::ComboBoxText& arco() { return m_arco; }
    Gtk::ComboBoxText& divisione() { return m_divisione; }
    Gtk::ComboBoxText& visuale() { return m_visuale; }
    Gtk::Widget& rigaVisuale() { return m_rigaVisuale; }
    Gtk::Entry& note() { return m_note; }
    bool chiedeNote() const { return m_chiedeNote; }
    Gtk::Button& conferma() { return m_conferma; }
    SceltaIscrizione scelta() const { return m_scelta; }

private:
    void _aggiornaVisuali();
    VocabolarioIscrizione m_vocabolario;
    SceltaIscrizione m_scelta;
    bool m_chiedeNote;
    bool m_aggiornando = false;
    Gtk::Box m_cornice{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::ComboBoxText m_arco, m_divisione, m_visuale;
    Gtk::Box m_rigaVisuale{Gtk::ORIENTATION_VERTICAL};
    Gtk::Entry m_note;
    Gtk::Button m_conferma{"Conferma Iscrizione"};
};

class DettaglioGaraPage : public Page {
public:
    DettaglioGaraPage(nlohmann::ordered_json gara, bool solaLettura);
    ~DettaglioGaraPage() override;

    void build() override;
    void dispose() override;

    // Tests replace the session's link and store (the default takes the session's at each save).
    void impostaServizi(ServiziSalvataggioVet servizi) { m_servizi = std::move(servizi); }

    // Widgets and state the tests drive.
    Gtk::Label& testoSocieta() { return m_societa; }
    const std::string& indirizzoLogo() const { return m_indirizzoLogo; }
    Gtk::Box& colonna() { return m_colonna; }
    bool sezioneIscrizioni() const { return m_sezioneIscrizioni != nullptr; }
    // The turn cards now shown (title, subtitle), and their buttons.
    struct VistaTurno {
        CartaTurno carta;
        Gtk::Button* corpo = nullptr;    // tap to register (null when it cannot)
        Gtk::Button* disiscrivi = nullptr; // "Disiscriviti" (null when not offered)
    };
    const std::vector<VistaTurno>& turni() const { return m_turni; }
    Gtk::Label* avviso() { return m_avviso; }
    Gtk::Label* riquadroPrecedente() { return m_precedente; }
    Gtk::Button& leggiInvito() { return m_invito; }
    Gtk::Button& vediMeteo() { return m_meteo; }
    std::shared_ptr<FoglioIscrizione> foglioAperto() const { return m_foglio; }

    Task<void> _mostraDialogoIscrizione(int turno);
    Task<void> _gestisciIscrizione(int turno, bool disiscrivi);

private:
    void _ricostruisci();
    void _pianificaRicostruzione();
    void _costruisciIscrizioni(Gtk::Box& sezione, const nlohmann::ordered_json& gara);
    Task<void> _caricaInfoSocieta();
    Task<void> _caricaLogo();
    Task<void> _caricaPreferenze();
    Task<void> _salvaEInviaNotifica(std::string messaggio);
    ServiziSalvataggioVet _servizi() const;

    nlohmann::ordered_json m_gara; // as given
    bool m_solaLettura;
    std::optional<ServiziSalvataggioVet> m_servizi;
    std::string m_testoSocieta = "Caricamento...";
    std::string m_indirizzoLogo;
    Glib::RefPtr<Gdk::Pixbuf> m_logo;
    SceltaIscrizione m_ricordate;
    Connection m_ascoltoTrigger;
    bool m_ricostruzionePendente = false;
    std::shared_ptr<FoglioIscrizione> m_foglio;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_societa;
    Gtk::Button m_invito, m_meteo;
    Gtk::Box* m_sezioneIscrizioni = nullptr;
    Gtk::Label* m_avviso = nullptr;
    Gtk::Label* m_precedente = nullptr;
    std::vector<VistaTurno> m_turni;
};

} // namespace tirella
