/*
 * Runs the login screen from start-up to the home page. build() lays out the form and a busy veil,
 * then _avvio waits for the previous login's writes, loads the local cache, refills saved
 * credentials from the keyring, and then either opens the Lite page or runs the connection step.
 * _passoConnessione reads the remote configuration, creates the Connessione and may chain into
 * _eseguiLogin, which logs in, downloads the member's record only when the server's stamp or the
 * member changed, and hands the window to the home page. View state lives in m_stato and reaches
 * the widgets only through _aggiornaVista; each member coroutine holds shared_from_this() and
 * rechecks mounted() after its suspensions. The writes after a login run detached in
 * salvaDopoLogin, tracked by a shared completer that the next login screen awaits.
 */
#include "app/login_page.h"
#include "engine/json_sicuro.h"

#include <stdexcept>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/home_page.h"
#include "app/main.h"
#include "app/tirella_lite_page.h"
#include "app/web_view_page.h"
#include "app/widget_comuni.h"
#include "engine/https.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/engine.h"
#include "engine/ui/first_frame.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"

namespace tirella {

// Default factories, used for every navigation to the home or Lite page; assigning other functions
// changes where both lead without touching this file's logic.
std::function<std::shared_ptr<Page>()> LoginPage::creaHome = [] { return std::make_shared<Home>(); };
std::function<std::shared_ptr<Page>()> LoginPage::creaLite = [] { return std::make_shared<RirovorAdazPage>(); };

namespace {
// The texts of the first screen, also laid out ahead on a worker while the window is built.
constexpr const char* kNomeApp = "<span size='xx-large' weight='bold'> Tirella</span>";
constexpr const char* kEtichettaTessera = "💳 Tessera";
constexpr const char* kEtichettaPassword = "🔐 Password";
constexpr const char* kSalva = "Salva Tessera e Password";
constexpr const char* kLogin = "Login";
constexpr const char* kLite = "Rirovor Adaz";
constexpr const char* kTestoLite = "<b>Non hai un account di Tirella?\nPuoi usare Rirovor Adaz premendo qui sotto</b>";
constexpr const char* kPrivacy = "Info Privacy e Termini";

// The writes that follow a successful login, made once the home page is up: they need no answer
// from anyone, and the record's file, the fsync and the keyring's D-Bus calls took a noticeable
// part of the wait. Same order as before, each step whatever happened to the previous one; the next
// login screen waits for them before reading the credentials back.
struct DopoLogin {
    bool salvaRecord = false;
    bool soloRecord = false;  // the login failed after the download
    bool salvaCredenziali = false;
    std::string testoRecord; // the record as downloaded, cached as it is
    std::string tessera, password, token;
};

// Function-local static shared by all login screens: it holds the completer of the most recent
// successful login's writes and stays null until one happens. Only the success path in
// _eseguiLogin stores into it, so a failed login's record save is never waited on.
std::shared_ptr<Completer<bool>>& salvataggioInCorso() {
    static std::shared_ptr<Completer<bool>> c;
    return c;
}

// DopoLogin is taken by value, so the coroutine owns its strings and can outlive the page that
// filled them. Each step has its own try, so a failing record write does not skip the credentials
// or the token.
Task<void> salvaDopoLogin(DopoLogin d, std::shared_ptr<Completer<bool>> fatto) {
    if (d.salvaRecord) {
        try {
            co_await DatiGlobali::salvaDatiLocale(std::move(d.testoRecord));
        } catch (const std::exception& e) {
            log("Errore salvataggio dati locali: ", e.what());
        }
    }
    // Failure path: the credentials and the token are left as they were, and fatto is never
    // completed. The caller passes a completer that nobody stores for this case.
    if (d.soloRecord) co_return;
    try {
        // The flag is written first because _avvio reads it to decide whether to query the keyring
        // at all.
        co_await PreferenceStore::instance().setBool(chiavi::salvaCredenziali, d.salvaCredenziali);
        auto store = PluginRegistry::instance().get<SecureStore>();
        if (d.salvaCredenziali) {
            co_await store->write(chiavi::segretoTessera, d.tessera);
            co_await store->write(chiavi::segretoPassword, d.password);
        } else {
            // Turning saving off removes both secrets, so the next start cannot refill the fields
            // from old values.
            co_await store->remove(chiavi::segretoTessera);
            co_await store->remove(chiavi::segretoPassword);
        }
    } catch (const std::exception& e) {
        log("Errore salvataggio credenziali: ", e.what());
    }
    // An empty token means there is nothing to store; _eseguiLogin has already dropped the "No"
    // and "NULL" replies.
    if (!d.token.empty()) {
        try {
            co_await PluginRegistry::instance().get<SecureStore>()->write(chiavi::segretoTokenNotifica, d.token);
        } catch (const std::exception& e) {
            log("Errore aggiornamento token interno post-login: ", e.what());
        }
    }
    // Completed only after every step, so _avvio on the next login screen reads back credentials
    // that have already been written.
    fatto->complete(true);
}

// The terms dialog: both boxes must be checked before OK.
class DialogTermini : public ModalContent {
public:
    // OK starts insensitive, and aggiorna re-evaluates it on every toggle, so it becomes clickable
    // only while both boxes are checked. The result travels as a std::any holding a bool, which
    // _mostraDialogTermini unpacks.
    DialogTermini() {
        m_box.set_spacing(12);
        m_box.set_border_width(20);
        m_box.set_size_request(420, -1);
        m_titolo.set_markup("<b><big>Informativa e Termini</big></b>");
        m_titolo.set_xalign(0);
        m_testo.set_text("Per procedere devi accettare la Privacy Policy e i Termini di Utilizzo.");
        m_testo.set_line_wrap(true);
        m_testo.set_xalign(0);
        accessibile(m_privacy, "Accetto la Privacy Policy");
        accessibile(m_termini, "Accetto i Termini di Utilizzo");
        accessibile(m_annulla, "Annulla");
        accessibile(m_ok, "OK");
        m_ok.set_sensitive(false);
        auto aggiorna = [this] { m_ok.set_sensitive(m_privacy.get_active() && m_termini.get_active()); };
        m_privacy.signal_toggled().connect(aggiorna);
        m_termini.signal_toggled().connect(aggiorna);
        // Annulla closes with false. _mostraDialogTermini treats anything that is not a true bool
        // as a refusal.
        m_annulla.signal_clicked().connect([this] { close(std::any(false)); });
        m_ok.signal_clicked().connect([this] { close(std::any(true)); });
        m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
        m_pulsanti.set_spacing(8);
        m_pulsanti.add(m_annulla);
        m_pulsanti.add(m_ok);
        m_box.pack_start(m_titolo, false, false);
        m_box.pack_start(m_testo, false, false);
        m_box.pack_start(m_privacy, false, false);
        m_box.pack_start(m_termini, false, false);
        // pack_end keeps the buttons at the bottom of the box, below the text and the checkboxes.
        m_box.pack_end(m_pulsanti, false, false);
    }
    Gtk::Widget& widget() override { return m_box; }

private:
    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_testo;
    Gtk::CheckButton m_privacy{"Accetto la Privacy Policy"}, m_termini{"Accetto i Termini di Utilizzo"};
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_ok{"OK"};
};
}  // namespace

OcchioPassword::OcchioPassword() {
    // 16 by 16 is enough for the glyph, which reaches 7 pixels either side of the centre.
    set_size_request(16, 16);
}

void OcchioPassword::setAperto(bool aperto) {
    m_aperto = aperto;
    queue_draw();
}

// The colour is taken from the style context for the widget's current state flags, so it follows
// the theme and states such as insensitive. Coordinates are relative to the centre, so the glyph
// stays centred in any allocation.
bool OcchioPassword::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
    Gdk::RGBA c = get_style_context()->get_color(get_state_flags());
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
    cr->set_line_width(1.5);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    // The eye's outline: two arcs from corner to corner.
    cr->move_to(cx - 7, cy);
    // Each curve runs from one corner to the other with control points 5.5 pixels above, then
    // below, the centre line.
    cr->curve_to(cx - 3.5, cy - 5.5, cx + 3.5, cy - 5.5, cx + 7, cy);
    cr->curve_to(cx + 3.5, cy + 5.5, cx - 3.5, cy + 5.5, cx - 7, cy);
    cr->close_path();
    cr->stroke();
    // The pupil is a filled circle of radius 2.25.
    cr->arc(cx, cy, 2.25, 0, 2 * G_PI);
    cr->fill();
    // While hidden, a slash from 6 pixels down-left to 6 pixels up-right crosses the eye.
    if (!m_aperto) {
        cr->move_to(cx - 6, cy + 6);
        cr->line_to(cx + 6, cy - 6);
        cr->stroke();
    }
    // Returning true stops other draw handlers from painting over the glyph.
    return true;
}

