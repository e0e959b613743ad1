/*
 * Runs the Lite screen. An access view looks up a card number on the federation site or takes the
 * details by hand. A main view has three swipeable pages (competitions, the archer's home card
 * with tools and chart, and trainings) plus an end drawer for backup, theme, logout and full
 * deletion. m_stato holds the profile, the trainings as a JSON list, the selected type and the
 * busy flag. Additions, deletions, profile changes and restores write the list to the file on a
 * worker through _salvaAllenamenti, and the profile goes to the preference store. Coroutines hold
 * a self reference and check mounted() after awaits before touching widgets.
 */
#include "app/tirella_lite_page.h"

#include <ctime>

#include "app/archivio_lite.h"
#include "app/backup_lite.h"
#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/dialoghi_lite.h"
#include "app/gare_italia_page.h"
#include "app/grafico_gare.h"
#include "app/griglia_strumenti.h"
#include "app/login_page.h"
#include "app/login_regole.h"
#include "app/score_link.h"
#include "app/score_page.h"
#include "app/score_tabella_tastiera.h"
#include "app/web_view_page.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/storage.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

using namespace std::chrono_literals;

namespace {

// Styles for the classes used below: the filled warning button and its label, the borderless
// delete icon, greyed text, card padding, drawer entries and the transparent trainings list with
// rounded rows.
const char* kCss = ".tirella-lite-rosso { background-image: none; background-color: #D32F2F; color: white; border: none; }\n"
                   ".tirella-lite-rosso label, .tirella-lite-rosso image { color: white; }\n"
                   ".tirella-lite-elimina { background: none; border: none; box-shadow: none; color: #D32F2F; }\n"
                   ".tirella-lite-elimina image { color: #D32F2F; }\n"
                   ".tirella-lite-grigio { opacity: 0.65; }\n"
                   ".tirella-lite-card { padding: 16px; }\n"
                   ".tirella-lite-voce { background: none; border: none; box-shadow: none; padding: 8px 4px; }\n"
                   "list.tirella-lite-lista { background: none; }\n"
                   "list.tirella-lite-lista row { border-radius: 8px; }\n";

void installaStile() {
    // A static flag stops the screen CSS from being added again when a second page is built in the
    // same process.
    static bool fatto = false;
    if (fatto) return;
    fatto = true;
    addScreenCss(kCss);
}

// Escapes text for Pango markup, so a name holding & or < cannot break set_markup or inject
// markup.
std::string esc(const std::string& s) { return Glib::Markup::escape_text(s); }

std::string trim(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The label takes markup, so callers pass plain text through esc first. xalign 0 aligns to the
// start and 0.5 centres.
Gtk::Label* etichetta(const std::string& markup, float xalign = 0) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(markup);
    l->set_xalign(xalign);
    l->set_line_wrap(true);
    return l;
}

// Connected to the page's cancellable: when the page cancels, the request's own cancellable is
// cancelled too.
void annullaAnche(GCancellable*, gpointer limite) { g_cancellable_cancel(G_CANCELLABLE(limite)); }

// The federation's page, 15 seconds at most; the page's own cancellable stops it too.
Task<HttpResponse> scaricaConLimite(std::string url, GCancellable* pagina) {
    // The request gets its own cancellable, so the timer can stop this download without cancelling
    // the whole page.
    GCancellable* limite = g_cancellable_new();
    Timer scadenza;
    scadenza.start(15s, [limite] { g_cancellable_cancel(limite); });
    gulong id = pagina ? g_cancellable_connect(pagina, G_CALLBACK(annullaAnche), limite, nullptr) : 0;
    // The error is held instead of rethrown at once, so the timer, the signal connection and the
    // cancellable are released on both paths before it propagates.
    std::exception_ptr errore;
    HttpResponse r;
    try {
        r = co_await httpGet(std::move(url), limite);
    } catch (...) {
        errore = std::current_exception();
    }
    scadenza.cancel();
    // id is 0 when no page cancellable was given, and then there is nothing to disconnect.
    if (id) g_cancellable_disconnect(pagina, id);
    g_object_unref(limite);
    if (errore) std::rethrow_exception(errore);
    co_return r;
}

} // namespace


RirovorAdazPage::RirovorAdazPage() : m_percorso(percorsoFileLite()) {
    // scarica holds the download function that _cercaTessera calls. The default is the 15-second
    // limited download above.
    scarica = [](std::string url, GCancellable* c) { return scaricaConLimite(std::move(url), c); };
}

RirovorAdazPage::~RirovorAdazPage() {
    // m_annulla is created in build, so a page that was never built has nothing to release here.
    if (m_annulla) g_object_unref(m_annulla);
}

