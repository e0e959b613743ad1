/*
 * Builds the movement form inside a stack whose first page is a spinner, shown until the category
 * and member suggestions have loaded. The fields feed datiValidi. _salvaMovimento sends the
 * movement once, keeps its id in m_idCreato, then uploads the queued files through the shared
 * CaricamentoAllegati. _aggiornaStato is where sensitivity, labels and visibility are derived from
 * m_caricamentoSuggerimenti, m_elaborazione, m_salvataggio and bloccato(); each async step sets
 * its flag, then calls it. The coroutines hold shared_from_this and check mounted() after each
 * await, so a popped page is not touched.
 */
#include "app/Contabilita/editor_movimento_page.h"

#include "app/Contabilita/stile_contabilita.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/overlay.h"

namespace tirella {

namespace {
// Giorno stores year, month and day as numbers; the month number is cast straight to Glib's month
// enum, so 3 becomes March.
Glib::Date dataGlib(const Giorno& g) { return Glib::Date(Glib::Date::Day(g.giorno), Glib::Date::Month(g.mese), g.anno); }

// Turns two radio buttons into a linked pair of equal-width toggle buttons: set_mode(false) drops
// the radio indicator. With an icon name, contenutoPulsante sets icon and text; without one, a
// plain label and accessible name. join_group puts `b` in `a`'s group, so only one of them is
// active at a time.
void due(Gtk::Box& riga, Gtk::RadioButton& a, const char* ta, const char* ia, Gtk::RadioButton& b, const char* tb,
         const char* ib) {
    riga.set_homogeneous(true);
    riga.set_spacing(0);
    riga.get_style_context()->add_class("linked");
    for (auto [w, t, i] : {std::tuple{&a, ta, ia}, std::tuple{&b, tb, ib}}) {
        w->set_mode(false);
        if (i) {
            contenutoPulsante(*w, i, t);
        } else {
            w->set_label(t);
            accessibile(*w, t);
        }
        riga.pack_start(*w);
    }
    b.join_group(a);
}
} // namespace

EditorMovimentoPage::EditorMovimentoPage(int64_t idAnno, ServiziContabilita servizi)
    : m_idAnno(idAnno), m_servizi(serviziContabilitaSessione(std::move(servizi))) {
    m_caricamento = std::make_shared<CaricamentoAllegati>(m_servizi.invia, usoMovimenti());
}

EditorMovimentoPage::~EditorMovimentoPage() = default;

void EditorMovimentoPage::build() {
    installaCssContabilita();
    scaffold().setTitle("Registra Movimento");

    auto* attesaSpinner = Gtk::make_managed<Gtk::Spinner>();
    attesaSpinner->set_size_request(40, 40);
    attesaSpinner->start();
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_attesa.set_spacing(10);
    m_attesa.pack_start(*attesaSpinner, false, false);
    m_attesa.pack_start(*Gtk::make_managed<Gtk::Label>("Attendere..."), false, false);

    m_colonna.set_spacing(10);
    m_colonna.set_border_width(16);
    auto* tipo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    due(*tipo, m_uscita, "Uscita", "go-up-symbolic", m_entrata, "Entrata", "go-down-symbolic");
    auto* metodo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    due(*metodo, m_banca, "Banca", nullptr, m_cassa, "Cassa", nullptr);
    // Defaults are expense and bank. Only m_entrata's toggled signal is connected, and it fires
    // both when income is picked and when it is left, so it covers both directions.
    m_uscita.set_active(true);
    m_banca.set_active(true);
    m_entrata.signal_toggled().connect([this] { _aggiornaTipo(); });
    m_colonna.pack_start(*tipo, false, false);
    m_colonna.pack_start(*metodo, false, false);

    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* colImporto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    colImporto->pack_start(*etichettaConta("Importo (€)", "tirella-conta-grigio"), false, false);
    m_importo.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
    m_importo.get_style_context()->add_class("tirella-conta-grande");
    accessibile(m_importo, "Importo (€)");
    colImporto->pack_start(m_importo, false, false);
    auto* colData = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    colData->pack_start(*etichettaConta("Data", "tirella-conta-grigio"), false, false);
    colData->pack_start(m_data, false, false);
    m_data.signal_clicked().connect([this] { spawn(_scegliData(), "Errore scelta data: "); });
    riga->pack_start(*colImporto, true, true);
    riga->pack_start(*colData, false, false);
    m_colonna.pack_start(*riga, false, false);

    m_colonna.pack_start(*etichettaConta("Categoria (es. Utenze)", "tirella-conta-grigio"), false, false);
    accessibile(m_categoria, "Categoria (es. Utenze)");
    m_colonna.pack_start(m_categoria, false, false);
    m_colonna.pack_start(*etichettaConta("Descrizione opzionale", "tirella-conta-grigio"), false, false);
    m_descrizione.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    m_descrizione.set_accepts_tab(false);
    accessibile(m_descrizione, "Descrizione opzionale");
    auto* cornice = Gtk::make_managed<Gtk::Frame>();
    m_descrizione.set_size_request(-1, 48);
    cornice->add(m_descrizione);
    m_colonna.pack_start(*cornice, false, false);
    m_colonna.pack_start(m_arciere, false, false);
    // Without no_show_all, the show_all on the stack would show the member field even for an
    // expense, overriding _aggiornaTipo.
    m_arciere.set_no_show_all(true); // shown for income only

    m_colonna.pack_start(*etichettaConta("Allegati (PDF, Immagini, DOC):", "tirella-conta-grassetto"), false, false);
    auto* file = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    contenutoPulsante(m_scatta, "camera-photo-symbolic", "Scatta");
    contenutoPulsante(m_scegli, "document-open-symbolic", "Scegli");
    m_scatta.signal_clicked().connect([this] { spawn(_scattaFoto(), "Errore fotocamera: "); });
    m_scegli.signal_clicked().connect([this] { spawn(_scegliFile(), "Errore scelta file: "); });
    file->pack_start(m_scatta, true, true);
    file->pack_start(m_scegli, true, true);
    m_colonna.pack_start(*file, false, false);
    m_colonna.pack_start(m_progresso, false, false);
    m_griglia.setRimozione(true);
    m_griglia.onRimuovi = [this](size_t i) {
        // Removal is refused once the movement exists, while saving, or for an index no longer in
        // the list.
        if (bloccato() || m_salvataggio || i >= m_caricamento->voci.size()) return;
        m_caricamento->voci.erase(m_caricamento->voci.begin() + long(i));
        // Not inside the badge's own signal: the grid rebuilds its tiles.
        Glib::signal_idle().connect_once([w = weak_from_this(), this] {
            if (w.lock()) _aggiornaGriglia();
        });
    };
    m_colonna.pack_start(m_griglia, false, false);
    m_annulla.get_style_context()->add_class("tirella-conta-pulsante-rosso");
    accessibile(m_annulla, "Annulla");
    // Cancels only the file upload; a movement already created stays on the server.
    m_annulla.signal_clicked().connect([this] { m_caricamento->annulla(); });
    m_colonna.pack_start(m_annulla, false, false);
    m_registra.signal_clicked().connect([this] { spawn(_salvaMovimento(), "Errore salvataggio movimento: "); });
    m_colonna.pack_start(m_registra, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_pila.add(m_attesa, "attesa");
    m_pila.add(m_scorri, "modulo");
    m_pila.show_all();
    // After show_all, the progress ring and Annulla are hidden and protected from later show_all
    // calls; _aggiornaStato alone decides when they appear.
    m_progresso.set_no_show_all(true);
    m_annulla.set_no_show_all(true);
    m_progresso.hide();
    m_annulla.hide();
    scaffold().setBody(m_pila);
    // Writes the date button's label for the initial day, which is today.
    impostaData(m_giorno);
    _aggiornaTipo();
    // m_caricamentoSuggerimenti starts true, so this first call shows the spinner page until the
    // suggestions task ends.
    _aggiornaStato();
    spawn(_caricaSuggerimenti(), "Errore caricamento suggerimenti: ");
}

void EditorMovimentoPage::impostaData(Giorno g) {
    m_giorno = g;
    m_data.set_label(giornoBreve(g));
    accessibile(m_data, "Data " + giornoBreve(g));
}

// Two requests run one after the other: categories, then member cards. A failure in either is
// logged. The form still unlocks, and any categories already suggested stay. An undecodable card
// list leaves the member field as it was.
Task<void> EditorMovimentoPage::_caricaSuggerimenti() {
    auto self = shared_from_this();
    try {
        auto categorie = leggiCategorie(co_await m_servizi.invia("get_categorie_contabili"));
        // The page may have been popped while the request was in flight; nothing is touched then.
        if (!mounted()) co_return;
        suggerisciCategorie(m_categoria, categorie);
        auto arcieri = decodificaTessere(co_await m_servizi.invia("get_tessere"));
        if (!mounted()) co_return;
        if (arcieri) {
            ordinaTessere(*arcieri);
            m_arciere.impostaArcieri(std::move(*arcieri));
        }
    } catch (const std::exception& e) {
        log("Errore caricamento suggerimenti: ", e.what());
    }
    // Reached on success and failure alike, so a failed request never leaves the spinner up.
    if (!mounted()) co_return;
    m_caricamentoSuggerimenti = false;
    _aggiornaStato();
}

void EditorMovimentoPage::_aggiornaTipo() {
    // Switching to Uscita clears any linked member. The title bar turns green for income and red
    // for expense. Both button classes are removed before one is added, so exactly one colour
    // class is ever set.
    bool entrata = m_entrata.get_active();
    // Only income is a member's payment.
    if (!entrata) m_arciere.collega(std::nullopt);
    m_arciere.set_visible(entrata);
    scaffold().setTitleBarColors(entrata ? "#2e7d32" : "#d32f2f", "#ffffff");
    auto ctx = m_registra.get_style_context();
    ctx->remove_class("tirella-conta-pulsante-rosso");
    ctx->remove_class("tirella-conta-pulsante-verde");
    ctx->add_class(entrata ? "tirella-conta-pulsante-verde" : "tirella-conta-pulsante-rosso");
    coloreSegno(m_importo, entrata);
}

void EditorMovimentoPage::_aggiornaStato() {
    // The cast gives the conditional a common type, since the two children are a Box and a
    // ScrolledWindow.
    m_pila.set_visible_child(m_caricamentoSuggerimenti ? static_cast<Gtk::Widget&>(m_attesa) : m_scorri);
    bool occupato = m_elaborazione || m_salvataggio;
    // Once the movement exists its fields are what the server holds: only the files remain to send.
    bool modificabile = !occupato && !bloccato();
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_uscita, &m_entrata, &m_banca, &m_cassa, &m_importo,
                                                              &m_data, &m_categoria, &m_descrizione, &m_arciere})
        w->set_sensitive(modificabile);
    m_scatta.set_sensitive(modificabile);
    m_scegli.set_sensitive(modificabile);
    // Registra stays clickable after creation, where it becomes the retry; it is disabled only
    // while busy.
    m_registra.set_sensitive(!occupato);
    std::string testo = bloccato() ? "Riprova invio allegati" : "Registra Movimento";
    m_registra.set_label(testo);
    accessibile(m_registra, testo);
    m_progresso.set_visible(occupato);
    // Annulla shows only during a save that actually has files uploading.
    m_annulla.set_visible(m_salvataggio && !m_caricamento->voci.empty() && m_caricamento->inCorso());
}

