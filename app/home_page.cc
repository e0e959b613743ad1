/*
 * Builds the main screen shown after login. It has a title bar with logo, reconnection indicator
 * and assistance exit, a four-page pager kept in step with a bottom bar, a floating add button and
 * an end drawer of settings. The Home column is rebuilt from global data whenever the update
 * trigger fires, bulletin messages arrive or the notice is toggled, while the tool grid and
 * competitions chart are long-lived widgets re-packed on each rebuild. Loading coroutines hold a
 * shared pointer from _self() and check mounted() after every await before touching widgets.
 * Upkeep runs through an AggiornamentoSessione whose hooks hold the page only weakly, and resuming
 * the app triggers reconnection.
 */
#include "app/home_page.h"

#include "app/admin/assistenza.h"
#include "app/attesa_pulsante.h"
#include "app/pagina_gare.h"
#include "engine/json_sicuro.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/admin/admin_page.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/archi_page.h"
#include "app/bacheca_utente_page.h"
#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dati_personali_page.h"
#include "app/dati_globali_chiavi.h"
#include "app/gestore_rete.h"
#include "app/griglia_strumenti.h"
#include "app/home_regole.h"
#include "app/login_page.h"
#include "app/login_regole.h"
#include "app/pagina_allenamenti.h"
#include "app/sessione_aggiornamento.h"
#include "app/web_view_page.h"
#include "app/widget_comuni.h"
#include "engine/https.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

// Kept as assignable std::function statics so the window close and page factories can be swapped;
// the default closes the EngineView's window only when the view exists and actually has a window,
// and otherwise does nothing.
std::function<void()> Home::chiudiApplicazione = [] {
    if (EngineView::exists())
        if (auto* w = EngineView::instance().window()) w->close();
};
// Factory used by _apriDatiPersonali; each call returns a new page, so every opening starts from a
// fresh instance.
std::function<std::shared_ptr<Page>()> Home::creaDatiPersonali = [] { return std::make_shared<DatiPersonaliPage>(); };
std::function<std::shared_ptr<Page>()> Home::creaBacheca = [] { return std::make_shared<BachecaUtentePage>(); };
// Factory for the staff button's page; called on each click, so a new admin page is pushed every
// time.
std::function<std::shared_ptr<Page>()> Home::creaAdmin = [] { return std::make_shared<AdminPage>(); };

namespace {

// The certificate banner picks the red colour only for ColoreBanner::Rosso and the orange one for
// every other colour value.
constexpr const char* kRossoBanner = "#D32F2F";      // red 700
constexpr const char* kAranciaBanner = "#FF7043";    // deep orange 400
// Title bar colour used only while assistance mode is on, paired with white text in
// _aggiornaCornice.
constexpr const char* kRossoAssistenza = "#8B0000";  // dark red

// Every piece of server or user text passes through this before set_markup, so characters such as
// < or & show literally instead of breaking the Pango markup.
std::string esc(const std::string& s) { return Glib::Markup::escape_text(s); }

// GTK refuses to add a widget that still has a parent, so long-lived widgets are detached with
// this before being packed again; a widget with no parent is left alone.
void stacca(Gtk::Widget& w) {
    if (auto* p = w.get_parent()) p->remove(w);
}

// A missing key or a JSON null gives the default; strings come back as they are and any other type
// is serialised with dump, so {"tessera": 1234} yields "1234" and {"x": true} yields "true".
std::string testoDi(const Json& o, const char* chiave, const std::string& predefinito) {
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return predefinito;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The photo and its hash file share one stem in the support directory and differ only by
// extension; an empty card falls back to the default card key, so both still map to a fixed name.
std::string fileFoto(const std::string& tessera, const char* estensione) {
    return supportDir() + "/" + chiavi::prefissoFotoProfilo + (tessera.empty() ? chiavi::tesseraFotoPredefinita : tessera) +
           estensione;
}

// Assistance mode is on exactly when an operator card is set; the title, exit button, menu and
// staff button all follow this test.
bool assistenza() { return tesseraOperatore.has_value(); }

// The switch is read when the screen opens and when the drawer opens; nothing on screen follows it yet.
Task<void> chiediNotifiche() { co_await GestoreNotifiche::sonoAttive(); }

// The static flag makes the screen CSS go in once per process, so rebuilding or reopening the Home
// never adds the same rules a second time.
void installaStile() {
    static bool fatto = false;
    if (fatto) return;
    fatto = true;
    std::string css =
        ".tirella-home-banner { color: white; border-radius: 10px; padding: 10px 14px; margin: 6px; }\n"
        ".tirella-home-banner label, .tirella-home-banner image { color: white; }\n"
        ".tirella-home-card { padding: 12px; }\n"
        ".tirella-home-card-large { padding: 16px; }\n"
        ".tirella-home-card-button { background: none; border: none; box-shadow: none; padding: 0; }\n"
        ".tirella-home-message { background-color: alpha(currentColor, 0.07); border-radius: 8px; padding: 8px; }\n"
        ".tirella-home-exit { background-image: none; background-color: #D32F2F; color: white; border: none; }\n"
        ".tirella-home-exit label { color: white; }\n"
        ".tirella-home-staff { background-image: none; background-color: #37474F; color: white; border: none; "
        "padding: 12px; }\n"
        ".tirella-home-staff label { color: white; font-weight: bold; }\n"
        ".tirella-home-drawer-item { background: none; border: none; box-shadow: none; padding: 8px 4px; }\n";
    addScreenCss(css);
}

// Returns a managed label parsed as markup, so callers must escape untrusted text with esc first;
// xalign 0 is left, 0.5 centred and 1 right, as the footer and the bulletin link use.
Gtk::Label* etichetta(const std::string& markup, float xalign = 0) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(markup);
    l->set_xalign(xalign);
    return l;
}

// ---- Password change dialog ----
class DialogCambioPassword : public ModalContent, public std::enable_shared_from_this<DialogCambioPassword> {
public:
    // Builds the password-change dialog: three hidden password fields that share one visibility
    // toggle, an error label kept hidden until set, and a Salva button whose content is a stack
    // switching between text and spinner. Closing with false means cancelled; true is passed only
    // after the server accepts the change.
    DialogCambioPassword() {
        m_box.set_spacing(10);
        m_box.set_border_width(20);
        m_box.set_size_request(400, -1);
        m_titolo.set_markup("<b><big>Cambia Password</big></b>");
        m_titolo.set_xalign(0);
        m_box.pack_start(m_titolo, false, false);
        // Pairs each entry with its label text so one loop configures all three fields the same
        // way, including placeholder, accessible name and label order.
        struct Campo {
            Gtk::Entry* e;
            const char* nome;
        };
        for (Campo c : {Campo{&m_vecchia, "Vecchia password"}, Campo{&m_nuova, "Nuova password"},
                        Campo{&m_conferma, "Conferma password"}}) {
            c.e->set_placeholder_text(c.nome);
            c.e->set_visibility(false);
            c.e->set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
            c.e->set_icon_from_icon_name("view-conceal-symbolic", Gtk::ENTRY_ICON_SECONDARY);
            c.e->set_icon_tooltip_text("Mostra o nascondi le password", Gtk::ENTRY_ICON_SECONDARY);
            c.e->set_icon_activatable(true, Gtk::ENTRY_ICON_SECONDARY);
            // Any of the three eye icons calls the same toggle, so all fields are revealed or
            // hidden together rather than one at a time.
            c.e->signal_icon_press().connect([this](Gtk::EntryIconPosition, const GdkEventButton*) { alternaVisibili(); });
            accessibile(*c.e, c.nome);
            auto* l = etichetta(esc(c.nome));
            m_box.pack_start(*l, false, false);
            m_box.pack_start(*c.e, false, false);
        }
        m_errore.set_xalign(0);
        m_errore.set_line_wrap(true);
        // no_show_all keeps the empty error label hidden when the dialog is shown with show_all;
        // mostraErrore controls its visibility explicitly.
        m_errore.set_no_show_all(true);
        m_box.pack_start(m_errore, false, false);
        m_testoSalva.set_text("Salva");
        m_spinner.get_style_context()->add_class("tirella-spinner-bianco");
        // The child names "testo" and "attesa" are the keys impostaSalvataggio switches between;
        // renaming one here means changing it there too.
        m_contenutoSalva.add(m_testoSalva, "testo");
        m_contenutoSalva.add(m_spinner, "attesa");
        m_salva.add(m_contenutoSalva);
        m_salva.get_style_context()->add_class("tirella-primary-button");
        accessibile(m_salva, "Salva");
        accessibile(m_annulla, "Annulla");
        // Cancel closes with false; the only path that closes with true is a successful save in
        // salva.
        m_annulla.signal_clicked().connect([this] { close(std::any(false)); });
        m_salva.signal_clicked().connect([this] { premiSalva(); });
        m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
        m_pulsanti.set_spacing(8);
        m_pulsanti.add(m_annulla);
        m_pulsanti.add(m_salva);
        // pack_end keeps the button row at the bottom of the dialog, below the fields and the
        // error label.
        m_box.pack_end(m_pulsanti, false, false);
    }
    Gtk::Widget& widget() override { return m_box; }

