/*
 * Shows the coach's own training attachments as a list of cards, and edits one attachment at a
 * time. The library page fetches the list onto a stack of waiting, status and list pages, and
 * pushes an EditorAllegatoPage for a card or for the floating button; it reloads when the editor's
 * result is true. The editor fills its fields from the list entry, then fetches the stored data
 * and each picture, one request at a time. Files added are turned into base64 pictures and
 * thumbnails on a worker, and saving happens only in willPop, against what was loaded.
 */
#include "app/admin/gestione_allegati_admin_page.h"

#include <fstream>
#include <iterator>

#include "app/attachments/allegati_widget.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/full_screen_image_viewer.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {
// Both pages install this sheet in build(), so the card, field, tile and red-button classes used
// below resolve on either page.
const char* const kCss = R"(
.tirella-coach-vuoto { color: alpha(@t_on_surface, 0.65); padding: 24px; font-size: 15px; }
.tirella-coach-errore { color: #d32f2f; padding: 16px; font-size: 15px; }
.tirella-coach-carta { background: none; border: none; box-shadow: none; padding: 12px 14px; border-radius: 12px; }
.tirella-coach-carta:hover { background-color: alpha(@t_on_surface, 0.05); }
.tirella-coach-graffetta { color: #1E88E5; }
.tirella-coach-titolo { font-weight: bold; font-size: 15px; }
.tirella-coach-sottotitolo { color: alpha(@t_on_surface, 0.7); font-size: 13px; }
.tirella-coach-etichetta { color: alpha(@t_on_surface, 0.75); font-size: 13px; }
.tirella-coach-campo { border: 1px solid alpha(@t_on_surface, 0.35); border-radius: 8px; }
.tirella-coach-campo textview, .tirella-coach-campo textview text { background-color: transparent; }
.tirella-coach-sezione { font-weight: bold; font-size: 16px; }
.tirella-coach-fab { margin: 20px; padding: 8px 18px; border-radius: 24px; }
button.tirella-coach-rimuovi { background-image: none; background-color: #d32f2f; border: none; border-radius: 14px;
                               min-width: 28px; min-height: 28px; padding: 0; margin: 4px; }
button.tirella-coach-rimuovi image { color: white; }
.tirella-coach-rosso { color: #d32f2f; }
button.tirella-coach-pulsante-rosso { background-image: none; background-color: #d32f2f; border: none; }
button.tirella-coach-pulsante-rosso label { color: white; }
)";

constexpr const char* kErroreConnessione = "Errore di connessione.";
// Side of an image tile in pixels; thumbnails are made at twice this side (300) and the grid tiles
// are built with it.
constexpr int kLatoTessera = 150;

// Shows a transient message on the engine's overlay; does nothing when no EngineView exists.
void messaggio(const std::string& testo, MessageKind tipo) {
    if (EngineView::exists()) EngineView::instance().overlay().showMessage(testo, tipo);
}

// Whole text of the view's buffer, used for the description in the editor's snapshot.
std::string testoDi(Gtk::TextView& v) {
    return v.get_buffer()->get_text();
}

// A picture of the sheet as base64 JPEG into a thumbnail; null when it is no picture.
Glib::RefPtr<Gdk::Pixbuf> miniaturaBase64(const std::string& b64) {
    // Any std::exception from decoding or thumbnailing becomes a null pixbuf, so callers keep the
    // picture and only lack its thumbnail.
    try {
        return miniaturaAllegato(decodificaBase64Immagine(b64), 2 * kLatoTessera);
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

// ---------------------------------------------------------------- library

GestioneAllegatiAdminPage::GestioneAllegatiAdminPage() : m_invia(inviaSessione()) {}

// Builds the three stack pages ("attesa", "stato", "lista") and the floating button, then starts
// the first load.
void GestioneAllegatiAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Allegati Allenamenti");
    m_progresso.set_size_request(36, 36);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_progresso, "Caricamento");
    m_pila.add(m_progresso, "attesa");

    m_stato.set_justify(Gtk::JUSTIFY_CENTER);
    m_stato.set_line_wrap(true);
    m_riprova.set_label("Riprova");
    m_riprova.set_halign(Gtk::ALIGN_CENTER);
    // no_show_all keeps a later show_all from revealing the retry button; only the failure path
    // shows it and _mostraLista hides it.
    m_riprova.set_no_show_all(true);
    // Retry reruns the same load, which switches back to the spinner page.
    m_riprova.signal_clicked().connect([this] { spawn(_caricaDati(), "Errore caricamento allegati: "); });
    m_boxStato.set_valign(Gtk::ALIGN_CENTER);
    m_boxStato.set_spacing(8);
    m_boxStato.pack_start(m_stato, false, false);
    m_boxStato.pack_start(m_riprova, false, false);
    m_pila.add(m_boxStato, "stato");

    m_lista.set_spacing(2);
    m_lista.set_border_width(12);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_lista);
    m_pila.add(m_scorri, "lista");
    scaffold().setBody(m_pila);

    m_nuovo.set_label("Nuovo Allegato");
    m_nuovo.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_nuovo.set_always_show_image(true);
    classe(m_nuovo, "suggested-action");
    classe(m_nuovo, "tirella-coach-fab");
    accessibile(m_nuovo, "Nuovo Allegato");
    // nullopt opens the editor on a new, empty attachment.
    m_nuovo.signal_clicked().connect([this] { spawn(_apriEditor(std::nullopt), "Errore apertura allegato: "); });
    scaffold().setFloatingButton(m_nuovo);
    spawn(_caricaDati(), "Errore caricamento allegati: ");
}

// self holds a strong reference across the co_await so the page object outlives the request even
// if it is popped; mounted() then decides whether widgets are touched.
Task<void> GestioneAllegatiAdminPage::_caricaDati() {
    auto self = shared_from_this();
    m_caricamento = true;
    m_progresso.start();
    m_pila.set_visible_child("attesa");
    std::optional<std::vector<AllegatoAllenamento>> lista;
    try {
        // A throw from the request or from leggiAllegatiPropri leaves lista empty, which the check
        // below turns into the error text with the retry button.
        lista = leggiAllegatiPropri(co_await m_invia("get_allegati_allenamenti_propri"));
    } catch (const std::exception& e) {
        log("Errore caricamento allegati: ", e.what());
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    m_progresso.stop();
    if (!lista) {
        classe(m_stato, "tirella-coach-errore");
        m_stato.set_text(kErroreConnessione);
        m_riprova.show();
        m_pila.set_visible_child("stato");
        co_return;
    }
    // The whole list is replaced, then every card is rebuilt from it.
    m_allegati = std::move(*lista);
    _mostraLista();
}

// Old cards are removed from the box first and freed by clearing m_carte, which owns them.
void GestioneAllegatiAdminPage::_mostraLista() {
    for (auto& c : m_carte)
        m_lista.remove(*c);
    m_carte.clear();
    m_riprova.hide();
    // The status label also carries the connection error, so its error class goes before it may
    // show the empty message.
    m_stato.get_style_context()->remove_class("tirella-coach-errore");
    if (m_allegati.empty()) {
        classe(m_stato, "tirella-coach-vuoto");
        m_stato.set_text("Nessun allegato creato.\nPremi + per iniziare.");
        m_pila.set_visible_child("stato");
        return;
    }
    for (size_t i = 0; i < m_allegati.size(); ++i) {
        const auto& a = m_allegati[i];
        // A sheet without title shows "Senza titolo" both on its card and as its accessible name.
        std::string titolo = a.haTitolo ? a.titolo : "Senza titolo";
        auto b = std::make_unique<Gtk::Button>();
        classe(*b, "tirella-card");
        classe(*b, "tirella-coach-carta");
        accessibile(*b, titolo);
        // The managed children are freed together with the card button that holds them.
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
        auto* clip = Gtk::make_managed<Gtk::Image>();
        clip->set_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        classe(*clip, "tirella-coach-graffetta");
        auto* t = Gtk::make_managed<Gtk::Label>(titolo);
        t->set_xalign(0);
        t->set_ellipsize(Pango::ELLIPSIZE_END);
        classe(*t, "tirella-coach-titolo");
        auto* modifica = Gtk::make_managed<Gtk::Image>();
        modifica->set_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
        riga->pack_start(*clip, false, false);
        riga->pack_start(*t, true, true);
        riga->pack_start(*modifica, false, false);
        b->add(*riga);
        // The card captures its index, not the entry: the bound check covers a click reaching a
        // card after m_allegati shrank, and the editor gets a copy of the entry as it is at click
        // time.
        b->signal_clicked().connect([this, i] {
            if (i < m_allegati.size()) spawn(_apriEditor(m_allegati[i]), "Errore apertura allegato: ");
        });
        m_lista.pack_start(*b, false, false);
        b->show_all();
        m_carte.push_back(std::move(b));
    }
    m_pila.set_visible_child("lista");
}

// Pushes an editor sharing this page's sender and waits for its result; only true (saved or
// deleted) reloads the list, and no result counts as false through value_or.
Task<void> GestioneAllegatiAdminPage::_apriEditor(std::optional<AllegatoAllenamento> allegato) {
    auto self = shared_from_this();
    auto editor = std::make_shared<EditorAllegatoPage>(std::move(allegato));
    editor->impostaInvia(m_invia);
    auto esito = co_await navigator().push<bool>(editor);
    if (!mounted()) co_return;
    if (esito.value_or(false)) co_await _caricaDati();
}

// ---------------------------------------------------------------- editor

EditorAllegatoPage::EditorAllegatoPage(std::optional<AllegatoAllenamento> allegato)
    : m_allegato(std::move(allegato)), m_invia(inviaSessione()) {}

// at() throws std::out_of_range for an index past the tiles shown.
Gtk::Button& EditorAllegatoPage::immagine(size_t i) {
    return *m_tessere.at(i)->immagine;
}

// Lays out the form on a two-page stack ("attesa" and "modulo"); for an existing sheet it also
// adds the trash action and starts fetching the stored data.
void EditorAllegatoPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle(m_allegato ? "Modifica Allegato" : "Nuovo Allegato");
    if (m_allegato) {
        m_elimina.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
        m_elimina.set_relief(Gtk::RELIEF_NONE);
        accessibile(m_elimina, "Elimina allegato");
        m_elimina.set_tooltip_text("Elimina allegato");
        // The confirmation starts from an idle callback via _dopo, after this click has been
        // handled, and only if the page still exists and is mounted.
        m_elimina.signal_clicked().connect(
            [this] { _dopo([](EditorAllegatoPage& p) { spawn(p._mostraDialogElimina(), "Errore eliminazione: "); }); });
        scaffold().addAction(m_elimina);
    }

    m_spinner.set_size_request(36, 36);
    m_attesaTesto.set_text("Attendere prego...");
    m_attesa.set_spacing(12);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_attesa.pack_start(m_spinner, false, false);
    m_attesa.pack_start(m_attesaTesto, false, false);
    m_pila.add(m_attesa, "attesa");

    m_colonna.set_spacing(8);
    m_colonna.set_border_width(16);
    m_errore.set_text(kErroreConnessione);
    m_errore.set_xalign(0);
    m_errore.set_no_show_all(true);
    classe(m_errore, "tirella-coach-errore");
    m_colonna.pack_start(m_errore, false, false);

    auto etichetta = [this](Gtk::Label& l, const char* testo, const char* stile) {
        l.set_text(testo);
        l.set_xalign(0);
        classe(l, stile);
        m_colonna.pack_start(l, false, false);
    };
    etichetta(m_etTitolo, "Titolo", "tirella-coach-etichetta");
    accessibile(m_titolo, "Titolo");
    // Return in the title field does not trigger the window's default widget.
    m_titolo.set_activates_default(false);
    m_colonna.pack_start(m_titolo, false, false);
    etichetta(m_etDescrizione, "Descrizione", "tirella-coach-etichetta");
    m_descrizione.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Tab moves focus out of the description instead of inserting a tab character.
    m_descrizione.set_accepts_tab(false);
    m_descrizione.set_left_margin(10);
    m_descrizione.set_top_margin(8);
    accessibile(m_descrizione, "Descrizione");
    m_corniceDescrizione.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Min and max content heights are equal (96 pixels), so the frame keeps a fixed height and
    // longer text scrolls inside it.
    m_corniceDescrizione.set_min_content_height(4 * 20 + 16);
    m_corniceDescrizione.set_max_content_height(4 * 20 + 16);
    classe(m_corniceDescrizione, "tirella-coach-campo");
    m_corniceDescrizione.add(m_descrizione);
    m_colonna.pack_start(m_corniceDescrizione, false, false);

    m_etImmagini.set_text("Immagini:");
    m_etImmagini.set_xalign(0);
    classe(m_etImmagini, "tirella-coach-sezione");
    m_aggiungiFoto.set_label("Aggiungi Foto");
    m_aggiungiFoto.set_image_from_icon_name("insert-image-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_aggiungiFoto.set_always_show_image(true);
    accessibile(m_aggiungiFoto, "Aggiungi Foto");
    m_aggiungiFoto.signal_clicked().connect([this] { spawn(_scegliFoto(), "Errore scelta immagini: "); });
    m_rigaImmagini.set_margin_top(8);
    m_rigaImmagini.pack_start(m_etImmagini, true, true);
    m_rigaImmagini.pack_start(m_aggiungiFoto, false, false);
    m_colonna.pack_start(m_rigaImmagini, false, false);

    m_vuoto.set_text("Nessuna immagine aggiunta. Usa solo JPG o PNG.");
    m_vuoto.set_line_wrap(true);
    classe(m_vuoto, "tirella-coach-vuoto");
    m_colonna.pack_start(m_vuoto, false, false);
    m_griglia.set_row_spacing(8);
    m_griglia.set_column_spacing(8);
    m_griglia.set_halign(Gtk::ALIGN_START);
    accessibile(m_griglia, "Immagini");
    m_colonna.pack_start(m_griglia, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_pila.add(m_scorri, "modulo");
    scaffold().setBody(m_pila);

    // The list entry fills the fields and the baseline at once; _caricaDati later overwrites both
    // with the stored data.
    if (m_allegato) {
        m_titolo.set_text(m_allegato->titolo);
        m_descrizione.get_buffer()->set_text(m_allegato->descrizione);
        m_caricato.titolo = m_allegato->titolo;
        m_caricato.descrizione = m_allegato->descrizione;
        spawn(_caricaDati(), "Errore caricamento vecchie immagini: ");
    }
    // For a new sheet this leaves the form shown, the empty-picture hint visible and the grid
    // hidden.
    _aggiornaVista();
}

// Runs azione once on the next idle through a weak reference: the queued callback does not keep
// the page alive and is skipped when the page is gone or unmounted. The static_cast holds because
// the reference always comes from this EditorAllegatoPage.
void EditorAllegatoPage::_dopo(std::function<void(EditorAllegatoPage&)> azione) {
    std::weak_ptr<Page> debole = weak_from_this();
    Glib::signal_idle().connect_once([debole, azione] {
        auto p = debole.lock();
        if (p && p->mounted()) azione(static_cast<EditorAllegatoPage&>(*p));
    });
}

void EditorAllegatoPage::_aggiornaVista() {
    // The spinner page covers the data fetch and any busy operation (import, save, delete); while
    // pictures are still arriving the form stays visible and only Add Photo is disabled.
    bool attesa = m_caricamento || m_occupato;
    if (attesa) m_spinner.start();
    else m_spinner.stop();
    m_pila.set_visible_child(attesa ? "attesa" : "modulo");
    m_elimina.set_sensitive(!m_occupato);
    m_aggiungiFoto.set_sensitive(!m_immaginiInArrivo);
    m_errore.set_visible(m_caricamentoFallito);
    // The hint and the grid are shown exclusively, by whether any picture exists.
    m_vuoto.set_visible(m_immagini.empty());
    m_griglia.set_visible(!m_immagini.empty());
}

// Every tile is recreated after each change because its callbacks capture its index: after
// removing picture 1, the old picture 2 sits at index 1 and only a rebuild gives it callbacks for
// 1.
void EditorAllegatoPage::_ricostruisciGriglia() {
    for (auto& t : m_tessere)
        m_griglia.remove(t->overlay);
    m_tessere.clear();
    for (size_t i = 0; i < m_immagini.size(); ++i) {
        auto t = std::make_unique<Tessera>();
        // A picture with no thumbnail at that index gets a null pixbuf.
        t->immagine = std::make_unique<TesseraImmagine>(i < m_miniature.size() ? m_miniature[i] : Glib::RefPtr<Gdk::Pixbuf>(),
                                                        kLatoTessera, 8);
        accessibile(*t->immagine, "Immagine " + std::to_string(i + 1));
        t->immagine->signal_clicked().connect([this, i] { spawn(_apriImmagine(i), "Errore apertura immagine: "); });
        t->rimuovi = std::make_unique<Gtk::Button>();
        t->rimuovi->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
        classe(*t->rimuovi, "tirella-coach-rimuovi");
        accessibile(*t->rimuovi, "Rimuovi immagine " + std::to_string(i + 1));
        t->rimuovi->set_halign(Gtk::ALIGN_END);
        t->rimuovi->set_valign(Gtk::ALIGN_START);
        t->rimuovi->signal_clicked().connect([this, i] {
            // Deferred to idle because the rebuild destroys this very button; skipped while busy
            // or when i no longer exists. Pictures and thumbnails are erased at the same index so
            // they stay parallel.
            _dopo([i](EditorAllegatoPage& p) {
                if (p.m_occupato || i >= p.m_immagini.size()) return;
                p.m_immagini.erase(p.m_immagini.begin() + long(i));
                if (i < p.m_miniature.size()) p.m_miniature.erase(p.m_miniature.begin() + long(i));
                p._ricostruisciGriglia();
                p._aggiornaVista();
            });
        });
        // The cross sits on the tile's own corner.
        t->overlay.set_halign(Gtk::ALIGN_START);
        t->overlay.set_valign(Gtk::ALIGN_START);
        t->overlay.add(*t->immagine);
        t->overlay.add_overlay(*t->rimuovi);
        // Three tiles per row: picture 4 goes to column 1, row 1.
        m_griglia.attach(t->overlay, int(i % 3), int(i / 3));
        t->overlay.show_all();
        m_tessere.push_back(std::move(t));
    }
}

// Fetches the stored title and description, then each picture in turn, appending it to the form,
// to the baseline and to the thumbnails as it arrives, so the grid grows one tile at a time.
Task<void> EditorAllegatoPage::_caricaDati() {
    auto self = shared_from_this();
    // The id is copied here because every picture request after the suspensions needs it.
    const std::string id = m_allegato->id;
    m_caricamento = true;
    _aggiornaVista();
    try {
        auto dati = leggiDatiAllegato(co_await m_invia("get_dati_allegato_allenamento||" + senzaSeparatore(id)));
        if (!mounted()) co_return;
        // A sheet not found goes to the catch like a network failure and marks the load failed.
        if (!dati) throw std::runtime_error("allegato non trovato");
        // The title is replaced only when the stored data has one; the description always is, and
        // each value also becomes the baseline.
        if (dati->haTitolo) m_titolo.set_text(m_caricato.titolo = dati->titolo);
        m_descrizione.get_buffer()->set_text(m_caricato.descrizione = dati->descrizione);
        // From here the form is usable, while m_immaginiInArrivo keeps Add Photo disabled and
        // willPop refusing until the loop ends.
        m_caricamento = false;
        m_immaginiInArrivo = true;
        _aggiornaVista();
        for (size_t i = 0; i < dati->immagini.size(); ++i) {
            // One request per picture index, from 0 up to the count the stored data reports.
            std::string risposta = co_await m_invia(richiestaImmagineAllegato(id, i));
            // m_eliminato stops the loop once deletion has started; the flags are left as they
            // are, since deletion ends with closeWith.
            if (!mounted() || m_eliminato) co_return;
            // A missing picture would be saved back as a broken one: the load counts as failed.
            auto testo = leggiImmagineAllegato(risposta);
            if (!testo) throw std::runtime_error("immagine " + std::to_string(i) + " mancante");
            // The thumbnail is made on a worker from a copy of the text; a picture it cannot
            // decode is still added, with a null thumbnail.
            auto pb = co_await runInWorker([t = *testo] { return miniaturaBase64(t); });
            if (!mounted() || m_eliminato) co_return;
            m_immagini.push_back(*testo);
            m_caricato.immagini.push_back(*testo);
            m_miniature.push_back(pb);
            _ricostruisciGriglia();
            _aggiornaVista();
        }
    } catch (const std::exception& e) {
        log("Errore caricamento vecchie immagini: ", e.what());
        if (!mounted()) co_return;
        // A failed load shows the error label and makes willPop leave without saving; pictures
        // that did arrive stay in the grid.
        m_caricamentoFallito = true;
        messaggio(kErroreConnessione, MessageKind::Error);
    }
    if (!mounted()) co_return;
    m_caricamento = false;
    m_immaginiInArrivo = false;
    _aggiornaVista();
}

// Asks the file dialog service for several files; a missing service or a dialog error is logged
// and treated as no choice.
Task<void> EditorAllegatoPage::_scegliFoto() {
    auto self = shared_from_this();
    std::vector<std::string> percorsi;
    try {
        auto& registro = PluginRegistry::instance();
        if (!registro.has<FileDialogService>()) throw std::runtime_error("nessuna finestra di scelta file");
        // HEIC and WebP stay choosable: the extension check below names them.
        percorsi = co_await registro.get<FileDialogService>()->openFiles(
            "Aggiungi Foto",
            {FileFilter{"Immagini", {"*.jpg", "*.jpeg", "*.png", "*.heic", "*.heif", "*.webp", "*.gif", "*.bmp"}}});
    } catch (const std::exception& e) {
        log("Errore scelta immagini: ", e.what());
    }
    if (!mounted() || percorsi.empty()) co_return;
    co_await aggiungiFile(std::move(percorsi));
}

// Imports the files in order and rebuilds the grid once at the end. A call while busy (another
// import, a save or a delete) is ignored.
Task<void> EditorAllegatoPage::aggiungiFile(std::vector<std::string> percorsi) {
    auto self = shared_from_this();
    if (percorsi.empty() || m_occupato) co_return;
    m_occupato = true;
    _aggiornaVista();
    for (auto& percorso : percorsi) {
        // A file whose extension is not admitted gets a warning naming it and is skipped; the
        // remaining paths still run.
        std::string ext = estensioneFileImmagine(percorso);
        if (!estensioneAllegatoAmmessa(ext)) {
            messaggio(messaggioFormatoNonSupportato(ext), MessageKind::Warning);
            continue;
        }
        try {
            // Reading, preparaImmagine and the thumbnail all run on a worker; an unreadable file
            // or one preparaImmagine refuses throws, is reported, and the loop moves on to the
            // next path.
            auto pronta = co_await runInWorker([percorso]() -> std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>> {
                std::ifstream f(percorso, std::ios::binary);
                if (!f) throw std::runtime_error("file non leggibile: " + percorso);
                std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
                auto b64 = preparaImmagine(bytes);
                if (!b64) throw std::runtime_error("immagine non valida: " + percorso);
                return {*b64, miniaturaBase64(*b64)};
            });
            // If the page left mid-import, m_occupato stays set and nothing is rebuilt.
            if (!mounted()) co_return;
            log("Immagine allegato preparata: ", pronta.first.size(), " caratteri base64");
            m_immagini.push_back(std::move(pronta.first));
            m_miniature.push_back(pronta.second);
        } catch (const std::exception& e) {
            log("Errore elaborazione immagine: ", e.what());
            if (!mounted()) co_return;
            messaggio("Errore durante l'elaborazione di un'immagine.", MessageKind::Error);
        }
    }
    m_occupato = false;
    _ricostruisciGriglia();
    _aggiornaVista();
}

// Opens one picture full screen from its stored base64; an index past the list or undecodable data
// only logs.
Task<void> EditorAllegatoPage::_apriImmagine(size_t i) {
    auto self = shared_from_this();
    if (i >= m_immagini.size()) co_return;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = decodificaBase64Immagine(m_immagini[i]);
    } catch (const std::exception& e) {
        log("Errore apertura immagine: ", e.what());
        co_return;
    }
    co_await navigator().pushAny(std::make_shared<FullScreenImageViewer>(std::move(bytes)));
}

// Current title, description text and pictures, compared with m_caricato when leaving.
StatoEditorAllegato EditorAllegatoPage::_statoAttuale() {
    return {m_titolo.get_text(), testoDi(m_descrizione), m_immagini};
}

// Saving happens here, on leaving: the answer false keeps the page, true lets it go.
Task<bool> EditorAllegatoPage::willPop() {
    auto self = shared_from_this();
    // Until every picture arrived a save would drop the missing ones: the page waits for them.
    if (m_occupato || m_eliminato || m_caricamento || m_immaginiInArrivo) co_return false;
    // A sheet not wholly loaded is never written back: it would lose what did not arrive.
    if (m_caricamentoFallito) co_return true;
    // daSalvareUscendo gets whether the sheet is new, the current state and the baseline, and
    // returns what to send, or nothing when no save is needed.
    auto daSalvare = daSalvareUscendo(!m_allegato, _statoAttuale(), m_caricato);
    if (!daSalvare) co_return true;
    // Setting m_occupato also makes a second pop during the save, and any import or delete,
    // refuse.
    m_occupato = true;
    _aggiornaVista();
    bool salvato = false;
    try {
        std::optional<std::string> id;
        // A new sheet is sent without an id.
        if (m_allegato) id = m_allegato->id;
        co_await m_invia(richiestaSalvaAllegato(id, daSalvare->titolo, daSalvare->descrizione, daSalvare->immagini));
        salvato = true;
    } catch (const std::exception& e) {
        log("Errore salvataggio automatico: ", e.what());
    }
    if (!mounted()) co_return false;
    m_occupato = false;
    _aggiornaVista();
    if (!salvato) {
        // The pictures added are only here: the editor stays open so they are not lost.
        messaggio(kErroreConnessione, MessageKind::Error);
        co_return false;
    }
    // On success the page closes through closeWith(true), so the library reloads; this pop itself
    // answers false.
    closeWith(true);
    co_return false;
}

// Asks for confirmation, then sends the delete request and closes with true.
Task<void> EditorAllegatoPage::_mostraDialogElimina() {
    auto self = shared_from_this();
    if (m_occupato || !m_allegato) co_return;
    auto dialogo = std::make_shared<SimpleDialog>(
        "Conferma Eliminazione", "Sei sicuro di voler eliminare definitivamente questo allegato?",
        std::vector<std::string>{"Annulla", "Elimina"});
    classe(dialogo->button(1), "tirella-coach-pulsante-rosso");
    dialogo->setTitle("Conferma Eliminazione");
    auto scelta = co_await EngineView::instance().overlay().showDialog(dialogo);
    if (!mounted()) co_return;
    // Only an int choice of 1 ("Elimina") goes on; any other index, or an answer that is not an
    // int, cancels.
    auto* indice = std::any_cast<int>(&scelta);
    if (!indice || *indice != 1) co_return;
    m_occupato = true;
    // m_eliminato makes the picture loop stop at its next check and willPop refuse.
    m_eliminato = true;
    _aggiornaVista();
    try {
        co_await m_invia("elimina_allegato_allenamento||" + senzaSeparatore(m_allegato->id));
    } catch (const std::exception& e) {
        log("Errore eliminazione allegato: ", e.what());
    }
    if (!mounted()) co_return;
    // The result true makes the library page reload its list.
    closeWith(true);
    messaggio("Allegato eliminato.", MessageKind::Success);
}

} // namespace tirella
