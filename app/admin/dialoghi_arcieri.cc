/*
 * Provides the dialogs an admin uses on club members: create, delete behind a typed card-number
 * check, password reset, role editing, and a per-member action sheet. completaServizi fills any
 * missing service function with a session-based default and registers the shared CSS. Each
 * mostraDialog* coroutine first fetches what it needs under a ProgressScope, then awaits the
 * dialog through Overlay, and sends the change only when button 1 was chosen. A refusing reply
 * becomes the kNonConsentita message. The action sheet sends nothing itself: it closes with the
 * chosen AzioneArciere for its caller, while caricaFoto fills in its photo afterwards.
 */
#include "app/admin/dialoghi_arcieri.h"

#include "app/admin/assistenza.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/foto_circolare.h"
#include "app/full_screen_image_viewer.h"
#include "app/invio_sessione.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// completaServizi registers these rules.
const char* const kCss = R"(
.tirella-soci-errore { color: mix(#d32f2f, @t_on_surface, 0.25); }
.tirella-soci-verde { color: mix(#2e7d32, @t_on_surface, 0.25); }
.tirella-soci-arancio { color: mix(#ef6c00, @t_on_surface, 0.2); }
.tirella-soci-grigio { color: alpha(@t_on_surface, 0.6); }
/* Mixed with the text colour: darker on the light theme, lighter (and readable) on the dark one. */
.tirella-soci-rosso { color: mix(#d32f2f, @t_on_surface, 0.25); }
.tirella-soci-password { font-size: 20px; font-weight: bold; font-family: monospace; }
.tirella-soci-box-password { background-color: alpha(@t_primary, 0.12); border-radius: 10px; padding: 10px 12px; }
.tirella-soci-nome { font-size: 20px; font-weight: bold; }
.tirella-soci-azione { background-image: none; background-color: transparent; border: none; box-shadow: none;
                       padding: 10px 8px; border-radius: 10px; }
.tirella-soci-azione:hover { background-color: alpha(@t_primary, 0.08); }
.tirella-soci-sottotitolo { font-size: 12px; color: alpha(@t_on_surface, 0.65); }
.tirella-soci-titolo-azione { font-weight: bold; }
.tirella-soci-avviso { color: alpha(@t_on_surface, 0.7); font-style: italic; }
button.tirella-soci-pulsante-rosso { background-image: none; background-color: #d32f2f; border: none; }
button.tirella-soci-pulsante-rosso label { color: white; }
)";

// When no overlay exists, the message is dropped without showing anything.
void messaggio(const std::string& testo, MessageKind tipo) {
    if (Overlay::exists()) Overlay::instance().showMessage(testo, tipo);
}

const char* kNonConsentita = "Operazione non consentita dal server.";

// The placeholder and the accessible name are the same text. Return in the field does not fire the
// default widget. The entry is returned so the call can sit inside pack_start.
Gtk::Entry& campo(Gtk::Entry& e, const char* nome) {
    e.set_placeholder_text(nome);
    e.set_activates_default(false);
    accessibile(e, nome);
    return e;
}

// Grigio, and any value not listed, end up with the grey class.
const char* classeColore(ColoreStato c) {
    switch (c) {
    case ColoreStato::Rosso:
        return "tirella-soci-rosso";
    case ColoreStato::Verde:
        return "tirella-soci-verde";
    case ColoreStato::Arancio:
        return "tirella-soci-arancio";
    case ColoreStato::Grigio:
        break;
    }
    return "tirella-soci-grigio";
}

} // namespace

// Only empty functions are replaced; those the caller supplied are kept. The struct is taken by
// value and the completed copy returned. Each call registers the CSS again.
ServiziSoci completaServizi(ServiziSoci s) {
    addScreenCss(kCss);
    if (!s.invia) s.invia = [](std::string t) { return inviaSessione(std::move(t)); };
    if (!s.oggi) s.oggi = [] { return DatiGlobali::oggiLocale(); };
    if (!s.scegliData)
        s.scegliData = [](Glib::Date i, Glib::Date p, Glib::Date u, std::string t) {
            return pickDate(i, p, u, std::move(t));
        };
    if (!s.accediCome) s.accediCome = [](std::string t) { return entraInAssistenza(std::move(t)); };
    if (!s.tesseraPropria)
        s.tesseraPropria = [] {
            // The global archer's own "tessera" string wins. Otherwise the current card is used,
            // or "" when none is set.
            const Json& a = DatiGlobali::arciere;
            if (a.is_object() && a.contains("tessera") && a["tessera"].is_string())
                return a["tessera"].get<std::string>();
            return tesseraCorrente.value_or("");
        };
    return s;
}

// ---------------------------------------------------------------- add

DialogAggiungiArciere::DialogAggiungiArciere(InviaSoci invia, std::string password) : m_invia(std::move(invia)) {
    m_frame.set_spacing(10);
    m_frame.set_border_width(20);
    m_frame.set_size_request(380, -1);
    m_titolo.set_xalign(0);
    classe(m_titolo, "tirella-dialog-title");
    m_frame.pack_start(m_titolo, false, false);
    m_frame.pack_start(campo(m_nome, "Nome"), false, false);
    m_frame.pack_start(campo(m_cognome, "Cognome"), false, false);
    campo(m_tessera, "Numero Tessera");
    m_tessera.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    m_frame.pack_start(m_tessera, false, false);
    m_etichettaPassword.set_xalign(0);
    // This is the password fetched before the dialog opened. A duplicate card later replaces it in
    // place.
    m_password.set_text(password);
    m_password.set_xalign(0);
    m_password.set_selectable(true);
    accessibile(m_password, "Password generata");
    classe(m_password, "tirella-soci-password");
    classe(m_boxPassword, "tirella-soci-box-password");
    m_boxPassword.pack_start(m_etichettaPassword, false, false);
    m_boxPassword.pack_start(m_password, false, false);
    m_frame.pack_start(m_boxPassword, false, false);
    m_errore.set_xalign(0);
    m_errore.set_line_wrap(true);
    // Keeps show_all from revealing the empty error label. The `errore` lambda in _crea shows and
    // hides it.
    m_errore.set_no_show_all(true);
    classe(m_errore, "tirella-soci-errore");
    m_frame.pack_start(m_errore, false, false);
    m_crea.set_label("Crea Atleta");
    accessibile(m_crea, "Crea Atleta");
    accessibile(m_annulla, "Annulla");
    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    m_pulsanti.add(m_annulla);
    m_pulsanti.add(m_crea);
    m_frame.pack_end(m_pulsanti, false, false);
    m_frame.show_all();
    m_annulla.signal_clicked().connect([this] { close(); });
    // The click and the Return key lead to the same _crea. Its guard stops a second request while
    // one is pending.
    m_crea.signal_clicked().connect([this] { spawn(_crea(), "Errore creazione atleta: "); });
    // Return in the last field creates, as the button would.
    m_tessera.signal_activate().connect([this] {
        // Return creates only while the create button is sensitive.
        if (m_crea.get_sensitive()) spawn(_crea(), "Errore creazione atleta: ");
    });
    setInitialFocus(m_nome);
}

// Cancel is disabled while saving. The wait on the create button lasts as long as m_attesa holds
// its handle, and reset() ends it.
void DialogAggiungiArciere::_salvando(bool si) {
    m_annulla.set_sensitive(!si);
    if (si)
        m_attesa = AttesaPulsante::inizia(m_crea);
    else
        m_attesa.reset();
}

Task<void> DialogAggiungiArciere::_crea() {
    // This needs `self`, which mostraDialogAggiungi sets after construction. Without it the
    // coroutine returns at once. The lock keeps the dialog alive across the awaits.
    auto me = self.lock();
    if (!me || !isOpen() || AttesaPulsante::inAttesa(m_crea)) co_return;
    auto richiesta = richiestaNuovoArciere(m_nome.get_text(), m_cognome.get_text(), m_tessera.get_text());
    auto errore = [this](const std::string& t) {
        m_errore.set_text(t);
        m_errore.set_visible(!t.empty());
    };
    // An empty result means the fields were incomplete. Nothing is sent in that case.
    if (!richiesta) {
        errore("Attenzione: Completa tutti i campi.");
        co_return;
    }
    errore("");
    _salvando(true);
    try {
        std::string r = co_await m_invia(*richiesta);
        if (!isOpen()) co_return;
        // "No" means the card already exists. A fresh password is fetched and shown, and the
        // dialog stays open for a new number.
        if (r == "No") {
            std::string pw = co_await m_invia("get_new_password");
            if (!isOpen()) co_return;
            m_password.set_text(pw);
            errore("Errore: Tessera già presente.\nLa password è stata rigenerata.");
        } else if (rispostaRifiuto(r)) {
            errore(kNonConsentita);
        } else {
            std::string nome = m_nome.get_text();
            auto a = nome.find_first_not_of(" \t");
            // Leading and trailing spaces and tabs are trimmed. For "  Anna\t", a=2 and the last
            // non-blank is at 5, giving substr(2, 4) = "Anna". An all-blank name gives "".
            nome = a == std::string::npos ? "" : nome.substr(a, nome.find_last_not_of(" \t") - a + 1);
            // The name as the server stored it, "||" made blanks.
            close(std::any(senzaSeparatore(nome)));
            co_return;
        }
    } catch (const std::exception& e) {
        log("Errore creazione atleta: ", e.what());
        if (!isOpen()) co_return;
        // The error is shown only if the dialog is still open.
        errore("Errore: " + motivoPerUtente(e));
    }
    // This is reached after a duplicate card, a refusal or an exception, and re-enables the
    // buttons for another try.
    _salvando(false);
}

// The password is fetched before the dialog exists. Its inner block ends the progress indicator
// before the dialog appears.
Task<std::optional<std::string>> mostraDialogAggiungi(InviaSoci invia) {
    std::string password;
    {
        ProgressScope attesa;
        password = co_await invia("get_new_password");
    }
    // An empty or refused password shows the refusal message and returns nullopt without opening
    // the dialog.
    if (password.empty() || rispostaRifiuto(password)) {
        messaggio(kNonConsentita, MessageKind::Error);
        co_return std::nullopt;
    }
    auto d = std::make_shared<DialogAggiungiArciere>(invia, password);
    // The weak self-reference is what _crea locks.
    d->self = d;
    auto r = co_await Overlay::instance().showDialog(d, false);
    // Any close result that is not a string, such as Annulla, gives nullopt.
    if (auto* nome = std::any_cast<std::string>(&r)) co_return *nome;
    co_return std::nullopt;
}

// ---------------------------------------------------------------- delete

Task<bool> mostraDialogElimina(InviaSoci invia, VoceArciere v) {
    // Button 0 is "Annulla" and button 1 is "Elimina Atleta". Only 1 goes on to delete.
    auto d = std::make_shared<SimpleDialog>("Conferma Eliminazione",
                                            "Sei sicuro di voler cancellare definitivamente il profilo di:\n\n" +
                                                v.nomeCompleto() + "\nTessera: " + v.tessera,
                                            std::vector<std::string>{"Annulla", "Elimina Atleta"});
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    auto* guida = Gtk::make_managed<Gtk::Label>("Per confermare, scrivi il numero di tessera dell'arciere qui sotto:");
    guida->set_xalign(0);
    guida->set_line_wrap(true);
    auto* e = Gtk::make_managed<Gtk::Entry>();
    e->set_placeholder_text(v.tessera);
    e->set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    accessibile(*e, "Numero di tessera di conferma");
    box->pack_start(*guida, false, false);
    box->pack_start(*e, false, false);
    d->setBody(*box);
    d->widget().get_style_context()->add_class("tirella-soci-elimina");
    // The title in red: the first label of the frame.
    if (auto* frame = dynamic_cast<Gtk::Box*>(&d->widget()))
        if (auto figli = frame->get_children(); !figli.empty()) classe(*figli.front(), "tirella-soci-rosso");
    Gtk::Button& elimina = d->button(1);
    // Delete stays disabled until eliminaAbilitato accepts the typed text against the card. Each
    // edit re-checks it and adds or removes the red style to match.
    elimina.set_sensitive(false);
    std::string tessera = v.tessera;
    // The lambda keeps a reference to the button, which lives inside `d`, plus its own copy of the
    // card number.
    e->signal_changed().connect([e, &elimina, tessera] {
        bool ok = eliminaAbilitato(e->get_text(), tessera);
        elimina.set_sensitive(ok);
        if (ok)
            elimina.get_style_context()->add_class("tirella-soci-pulsante-rosso");
        else
            elimina.get_style_context()->remove_class("tirella-soci-pulsante-rosso");
    });
    // Return presses delete only when it is enabled.
    e->signal_activate().connect([&elimina] {
        if (elimina.get_sensitive()) elimina.clicked();
    });
    d->setInitialFocus(*e);
    auto r = co_await Overlay::instance().showDialog(d, true);
    auto* i = std::any_cast<int>(&r);
    // Cancelling or dismissing returns false, and nothing is sent.
    if (!i || *i != 1) co_return false;
    std::string risposta;
    {
        ProgressScope attesa;
        risposta = co_await invia("delate_arciere||" + v.tessera);
    }
    // A refusal still returns true, as does success. The result tells only that the user confirmed
    // and the request went out.
    if (rispostaRifiuto(risposta)) {
        messaggio(kNonConsentita, MessageKind::Error);
        co_return true;
    }
    messaggio(v.cognome + " rimosso dal sistema.", MessageKind::Error);
    co_return true;
}

// ---------------------------------------------------------------- password

Task<void> mostraDialogPassword(InviaSoci invia, VoceArciere v) {
    // The new password is fetched and shown first. reset_password is sent only if "Conferma e
    // Salva" (button 1) is pressed.
    std::string password;
    {
        ProgressScope attesa;
        password = co_await invia("get_new_password");
    }
    if (password.empty() || rispostaRifiuto(password)) {
        messaggio(kNonConsentita, MessageKind::Error);
        co_return;
    }
    auto d = std::make_shared<SimpleDialog>(
        "Reimposta Password\n" + v.nomeCompleto(),
        "La nuova password temporanea è:", std::vector<std::string>{"Annulla", "Conferma e Salva"});
    auto* l = Gtk::make_managed<Gtk::Label>(password);
    l->set_selectable(true);
    l->set_xalign(0);
    accessibile(*l, "Password temporanea");
    classe(*l, "tirella-soci-password");
    d->setBody(*l);
    auto r = co_await Overlay::instance().showDialog(d, true);
    auto* i = std::any_cast<int>(&r);
    if (!i || *i != 1) co_return;
    std::string risposta;
    {
        ProgressScope attesa;
        risposta = co_await invia("reset_password||" + v.tessera);
    }
    if (rispostaRifiuto(risposta))
        messaggio(kNonConsentita, MessageKind::Error);
    else
        messaggio("Password di " + v.nome + " resettata!", MessageKind::Success);
}

// ---------------------------------------------------------------- roles

Task<void> mostraDialogRuoli(InviaSoci invia, VoceArciere v) {
    std::optional<Json> ruoli;
    {
        ProgressScope attesa;
        // A failed request, or a reply without the role lists, is logged. The dialog then does not
        // open, and no message is shown.
        try {
            ruoli = leggiRuoli(co_await invia("get_ruoli"));
            if (!ruoli) throw std::runtime_error("risposta senza le liste dei ruoli");
        } catch (const std::exception& e) {
            log("Errore ruoli: ", e.what());
            co_return;
        }
    }
    // attivi is indexed like ruoliConcedibili(). Its switches are pushed in the same order, so
    // interruttori[k] matches attivi[k].
    auto attivi = ruoliDelSocio(*ruoli, v.tessera);
    auto d =
        std::make_shared<SimpleDialog>("Ruoli di " + v.nome, "", std::vector<std::string>{"Annulla", "Salva Ruoli"});
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    std::vector<Gtk::Switch*> interruttori;
    for (size_t i = 0; i < ruoliConcedibili().size(); ++i) {
        const auto& r = ruoliConcedibili()[i];
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        auto* t = Gtk::make_managed<Gtk::Label>(r.titolo);
        t->set_xalign(0);
        classe(*t, "tirella-soci-titolo-azione");
        auto* s = Gtk::make_managed<Gtk::Label>(r.descrizione);
        s->set_xalign(0);
        classe(*s, "tirella-soci-sottotitolo");
        testi->pack_start(*t, false, false);
        testi->pack_start(*s, false, false);
        auto* sw = Gtk::make_managed<Gtk::Switch>();
        sw->set_active(attivi[i]);
        sw->set_valign(Gtk::ALIGN_CENTER);
        accessibile(*sw, r.titolo);
        riga->pack_start(*testi, true, true);
        riga->pack_end(*sw, false, false);
        box->pack_start(*riga, false, false);
        interruttori.push_back(sw);
    }
    d->setBody(*box);
    auto r = co_await Overlay::instance().showDialog(d, true);
    auto* i = std::any_cast<int>(&r);
    if (!i || *i != 1) co_return;
    // The switch states are copied back into the flags only after Save.
    for (size_t k = 0; k < interruttori.size(); ++k)
        attivi[k] = interruttori[k]->get_active();
    std::string risposta;
    try {
        // The ProgressScope sits inside the try, so it has ended before the catch shows the error
        // message.
        ProgressScope attesa;
        // The fetched lists are moved into applicaRuoli along with this member's new flags, and
        // the result becomes the set request.
        risposta = co_await invia(richiestaSetRuoli(applicaRuoli(std::move(*ruoli), v.tessera, attivi)));
    } catch (const std::exception& e) {
        log("Errore ruoli: ", e.what());
        messaggio("Errore durante il salvataggio sul server.", MessageKind::Error);
        co_return;
    }
    if (rispostaRifiuto(risposta))
        messaggio(kNonConsentita, MessageKind::Error);
    else
        messaggio("Ruoli aggiornati con successo!", MessageKind::Success);
}

// ---------------------------------------------------------------- actions sheet

FoglioAzioniArciere::FoglioAzioniArciere(InviaSoci invia, VoceArciere voce, StatoCertificato stato,
                                         Protezione protezione)
    : m_invia(std::move(invia)), m_voce(std::move(voce)) {
    m_frame.set_spacing(6);
    m_frame.set_border_width(18);
    // The photo area is given the address of m_foto, so caricaFoto can fill it in later and only
    // needs to redraw.
    m_areaFoto = creaFotoCircolare(88, &m_foto);
    accessibile(*m_areaFoto, "Foto profilo");
    m_frame.pack_start(*m_areaFoto, false, false);
    auto* nome = Gtk::make_managed<Gtk::Label>(m_voce.nomeCompleto());
    classe(*nome, "tirella-soci-nome");
    m_frame.pack_start(*nome, false, false);
    auto* tessera = Gtk::make_managed<Gtk::Label>("Tessera: " + m_voce.tessera);
    classe(*tessera, "tirella-soci-sottotitolo");
    m_frame.pack_start(*tessera, false, false);
    m_frame.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false, 6);

    // The certificate row: its status in colour; open for every member, protected or not.
    auto* cert = Gtk::make_managed<Gtk::Button>();
    classe(*cert, "tirella-soci-azione");
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* icona = Gtk::make_managed<Gtk::Image>();
    icona->set_from_icon_name("x-office-calendar-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* t = Gtk::make_managed<Gtk::Label>("Certificato Medico");
    t->set_xalign(0);
    classe(*t, "tirella-soci-titolo-azione");
    auto* s = Gtk::make_managed<Gtk::Label>(stato.testo);
    s->set_xalign(0);
    classe(*s, classeColore(stato.colore));
    testi->pack_start(*t, false, false);
    testi->pack_start(*s, false, false);
    riga->pack_start(*icona, false, false);
    riga->pack_start(*testi, true, true);
    cert->add(*riga);
    accessibile(*cert, "Certificato Medico: " + stato.testo);
    // The sheet just closes with the chosen action, and the caller performs it.
    cert->signal_clicked().connect([this] { close(std::any(AzioneArciere::Certificato)); });
    m_frame.pack_start(*cert, false, false);

    // Any protection, whether the user's own account or another admin, replaces every action
    // except the certificate with a notice.
    if (protezione != Protezione::Nessuna) {
        auto* avviso =
            Gtk::make_managed<Gtk::Label>(protezione == Protezione::StessoAccount
                                              ? "Le opzioni di gestione non sono disponibili per il tuo stesso account."
                                              : "Le azioni sensibili non sono permesse su un altro Amministratore.");
        avviso->set_line_wrap(true);
        avviso->set_margin_top(10);
        classe(*avviso, "tirella-soci-avviso");
        m_frame.pack_start(*avviso, false, false);
    } else {
        m_frame.pack_start(_azione("Fornisci Assistenza", "Accedi temporaneamente come questo utente",
                                   "system-users-symbolic", AzioneArciere::Assistenza, false),
                           false, false);
        m_frame.pack_start(
            _azione("Reimposta Password", "", "dialog-password-symbolic", AzioneArciere::Password, false), false,
            false);
        m_frame.pack_start(_azione("Gestisci Ruoli", "Promuovi a istruttore o altri ruoli", "emblem-system-symbolic",
                                   AzioneArciere::Ruoli, false),
                           false, false);
        m_frame.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false, 4);
        m_frame.pack_start(_azione("Elimina Atleta", "Rimuovi definitivamente l'account", "user-trash-symbolic",
                                   AzioneArciere::Elimina, true),
                           false, false);
    }
    m_frame.show_all();
    setTitle(m_voce.nomeCompleto());
}

// This builds one flat action row with an icon, a bold title and an optional subtitle. `rossa`
// turns the title and icon red. Clicking closes the sheet with `a`, captured by value.
Gtk::Button& FoglioAzioniArciere::_azione(const char* titolo, const char* sottotitolo, const char* icona,
                                          AzioneArciere a, bool rossa) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    classe(*b, "tirella-soci-azione");
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* t = Gtk::make_managed<Gtk::Label>(titolo);
    t->set_xalign(0);
    classe(*t, "tirella-soci-titolo-azione");
    if (rossa) {
        classe(*t, "tirella-soci-rosso");
        classe(*img, "tirella-soci-rosso");
    }
    testi->pack_start(*t, false, false);
    // An empty subtitle, as for "Reimposta Password", adds no second label.
    if (*sottotitolo) {
        auto* s = Gtk::make_managed<Gtk::Label>(sottotitolo);
        s->set_xalign(0);
        classe(*s, "tirella-soci-sottotitolo");
        testi->pack_start(*s, false, false);
    }
    riga->pack_start(*img, false, false);
    riga->pack_start(*testi, true, true);
    b->add(*riga);
    accessibile(*b, titolo);
    b->signal_clicked().connect([this, a] { close(std::any(a)); });
    return *b;
}

Task<void> FoglioAzioniArciere::caricaFoto() {
    // Like _crea, this does nothing unless `self` was set.
    auto me = self.lock();
    if (!me) co_return;
    try {
        std::string b64 = co_await m_invia("get_foto_profilo_arciere_for_admin||" + m_voce.tessera);
        // An empty reply, "No" or "no" leaves the placeholder photo. The base64 is decoded on a
        // worker thread.
        if (!isOpen() || b64.empty() || b64 == "No" || b64 == "no") co_return;
        auto bytes = co_await runInWorker([b64 = std::move(b64)] { return decodificaBase64Immagine(b64); });
        if (!isOpen()) co_return;
        m_foto = decodificaImmagine(bytes);
        // The area reads m_foto directly, so a redraw is all it takes to show the photo.
        m_areaFoto->queue_draw();
    } catch (const std::exception& e) {
        log("Errore foto arciere: ", e.what());
    } catch (const Glib::Error& e) {
        log("Errore foto arciere: ", e.what());
    }
}

} // namespace tirella