void RirovorAdazPage::build() {
    installaStile();
    // dispose cancels this, which also aborts a card lookup in flight through the chaining in
    // scaricaConLimite.
    m_annulla = g_cancellable_new();
    auto& sc = scaffold();
    try {
        // A width of -1 and a height of 40 scale the logo to 40 pixels high. A logo that cannot be
        // loaded is logged and the page builds without it.
        m_logo.set(Gdk::Pixbuf::create_from_file(EngineView::instance().assetPath(DatiGlobali::percorsoLogo()), -1, 40));
    } catch (const Glib::Error& e) {
        log("Errore caricamento logo: ", e.what());
    }
    m_titolo.set_spacing(8);
    m_titolo.pack_start(m_logo, false, false);
    classe(m_testoTitolo, "tirella-title");
    m_titolo.pack_start(m_testoTitolo, false, false);
    sc.setTitleWidget(m_titolo);
    m_menu.set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    m_menu.set_tooltip_text("Impostazioni Lite");
    accessibile(m_menu, "Impostazioni Lite");
    // no_show_all keeps show_all from revealing the menu button. _mostraVista and the page-change
    // handler alone decide its visibility: only on the main view's home page.
    m_menu.set_no_show_all(true);
    m_menu.signal_clicked().connect([this] { scaffold().openEndDrawer(); });
    sc.addAction(m_menu);

    _costruisciAccesso();
    _costruisciPrincipale();
    _costruisciCassetto();
    // The views are filled before they are added and named, and _mostraVista below switches by
    // these names, so the order matters.
    m_vista.add(m_accesso, "accesso");
    m_vista.add(m_principale, "principale");
    m_vista.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
    sc.setBody(m_vista);
    _mostraVista();
    // Loading the stored profile starts only after the views exist, because it may switch to the
    // main view.
    spawn(_carica(), "Errore caricamento Lite: ");
}

Task<bool> RirovorAdazPage::willPop() {
    // The main screen has no way back but "Torna al Login".
    co_return !m_stato.profilo.has_value();
}

void RirovorAdazPage::dispose() {
    // Cancelling here stops a lookup or download in flight. The cancellable object itself is
    // released in the destructor.
    if (m_annulla) g_cancellable_cancel(m_annulla);
}

// ------------------------------------------------------------------ access screen

void RirovorAdazPage::_costruisciAccesso() {
    m_colonnaAccesso.set_spacing(12);
    m_colonnaAccesso.set_border_width(16);
    m_colonnaAccesso.set_halign(Gtk::ALIGN_CENTER);
    // min(560, 328) is 328, so the column requests 328 pixels of width.
    m_colonnaAccesso.set_size_request(std::min(560, 328), -1);
    auto carta = [this] {
        auto* c = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
        classe(*c, "tirella-card");
        classe(*c, "tirella-lite-card");
        m_colonnaAccesso.pack_start(*c, false, false);
        return c;
    };
    // Each primary button holds a stack with a label page "testo" and a spinner page "attesa", and
    // _aggiornaOccupato switches between them.
    auto pulsante = [](Gtk::Button& b, Gtk::Stack& s, Gtk::Spinner& sp, const char* testo) {
        s.add(*Gtk::make_managed<Gtk::Label>(testo), "testo");
        sp.get_style_context()->add_class("tirella-spinner-bianco");
        s.add(sp, "attesa");
        b.add(s);
        classe(b, "tirella-primary-button");
        accessibile(b, testo);
        b.set_hexpand(true);
    };
    auto* c1 = carta();
    c1->pack_start(*etichetta("<span size='large' weight='bold'>Benvenuto in Rirovor Adaz</span>", 0.5f), false, false);
    c1->pack_start(*etichetta("Inserisci il tuo numero di tessera FITArco per continuare. I dati verranno salvati solo "
                              "sul tuo telefono.",
                              0.5f),
                   false, false);
    m_campoTessera.set_placeholder_text("Numero di Tessera");
    accessibile(m_campoTessera, "Numero di Tessera");
    soloNumeri(m_campoTessera);
    m_campoTessera.signal_activate().connect([this] {
        // Enter is ignored while busy. The button relies on being insensitive then and on the busy
        // check inside _cercaTessera.
        if (!m_stato.occupato) spawn(_cercaTessera(), "Errore ricerca tessera: ");
    });
    c1->pack_start(m_campoTessera, false, false);
    pulsante(m_accedi, m_contenutoAccedi, m_spinnerAccedi, "Accedi");
    m_accedi.signal_clicked().connect([this] { spawn(_cercaTessera(), "Errore ricerca tessera: "); });
    c1->pack_start(m_accedi, false, false);

    auto* c2 = carta();
    c2->pack_start(*etichetta("<span size='large' weight='bold'>Vuoi entrare senza il numero di Tessera?</span>", 0.5f),
                   false, false);
    c2->pack_start(*etichetta("Inserisci i dati manualmente per usare ugualmente Rirovor Adaz.", 0.5f), false, false);
    pulsante(m_inserisci, m_contenutoInserisci, m_spinnerInserisci, "Inserisci");
    m_inserisci.signal_clicked().connect([this] { spawn(_mostraDialogManuale(), "Errore dati manuali: "); });
    c2->pack_start(m_inserisci, false, false);

    m_accesso.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_accesso.add(m_colonnaAccesso);
}

// Mirrors m_stato.occupato onto the access widgets: while busy the field and both buttons are
// insensitive and both spinners run in place of the labels.
void RirovorAdazPage::_aggiornaOccupato() {
    bool o = m_stato.occupato;
    m_accedi.set_sensitive(!o);
    m_inserisci.set_sensitive(!o);
    m_campoTessera.set_sensitive(!o);
    for (auto [s, sp] : {std::pair{&m_contenutoAccedi, &m_spinnerAccedi}, std::pair{&m_contenutoInserisci, &m_spinnerInserisci}}) {
        s->set_visible_child(o ? "attesa" : "testo");
        if (o) sp->start();
        else sp->stop();
    }
}