// The field labels are escaped because the screen shows them as plain text; kNomeApp and
// kTestoLite go in raw because they are markup. The other texts contain no markup characters.
std::string LoginPage::testiCampione() {
    return std::string(kNomeApp) + "\n" + Glib::Markup::escape_text(kEtichettaTessera).raw() + " " +
           Glib::Markup::escape_text(kEtichettaPassword).raw() + " " + kSalva + " " + kLogin + " " + kTestoLite + " " + kLite +
           " " + kPrivacy;
}

// Only the flag is stored here; the widgets are set up in build(), and the start-up is spawned
// there.
LoginPage::LoginPage(bool daLogout) { m_stato.daLogout = daLogout; }

void LoginPage::build() {
    scaffold().setTitleBarVisible(false);

    // Title row: logo and name.
    // An unreadable logo leaves the title without it; the screen is built all the same.
    try {
        // The pixbuf is loaded at a size that fits 50 by 50. A Glib::Error from a missing or
        // unreadable file is caught below.
        m_logo.set(Gdk::Pixbuf::create_from_file(EngineView::instance().assetPath(DatiGlobali::percorsoLogoPiccolo()),
                                                 50, 50));
    } catch (const Glib::Error& e) {
        log("Errore caricamento logo: ", e.what());
    }
    m_nomeApp.set_markup(kNomeApp);
    m_titolo.set_halign(Gtk::ALIGN_CENTER);
    m_titolo.pack_start(m_logo, false, false);
    m_titolo.pack_start(m_nomeApp, false, false);

    // The credentials card.
    // Padding, not a border width: GTK paints a box's background inside its border width.
    m_carta.get_style_context()->add_class("tirella-card");
    m_carta.get_style_context()->add_class("tirella-card-padded");
    m_carta.set_spacing(8);
    m_etichettaTessera.set_text(kEtichettaTessera);
    m_etichettaTessera.set_xalign(0);
    // The input purpose is only a hint to input methods. The fields are actually checked by
    // controllaCampi in _eseguiLogin.
    m_tessera.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    accessibile(m_tessera, "Tessera");
    m_etichettaPassword.set_text(kEtichettaPassword);
    m_etichettaPassword.set_xalign(0);
    m_password.set_visibility(false);
    m_password.set_invisible_char(U'•');
    m_password.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    accessibile(m_password, "Password");
    m_mostraPassword.add(m_occhio);
    m_mostraPassword.set_relief(Gtk::RELIEF_NONE);
    m_mostraPassword.set_tooltip_text("Mostra o nascondi la password");
    accessibile(m_mostraPassword, "Mostra password");
    // The toggle keeps the entry's visibility, the eye's drawing and m_passwordVisibile in step.
    m_mostraPassword.signal_toggled().connect([this] {
        m_passwordVisibile = m_mostraPassword.get_active();
        m_password.set_visibility(m_passwordVisibile);
        m_occhio.setAperto(m_passwordVisibile);
    });
    m_rigaPassword.set_spacing(4);
    m_rigaPassword.pack_start(m_password, true, true);
    m_rigaPassword.pack_start(m_mostraPassword, false, false);
    m_tessera.signal_activate().connect([this] { m_password.grab_focus(); });
    // Enter submits only while the button is sensitive, so it does nothing while busy or when an
    // update is required.
    m_password.signal_activate().connect([this] {
        if (m_login.get_sensitive()) m_login.clicked();
    });
    m_etichettaSalva.set_text(kSalva);
    m_etichettaSalva.set_xalign(0);
    accessibile(m_salva, kSalva);
    // m_stato.salvaCredenziali follows the switch. _avvio also sets it directly when it restores
    // saved credentials.
    m_salva.property_active().signal_changed().connect([this] { m_stato.salvaCredenziali = m_salva.get_active(); });
    m_rigaSalva.pack_start(m_etichettaSalva, true, true);
    m_rigaSalva.pack_end(m_salva, false, false);
    m_stato_.set_justify(Gtk::JUSTIFY_CENTER);
    m_stato_.set_line_wrap(true);
    // no_show_all keeps a show_all on the page from revealing an empty status label; its
    // visibility is decided only by _aggiornaVista.
    m_stato_.set_no_show_all(true);
    m_testoLogin.set_text(kLogin);
    m_spinnerLogin.get_style_context()->add_class("tirella-spinner-bianco");
    // The stack's child names are the ones _aggiornaVista switches between: the text when idle,
    // the spinner while busy.
    m_contenutoLogin.add(m_testoLogin, "testo");
    m_contenutoLogin.add(m_spinnerLogin, "attesa");
    m_login.add(m_contenutoLogin);
    m_login.get_style_context()->add_class("tirella-primary-button");
    accessibile(m_login, kLogin);
    // The click only spawns the coroutine; any exception escaping it is logged with this prefix.
    m_login.signal_clicked().connect([this] { spawn(_premiLogin(), "Errore login: "); });
    // The packing order is the on-screen order from top to bottom.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_etichettaTessera, &m_tessera, &m_etichettaPassword,
                                                              &m_rigaPassword, &m_rigaSalva, &m_stato_, &m_login})
        m_carta.pack_start(*w, false, false);

    // Lite mode card.
    m_cartaLite.get_style_context()->add_class("tirella-card");
    m_cartaLite.get_style_context()->add_class("tirella-card-padded");
    m_cartaLite.set_spacing(8);
    m_testoLite.set_markup(kTestoLite);
    m_testoLite.set_justify(Gtk::JUSTIFY_CENTER);
    m_lite.set_label(kLite);
    accessibile(m_lite, kLite);
    m_lite.signal_clicked().connect([this] { spawn(_premiLite(), "Errore apertura Lite: "); });
    m_cartaLite.pack_start(m_testoLite, false, false);
    m_cartaLite.pack_start(m_lite, false, false);

    m_privacy.set_label(kPrivacy);
    m_privacy.set_relief(Gtk::RELIEF_NONE);
    accessibile(m_privacy, kPrivacy);
    m_privacy.signal_clicked().connect([this] { _apriPrivacy(); });
    m_piede.set_markup("<span foreground='grey'>Tirella " + std::string(kVersioneApp) + " · per gli arcieri</span>");

    m_colonna.set_spacing(16);
    m_colonna.set_border_width(24);
    m_colonna.set_halign(Gtk::ALIGN_CENTER);
    m_colonna.set_size_request(440, -1);
    m_colonna.pack_start(m_titolo, false, false);
    m_colonna.pack_start(m_carta, false, false);
    m_colonna.pack_start(m_cartaLite, false, false);
    m_colonna.pack_start(m_privacy, false, false);
    m_colonna.pack_start(m_piede, false, false);
    // The column never scrolls sideways and scrolls vertically only when it is taller than the
    // window.
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);

    // The busy layer: half-transparent black with a rounded box.
    m_velo.get_style_context()->add_class("tirella-barrier");
    m_riquadroVelo.get_style_context()->add_class("tirella-dialog");
    m_riquadroVelo.set_spacing(12);
    m_riquadroVelo.set_border_width(24);
    m_riquadroVelo.set_halign(Gtk::ALIGN_CENTER);
    m_riquadroVelo.set_valign(Gtk::ALIGN_CENTER);
    m_spinnerVelo.set_size_request(36, 36);
    m_riquadroVelo.pack_start(m_spinnerVelo, false, false);
    m_riquadroVelo.pack_start(m_statoVelo, false, false);
    m_velo.add(m_riquadroVelo);
    // Hidden from show_all, like the status label. _aggiornaVista shows it explicitly.
    m_velo.set_no_show_all(true);
    // Swallowing every button press keeps clicks from reaching the form under the veil while it is
    // shown.
    m_velo.signal_button_press_event().connect([](GdkEventButton*) { return true; });
    m_radice.add(m_scorri);
    m_radice.add_overlay(m_velo);
    scaffold().setBody(m_radice);
    // The first pass shows the idle state before the asynchronous start-up begins.
    _aggiornaVista();
    spawn(_avvio(), "Errore avvio login: ");
}