    Gtk::Entry& vecchia() { return m_vecchia; }
    Gtk::Entry& nuova() { return m_nuova; }
    Gtk::Entry& conferma() { return m_conferma; }
    Gtk::Label& errore() { return m_errore; }

    void dispose() override {
        // Typed passwords do not outlive the dialog.
        m_vecchia.set_text("");
        m_nuova.set_text("");
        m_conferma.set_text("");
    }

private:
    // Flips the single shared flag and applies it to all three entries, showing the reveal icon
    // while the text is visible and the conceal icon while it is hidden.
    void alternaVisibili() {
        m_visibili = !m_visibili;
        for (auto* e : {&m_vecchia, &m_nuova, &m_conferma}) {
            e->set_visibility(m_visibili);
            e->set_icon_from_icon_name(m_visibili ? "view-reveal-symbolic" : "view-conceal-symbolic",
                                       Gtk::ENTRY_ICON_SECONDARY);
        }
    }
    // An empty string clears and hides the label, which premiSalva uses to wipe an old error; the
    // accessible text is updated too so screen readers announce the same message.
    void mostraErrore(const std::string& testo) {
        m_errore.set_markup("<span foreground='#d32f2f'>" + esc(testo) + "</span>");
        accessibile(m_errore, testo);
        m_errore.set_visible(!testo.empty());
    }
    // While saving, both buttons are insensitive so the dialog can neither be cancelled nor
    // submitted twice; the spinner only runs while its stack child is visible.
    void impostaSalvataggio(bool si) {
        m_salva.set_sensitive(!si);
        m_annulla.set_sensitive(!si);
        m_contenutoSalva.set_visible_child(si ? "attesa" : "testo");
        if (si) m_spinner.start();
        else m_spinner.stop();
    }
    // The new password and its confirmation are checked locally by controllaNuovaPassword before
    // any request; the old one is judged only by the server. shared_from_this keeps the dialog
    // alive until the spawned coroutine ends, even if it closes meanwhile.
    void premiSalva() {
        std::string nuova = m_nuova.get_text(), conferma = m_conferma.get_text();
        if (auto errore = controllaNuovaPassword(nuova, conferma)) {
            mostraErrore(*errore);
            return;
        }
        mostraErrore("");
        impostaSalvataggio(true);
        spawn(salva(shared_from_this(), m_vecchia.get_text(), nuova), "Errore cambio password: ");
    }
    // Sends change_pass with both passwords; an exception reports a connection error and any reply
    // other than "ok" reports a wrong old password. On success the live link's password is
    // updated, the secure store is written only when saving credentials is enabled, and a failure
    // there is only logged so the change still counts as done.
    static Task<void> salva(std::shared_ptr<DialogCambioPassword> self, std::string vecchia, std::string nuova) {
        std::string risposta;
        try {
            auto link = connessione;
            // Copying the global link keeps that connection alive for the whole await even if the
            // global is replaced while the request is pending.
            if (!link) throw std::runtime_error("nessuna connessione");
            risposta = co_await link->send("change_pass||" + vecchia + "||" + nuova);
        } catch (const std::exception& e) {
            log("Errore cambio password: ", e.what());
            // The dialog may have closed by other means while the request ran; its widgets are
            // then left untouched.
            if (!self->isOpen()) co_return;
            self->impostaSalvataggio(false);
            self->mostraErrore("Errore di connessione");
            co_return;
        }
        if (risposta != "ok") {
            if (!self->isOpen()) co_return;
            self->impostaSalvataggio(false);
            self->mostraErrore("Errore, la vecchia password non è corretta");
            co_return;
        }
        // The link logs in again with the new password after a reconnection.
        if (connessione) connessione->password = nuova;
        try {
            // The preferences are loaded before reading the flag so the stored value is current; a
            // missing preference counts as false and nothing is written.
            co_await PreferenceStore::instance().load();
            if (PreferenceStore::instance().getBool(chiavi::salvaCredenziali).value_or(false))
                co_await PluginRegistry::instance().get<SecureStore>()->write(chiavi::segretoPassword, nuova);
        } catch (const std::exception& e) {
            log("Errore salvataggio nuova password: ", e.what());
        }
        // The dialog is closed only if still open, but the success message is shown either way,
        // since the password has already changed on the server.
        if (self->isOpen()) self->close(std::any(true));
        if (Overlay::exists()) Overlay::instance().showMessage("Password cambiata con successo!", MessageKind::Success);
    }

    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::Entry m_vecchia, m_nuova, m_conferma;
    Gtk::Label m_errore;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_salva;
    Gtk::Stack m_contenutoSalva;
    Gtk::Label m_testoSalva;
    Gtk::Spinner m_spinner;
    bool m_visibili = false;
};

// ---- Telegram dialog ----
class DialogTelegram : public ModalContent, public std::enable_shared_from_this<DialogTelegram> {
public:
    // Builds the dialog around the current id passed in, which may be empty; saving sends the
    // trimmed field text and closes with true, cancelling closes with false.
    explicit DialogTelegram(const std::string& valore) {
        m_box.set_spacing(10);
        m_box.set_border_width(20);
        m_box.set_size_request(400, -1);
        m_titolo.set_markup("<b><big>Associa Telegram</big></b>");
        m_titolo.set_xalign(0);
        m_testo.set_text(
            "Cerca Rerezez_uru su Telegram e avvialo.\nPremi 'Visualizza ID' sul bot e inserisci qui sotto il numero "
            "fornito.");
        m_testo.set_line_wrap(true);
        m_testo.set_xalign(0);
        m_id.set_text(valore);
        m_id.set_placeholder_text("ID Telegram");
        m_id.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
        accessibile(m_id, "ID Telegram");
        // A numeric field: anything else typed is dropped.
        m_id.signal_insert_text().connect(
            [this](const Glib::ustring& t, int*) {
                // Connected before the default handler, so stopping the emission prevents the
                // insertion; a paste with any non-digit is rejected whole, so pasting "12a" or
                // "-5" inserts nothing at all.
                for (auto c : t)
                    if (c < '0' || c > '9') {
                        m_id.signal_insert_text().emission_stop();
                        return;
                    }
            },
            false);
        accessibile(m_annulla, "Annulla");
        accessibile(m_salva, "Salva");
        m_salva.get_style_context()->add_class("tirella-primary-button");
        m_annulla.signal_clicked().connect([this] { close(std::any(false)); });
        // shared_from_this keeps the dialog alive for the coroutine even if it closes while the
        // request is pending.
        m_salva.signal_clicked().connect(
            [this] { spawn(salva(shared_from_this(), m_id.get_text()), "Errore salvataggio Telegram: "); });
        m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
        m_pulsanti.set_spacing(8);
        m_pulsanti.add(m_annulla);
        m_pulsanti.add(m_salva);
        m_box.pack_start(m_titolo, false, false);
        m_box.pack_start(m_testo, false, false);
        m_box.pack_start(*etichetta("ID Telegram"), false, false);
        m_box.pack_start(m_id, false, false);
        m_box.pack_end(m_pulsanti, false, false);
    }
    Gtk::Widget& widget() override { return m_box; }

private:
    // An empty value or "0" clears the association with NULL; otherwise the trimmed digits are
    // sent. The reply's content is not examined: any send that completes closes the dialog as
    // saved, while an exception is only logged and leaves the dialog open.
    static Task<void> salva(std::shared_ptr<DialogTelegram> self, std::string testo) {
        std::string valore = Glib::ustring(testo).raw();
        auto inizio = valore.find_first_not_of(" \t\r\n");
        // Trims surrounding whitespace: for "  42\n" the first non-blank index is 2 and the last
        // is 3, so the length is 3 - 2 + 1 = 2 and the value is "42"; an all-blank string yields
        // npos and becomes empty.
        valore = inizio == std::string::npos ? "" : valore.substr(inizio, valore.find_last_not_of(" \t\r\n") - inizio + 1);
        std::string richiesta = (!valore.empty() && valore != "0") ? "set_idTelegram||" + valore : "set_idTelegram||NULL";
        auto attesa = AttesaPulsante::inizia(self->m_salva);
        // When the button wait cannot be started, nothing is sent at all.
        if (!attesa) co_return;
        try {
            auto link = connessione;
            if (!link) throw std::runtime_error("nessuna connessione");
            co_await link->send(richiesta);
        } catch (const std::exception& e) {
            log("Errore salvataggio ID Telegram: ", e.what());
            co_return;
        }
        if (self->isOpen()) self->close(std::any(true));
        if (Overlay::exists()) Overlay::instance().showMessage("ID Telegram salvato!", MessageKind::Success);
    }