// The view follows whether a profile exists. Entering the main view refreshes the card and moves
// pager and bar to home (index 1) without animation.
void RirovorAdazPage::_mostraVista() {
    bool principale = m_stato.profilo.has_value();
    m_vista.set_visible_child(principale ? "principale" : "accesso");
    m_testoTitolo.set_text(principale ? "Rirovor Adaz" : "Rirovor Adaz - Accesso");
    m_logo.set_visible(principale);
    // The back button appears only on the access view, and only when there is a page below to
    // return to.
    scaffold().setBackButtonVisible(!principale && navigator().canPop());
    m_menu.set_visible(principale && m_pagine.current() == 1);
    // Falling back to access, as after a full deletion, also closes the drawer if it is still
    // open.
    if (!principale && scaffold().endDrawerOpen()) scaffold().closeEndDrawer();
    if (principale) {
        _aggiornaHome();
        m_pagine.goTo(1, false);
        m_barra.setSelected(1);
    }
}

// Looks up the typed card on the federation site and parses the page on a worker. When a profile
// results, it is applied through _impostaProfilo. Any failure becomes one message, shown after the
// busy state ends.
Task<void> RirovorAdazPage::_cercaTessera() {
    auto self = _self();
    std::string tessera = trim(m_campoTessera.get_text());
    // Empty text or a lookup already running ends here before anything is marked busy.
    if (tessera.empty() || m_stato.occupato) co_return;
    tessera = applicaAlias(tessera);
    // occupato is set before the first await, so a second Enter or click during the lookup is
    // refused.
    m_stato.occupato = true;
    _aggiornaOccupato();
    std::optional<std::string> errore;
    std::optional<ProfiloLite> profilo;
    try {
        auto r = co_await scarica(Settings::get().federationSite + "/arcieri/situazione.php?Codice=" +
                                      percentEncodeComponent(tessera),
                                  m_annulla);
        if (!mounted()) co_return;
        // Any status other than 200 counts as an unreachable server, and the body is not parsed.
        if (r.status != 200) {
            errore = "Impossibile contattare il server FITArco.";
        } else {
            // The body is moved into the worker, so parsing a large page does not block the main
            // loop.
            profilo = co_await runInWorker([corpo = std::move(r.body), tipo = r.contentType, tessera] {
                return leggiPaginaFederazione(corpo, tipo, tessera);
            });
            if (!mounted()) co_return;
            if (!profilo) errore = "Numero di tessera non trovato o errato. Riprova.";
        }
    } catch (const std::exception& e) {
        // Whatever the download or the parser throws, including cancellation, ends with the same
        // network message.
        log("Errore ricerca tessera: ", e.what());
        errore = "Errore di rete. Controlla la connessione.";
    }
    if (!mounted()) co_return;
    // The profile is applied before the busy state ends, so the buttons stay disabled until the
    // profile and the trainings are saved.
    if (profilo) co_await _impostaProfilo(std::move(*profilo));
    if (!mounted()) co_return;
    m_stato.occupato = false;
    _aggiornaOccupato();
    if (errore) Overlay::instance().showMessage(*errore, MessageKind::Error);
}

Task<void> RirovorAdazPage::_mostraDialogManuale() {
    auto self = _self();
    auto esito = co_await Overlay::instance().showDialog(std::make_shared<DialogDatiBaseLite>());
    if (!mounted()) co_return;
    // Only a ProfiloLite result sets the profile. Any other result, such as a closed dialog, does
    // nothing.
    if (auto* p = std::any_cast<ProfiloLite>(&esito)) co_await _impostaProfilo(*p);
}

Task<void> RirovorAdazPage::_impostaProfilo(ProfiloLite p) {
    auto self = _self();
    // The file first: after a lost preference store the trainings are still there, and saving an
    // empty list over them would lose them.
    m_stato.allenamenti = Json::array();
    // If the file cannot be loaded, the profile is not set and the access view stays, so nothing
    // is saved over the stored data.
    if (!co_await _caricaAllenamenti() || !mounted()) co_return;
    m_stato.profilo = std::move(p);
    _mostraVista();
    // The profile is stored before the trainings. The list saved next is whatever the file or the
    // old key held.
    co_await _salvaProfilo();
    if (!mounted()) co_return;
    co_await _salvaAllenamenti();
}

// ------------------------------------------------------------------ loading and saving

Task<void> RirovorAdazPage::_carica() {
    auto self = _self();
    auto& prefs = PreferenceStore::instance();
    auto tessera = prefs.getString(chiavi::liteTessera);
    // No stored card, or an empty one, means the access view.
    if (!tessera || tessera->empty()) {
        m_stato.profilo.reset();
        _mostraVista();
        co_return;
    }
    bool eraAperta = m_stato.profilo.has_value();
    m_stato.profilo = ProfiloLite{*tessera, prefs.getString(chiavi::liteNome).value_or(kAtletaSconosciuto),
                                  prefs.getString(chiavi::liteSocieta).value_or(kSocietaNonSpecificata)};
    // _mostraVista runs only on the first switch to the main view because it resets the pager to
    // home. A reload after returning from a training only refreshes the card, so the trainings
    // page stays in front.
    if (!eraAperta) _mostraVista();
    else _aggiornaHome();
    // The result is ignored here: _caricaAllenamenti has already shown its own error.
    co_await _caricaAllenamenti();
}