void LoginPage::dispose() {
    // The typed password does not outlive the screen.
    m_password.set_text("");
    m_tessera.set_text("");
}

// Every status change goes through here, so the label, the button and the veil never disagree with
// m_stato.
void LoginPage::_impostaStato(std::string testo) {
    m_stato.stato = std::move(testo);
    _aggiornaVista();
}

void LoginPage::_aggiornaVista() {
    const auto& s = m_stato;
    m_stato_.set_visible(!s.stato.empty());
    // statoInRosso picks red for error texts or when an update is required, grey otherwise.
    std::string colore = statoInRosso(s.stato, s.aggiornamentoRichiesto) ? "#d32f2f" : "grey";
    m_stato_.set_markup("<b><span foreground='" + colore + "'>" + Glib::Markup::escape_text(s.stato) + "</span></b>");
    m_stato_.get_accessible()->set_name(s.stato);
    // In this file aggiornamentoRichiesto is only ever set to true, so an obsolete version keeps
    // Login disabled for the rest of the screen's life.
    m_login.set_sensitive(!s.occupato && !s.aggiornamentoRichiesto);
    m_contenutoLogin.set_visible_child(s.occupato ? "attesa" : "testo");
    if (s.occupato) m_spinnerLogin.start();
    else m_spinnerLogin.stop();
    m_velo.set_visible(s.occupato);
    if (s.occupato) {
        // show_all is needed because no_show_all kept the veil's children unrealised.
        m_velo.show_all();
        m_spinnerVelo.start();
    } else {
        m_spinnerVelo.stop();
    }
    m_statoVelo.set_markup("<b>" + Glib::Markup::escape_text(s.stato.empty() ? "Attendere..." : s.stato) + "</b>");
}

