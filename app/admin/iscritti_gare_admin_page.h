// "Conferma Iscrizioni": per competition and turn, every registration and cancellation with a
// drop-down of its state; a change rewrites that member's competition list.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/iscritti_gare_page.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

class IscrittiGareAdminPage : public Page {
public:
    IscrittiGareAdminPage();
    ~IscrittiGareAdminPage() override;
    void build() override;
    void dispose() override;

    void impostaInvio(InviaAlClub invia) { m_invia = std::move(invia); }

    // Widgets and state the tests drive.
    bool caricamento() const { return m_caricamento; }
    const std::vector<GaraAdmin>& gare() const { return m_gare; }
    Gtk::Button& pulsanteEspandi() { return m_espandi; }
    Gtk::Label& testoVuoto() { return m_vuoto; }
    Gtk::Expander* carta(const std::string& codice);
    // The state button of row r of turn t (from 0) of a competition; null while its card is closed.
    // Its drop-down is made when the button is first pressed (null until then).
    Gtk::Button* pulsanteStato(const std::string& codice, size_t turno, size_t riga);
    Gtk::ComboBoxText* tendina(const std::string& codice, size_t turno, size_t riga);
    bool tuttoEspanso() const { return m_tuttoEspanso; }
    // Cards opened together still being filled in, a slice per idle turn.
    bool costruzioneInCorso() const { return m_costruzione.connected() || m_attesaFrame; }

    Task<void> _cambiaStato(std::string codice, size_t turno, std::string tessera, std::string simbolo,
                            bool disiscrizione);

private:
    // A row's state: a plain button showing it until used, then the drop-down in its place (a
    // drop-down costs several times a whole row, and "Espandi tutto" shows thousands of rows).
    struct Stato {
        Gtk::Box* riga = nullptr;
        Gtk::Button* pulsante = nullptr;
        Gtk::ComboBoxText* tendina = nullptr;
        std::string accessibile;
        std::string scelto;
        bool annullata = false;
        std::string tessera;
    };
    struct Carta {
        std::string codice;
        std::unique_ptr<Gtk::Expander> expander;
        Gtk::Box* contenuto = nullptr;
        bool costruita = false;
        std::map<std::pair<size_t, size_t>, Stato> stati;
    };
    Task<void> _caricaDati();
    void _mostra();
    void _costruisciCarta(Carta& c, const GaraAdmin& g);
    void _apriTendina(const std::string& codice, size_t turno, Stato& s);
    Stato* _stato(const std::string& codice, size_t turno, size_t riga);
    void _aggiornaEspandi();
    void _accoda(const std::string& codice);
    bool _costruisciInAttesa();
    InviaAlClub _invia() const { return m_invia ? *m_invia : inviaDiSessione(); }

    std::optional<InviaAlClub> m_invia;
    Connection m_ascoltoTrigger;
    bool m_caricamento = true;
    bool m_tuttoEspanso = false;
    bool m_espandendo = false;
    std::vector<GaraAdmin> m_gare;
    std::map<std::string, bool> m_espanse;
    std::vector<std::unique_ptr<Carta>> m_carte;
    // Opening every card builds at once only the cards whose rows fill the view (a row is at least
    // 40 px high: 20 fill a window's height; 3,000 rows take seconds); the others follow from idle,
    // in the cards' order.
    static constexpr long kRigheSubito = 20;
    long m_righeSubito = kRigheSubito;
    std::vector<std::string> m_daCostruire;
    size_t m_prossima = 0;
    sigc::connection m_costruzione;
    bool m_attesaFrame = false;

    Gtk::Button m_legenda;
    Gtk::Stack m_stato;
    Gtk::Spinner m_attesa;
    Gtk::Label m_vuoto;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_espandi;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
};

} // namespace tirella