// Reads the trainings on a worker from the file and from the old preference key, with a write
// number taken from prossimoNumeroScrittura. It returns false only when loading throws or the page
// has gone.
Task<bool> RirovorAdazPage::_caricaAllenamenti() {
    auto self = _self();
    auto& prefs = PreferenceStore::instance();
    std::optional<std::string> chiave = prefs.getString(chiavi::liteTrainings);
    uint64_t numero = prossimoNumeroScrittura();
    CaricamentoLite c;
    try {
        c = co_await runInWorker([percorso = m_percorso, chiave, numero] {
            return caricaAllenamentiLite(percorso, chiave, numero);
        });
    } catch (const std::exception& e) {
        if (!mounted()) co_return false;
        log("Errore caricamento allenamenti Lite: ", e.what());
        Overlay::instance().showMessage(std::string("Errore durante il caricamento: ") + e.what(), MessageKind::Error);
        co_return false;
    }
    // The key goes even if the screen has gone: its content is in a file now.
    if (c.rimuoviChiave) co_await prefs.remove(chiavi::liteTrainings);
    if (!mounted()) co_return false;
    // When nothing was found the in-memory list is kept, such as the empty array set by
    // _impostaProfilo, and the rows are rebuilt from it either way.
    if (c.trovata) m_stato.allenamenti = std::move(c.lista);
    _ricostruisciLista();
    // A set-aside file takes precedence over a set-aside key, so at most one warning is shown.
    if (c.fileAccantonato)
        Overlay::instance().showMessage("Il file degli allenamenti non era leggibile: è stato conservato come " +
                                            *c.fileAccantonato + ".",
                                        MessageKind::Warning);
    else if (c.chiaveAccantonata)
        Overlay::instance().showMessage("I vecchi allenamenti non erano leggibili: sono stati conservati come " +
                                            *c.chiaveAccantonata + ".",
                                        MessageKind::Warning);
    co_return true;
}

Task<void> RirovorAdazPage::_salvaProfilo() {
    // With no profile there is nothing to store and the preferences stay untouched.
    if (!m_stato.profilo) co_return;
    // A copy is taken so that the three awaited writes store one consistent profile, even if
    // m_stato changes between them.
    auto p = *m_stato.profilo;
    auto& prefs = PreferenceStore::instance();
    co_await prefs.setString(chiavi::liteTessera, p.tessera);
    co_await prefs.setString(chiavi::liteNome, p.nome);
    co_await prefs.setString(chiavi::liteSocieta, p.societa);
}

Task<bool> RirovorAdazPage::_salvaAllenamenti() {
    auto self = _self();
    // The write number is taken on the main thread before the worker starts, in the same way as in
    // _caricaAllenamenti.
    uint64_t numero = prossimoNumeroScrittura();
    try {
        // The list is captured by value, so edits made on screen while the worker writes do not
        // change what is written.
        co_await runInWorker([percorso = m_percorso, lista = m_stato.allenamenti, numero] {
            return scriviAllenamentiLite(percorso, lista, numero);
        });
        co_return true;
    } catch (const std::exception& e) {
        log("Errore salvataggio allenamenti Lite: ", e.what());
        if (!mounted()) co_return false;
        Overlay::instance().showMessage(std::string("Errore durante il salvataggio: ") + e.what(), MessageKind::Error);
    }
    // The sheet writes by position: a list that differs from the file would score another training.
    Json file = co_await runInWorker([percorso = m_percorso] { return rileggiAllenamentiLite(percorso); });
    if (!mounted()) co_return false;
    // Replacing the list with the file's content undoes the unsaved change on screen. For example,
    // a training whose deletion failed to save shows up again.
    m_stato.allenamenti = std::move(file);
    _ricostruisciLista();
    co_return false;
}

// ------------------------------------------------------------------ trainings

Task<void> RirovorAdazPage::_aggiungi() {
    auto self = _self();
    if (!m_stato.profilo) co_return;
    GDate oggi;
    g_date_clear(&oggi, 1);
    g_date_set_time_t(&oggi, std::time(nullptr));
    // A negative selection is clamped to the first type. at() throws if the stored index is past
    // the end of tipiLite.
    const auto& tipo = tipiLite().at(size_t(std::max(0, m_stato.tipoSelezionato)));
    Json voce = nuovoAllenamentoLite(Settings::get().supportSite, tipo.codice, *m_stato.profilo, oggi);
    // The new training goes to position 0 and its row to index 0. Counting it in m_righeCostruite
    // keeps the built rows as the first entries of the list, so the idle batches go on at the
    // right position.
    m_stato.allenamenti.insert(m_stato.allenamenti.begin(), voce);
    // One row at the top at once; the file is written on a worker meanwhile.
    auto* riga = _creaRiga(voce);
    m_lista.insert(*riga, 0);
    ++m_righeCostruite;
    riga->show_all();
    m_vuoto.hide();
    m_lista.show();
    co_await _salvaAllenamenti();
}