Task<void> LoginPage::_avvio() {
    auto self = shared_from_this();
    auto& prefs = PreferenceStore::instance();
    co_await prefs.load();
    // A previous login's writes may still be running. Waiting for them, for at most 10 seconds,
    // makes the keyring read below return the fresh credentials; anything the wait throws is
    // logged and start-up goes on.
    if (auto prima = salvataggioInCorso(); prima && !prima->completed()) {
        try {
            co_await prima->wait(std::chrono::seconds(10));
        } catch (const std::exception& e) {
            log("Errore attesa salvataggio credenziali: ", e.what());
        }
        // Each suspension may outlive the screen, so mounted() is checked again before any widget
        // is touched.
        if (!mounted()) co_return;
    }
    try {
        co_await DatiGlobali::caricaDatiLocale();
    } catch (const std::exception& e) {
        // A damaged cache stops the start-up here: Login runs the connection step itself.
        log("Errore caricamento dati locali: ", e.what());
        co_return;
    }
    if (!mounted()) co_return;
    // The terms flag is read here, after the cache, and both the automatic login and the buttons
    // rely on it.
    m_stato.terminiAccettati = prefs.getBool(chiavi::terminiAccettati).value_or(false);
    if (prefs.getBool(chiavi::salvaCredenziali).value_or(false)) {
        // The keyring's D-Bus round trips follow the first frame: the fields show first, filled
        // when the reply comes.
        co_await afterFirstFrame();
        if (!mounted()) co_return;
        std::optional<std::string> tessera, password;
        try {
            auto store = PluginRegistry::instance().get<SecureStore>();
            tessera = co_await store->read(chiavi::segretoTessera);
            password = co_await store->read(chiavi::segretoPassword);
        } catch (const std::exception& e) {
            log("Errore lettura credenziali: ", e.what());
        }
        if (!mounted()) co_return;
        // Both secrets are required. With only one, start-up falls through to the Lite check as if
        // nothing had been saved.
        if (tessera && password) {
            tesseraCorrente = *tessera;
            m_salva.set_active(true);
            m_stato.salvaCredenziali = true;
            m_tessera.set_text(*tessera);
            m_password.set_text(*password);
            // With saved credentials the connection step may log in on its own. It is spawned, and
            // _avvio ends here.
            spawn(_passoConnessione(false), "Errore connessione: ");
            co_return;
        }
    }
    // A stored Lite member sends start-up straight to the Lite page, replacing this screen. A
    // logout, or no stored member, always leads to the connection step instead.
    auto lite = prefs.getString(chiavi::liteTessera);
    if (!lite || lite->empty() || m_stato.daLogout) {
        // The remote configuration's request (and the TLS set-up it starts) follows the first frame.
        co_await afterFirstFrame();
        if (!mounted()) co_return;
        co_await _passoConnessione(false);
    } else {
        navigator().replace(creaLite());
    }
}