    Gtk::Box m_box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_testo;
    Gtk::Entry m_id;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_salva{"Salva"};
};

}  // namespace

namespace {
// Takes the Home by shared pointer so it stays alive through the reload; a null pointer, from an
// expired weak lock, or an unmounted page makes this a no-op.
Task<void> ricaricaBachecaDi(std::shared_ptr<Home> home) {
    if (home && home->mounted()) co_await home->_caricaUltimiMessaggi();
}
}  // namespace

Home::Home() = default;
Home::~Home() = default;

// Assembles title, actions, pages, bottom bar, floating button and drawer, then the listeners and
// the session, and finally the first column. shared_from_this is called here, so build must run
// only once the Home is already owned by a shared_ptr.
void Home::build() {
    installaStile();
    auto& sc = scaffold();
    sc.setBackButtonVisible(false);

    // Title: logo and name (or the assistance warning).
    try {
        // The logo is loaded at a height of 40 with width -1, keeping its proportions; a load
        // failure is only logged and the title still shows its text.
        m_logo.set(Gdk::Pixbuf::create_from_file(EngineView::instance().assetPath(DatiGlobali::percorsoLogo()), -1, 40));
    } catch (const Glib::Error& e) {
        log("Errore caricamento logo: ", e.what());
    }
    m_titolo.set_spacing(8);
    m_titolo.pack_start(m_logo, false, false);
    m_testoTitolo.get_style_context()->add_class("tirella-title");
    m_titolo.pack_start(m_testoTitolo, false, false);
    // Shown while a dropped link is being brought back.
    m_testoRiconnessione.set_text("Riconnessione…");
    m_testoRiconnessione.get_style_context()->add_class("tirella-title-note");
    m_spinnerRiconnessione.get_style_context()->add_class("tirella-spinner-bianco");
    m_riconnessione.set_spacing(6);
    m_riconnessione.set_margin_start(8);
    m_riconnessione.pack_start(m_spinnerRiconnessione, false, false);
    m_riconnessione.pack_start(m_testoRiconnessione, false, false);
    accessibile(m_riconnessione, "Riconnessione…");
    m_titolo.pack_start(m_riconnessione, false, false);
    // show_all runs before the indicator is hidden and marked no_show_all, so later show_all calls
    // keep it hidden until the reconnection hook shows it.
    m_titolo.show_all();
    m_riconnessione.hide();
    m_riconnessione.set_no_show_all(true);
    sc.setTitleWidget(m_titolo);

    auto* boxEsci = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    boxEsci->pack_start(*Gtk::make_managed<Gtk::Image>("application-exit-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
    boxEsci->pack_start(*Gtk::make_managed<Gtk::Label>("Esci"), false, false);
    m_esciAssistenza.add(*boxEsci);
    m_esciAssistenza.show_all();
    // Hidden by default and excluded from show_all; _aggiornaCornice shows it only in assistance
    // mode.
    m_esciAssistenza.set_no_show_all(true);
    accessibile(m_esciAssistenza, "Esci");
    m_esciAssistenza.signal_clicked().connect([this] { spawn(_esciAssistenza(), "Errore uscita assistenza: "); });
    sc.addAction(m_esciAssistenza);

    m_menu.set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    m_menu.set_tooltip_text("Menu");
    accessibile(m_menu, "Menu");
    m_menu.set_no_show_all(true);
    // The notification switch is read again each time the drawer is opened from the menu button.
    m_menu.signal_clicked().connect([this] {
        spawn(chiediNotifiche(), "Errore notifiche: ");
        scaffold().openEndDrawer();
    });
    sc.addAction(m_menu);

    // The four pages.
    std::weak_ptr<Page> debole = shared_from_this();
    // The predicate reads the connected flag through a weak pointer, so ArchiPage never keeps the
    // Home alive and gets false once the Home is gone.
    m_archi = std::make_shared<ArchiPage>([debole] {
        auto p = std::static_pointer_cast<Home>(debole.lock());
        return p && p->m_stato.connesso;
    });
    m_gare = std::make_shared<GarePage>();
    m_gare->avvia();
    m_paginaGare.pack_start(m_gare->widget(), true, true);
    m_paginaAllenamenti.pack_start(*Gtk::make_managed<PaginaAllenamenti>(), true, true);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_colonna.set_spacing(8);
    m_colonna.set_margin_top(8);
    m_colonna.set_margin_bottom(16);
    m_scorri.add(m_colonna);
    m_strumenti = std::make_unique<GrigliaStrumenti>(strumentiHome(), layoutStrumenti,
                                                     [this](const std::string& url) { _apriUrl(url); });
    // Laid out for the window's present width, so that the first frame already shows the tiles in
    // place; the allocation corrects it if the page turns out to be narrower.
    m_strumenti->disponi(EngineView::instance().navigator().widget().get_allocated_width());
    // The chart follows the current card, or an empty one when none is set; the trigger listener
    // updates it when the card changes.
    m_grafico = std::make_unique<GraficoMieGare>(tesseraCorrente.value_or(""));

    // Page order is fixed: 0 arches, 1 the Home column, 2 competitions, 3 trainings. The bottom
    // bar items, the menu shown only on page 1 and the floating button shown only on page 0 all
    // rely on these indices.
    Gtk::Widget* pagine[4] = {&m_archi->widget(), &m_scorri, &m_paginaGare, &m_paginaAllenamenti};
    for (int i = 0; i < 4; ++i) {
        m_mantieni[i] = std::make_unique<MantieniStato>(*pagine[i]);
        m_pagine.addPage(*m_mantieni[i]);
    }
    // Starts on the Home column without animation, matching the bar's initial selection of item 1.
    m_pagine.goTo(1, false);
    // Every page change updates the stored index and the bar; leaving page 1 closes the drawer,
    // since its menu button exists only there.
    m_pagine.signal_page_changed().connect([this](int i) {
        m_stato.indicePagina = i;
        m_barra.setSelected(i);
        if (i != 1 && scaffold().endDrawerOpen()) scaffold().closeEndDrawer();
        _aggiornaCornice();
    });
    sc.setBody(m_pagine);

    m_barra.addItem("emblem-favorite-symbolic", "Archi");
    m_barra.addItem("go-home-symbolic", "Home");
    m_barra.addItem("starred-symbolic", "Gare");
    m_barra.addItem("appointment-soon-symbolic", "Allenamenti");
    m_barra.setSelected(1);
    // Picking a bar item animates the pager, whose change signal then sets the bar and the frame.
    m_barra.signal_selected().connect([this](int i) { m_pagine.goTo(i, true); });
    sc.setBottomNavigation(m_barra);

    m_aggiungi.set_label("+");
    m_aggiungi.set_tooltip_text("Aggiungi Arco");
    accessibile(m_aggiungi, "Aggiungi Arco");
    m_aggiungi.get_style_context()->add_class("tirella-fab");
    m_aggiungi.set_no_show_all(true);
    // The button only forwards to ArchiPage; _aggiornaCornice keeps it visible on page 0 alone.
    m_aggiungi.signal_clicked().connect([this] { m_archi->aggiungiArco(); });
    sc.setFloatingButton(m_aggiungi);

    _costruisciCassetto();
    sc.setEndDrawer(m_cassetto, 0.85);

    // Upkeep while the screen lives.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) {
        if (!mounted()) return;
        _ricostruisciHome();
        _aggiornaCornice();
        m_grafico->impostaTessera(tesseraCorrente.value_or(""));
        if (m_stato.tesseraMostrata != tesseraCorrente.value_or("")) spawn(_caricaFotoProfilo(), "Errore caricamento foto: ");
    });
    // Lifecycle changes are forwarded only while the page is mounted, so a hidden Home does not
    // start reconnecting.
    m_ascoltoCiclo = EngineView::instance().lifecycle().listen([this](const LifecycleState& s) {
        if (mounted()) didChangeAppLifecycleState(s);
    });
    std::weak_ptr<Page> debolePagina = shared_from_this();
    // Every hook holds the Home only weakly, so the session never keeps the page alive and each
    // hook checks for it before acting.
    AggiornamentoSessione::Agganci agganci;
    agganci.ricaricaBacheca = [debolePagina]() -> Task<void> {
        // A plain function: the Home is held by the coroutine it returns.
        return ricaricaBachecaDi(std::static_pointer_cast<Home>(debolePagina.lock()));
    };
    // Shows or hides the title's reconnection indicator and runs its spinner only while visible;
    // it does nothing once the Home is gone or unmounted.
    agganci.indicatoreRiconnessione = [debolePagina](bool si) {
        auto p = std::static_pointer_cast<Home>(debolePagina.lock());
        if (!p || !p->mounted()) return;
        p->m_riconnessione.set_visible(si);
        if (si) p->m_spinnerRiconnessione.start();
        else p->m_spinnerRiconnessione.stop();
    };
    // The foreground test treats a missing engine view as being in the foreground; otherwise only
    // the Resumed state counts.
    agganci.inPrimoPiano = [] {
        return !EngineView::exists() || EngineView::instance().lifecycle().value() == LifecycleState::Resumed;
    };
    m_sessione = std::make_shared<AggiornamentoSessione>(std::move(agganci));
    osservaScrittureDellaSessione();
    // Pending-write warnings are shown through the overlay only when one exists; otherwise they
    // are dropped.
    ScrittureInSospeso::instance().avvisa = [](const std::string& testo) {
        if (Overlay::exists()) Overlay::instance().showMessage(testo, MessageKind::Warning);
    };
    _installaGestorePush();
    // The link the session started with is remembered so a later reconnection can copy its
    // credentials onto the new link.
    m_linkSessione = connessione;
    // The screen assumes a working connection on entry; failed reconnections set this back to
    // false.
    m_stato.connesso = true;
    spawn(chiediNotifiche(), "Errore notifiche: ");

    _ricostruisciHome();
    _aggiornaCornice();
    // The photo and the messages are started after the first frame rather than here.
    spawn(_dopoPrimoFrame(), "Errore avvio home: ");
}