Task<void> RirovorAdazPage::_mostraDialogElimina(int indice) {
    auto self = _self();
    auto d = std::make_shared<SimpleDialog>("Elimina", "Vuoi eliminare questo allenamento?",
                                            std::vector<std::string>{"Annulla", "Elimina"});
    classe(d->button(1), "tirella-lite-rosso");
    auto r = co_await Overlay::instance().showDialog(d);
    if (!mounted()) co_return;
    auto* i = std::any_cast<int>(&r);
    // The index is checked against the current size after the dialog, and anything other than the
    // int 1 ("Elimina") cancels.
    if (!i || *i != 1 || indice < 0 || size_t(indice) >= m_stato.allenamenti.size()) co_return;
    m_stato.allenamenti.erase(m_stato.allenamenti.begin() + indice);
    // Only rows already built exist to be removed. Lowering the count keeps the idle batches
    // indexing the list correctly after the erase.
    if (size_t(indice) < m_righeCostruite) {
        if (auto* riga = m_lista.get_row_at_index(indice)) m_lista.remove(*riga);
        --m_righeCostruite;
    }
    // Removing the last training swaps the list for the empty-state label.
    if (m_stato.allenamenti.empty()) _mostraVuoto();
    co_await _salvaAllenamenti();
}

Task<void> RirovorAdazPage::_apriAllenamento(int indice) {
    auto self = _self();
    // An index out of range, as from a list that changed meanwhile, opens nothing.
    if (indice < 0 || size_t(indice) >= m_stato.allenamenti.size()) co_return;
    const Json& voce = m_stato.allenamenti[size_t(indice)];
    std::string link = voce.value("link", "");
    // A missing link gives an empty one, and a type that is missing or not text gives an empty
    // type for numeroTabellaPerTipo.
    std::string tipo = voce.contains("type") && voce["type"].is_string() ? voce["type"].get<std::string>() : "";
    auto pagina = std::make_shared<NativeTableScorePage>(link, indice, 0, numeroTabellaPerTipo(tipo), false, true);
    pagina->impostaFileLite(m_percorso);
    co_await navigator().pushAny(pagina);
    if (!mounted()) co_return;
    // Once the push's await completes, profile and trainings are reloaded from storage, so what
    // the score page wrote is shown.
    co_await _carica();
}

// ------------------------------------------------------------------ drawer actions

Task<void> RirovorAdazPage::_esporta() {
    auto self = _self();
    scaffold().closeEndDrawer();
    // An empty list is refused before any dialog opens.
    if (m_stato.allenamenti.empty()) {
        Overlay::instance().showMessage("Nessun dato da esportare.", MessageKind::Error);
        co_return;
    }
    // A copy is taken so that encoding and writing use the list as it was when export started.
    Json lista = m_stato.allenamenti;
    try {
        // The text is encoded before the save dialog, so an encoding error is reported without
        // asking for a place.
        std::string testo = co_await runInWorker([lista] { return codificaBackupLite(lista); });
        if (!mounted()) co_return;
        GDateTime* adesso = g_date_time_new_now_local();
        std::string nome = nomeBackupLite(adesso);
        g_date_time_unref(adesso);
        auto dove = co_await PluginRegistry::instance().get<FileDialogService>()->saveFile("Esporta Backup", nome);
        // A cancelled save dialog ends here without any message.
        if (!mounted() || !dove) co_return;
        co_await runInWorker([percorso = *dove, testo, lista] { scriviFileBackupLite(percorso, testo, lista); });
        if (!mounted()) co_return;
        Overlay::instance().showMessage("Backup salvato con successo!", MessageKind::Success);
    } catch (const std::exception& e) {
        log("Errore esportazione backup Lite: ", e.what());
        if (!mounted()) co_return;
        Overlay::instance().showMessage(std::string("Errore durante l'esportazione: ") + e.what(), MessageKind::Error);
    }
}

Task<void> RirovorAdazPage::_eliminaTutto() {
    auto self = _self();
    auto d = std::make_shared<SimpleDialog>("Attenzione", "Vuoi davvero eliminare tutti i dati salvati su questo dispositivo?",
                                            std::vector<std::string>{"Annulla", "Elimina"});
    classe(d->button(1), "tirella-lite-rosso");
    auto r = co_await Overlay::instance().showDialog(d);
    if (!mounted()) co_return;
    auto* i = std::any_cast<int>(&r);
    if (!i || *i != 1) co_return;
    auto& prefs = PreferenceStore::instance();
    // All four keys go first, and then the trainings file.
    for (const char* k : {chiavi::liteTessera, chiavi::liteNome, chiavi::liteSocieta, chiavi::liteTrainings})
        co_await prefs.remove(k);
    try {
        co_await runInWorker([percorso = m_percorso] { eliminaFileLite(percorso); });
    } catch (const std::exception& e) {
        log("Errore eliminazione allenamenti Lite: ", e.what());
        if (mounted()) Overlay::instance().showMessage(std::string("Errore durante l'eliminazione: ") + e.what(), MessageKind::Error);
    }
    // A failed file deletion is reported, but the profile is still cleared and the access view
    // returns.
    if (!mounted()) co_return;
    m_stato.profilo.reset();
    m_stato.allenamenti = Json::array();
    _ricostruisciLista();
    scaffold().closeEndDrawer();
    // The card field is emptied so the deleted card is not offered again.
    m_campoTessera.set_text("");
    _mostraVista();
}