// avviatoDaLogin is true when _eseguiLogin found no link and has already set occupato. In that
// case the step clears occupato at the end, unless it goes on to log in itself.
Task<void> LoginPage::_passoConnessione(bool avviatoDaLogin) {
    auto self = shared_from_this();
    bool proseguiConLogin = false;
    _impostaStato("Ricerca server in corso...");
    try {
        auto risposta = co_await httpGet(Settings::get().supportSite + "/app_config.json");
        if (!mounted()) co_return;
        // A status other than 200 is thrown into the catch below and shown as a network error.
        if (risposta.status != 200) throw std::runtime_error("Status code non 200");
        auto config = leggiConfigurazione(risposta.body);
        messaggioAvviso = config.messaggioAvviso;
        m_stato.versioneMinima = config.versioneMinima;
        // Maintenance and an obsolete version both stop before any connection is made, so connesso
        // stays false.
        if (config.manutenzione) {
            _impostaStato("Il Server è in manutenzione.\nSi prega di riprovare più tardi.");
        } else if (versioneObsoleta(m_stato.versioneAttuale, config.versioneMinima)) {
            m_stato.aggiornamentoRichiesto = true;
            m_stato.connesso = false;
            _impostaStato(testoAggiornamentoRichiesto(m_stato.versioneAttuale, config.versioneMinima));
        } else {
            // The new link is stored before start(). If start() throws, connesso stays false, and
            // the next _eseguiLogin clears it and reconnects.
            auto nuova = std::make_shared<Connessione>([](std::string p) { log("Notifica: ", p); }, config.host);
            connessione = nuova;
            co_await nuova->start();
            if (!mounted()) co_return;
            m_stato.connesso = true;
            _impostaStato("Connesso al server. Pronto per il login.");
            // Automatic login happens only after a start-up that restored credentials. It needs
            // saving on, the terms accepted, both fields filled, no logout and no Lite page
            // opened.
            proseguiConLogin = !m_stato.daLogout && !m_stato.liteAperta && m_stato.salvaCredenziali && m_stato.terminiAccettati &&
                               !m_tessera.get_text().empty() && !m_password.get_text().empty();
        }
    } catch (const std::exception& e) {
        log("Errore connessione: ", e.what());
        if (!mounted()) co_return;
        _impostaStato("Errore di connessione: Verifica la tua rete.");
    }
    if (!mounted()) co_return;
    if (proseguiConLogin) {
        co_await _eseguiLogin();
    } else if (avviatoDaLogin) {
        m_stato.occupato = false;
        _aggiornaVista();
    }
}