// Stops the session and disconnects both listeners so that no trigger or lifecycle callback
// reaches a disposed page.
void Home::dispose() {
    if (m_sessione) m_sessione->ferma();
    m_ascoltoTrigger.disconnect();
    m_ascoltoCiclo.disconnect();
}

// The session follows the current global link; when there is none, nothing is followed until a
// reconnection supplies one.
void Home::_installaGestorePush() {
    if (connessione) m_sessione->segui(connessione);
}

Task<void> Home::_dopoPrimoFrame() {
    auto self = _self();
    // The photo and the messages wait for the first frame of the page.
    co_await delay(std::chrono::milliseconds(0));
    if (!mounted()) co_return;
    spawn(_caricaFotoProfilo(), "Errore caricamento foto: ");
    spawn(_caricaUltimiMessaggi(), "Errore caricamento ultimi messaggi bacheca: ");
}

// ---------------------------------------------------------------- frame

void Home::_aggiornaCornice() {
    // All chrome derives from assistance mode and the page index. For example, page 0 outside
    // assistance hides the menu and shows the floating button; page 1 in assistance shows the red
    // title and exit button, hides the menu and closes an open drawer. Outside assistance empty
    // colour strings are passed.
    bool ass = assistenza();
    m_testoTitolo.set_text(ass ? "MODALITÀ ASSISTENZA" : "Tirella");
    scaffold().setTitleBarColors(ass ? kRossoAssistenza : "", ass ? "#ffffff" : "");
    m_esciAssistenza.set_visible(ass);
    m_menu.set_visible(!ass && m_stato.indicePagina == 1);
    if ((ass || m_stato.indicePagina != 1) && scaffold().endDrawerOpen()) scaffold().closeEndDrawer();
    m_aggiungi.set_visible(m_stato.indicePagina == 0);
}

// Drawer widgets are owned through unique_ptr in m_widgetCassetto rather than managed, so
// voceCassetto can search them later; packing order is display order, and each item closes the
// drawer before spawning its action.
void Home::_costruisciCassetto() {
    m_cassetto.set_spacing(6);
    m_cassetto.get_style_context()->add_class("tirella-drawer");
    // Adds a bold, large heading, escaped and left-aligned, and stores it with the other drawer
    // widgets.
    auto intestazione = [this](const std::string& testo) {
        auto l = std::make_unique<Gtk::Label>();
        l->set_markup("<b><big>" + esc(testo) + "</big></b>");
        l->set_xalign(0);
        l->set_margin_top(8);
        m_cassetto.pack_start(*l, false, false);
        m_widgetCassetto.push_back(std::move(l));
    };
    // Builds an item button with icon, title and an optional dimmed subtitle, left out when empty;
    // the title is also the accessible name that voceCassetto matches.
    auto voce = [this](const std::string& icona, const std::string& titolo, const std::string& sottotitolo,
                       std::function<void()> azione) {
        auto b = std::make_unique<Gtk::Button>();
        b->get_style_context()->add_class("tirella-home-drawer-item");
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        riga->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR), false, false);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testi->pack_start(*etichetta(esc(titolo)), false, false);
        if (!sottotitolo.empty())
            testi->pack_start(*etichetta("<small><span alpha='65%'>" + esc(sottotitolo) + "</span></small>"), false,
                              false);
        riga->pack_start(*testi, true, true);
        b->add(*riga);
        accessibile(*b, titolo);
        b->signal_clicked().connect(std::move(azione));
        m_cassetto.pack_start(*b, false, false);
        m_widgetCassetto.push_back(std::move(b));
    };
    intestazione("Impostazioni");
    voce("dialog-password-symbolic", "Cambia Password", "", [this] {
        scaffold().closeEndDrawer();
        spawn(_mostraDialogCambioPassword(), "Errore cambio password: ");
    });
    // The selector carries its own "Tema dell'applicazione" heading.
    m_selettoreTema = std::make_unique<SelettoreTema>();
    // The theme selector is owned by its own member and is not stored in m_widgetCassetto.
    m_cassetto.pack_start(*m_selettoreTema, false, false);
    voce("mail-send-symbolic", "Associa a Telegram", "Collega Tirella al bot", [this] {
        scaffold().closeEndDrawer();
        spawn(_mostraDialogTelegram(), "Errore Telegram: ");
    });
    voce("document-open-recent-symbolic", "Cronologia Notifiche", "", [this] {
        scaffold().closeEndDrawer();
        spawn(_apriCronologiaNotifiche(), "Errore cronologia notifiche: ");
    });
    // Logs out through _logout, which also closes the drawer itself.
    auto esci = std::make_unique<Gtk::Button>("Esci");
    esci->get_style_context()->add_class("tirella-home-exit");
    esci->set_margin_top(12);
    accessibile(*esci, "Esci");
    esci->signal_clicked().connect([this] { spawn(_logout(), "Errore logout: "); });
    m_cassetto.pack_start(*esci, false, false);
    m_widgetCassetto.push_back(std::move(esci));

    // Packed at the end so the footer stays at the bottom of the drawer whatever items sit above
    // it.
    auto piede = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    piede->pack_start(*etichetta("<b>Dezozir Aravu</b>", 0.5), false, false);
    piede->pack_start(*etichetta(esc(std::string("Versione: ") + kVersioneApp), 0.5), false, false);
    piede->pack_start(*etichetta("<small><span alpha='65%'>Fatto con cura per gli arcieri della società</span></small>", 0.5),
                      false, false);
    m_cassetto.pack_end(*piede, false, false);
    m_widgetCassetto.push_back(std::move(piede));
    // Makes every drawer widget visible now, since they are created hidden.
    m_cassetto.show_all();
}