void RirovorAdazPage::_tornaAlLogin() {
    scaffold().closeEndDrawer();
    // The page stack is replaced by the login page. Together with willPop, this is the only way
    // out of the main view.
    navigator().clearAndShow(std::make_shared<LoginPage>(true));
}

// Each link opens in a new web view page pushed over this one.
void RirovorAdazPage::_apriUrl(const std::string& url) { navigator().show(std::make_shared<GenericWebViewPage>(url)); }

// ------------------------------------------------------------------ main screen

void RirovorAdazPage::_costruisciPrincipale() {
    // Page 0: the calendar's search in its Lite form: read-only, nothing goes to a club.
    m_calendario = std::make_shared<GareItaliaPage>(true);
    m_paginaGare.pack_start(m_calendario->contenuto(), true, true);

    // Page 1: the archer's card, the tools, the competitions chart.
    m_colonnaHome.set_spacing(8);
    m_colonnaHome.set_margin_top(8);
    m_colonnaHome.set_margin_bottom(16);
    auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
    classe(*carta, "tirella-card");
    classe(*carta, "tirella-lite-card");
    auto* persona = Gtk::make_managed<Gtk::Image>("avatar-default-symbolic", Gtk::ICON_SIZE_DIALOG);
    carta->pack_start(*persona, false, false);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    for (auto* l : {&m_nome, &m_societa, &m_tessera}) {
        l->set_xalign(0);
        l->set_line_wrap(true);
        l->set_selectable(false);
        testi->pack_start(*l, false, false);
    }
    classe(m_tessera, "tirella-lite-grigio");
    carta->pack_start(*testi, true, true);
    m_colonnaHome.pack_start(*carta, false, false);
    auto* titoloStrumenti = etichetta("<span size='large' weight='bold'>Strumenti</span>");
    titoloStrumenti->set_margin_start(16);
    titoloStrumenti->set_margin_top(8);
    m_colonnaHome.pack_start(*titoloStrumenti, false, false);
    m_strumenti = std::make_unique<GrigliaStrumenti>(strumentiLite(), layoutStrumentiLite,
                                                     [this](const std::string& url) { _apriUrl(url); });
    // The tool grid is laid out for the navigator's width at build time.
    m_strumenti->disponi(EngineView::instance().navigator().widget().get_allocated_width());
    m_colonnaHome.pack_start(*m_strumenti, false, false);
    auto* cartaGare = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    classe(*cartaGare, "tirella-card");
    classe(*cartaGare, "tirella-lite-card");
    // The chart gets the card known at build time, or empty before any profile. _aggiornaHome
    // passes the card later through impostaTessera.
    m_grafico = std::make_unique<GraficoMieGare>(m_stato.profilo ? m_stato.profilo->tessera : "");
    cartaGare->pack_start(*m_grafico, false, false);
    m_mieGare.set_label("Visualizza tutte le mie gare");
    accessibile(m_mieGare, "Visualizza tutte le mie gare");
    classe(m_mieGare, "tirella-primary-button");
    m_mieGare.signal_clicked().connect([this] {
        // Without a profile the button does nothing. The address also carries whether the current
        // palette is dark.
        if (m_stato.profilo)
            _apriUrl(indirizzoMieGare(Settings::get().supportSite, m_stato.profilo->tessera, currentPalette().dark));
    });
    cartaGare->pack_start(m_mieGare, false, false);
    m_colonnaHome.pack_start(*cartaGare, false, false);
    m_scorriHome.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriHome.add(m_colonnaHome);

    // Page 2: the trainings.
    m_colonnaAllenamenti.set_spacing(10);
    m_colonnaAllenamenti.set_border_width(12);
    m_colonnaAllenamenti.pack_start(*etichetta("<span size='large' weight='bold'>I Tuoi Allenamenti</span>"), false,
                                    false);
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    for (const auto& t : tipiLite()) m_tipo.append(t.etichetta);
    // The combo starts from the stored selection, so a rebuilt page shows the same type.
    m_tipo.set_active(m_stato.tipoSelezionato);
    accessibile(m_tipo, "Tipo di allenamento");
    // A get_active_row_number of -1 (no active row) is stored as 0, so _aggiungi always gets a
    // valid first index.
    m_tipo.signal_changed().connect([this] { m_stato.tipoSelezionato = std::max(0, m_tipo.get_active_row_number()); });
    m_aggiungi.set_label("Aggiungi");
    accessibile(m_aggiungi, "Aggiungi");
    classe(m_aggiungi, "tirella-primary-button");
    m_aggiungi.signal_clicked().connect([this] { spawn(_aggiungi(), "Errore aggiunta allenamento Lite: "); });
    riga->pack_start(m_tipo, true, true);
    riga->pack_start(m_aggiungi, false, false);
    m_colonnaAllenamenti.pack_start(*riga, false, false);
    m_vuoto.set_text("Nessun allenamento salvato.");
    classe(m_vuoto, "tirella-lite-grigio");
    m_vuoto.set_margin_top(24);
    // no_show_all on the label and the list lets _mostraVuoto and _ricostruisciLista decide which
    // one shows, whatever show_all does to the page.
    m_vuoto.set_no_show_all(true);
    m_colonnaAllenamenti.pack_start(m_vuoto, false, false);
    classe(m_lista, "tirella-lite-lista");
    m_lista.set_selection_mode(Gtk::SELECTION_NONE);
    m_lista.set_activate_on_single_click(true);
    m_lista.set_no_show_all(true);
    accessibile(m_lista, "Allenamenti");
    m_lista.signal_row_activated().connect([this](Gtk::ListBoxRow* r) {
        // The row's index is used directly as the training's position, which relies on rows being
        // built in list order.
        if (r) spawn(_apriAllenamento(r->get_index()), "Errore apertura allenamento Lite: ");
    });
    m_colonnaAllenamenti.pack_start(m_lista, false, false);
    m_scorriAllenamenti.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriAllenamenti.add(m_colonnaAllenamenti);

    // Positions 0, 1 and 2 here are the indexes that the bar items and goTo use.
    Gtk::Widget* pagine[3] = {&m_paginaGare, &m_scorriHome, &m_scorriAllenamenti};
    for (int i = 0; i < 3; ++i) {
        m_mantieni[i] = std::make_unique<LiteMantieniStato>(*pagine[i]);
        m_pagine.addPage(*m_mantieni[i]);
    }
    m_pagine.goTo(1, false);
    // Every page change keeps the bar in step, shows the menu only on home with a profile, and
    // closes the drawer away from home.
    m_pagine.signal_page_changed().connect([this](int i) {
        m_barra.setSelected(i);
        m_menu.set_visible(m_stato.profilo && i == 1);
        if (i != 1 && scaffold().endDrawerOpen()) scaffold().closeEndDrawer();
    });
    m_barra.addItem("starred-symbolic", "Gare");
    m_barra.addItem("go-home-symbolic", "Home");
    m_barra.addItem("appointment-soon-symbolic", "Allenamenti");
    m_barra.setSelected(1);
    // A tap on the bar animates the change. The programmatic goTo calls elsewhere pass false and
    // do not.
    m_barra.signal_selected().connect([this](int i) { m_pagine.goTo(i, true); });
    m_principale.pack_start(m_pagine, true, true);
    m_principale.pack_start(m_barra, false, false);
    _ricostruisciLista();
}