Task<void> LoginPage::_premiLogin() {
    auto self = shared_from_this();
    // The terms are asked for only once: the dialog stores the acceptance, so later presses go
    // straight to the login.
    if (!m_stato.terminiAccettati) {
        if (!co_await _mostraDialogTermini()) co_return;
        if (!mounted()) co_return;
    }
    co_await _eseguiLogin();
}

Task<void> LoginPage::_premiLite() {
    auto self = shared_from_this();
    if (!m_stato.terminiAccettati) {
        if (!co_await _mostraDialogTermini()) co_return;
        if (!mounted()) co_return;
    }
    _apriLite();
}

void LoginPage::_apriLite() {
    // A login still to come would take the window from under Lite.
    m_stato.liteAperta = true;
    // show() rather than replace(), so the login screen stays underneath and liteAperta blocks its
    // automatic login.
    navigator().show(creaLite());
}

void LoginPage::_apriPrivacy() {
    navigator().show(std::make_shared<GenericWebViewPage>(Settings::get().supportSite + "/privacy.html"));
}

Task<bool> LoginPage::_mostraDialogTermini() {
    auto self = shared_from_this();
    auto esito = co_await Overlay::instance().showDialog(std::make_shared<DialogTermini>(), false);
    // The pointer form of any_cast returns null for a non-bool result, which counts as a refusal.
    // Acceptance is stored only on OK.
    auto* ok = std::any_cast<bool>(&esito);
    if (!ok || !*ok) co_return false;
    m_stato.terminiAccettati = true;
    co_await PreferenceStore::instance().setBool(chiavi::terminiAccettati, true);
    co_return true;
}

