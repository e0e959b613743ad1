// The login screen: restores the session, reads the remote configuration, connects, logs in.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "app/login_regole.h"
#include "engine/ui/page.h"
#include "engine/ui/toggle_switch.h"

namespace tirella {

class LoginPage;

// The eye of the password's reveal toggle, drawn in the button's text colour (so both themes fit),
// struck through while the password is hidden. An icon by name had GTK read the icon themes' indexes
// and decode a picture before the first frame, for this one glyph.
class OcchioPassword : public Gtk::DrawingArea {
public:
    OcchioPassword();
    void setAperto(bool aperto);
    bool aperto() const { return m_aperto; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    bool m_aperto = false;
};

// State of the login screen, apart from its widgets.
struct StatoLogin {
    bool daLogout = false;
    bool salvaCredenziali = false;
    std::string stato;
    bool occupato = false;
    bool connesso = false;
    std::string versioneMinima = "0.0.0";
    std::string versioneAttuale = kVersioneApp;
    bool aggiornamentoRichiesto = false;
    bool terminiAccettati = false;
    bool liteAperta = false;  // Lite was opened over this screen: no automatic login any more
};

class LoginPage : public Page {
public:
    explicit LoginPage(bool daLogout = false);
    void build() override;
    void dispose() override;

    const StatoLogin& stato() const { return m_stato; }

    // Where a successful login and the Lite button lead (the home and Lite screens set these).
    static std::function<std::shared_ptr<Page>()> creaHome;
    static std::function<std::shared_ptr<Page>()> creaLite;
    // The screen's texts as one markup, for laying its fonts out ahead of it.
    static std::string testiCampione();

private:
    Task<void> _avvio();
    Task<void> _passoConnessione(bool avviatoDaLogin);
    Task<void> _eseguiLogin();
    Task<void> _premiLogin();
    Task<void> _premiLite();
    Task<bool> _mostraDialogTermini();
    void _apriLite();
    void _apriPrivacy();
    void _aggiornaVista();
    void _impostaStato(std::string testo);

    StatoLogin m_stato;

    Gtk::Overlay m_radice;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_titolo{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_logo;
    Gtk::Label m_nomeApp;
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etichettaTessera, m_etichettaPassword;
    Gtk::Entry m_tessera, m_password;
    // The password and its reveal toggle, a control of its own so the keyboard reaches it.
    Gtk::Box m_rigaPassword{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ToggleButton m_mostraPassword;
    OcchioPassword m_occhio;
    Gtk::Box m_rigaSalva{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_etichettaSalva;
    ToggleSwitch m_salva;
    Gtk::Label m_stato_;
    Gtk::Button m_login;
    Gtk::Stack m_contenutoLogin;
    Gtk::Label m_testoLogin;
    Gtk::Spinner m_spinnerLogin;
    Gtk::Box m_cartaLite{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_testoLite;
    Gtk::Button m_lite;
    Gtk::Button m_privacy;
    Gtk::Label m_piede;
    Gtk::EventBox m_velo;
    Gtk::Box m_riquadroVelo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner m_spinnerVelo;
    Gtk::Label m_statoVelo;
    bool m_passwordVisibile = false;
};

}  // namespace tirella