// Rebuilds every tile from the queue on each call. Image files get their base64 payload decoded
// into a size-96 thumbnail; the decoded buffer is copied into the vector and then released with
// g_free.
void EditorMovimentoPage::_aggiornaGriglia() {
    std::vector<TesseraAllegato> tessere;
    for (const auto& v : m_caricamento->voci) {
        TesseraAllegato t = tesseraDaInviare(v);
        if (eEstensioneImmagine(estensione(t.nome))) {
            gsize n = 0;
            guchar* b = g_base64_decode(v.b64.c_str(), &n);
            t.miniatura = miniaturaAllegato(std::vector<unsigned char>(b, b + n), 96);
            g_free(b);
        }
        tessere.push_back(std::move(t));
    }
    m_griglia.setTessere(tessere);
}

Task<void> EditorMovimentoPage::_scegliData() {
    auto self = shared_from_this();
    auto d = co_await pickDate(dataGlib(m_giorno), Glib::Date(1, Glib::Date::JANUARY, 2000),
                               Glib::Date(1, Glib::Date::JANUARY, 2100));
    // An empty result, as from cancelling the picker, keeps the current day.
    if (!mounted() || !d) co_return;
    impostaData({d->get_year(), int(d->get_month()), int(d->get_day())});
}

Task<void> EditorMovimentoPage::_scegliFile() {
    auto self = shared_from_this();
    // m_elaborazione disables the fields, the file buttons and Registra, and shows the progress
    // ring while files are read.
    m_elaborazione = true;
    m_progresso.setProgresso({"Elaborazione file...", 0});
    _aggiornaStato();
    std::vector<VoceCaricamento> nuove;
    try {
        // The two text pieces are handed to scegliFileMovimento for its message about files over
        // the limit.
        nuove = co_await scegliFileMovimento("Il file ", " supera il limite di 20MB e non è stato aggiunto.");
    } catch (const std::exception& e) {
        // On failure `nuove` stays empty, so the flag is still cleared below and nothing is
        // queued.
        log("Errore scelta file: ", e.what());
    }
    if (!mounted()) co_return;
    m_elaborazione = false;
    for (auto& v : nuove) m_caricamento->voci.push_back(std::move(v));
    _aggiornaGriglia();
    _aggiornaStato();
}