Task<void> LoginPage::_eseguiLogin() {
    auto self = shared_from_this();
    std::string tessera = m_tessera.get_text();
    std::string password = m_password.get_text();
    // controllaCampi returns an error text for unusable fields; it is shown without touching the
    // network.
    if (auto errore = controllaCampi(tessera, password)) {
        _impostaStato(*errore);
        co_return;
    }
    // Without a link the press only reconnects. The login follows automatically only when the
    // conditions in _passoConnessione hold; otherwise occupato is cleared and the user presses
    // again.
    if (!m_stato.connesso || !connessione) {
        m_stato.occupato = true;
        _impostaStato("Riconnessione al server in corso...");
        connessione = nullptr;
        co_await _passoConnessione(true);
        co_return;
    }
    m_stato.occupato = true;
    _impostaStato("Accesso in corso...");
    DopoLogin dopo;
    try {
        // The local copy keeps this connection alive across the awaits below, even if the shared
        // pointer is replaced meanwhile.
        auto link = connessione;
        std::string risposta = co_await link->send("login_v2||" + tessera + "||" + password);
        if (!mounted()) co_return;
        switch (esitoLogin(risposta)) {
            case EsitoLogin::CredenzialiErrate:
                m_stato.occupato = false;
                _impostaStato("Tessera o Password errati");
                co_return;
            case EsitoLogin::TroppiTentativi:
                m_stato.occupato = false;
                // For too many attempts the server's own reply is shown as the status.
                _impostaStato(risposta);
                co_return;
            case EsitoLogin::Riuscito: break;
        }
        ruoli = risposta;
        tesseraCorrente = tessera;
        link->username = tessera;
        link->password = password;

        std::string stamp = co_await link->send("get_data");
        if (!mounted()) co_return;
        std::string tesseraInMemoria;
        // The cached member number may be stored as a JSON number. dump() turns 12345 into
        // "12345", which then compares equal to the typed text.
        if (auto it = DatiGlobali::arciere.find("tessera"); it != DatiGlobali::arciere.end())
            tesseraInMemoria = it->is_string() ? it->get<std::string>() : it->dump();
        // The full download is skipped only when the server's stamp matches the cached one and the
        // cached record belongs to this member.
        if (stamp == ultimaModifica && tesseraInMemoria == tessera) {
            log("Dati già aggiornati, uso la memoria locale.");
        } else {
            log("Dati obsoleti o utente cambiato. Scarico il JSON completo...");
            std::string tutto = co_await link->send("get_all");
            if (!mounted()) co_return;
            // An empty reply for the same member keeps the local record, and ultimaModifica stays
            // unchanged.
            if (!tutto.empty()) {
                auto scaricato = co_await DatiGlobali::leggiRecordScaricato(std::move(tutto), tessera);
                if (!mounted()) co_return;
                DatiGlobali::sostituisciRecord(std::move(scaricato.record));
                ultimaModifica = stamp;
                dopo.salvaRecord = true;
                dopo.testoRecord = std::move(scaricato.testo);
            } else if (tesseraInMemoria != tessera) {
                // Keeping another member's record would later save it into this member's account.
                throw std::runtime_error("dati dell'arciere non disponibili dal server");
            }
        }
        // Tells the server which stamp the client now holds; a failure here fails the whole login.
        co_await link->send("set_ultimo_aggiornamento_del_client||" + ultimaModifica);

        dopo.salvaCredenziali = m_stato.salvaCredenziali;
        dopo.tessera = tessera;
        dopo.password = password;
        try {
            std::string token = co_await link->send("get_tokenNotifica");
            // A failure fetching the token is caught right here, so it never fails the login.
            if (!token.empty() && token != "No" && token != "NULL") dopo.token = token;
        } catch (const std::exception& e) {
            log("Errore aggiornamento token interno post-login: ", e.what());
        }
        // From here on nothing can fail the login: the writes run even if the screen is gone.
        auto fatto = std::make_shared<Completer<bool>>();
        // Stored before navigating, so a login screen opened right after the home page already
        // finds the pending writes.
        salvataggioInCorso() = fatto;
        if (mounted()) {
            m_stato.occupato = false;
            // The home page takes the window at once: a slide would only keep it from being usable.
            // It replaces this screen only, never a page opened over it.
            if (navigator().top().get() == this) navigator().replace(creaHome(), false);
        }
        // Not awaited, so the home page is usable while the writes run.
        spawn(salvaDopoLogin(std::move(dopo), fatto), "Errore salvataggio dopo login: ");
    } catch (const std::exception& e) {
        // A record already downloaded is still kept on disk.
        if (dopo.salvaRecord) {
            // A throw before the record was downloaded saves nothing. After the download, only the
            // record is written and the credentials are left as they were.
            dopo.soloRecord = true;
            spawn(salvaDopoLogin(std::move(dopo), std::make_shared<Completer<bool>>()), "Errore salvataggio dati locali: ");
        }
        if (!mounted()) co_return;
        m_stato.occupato = false;
        // The fixed prefix and one plain reason; the technical text is in the log.
        log("Errore durante il login: ", e.what());
        // motivoPerUtente reduces the exception to a short reason for the user; the full text has
        // just been logged.
        _impostaStato("Errore durante il login: " + motivoPerUtente(e));
    }
}

}  // namespace tirella