void RirovorAdazPage::_aggiornaHome() {
    if (!m_stato.profilo) return;
    const auto& p = *m_stato.profilo;
    // The name goes into markup and is escaped. Club and card are set as plain text and need no
    // escaping.
    m_nome.set_markup("<span size='x-large' weight='bold'>" + esc(p.nome) + "</span>");
    m_societa.set_text(p.societa);
    m_tessera.set_text("Tessera: " + p.tessera);
    if (m_grafico) m_grafico->impostaTessera(p.tessera);
}

// Builds one training row from the entry's title and subtitle, with a delete button at the end.
Gtk::ListBoxRow* RirovorAdazPage::_creaRiga(const Json& voce) {
    auto* riga = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    box->set_border_width(8);
    box->pack_start(*Gtk::make_managed<Gtk::Image>("x-office-document-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR), false,
                    false);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    std::string titolo = titoloRigaLite(voce), sottotitolo = sottotitoloRigaLite(voce);
    auto* t = etichetta("<b>" + esc(titolo) + "</b>");
    auto* st = etichetta(esc(sottotitolo));
    classe(*st, "tirella-lite-grigio");
    testi->pack_start(*t, false, false);
    testi->pack_start(*st, false, false);
    box->pack_start(*testi, true, true);
    auto* elimina = Gtk::make_managed<Gtk::Button>();
    elimina->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
    classe(*elimina, "tirella-lite-elimina");
    elimina->set_tooltip_text("Elimina");
    accessibile(*elimina, "Elimina " + titolo);
    elimina->set_valign(Gtk::ALIGN_CENTER);
    // The row is captured and its index is read at click time, so rows inserted or removed above
    // it do not make it delete the wrong training.
    elimina->signal_clicked().connect([this, riga] {
        spawn(_mostraDialogElimina(riga->get_index()), "Errore eliminazione allenamento Lite: ");
    });
    box->pack_start(*elimina, false, false);
    riga->add(*box);
    // The row's accessible name joins title and subtitle, for example "title, subtitle".
    accessibile(*riga, titolo + ", " + sottotitolo);
    return riga;
}

void RirovorAdazPage::_mostraVuoto() {
    m_lista.hide();
    m_vuoto.show();
}

void RirovorAdazPage::_ricostruisciLista() {
    // Every row is removed and the count is reset before rebuilding from m_stato.allenamenti.
    for (auto* c : m_lista.get_children()) m_lista.remove(*c);
    m_righeCostruite = 0;
    // The new generation makes any idle callback left from an earlier rebuild stop at its next
    // call.
    ++m_generazioneLista;
    if (m_stato.allenamenti.empty()) {
        _mostraVuoto();
        return;
    }
    m_vuoto.hide();
    m_lista.show();
    // The first screenfuls at once, the rest while the loop is idle: 2,000 rows of widgets would
    // keep the page from its first frame for seconds. The rows stay the first ones of the list in
    // order, so a row's index is its training's position.
    _aggiungiRighe(40);
    // Lists of 40 or fewer are complete at this point, and no idle callback is added.
    if (m_righeCostruite >= m_stato.allenamenti.size()) return;
    // The callback stops when the page is gone, when a newer rebuild has started, or when every
    // training has a row. For example, 2,000 trainings take 40 rows now and then 20 idle calls of
    // 100.
    Glib::signal_idle().connect([vivo = std::weak_ptr<Page>(shared_from_this()), this, g = m_generazioneLista] {
        if (!vivo.lock() || g != m_generazioneLista) return false;
        _aggiungiRighe(100);
        return m_righeCostruite < m_stato.allenamenti.size();
    });
}

void RirovorAdazPage::_aggiungiRighe(size_t quante) {
    // The end is clamped to the list size. With 2,000 trainings, 40 built and quante 100, rows 40
    // to 139 are built.
    size_t fine = std::min(m_stato.allenamenti.size(), m_righeCostruite + quante);
    for (; m_righeCostruite < fine; ++m_righeCostruite) {
        auto* riga = _creaRiga(m_stato.allenamenti[m_righeCostruite]);
        m_lista.append(*riga);
        riga->show_all(); // the list itself is no-show-all: its rows are shown one by one
    }
}

// ------------------------------------------------------------------ drawer

void RirovorAdazPage::_costruisciCassetto() {
    m_cassetto.set_spacing(6);
    classe(m_cassetto, "tirella-drawer");
    // Top-level drawer widgets are owned by m_widgetCassetto so voceCassetto can search them.
    // Inner managed widgets belong to their parents.
    auto aggiungi = [this](std::unique_ptr<Gtk::Widget> w) {
        m_cassetto.pack_start(*w, false, false);
        m_widgetCassetto.push_back(std::move(w));
    };
    auto titolo = std::make_unique<Gtk::Label>();
    titolo->set_markup("<b><big>Impostazioni Lite</big></b>");
    titolo->set_xalign(0);
    aggiungi(std::move(titolo));
    auto voce = [&](const char* icona, const char* testo, std::function<void()> azione) {
        auto b = std::make_unique<Gtk::Button>();
        classe(*b, "tirella-lite-voce");
        auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        r->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR), false, false);
        auto* l = Gtk::make_managed<Gtk::Label>(testo);
        l->set_xalign(0);
        r->pack_start(*l, true, true);
        b->add(*r);
        accessibile(*b, testo);
        b->signal_clicked().connect(std::move(azione));
        aggiungi(std::move(b));
    };
    voce("document-open-symbolic", "Importa Backup", [this] { spawn(_mostraDialogImporta(), "Errore importazione: "); });
    voce("document-save-symbolic", "Esporta Backup", [this] { spawn(_esporta(), "Errore esportazione: "); });
    m_selettoreTema.set_margin_top(12);
    // The theme selector is packed directly and not kept in m_widgetCassetto, so voceCassetto
    // cannot find it.
    m_cassetto.pack_start(m_selettoreTema, false, false);
    voce("system-log-out-symbolic", "Torna al Login", [this] { _tornaAlLogin(); });
    auto elimina = std::make_unique<Gtk::Button>("Elimina Tutto ed Esci");
    classe(*elimina, "tirella-lite-rosso");
    accessibile(*elimina, "Elimina Tutto ed Esci");
    elimina->set_margin_top(12);
    elimina->signal_clicked().connect([this] { spawn(_eliminaTutto(), "Errore eliminazione dati Lite: "); });
    aggiungi(std::move(elimina));
    auto piede = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    piede->set_valign(Gtk::ALIGN_END);
    piede->pack_start(*etichetta("<b>Dezozir Aravu Lite</b>", 0.5f), false, false);
    piede->pack_start(*etichetta(esc(std::string("Versione: ") + kVersioneApp), 0.5f), false, false);
    auto* credito = etichetta("<small>Fatto con cura per gli arcieri senza società</small>", 0.5f);
    classe(*credito, "tirella-lite-grigio");
    piede->pack_start(*credito, false, false);
    // pack_end with valign END keeps the footer at the bottom of the drawer, below the entries.
    m_cassetto.pack_end(*piede, false, false);
    m_widgetCassetto.push_back(std::move(piede));
    scaffold().setEndDrawer(m_cassetto, 0.85);
}

Gtk::Button& RirovorAdazPage::voceCassetto(const std::string& nome) {
    for (auto& w : m_widgetCassetto)
        if (auto* b = dynamic_cast<Gtk::Button*>(w.get()); b && b->get_accessible()->get_name() == nome) return *b;
    throw std::out_of_range("voce del cassetto: " + nome);
}

} // namespace tirella