Task<void> EditorMovimentoPage::_scattaFoto() {
    auto self = shared_from_this();
    m_elaborazione = true;
    m_progresso.setProgresso({"Elaborazione foto...", 0});
    _aggiornaStato();
    std::optional<VoceCaricamento> foto;
    try {
        foto = co_await fotoMovimento();
    } catch (const std::exception& e) {
        log("Errore fotocamera: ", e.what());
    }
    if (!mounted()) co_return;
    m_elaborazione = false;
    // A cancelled or failed photo adds nothing; the grid and state are refreshed either way.
    if (foto) m_caricamento->voci.push_back(std::move(*foto));
    _aggiornaGriglia();
    _aggiornaStato();
}

std::optional<DatiMovimento> EditorMovimentoPage::datiValidi() {
    DatiMovimento m;
    m.data = m_giorno;
    // An unreadable amount becomes 0 and is then refused by the check below; "abc" gives 0 and the
    // "superiore a 0" message.
    m.importo = leggiImporto(m_importo.get_text().raw()).value_or(0);
    m.categoria = m_categoria.get_text();
    m.descrizione = m_descrizione.get_buffer()->get_text().raw();
    m.tipo = m_entrata.get_active() ? "Entrata" : "Uscita";
    // Cassa maps to "Contanti", every other choice to "Telematico"; the description is sent as
    // typed and never checked.
    m.metodo = m_cassa.get_active() ? "Contanti" : "Telematico";
    m.tessera = m_arciere.tessera();
    if (m.importo <= 0) {
        Overlay::instance().showMessage("Inserisci un importo superiore a 0.", MessageKind::Error);
        return std::nullopt;
    }
    // npos means the category is empty or only spaces and tabs.
    if (m.categoria.find_first_not_of(" \t") == std::string::npos) {
        Overlay::instance().showMessage("Inserisci una Categoria.", MessageKind::Error);
        return std::nullopt;
    }
    return m;
}