// Finds a drawer button by accessible name, skipping headings and the footer through the
// dynamic_cast; "Esci" finds the logout button, while a name with no match throws out_of_range.
Gtk::Button& Home::voceCassetto(const std::string& nome) {
    for (auto& w : m_widgetCassetto)
        if (auto* b = dynamic_cast<Gtk::Button*>(w.get()); b && b->get_accessible()->get_name() == nome) return *b;
    throw std::out_of_range("voce del cassetto: " + nome);
}

// ---------------------------------------------------------------- home page

void Home::_ricostruisciHome() {
    // The tool grid and chart are long-lived and owned by unique_ptr; they are detached first and
    // packed again below, while every other child is removed and built anew.
    stacca(*m_strumenti);
    stacca(*m_grafico);
    for (auto* c : m_colonna.get_children()) m_colonna.remove(*c);
    // The photo area and staff button belonged to the removed column; the pointers are cleared so
    // nothing draws into old widgets before they are recreated below.
    m_foto = nullptr;
    m_staff = nullptr;
    const Json& a = DatiGlobali::arciere;
    // A spacing above 12 selects the large padding class; the default of 12 gives the normal card.
    auto card = [](int spazio = 12) {
        auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
        b->get_style_context()->add_class("tirella-card");
        b->get_style_context()->add_class(spazio > 12 ? "tirella-home-card-large" : "tirella-home-card");
        b->set_margin_start(12);
        b->set_margin_end(12);
        return b;
    };

    // 1. The remote notice.
    if (messaggioAvviso && messaggioAvviso->is_object()) {
        std::string titolo = testoDi(*messaggioAvviso, "titolo", "Comunicazione");
        std::string testo = testoDi(*messaggioAvviso, "testo", "");
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->get_style_context()->add_class("tirella-home-card-button");
        auto* c = card();
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        riga->pack_start(*Gtk::make_managed<Gtk::Image>("dialog-information-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR),
                         false, false);
        riga->pack_start(*etichetta("<b>" + esc(titolo) + "</b>"), true, true);
        riga->pack_end(*Gtk::make_managed<Gtk::Image>(m_stato.avvisoEspanso ? "pan-up-symbolic" : "pan-down-symbolic",
                                                      Gtk::ICON_SIZE_BUTTON),
                       false, false);
        auto* corpo = Gtk::make_managed<Gtk::Label>(testo);
        corpo->set_xalign(0);
        corpo->set_line_wrap(true);
        corpo->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        if (!m_stato.avvisoEspanso) {
            corpo->set_lines(4);
            corpo->set_ellipsize(Pango::ELLIPSIZE_END);
        }
        c->pack_start(*riga, false, false);
        c->pack_start(*corpo, false, false);
        b->add(*c);
        accessibile(*b, titolo);
        b->signal_clicked().connect([this] {
            m_stato.avvisoEspanso = !m_stato.avvisoEspanso;
            // Not inside the button's own signal: the rebuild destroys it.
            Glib::signal_idle().connect_once([w = std::weak_ptr<Page>(shared_from_this()), this] {
                // The weak pointer is checked first, so the idle callback does nothing if the Home
                // is gone; the raw this is used only after that lock succeeds.
                if (w.lock() && mounted()) _ricostruisciHome();
            });
        });
        m_colonna.pack_start(*b, false, false);
    }

    // 2. The certificate banner.
    GDate oggi;
    // A stack GDate must be cleared before it is set; today's date comes from the system clock and
    // is compared with the certificate expiry by bannerCertificato.
    g_date_clear(&oggi, 1);
    g_date_set_time_t(&oggi, time(nullptr));
    std::string scadenza = testoDi(a, "Scadenza_visita_media", "");
    // No banner is shown when bannerCertificato returns nothing for this expiry and date.
    if (auto banner = bannerCertificato(scadenza, oggi)) {
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
        riga->get_style_context()->add_class("tirella-home-banner");
        // A per-row provider sets the chosen colour at one step above application priority so it
        // takes precedence over the application's rules.
        auto prov = Gtk::CssProvider::create();
        prov->load_from_data(std::string("box { background-color: ") +
                             (banner->colore == ColoreBanner::Rosso ? kRossoBanner : kAranciaBanner) + "; }");
        riga->get_style_context()->add_provider(prov, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        riga->set_margin_start(12);
        riga->set_margin_end(12);
        riga->pack_start(*Gtk::make_managed<Gtk::Image>("dialog-warning-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR), false,
                         false);
        auto* l = etichetta("<b>" + esc(banner->testo) + "</b>");
        l->set_line_wrap(true);
        accessibile(*l, banner->testo);
        riga->pack_start(*l, true, true);
        m_colonna.pack_start(*riga, false, false);
    }

    // 3. The birthday greeting.
    if (DatiGlobali::isCompleanno()) {
        auto* l = etichetta("<span size='x-large' weight='bold'>🎉 Buon Compleanno! 🎂</span>", 0.5);
        m_colonna.pack_start(*l, false, false);
    }

    // 4. The profile card.
    {
        auto* c = card(16);
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        auto* nomi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        std::string nome = testoDi(a, "nome", "Nome"), cognome = testoDi(a, "cognome", "Cognome");
        nomi->pack_start(*etichetta("<span size='xx-large' weight='bold'>" + esc(nome) + "</span>"), false, false);
        nomi->pack_start(*etichetta("<span size='large'>" + esc(cognome) + "</span>"), false, false);
        nomi->set_valign(Gtk::ALIGN_CENTER);
        riga->pack_start(*nomi, true, true);
        // Stored so the photo loaders can ask it to redraw once a picture arrives.
        m_foto = Gtk::make_managed<Gtk::DrawingArea>();
        m_foto->set_size_request(72, 72);
        m_foto->set_valign(Gtk::ALIGN_CENTER);
        m_foto->get_accessible()->set_name("Foto profilo");
        // Clips to a 72-pixel circle. With a photo the scale fills the circle and centres it: a
        // 256x128 image gives s = max(72/256, 72/128) = 0.5625, so 144x72, shifted by (72 - 144)/2
        // = -36 on x and 0 on y. Without one it paints a grey disc with a white figure.
        m_foto->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            double lato = 72;
            cr->arc(lato / 2, lato / 2, lato / 2, 0, 2 * G_PI);
            cr->clip();
            if (m_pixbufFoto) {
                double s = std::max(lato / m_pixbufFoto->get_width(), lato / m_pixbufFoto->get_height());
                cr->translate((lato - m_pixbufFoto->get_width() * s) / 2, (lato - m_pixbufFoto->get_height() * s) / 2);
                cr->scale(s, s);
                Gdk::Cairo::set_source_pixbuf(cr, m_pixbufFoto, 0, 0);
                cr->paint();
            } else {
                cr->set_source_rgb(0.62, 0.62, 0.62);
                cr->paint();
                // A plain person: head and shoulders.
                cr->set_source_rgb(1, 1, 1);
                cr->arc(lato / 2, lato * 0.38, lato * 0.17, 0, 2 * G_PI);
                cr->fill();
                // Angles from π to 2π draw the upper half of a circle, since Cairo's y grows
                // downward; the circular clip trims the shoulders at the bottom edge.
                cr->arc(lato / 2, lato * 0.95, lato * 0.33, G_PI, 2 * G_PI);
                cr->fill();
            }
            // Returning true stops other draw handlers from running for this area.
            return true;
        });
        riga->pack_end(*m_foto, false, false);
        c->pack_start(*riga, false, false);
        auto* dp = Gtk::make_managed<Gtk::Button>("Dati Personali");
        dp->get_style_context()->add_class("tirella-primary-button");
        accessibile(*dp, "Dati Personali");
        dp->signal_clicked().connect([this] { spawn(_apriDatiPersonali(), "Errore dati personali: "); });
        c->pack_start(*dp, false, false);
        m_colonna.pack_start(*c, false, false);
    }

    // 5. Tools.
    auto* titoloStrumenti = etichetta("<span size='large' weight='bold'>Strumenti</span>");
    titoloStrumenti->set_margin_start(16);
    titoloStrumenti->set_margin_top(8);
    m_colonna.pack_start(*titoloStrumenti, false, false);
    // The same grid object is packed again on every rebuild, so its layout is kept.
    m_colonna.pack_start(*m_strumenti, false, false);

    // 6. The latest bulletin messages.
    if (!m_stato.ultimiMessaggi.empty()) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->get_style_context()->add_class("tirella-home-card-button");
        auto* c = card();
        auto* testa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        testa->pack_start(*Gtk::make_managed<Gtk::Image>("x-office-document-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR),
                          false, false);
        testa->pack_start(*etichetta("<span size='large' weight='bold'>Bacheca Società</span>"), true, true);
        c->pack_start(*testa, false, false);
        std::string descrizione; // the card is one button: its messages are read out through this
        for (const auto& m : m_stato.ultimiMessaggi) {
            if (!descrizione.empty()) descrizione += "\n";
            // Entries that are not objects read as "Senza Titolo" with empty text, both on screen
            // and in the accessible description.
            descrizione += (m.is_object() ? testoDi(m, "titolo", "Senza Titolo") : "Senza Titolo") + ": " +
                           (m.is_object() ? testoDi(m, "testo", "") : "");
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
            box->get_style_context()->add_class("tirella-home-message");
            auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
            auto* t = etichetta("<b>" + esc(m.is_object() ? testoDi(m, "titolo", "Senza Titolo") : "Senza Titolo") + "</b>");
            t->set_ellipsize(Pango::ELLIPSIZE_END);
            r->pack_start(*t, true, true);
            bool allegati = false;
            if (m.is_object()) {
                auto it = m.find("paths_allegati");
                if (it != m.end()) {
                    try {
                        // A string value is parsed as JSON: "[\"a.pdf\"]" gives an array of one
                        // and shows the icon, "[]" shows none, and a parse failure is ignored,
                        // leaving no icon.
                        Json lista = it->is_string() ? leggiJson(it->get<std::string>()) : *it;
                        allegati = lista.is_array() && !lista.empty();
                    } catch (const std::exception&) {
                    }
                }
            }
            if (allegati)
                r->pack_end(*Gtk::make_managed<Gtk::Image>("mail-attachment-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
            box->pack_start(*r, false, false);
            auto* testo = Gtk::make_managed<Gtk::Label>(m.is_object() ? testoDi(m, "testo", "") : "");
            testo->set_xalign(0);
            testo->set_ellipsize(Pango::ELLIPSIZE_END);
            testo->set_lines(1);
            box->pack_start(*testo, false, false);
            c->pack_start(*box, false, false);
        }
        // A right-aligned link label; only the card button reacts to clicks.
        auto* apri = etichetta("<span foreground='#FF7F2A' weight='bold'>Apri bacheca</span>", 1);
        c->pack_start(*apri, false, false);
        b->add(*c);
        accessibile(*b, "Bacheca Società");
        b->get_accessible()->set_description(descrizione);
        b->signal_clicked().connect([this] { spawn(_apriBacheca(), "Errore bacheca: "); });
        m_colonna.pack_start(*b, false, false);
    }

    // 7. The competitions card.
    {
        auto* c = card();
        // The same chart object is packed again on every rebuild.
        m_grafico->set_margin_bottom(4);
        c->pack_start(*m_grafico, false, false);
        auto* mie = Gtk::make_managed<Gtk::Button>("Le mie gare");
        accessibile(*mie, "Le mie gare");
        mie->signal_clicked().connect([this] {
            // The URL is built at click time from the member's current card and the current theme,
            // so it reflects any change since the column was built.
            std::string url = Settings::get().supportSite + "/Fitarco/MieGare.php?tessera=" +
                              testoDi(DatiGlobali::arciere, "tessera", "");
            if (currentPalette().dark) url += "&mode=dark";
            _apriUrl(url);
        });
        c->pack_start(*mie, false, false);
        m_colonna.pack_start(*c, false, false);
    }

    // 8. The staff button.
    std::string etichettaRuoli = etichettaStaff(ruoli.value_or(""));
    // Shown only when the roles give a non-empty label and assistance is off; each click pushes a
    // new admin page from creaAdmin.
    if (!etichettaRuoli.empty() && !assistenza()) {
        m_staff = Gtk::make_managed<Gtk::Button>(etichettaRuoli);
        m_staff->get_style_context()->add_class("tirella-home-staff");
        m_staff->set_margin_start(12);
        m_staff->set_margin_end(12);
        m_staff->set_margin_top(8);
        accessibile(*m_staff, etichettaRuoli);
        m_staff->signal_clicked().connect([this] { navigator().show(creaAdmin()); });
        m_colonna.pack_start(*m_staff, false, false);
    }
    // New children are created hidden, so the whole column is shown again after each rebuild.
    m_colonna.show_all();
}

// Every URL, from the tiles or from cards, opens in a new web view page pushed on the navigator.
void Home::_apriUrl(const std::string& url) { navigator().show(std::make_shared<GenericWebViewPage>(url)); }

// With no stored path it clears the picture and redraws the placeholder. Otherwise the file is
// decoded in a worker and applied only if the page is still mounted and the path is unchanged, so
// a slower earlier load cannot replace a newer one.
void Home::_mostraFoto() {
    if (!m_stato.immagineProfilo) {
        m_pixbufFoto.reset();
        if (m_foto) m_foto->queue_draw();
        return;
    }
    struct Caricatore {
        static Task<void> run(std::shared_ptr<Home> self, std::string percorso) {
            // Decoded off the main loop; a fresh read, so a rewritten file never shows its old image.
            GdkPixbuf* pb = co_await runInWorker([percorso] {
                GError* err = nullptr;
                // Decoded within 256x256 with the aspect ratio kept, the same bound as downloaded
                // photos.
                GdkPixbuf* p = gdk_pixbuf_new_from_file_at_scale(percorso.c_str(), 256, 256, TRUE, &err);
                if (!p) {
                    std::string msg = err ? err->message : "immagine non leggibile";
                    g_clear_error(&err);
                    throw std::runtime_error(msg);
                }
                return p;
            });
            auto pixbuf = Glib::wrap(pb);  // takes the reference
            if (!self->mounted() || self->m_stato.immagineProfilo != percorso) co_return;
            self->m_pixbufFoto = pixbuf;
            if (self->m_foto) self->m_foto->queue_draw();
        }
    };
    spawn(Caricatore::run(_self(), *m_stato.immagineProfilo), "Errore caricamento foto: ");
}

// Stops when there is no card. When the card changes, the shown photo is cleared first. It then
// asks the server for the photo hash; "No" stops without changes. A cached file is used when its
// saved hash matches; otherwise the photo is downloaded, decoded, shown and saved. Any exception
// is only logged.
Task<void> Home::_caricaFotoProfilo() {
    auto self = _self();
    try {
        std::string tessera = tesseraCorrente.value_or("");
        if (tessera.empty()) co_return;
        if (m_stato.tesseraMostrata != tessera) {
            // Another person's home (assistance begun or ended): never show the previous one's face.
            m_stato.immagineProfilo.reset();
            m_pixbufFoto.reset();
            if (m_foto) m_foto->queue_draw();
        }
        m_stato.tesseraMostrata = tessera;
        auto link = connessione;
        if (!link) co_return;
        std::string hash = co_await link->send("get_hash_foto_profilo");
        // Each await is followed by a mounted check, since the page may have been left meanwhile.
        if (!mounted()) co_return;
        if (hash == "No") co_return;
        std::string foto = fileFoto(tessera, chiavi::estensioneFotoProfilo);
        std::string fileHash = fileFoto(tessera, chiavi::estensioneHashFotoProfilo);
        bool attuale = co_await runInWorker([foto, fileHash, hash] {
            gchar* c = nullptr;
            gsize n = 0;
            // The saved hash must match byte for byte and the photo file must exist; a missing
            // hash file or photo means a fresh download.
            bool uguale = g_file_get_contents(fileHash.c_str(), &c, &n, nullptr) && std::string(c, n) == hash;
            g_free(c);
            return uguale && g_file_test(foto.c_str(), G_FILE_TEST_EXISTS);
        });
        if (!mounted()) co_return;
        if (!attuale) {
            std::string b64 = co_await link->send("get_foto_profilo", std::chrono::seconds(30));
            if (!mounted()) co_return;
            if (b64.empty() || b64 == "No") co_return;
            // Decoded into the picture in one trip to the worker; the files are written on the next
            // trip, after the picture is shown, since nothing on screen waits for them.
            struct Foto {
                std::string bytes;
                GdkPixbuf* pixbuf = nullptr;
            };
            Foto decodificata = co_await runInWorker([b64] {
                auto dati = decodificaBase64Immagine(b64);
                Foto f;
                f.bytes.assign(dati.begin(), dati.end());
                if (f.bytes.empty()) throw std::runtime_error("foto vuota");
                GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
                GError* err = nullptr;
                bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(f.bytes.data()),
                                                  f.bytes.size(), &err) &&
                          gdk_pixbuf_loader_close(loader, &err);
                GdkPixbuf* intera = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
                if (intera) {
                    // At most 256 on its longer side, as the file is read when shown again.
                    int w = gdk_pixbuf_get_width(intera), h = gdk_pixbuf_get_height(intera);
                    // Longer side at most 256: 1024x768 gives s = 0.25, so 256x192; 200x100 gives
                    // s = 1 and keeps the original with an extra reference; the max with 1 stops a
                    // very thin image such as 2000x3 shrinking to a height of 0.
                    double s = std::min(1.0, 256.0 / std::max(w, h));
                    f.pixbuf = s < 1.0 ? gdk_pixbuf_scale_simple(intera, std::max(1, int(w * s)), std::max(1, int(h * s)),
                                                                 GDK_INTERP_BILINEAR)
                                       : GDK_PIXBUF(g_object_ref(intera));
                }
                // When writing or closing failed the loader is closed again, ignoring errors,
                // before its reference is released.
                if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
                g_object_unref(loader);
                // Any decoding failure throws with the GError text; the outer catch logs it and
                // the old picture stays.
                if (!f.pixbuf) {
                    std::string msg = err ? err->message : "immagine non leggibile";
                    g_clear_error(&err);
                    throw std::runtime_error(msg);
                }
                return f;
            });
            GdkPixbuf* pb = decodificata.pixbuf;
            auto pixbuf = Glib::wrap(pb);  // takes the reference
            // The decoded picture is shown only while mounted; the files are still written
            // afterwards.
            if (mounted()) {
                m_pixbufFoto = pixbuf;
                if (m_foto) m_foto->queue_draw();
            }
            co_await runInWorker([bytes = std::move(decodificata.bytes), foto, fileHash, hash] {
                // The photo is written before its hash, so when the photo write throws no matching
                // hash is left behind.
                writeFileAtomically(foto, bytes);
                writeFileAtomically(fileHash, hash);
                return true;
            });
            // The path is recorded only after both files exist, so a later _mostraFoto reads a
            // complete file.
            if (mounted()) m_stato.immagineProfilo = foto;
            co_return;
        }
        // Cache hit: the stored file is recorded and decoded through _mostraFoto.
        m_stato.immagineProfilo = foto;
        _mostraFoto();
    } catch (const std::exception& e) {
        log("Errore caricamento foto: ", e.what());
    }
}

// Fetches the latest bulletin messages, stores them parsed by leggiUltimiMessaggi and rebuilds the
// whole column; errors are only logged and the old messages stay.
Task<void> Home::_caricaUltimiMessaggi() {
    auto self = _self();
    try {
        auto link = connessione;
        if (!link) co_return;
        std::string r = co_await link->send("get_messaggi_bacheca||2||0||None");
        if (!mounted()) co_return;
        m_stato.ultimiMessaggi = leggiUltimiMessaggi(r);
        _ricostruisciHome();
    } catch (const std::exception& e) {
        log("Errore caricamento ultimi messaggi bacheca: ", e.what());
    }
}

// Once the awaited push completes, the photo is refreshed: an existing local file is shown
// directly, otherwise it is fetched from the server through _caricaFotoProfilo.
Task<void> Home::_apriDatiPersonali() {
    auto self = _self();
    co_await navigator().pushAny(creaDatiPersonali());
    if (!mounted()) co_return;
    std::string foto = fileFoto(tesseraCorrente.value_or(""), chiavi::estensioneFotoProfilo);
    bool esiste = co_await runInWorker([foto] { return bool(g_file_test(foto.c_str(), G_FILE_TEST_EXISTS)); });
    if (!mounted()) co_return;
    if (esiste) {
        m_stato.immagineProfilo = foto;
        _mostraFoto();
    } else {
        co_await _caricaFotoProfilo();
    }
}

// The messages are reloaded after the bulletin page's push completes.
Task<void> Home::_apriBacheca() {
    auto self = _self();
    co_await navigator().pushAny(creaBacheca());
    if (!mounted()) co_return;
    co_await _caricaUltimiMessaggi();
}

// ---------------------------------------------------------------- drawer actions

Task<void> Home::_mostraDialogCambioPassword() {
    auto self = _self();
    co_await Overlay::instance().showDialog(std::make_shared<DialogCambioPassword>(), false);
}

// The current id is read under a progress scope that ends with its block, before the dialog opens;
// a reply of "No" or any error leaves the field empty, and the dialog opens anyway.
Task<void> Home::_mostraDialogTelegram() {
    auto self = _self();
    std::string valore;
    {
        ProgressScope attesa;
        try {
            auto link = connessione;
            if (!link) throw std::runtime_error("nessuna connessione");
            valore = co_await link->send("get_idTelegram");
            if (valore == "No") valore.clear();
        } catch (const std::exception& e) {
            log("Errore lettura ID Telegram: ", e.what());
            valore.clear();
        }
    }
    if (!mounted()) co_return;
    co_await Overlay::instance().showDialog(std::make_shared<DialogTelegram>(valore), true);
}

// A token is usable unless missing, empty, "No" or "NULL". The secure store is read first; a
// failure there stops with an error without asking the server. An unusable stored token is asked
// from the server and saved for later, and a usable one opens the history page in the web view.
Task<void> Home::_apriCronologiaNotifiche() {
    auto self = _self();
    auto usabile = [](const std::optional<std::string>& t) { return t && !t->empty() && *t != "No" && *t != "NULL"; };
    std::optional<std::string> token;
    const char* errore = nullptr;
    {
        ProgressScope attesa;
        std::shared_ptr<SecureStore> store;
        try {
            store = PluginRegistry::instance().get<SecureStore>();
            token = co_await store->read(chiavi::segretoTokenNotifica);
        } catch (const std::exception& e) {
            log("Errore cronologia notifiche: ", e.what());
            errore = "Impossibile accedere al portachiavi del sistema.";
        }
        // For example, with nothing stored and the server answering "t1", the token is saved and
        // the page opens with token=t1 and last_id=0.
        if (!errore && !usabile(token)) {
            try {
                auto link = connessione;
                if (!link) throw std::runtime_error("nessuna connessione");
                token = co_await link->send("get_tokenNotifica");
            } catch (const std::exception& e) {
                log("Errore cronologia notifiche: ", e.what());
                errore = "Errore di connessione al server.";
            }
            if (!errore && usabile(token)) {
                try {
                    co_await store->write(chiavi::segretoTokenNotifica, *token);
                } catch (const std::exception& e) {
                    // The token in hand still opens the history; the next time it is asked for again.
                    log("Errore salvataggio token notifiche: ", e.what());
                }
            }
        }
    }
    if (!mounted()) co_return;
    if (errore) {
        // Three outcomes: a stored error message, the history page, or a generic unavailability
        // message when no usable token was obtained.
        Overlay::instance().showMessage(errore, MessageKind::Error);
    } else if (usabile(token)) {
        std::string url = Settings::get().supportSite + "/NotificationApp/cronologia.php?token=" + *token + "&last_id=0";
        if (currentPalette().dark) url += "&mode=dark";
        _apriUrl(url);
    } else {
        Overlay::instance().showMessage("Cronologia notifiche non disponibile.", MessageKind::Error);
    }
}

// Sends exit only when the screen thinks it is connected and a link exists; a failure is only
// logged. Then the navigation stack is replaced by a single login page.
Task<void> Home::_logout() {
    auto self = _self();
    scaffold().closeEndDrawer();
    if (m_stato.connesso && connessione) {
        try {
            auto link = connessione;
            co_await link->send("exit");
        } catch (const std::exception& e) {
            log("Errore durante l'invio di exit: ", e.what());
        }
    }
    if (!mounted()) co_return;
    navigator().clearAndShow(std::make_shared<LoginPage>(true));
}

// Always answers false, so the back action never removes the Home; it runs the double-press exit
// logic instead.
Task<bool> Home::willPop() {
    _premiIndietro();
    co_return false;
}

void Home::_premiIndietro() {
    gint64 ora = g_get_monotonic_time();
    // Uses the monotonic clock in microseconds: presses at 0 s and 1.5 s exit, while presses at 0
    // s and 2.5 s only show the hint again and restart the window.
    if (!m_stato.ultimoIndietro || ora - *m_stato.ultimoIndietro > 2 * G_USEC_PER_SEC) {
        m_stato.ultimoIndietro = ora;
        Overlay::instance().showMessage("Premi di nuovo per uscire", MessageKind::Info, std::chrono::seconds(2));
        return;
    }
    struct Uscita {
        // The link is passed in by copy so it stays alive for the send; the app closes even
        // without a link or when sending exit fails.
        static Task<void> run(std::shared_ptr<Connessione> link) {
            if (link) {
                try {
                    co_await link->send("exit");
                } catch (const std::exception& e) {
                    log("Errore chiusura socket: ", e.what());
                }
            }
            chiudiApplicazione();
        }
    };
    spawn(Uscita::run(connessione), "Errore uscita: ");
}

// ---------------------------------------------------------------- upkeep

Task<void> Home::_gestisciNotificheServer(std::string payload) {
    // Server pushes are handed straight to the session.
    m_sessione->notifica(std::move(payload));
    co_return;
}

Task<void> Home::_controlloDati(std::string motivo) {
    // A local copy keeps the session alive through the await even if the member is replaced
    // meanwhile.
    auto sessione = m_sessione;
    co_await sessione->controlloDati(std::move(motivo));
}

void Home::didChangeAppLifecycleState(LifecycleState stato) {
    // Only a return to Resumed starts the wake-up work; other states are ignored.
    if (stato != LifecycleState::Resumed) return;
    spawn(_risveglio(), "Errore risveglio: ");
}

Task<void> Home::_risveglio() {
    auto self = _self();
    log("App risvegliata dallo standby. Ripristino la connessione...");
    co_await _riapriConnessioneInSicurezza();
    // Assistance is ended on every wake-up once the connection work is done.
    if (tesseraOperatore) co_await _esciAssistenza();
}

Task<void> Home::_riapriConnessioneInSicurezza() {
    auto self = _self();
    try {
        // With a link and the connected flag it only runs a data check; otherwise it reopens the
        // connection. A failure marks the screen disconnected.
        if (connessione && m_stato.connesso) co_await _controlloDati("Controllo da risveglio app");
        else co_await _riapriConnessione();
    } catch (const std::exception& e) {
        log("Impossibile ristabilire la connessione al risveglio: ", e.what());
        m_stato.connesso = false;
    }
}

// Without a link it fetches the app configuration; on status 200 and no maintenance, either by
// flag or by host, it creates a new link, has the session follow it and copies the session link's
// credentials. Any other status or maintenance leaves everything unchanged. With a link it runs a
// data check instead.
Task<void> Home::_riapriConnessione() {
    auto self = _self();
    log("Controllo connessione al risveglio...");
    try {
        if (!connessione) {
            log("Connessione persa durante lo standby. Riprovo a connettermi...");
            auto risposta = co_await httpGet(Settings::get().supportSite + "/app_config.json");
            if (risposta.status == 200) {
                auto config = leggiConfigurazionePerRiconnessione(risposta.body);
                if (!config.manutenzione && config.host != "manutenzione") {
                    auto nuova = std::make_shared<Connessione>([](std::string) {}, config.host);
                    m_sessione->segui(nuova);
                    // A new link logs in with the session's credentials: without it the club server
                    // refuses every request, and the link's own recovery could not log in either.
                    auto vecchia = m_linkSessione;
                    if (m_linkSessione) {
                        nuova->username = m_linkSessione->username;
                        nuova->password = m_linkSessione->password;
                    }
                    // Both the session link and the global are switched before start, while the
                    // old link is kept for the assistance login below.
                    m_linkSessione = nuova;
                    connessione = nuova;
                    co_await nuova->start();
                    // In assistance the new link enters the member first, as the old one would.
                    if (tesseraOperatore) {
                        co_await accediNuovoCollegamento(nuova, vecchia);
                    } else if (nuova->haCredenziali()) {
                        std::string r = co_await nuova->send("login||" + nuova->username + "||" + nuova->password);
                        // A reply of "no" or one containing "Troppi" throws, so the catch below
                        // marks the screen disconnected.
                        if (r == "no" || r.find("Troppi") != std::string::npos)
                            throw std::runtime_error("Login fallito dopo riconnessione");
                    }
                    if (!mounted()) co_return;
                    m_stato.connesso = true;
                    log("Connessione ristabilita con successo!");
                }
            }
        } else {
            co_await _controlloDati("Controllo da onResume");
        }
    } catch (const std::exception& e) {
        log("Errore durante il ripristino della connessione in standby: ", e.what());
        m_stato.connesso = false;
    }
}

// Shows progress for the whole exit; a false answer or an exception is only logged, and assistance
// state is left as the call ended it.
Task<void> Home::_esciAssistenza() {
    auto self = _self();
    ProgressScope attesa;
    try {
        if (!co_await esciDaAssistenza()) log("Errore uscita assistenza: il server non ha riaccolto l'operatore");
    } catch (const std::exception& e) {
        log("Errore uscita assistenza: ", e.what());
    }
}

}  // namespace tirella