Task<void> EditorMovimentoPage::_salvaMovimento() {
    auto self = shared_from_this();
    // Guards against a second click, or a click while files are still being read.
    if (m_salvataggio || m_elaborazione) co_return;
    std::optional<DatiMovimento> dati;
    // When the movement already exists, the fields are not read again: `dati` is set exactly when
    // m_idCreato is empty, the only branch that dereferences it.
    if (!bloccato()) {
        dati = datiValidi();
        if (!dati) co_return;
    }
    m_salvataggio = true;
    // Decides the first progress text and whether an upload step runs at all.
    bool conAllegati = !m_caricamento->voci.empty();
    m_progresso.setProgresso({conAllegati ? "Creazione movimento in corso..." : "Salvataggio sul server...", 0});
    _aggiornaStato();
    bool completato = true;
    try {
        if (!m_idCreato) {
            auto risposta = co_await m_servizi.invia(richiestaAggiungiMovimento(m_idAnno, *dati));
            if (!mounted()) co_return;
            auto id = leggiIdMovimento(risposta);
            // An unreadable reply throws with its first 40 characters and ends in the catch below
            // as a failed save.
            if (!id) throw std::runtime_error("risposta non valida: " + risposta.substr(0, 40));
            // Kept: a retry sends files to this movement and never creates a second one.
            m_idCreato = id;
            // Files are sent under the new movement's id and the year's id, both as text.
            m_caricamento->idProprietario = std::vector<std::string>{std::to_string(*id), std::to_string(m_idAnno)};
        }
        if (conAllegati) {
            // Progress that arrives after the page is destroyed is dropped through the weak
            // pointer.
            m_caricamento->onProgresso = [w = weak_from_this(), this](const Progresso& p) {
                if (w.lock()) m_progresso.setProgresso(p);
            };
            m_annulla.show();
            // A false result means the upload was cancelled; the movement is kept and a warning is
            // shown below.
            completato = co_await m_caricamento->carica();
            if (!mounted()) co_return;
        }
    } catch (const std::exception& e) {
        log("Errore salvataggio movimento: ", e.what());
        if (!mounted()) co_return;
        // If the movement was created before the failure, m_idCreato stays set, so the fields
        // remain locked and the button reads "Riprova invio allegati".
        m_salvataggio = false;
        _aggiornaStato();
        Overlay::instance().showMessage("Errore durante il salvataggio", MessageKind::Error);
        co_return;
    }
    m_salvataggio = false;
    if (completato)
        Overlay::instance().showMessage("Registrazione salvata con successo!", MessageKind::Success);
    else
        Overlay::instance().showMessage("Movimento salvato, ma caricamento allegati annullato.", MessageKind::Warning);
    // Closes with true both when every file was sent and when the upload was cancelled.
    close(std::any(true));
}

// While saving, back navigation is refused with a two-second warning. Once the movement exists,
// the page closes itself with true instead of popping with no result. Otherwise it pops normally.
Task<bool> EditorMovimentoPage::willPop() {
    if (m_salvataggio) {
        Overlay::instance().showMessage("Attendi il completamento del caricamento...", MessageKind::Warning,
                                        std::chrono::milliseconds(2000));
        co_return false;
    }
    if (m_idCreato) {
        // The movement exists: the year reloads whatever happened to its files.
        close(std::any(true));
        co_return false;
    }
    co_return true;
}

} // namespace tirella
