/*
 * Builds the form for a new warehouse article and saves it in two stages: the article is created
 * on the server, then its photos are uploaded through the shared CaricamentoAllegati. Photos from
 * the camera, from the image picker or already prepared as base64 all pass through _aggiungiVoci,
 * which keeps them in order and has their thumbnails decoded in a worker. Two flags, m_preparando
 * and m_salvando, are the state the handlers share, and _aggiornaFoto turns them into which
 * buttons, crosses and fields can be used. Once m_idArticolo is set, a later save skips the
 * creation and only sends the photos again.
 */
#include "app/admin/editor_articolo_magazzino_page.h"

#include "app/admin/gestione_magazzino_page.h"
#include "app/admin/magazzino_regole.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/overlay.h"

namespace tirella {

namespace {

// Puts the label above its widget in the column and gives the widget the same text as its
// accessible name.
void campo(Gtk::Box& colonna, Gtk::Label& etichetta, const std::string& testo, Gtk::Widget& w) {
    etichetta.set_text(testo);
    etichetta.set_xalign(0);
    accessibile(w, testo);
    colonna.pack_start(etichetta, false, false);
    colonna.pack_start(w, false, false);
}

} // namespace

EditorArticoloMagazzinoPage::EditorArticoloMagazzinoPage(ServiziFotoArticolo servizi) : m_servizi(std::move(servizi)) {
    // The missing services are filled before CaricamentoAllegati is made, because it takes the
    // sender and the clock when it is built.
    if (!m_servizi.invia) m_servizi.invia = serviziMagazzinoCompleti({}).invia;
    if (!m_servizi.orologio) m_servizi.orologio = millisecondiAdesso;
    m_caricamento = std::make_shared<CaricamentoAllegati>(m_servizi.invia, usoMagazzino(), m_servizi.orologio);
}

void EditorArticoloMagazzinoPage::build() {
    installaCssMagazzino();
    scaffold().setTitle("Aggiungi Articolo");
    m_colonna.set_spacing(8);
    classe(m_colonna, "tirella-mag-colonna");
    campo(m_colonna, m_eNome, "Nome Oggetto/Attrezzo", m_nome);
    campo(m_colonna, m_eCategoria, "Categoria (Es: Paglioni, Archi, Divise)", m_categoria);
    campo(m_colonna, m_eQuantita, "Quantità a magazzino", m_quantita);
    m_quantita.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    m_quantita.set_text("1");
    m_descrizione.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    m_descrizione.set_accepts_tab(false);
    m_scorriDescrizione.add(m_descrizione);
    m_scorriDescrizione.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriDescrizione.set_shadow_type(Gtk::SHADOW_IN);
    m_scorriDescrizione.set_size_request(-1, 72); // three lines
    campo(m_colonna, m_eDescrizione, "Descrizione opzionale", m_scorriDescrizione);
    accessibile(m_descrizione, "Descrizione opzionale");

    m_titoloFoto.set_xalign(0);
    classe(m_titoloFoto, "tirella-mag-sezione");
    m_fotocamera.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_fotocamera.set_tooltip_text("Scatta foto");
    accessibile(m_fotocamera, "Scatta foto");
    m_immagini.set_image_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_immagini.set_tooltip_text("Scegli immagini");
    accessibile(m_immagini, "Scegli immagini");
    // Each click starts its own task, and the string is the prefix spawn is given for that task's
    // error.
    m_fotocamera.signal_clicked().connect([this] { spawn(_scattaFoto(), "Errore fotocamera: "); });
    m_immagini.signal_clicked().connect([this] { spawn(_aggiungiImmagini(), "Errore scelta immagini: "); });
    m_rigaFoto.set_spacing(6);
    m_rigaFoto.set_margin_top(8);
    m_rigaFoto.pack_start(m_titoloFoto, true, true);
    m_rigaFoto.pack_start(m_fotocamera, false, false);
    m_rigaFoto.pack_start(m_immagini, false, false);
    m_colonna.pack_start(m_rigaFoto, false, false);
    // Kept out of show_all below, so the bar appears only through _impostaPreparazione.
    m_barraPreparazione.set_no_show_all(true);
    accessibile(m_barraPreparazione, "Elaborazione file...");
    m_colonna.pack_start(m_barraPreparazione, false, false);
    m_griglia.onElimina = [this](std::size_t i) {
        // After the cross's own handler: the grid is rebuilt without it.
        std::weak_ptr<Page> debole = weak_from_this();
        // The idle callback holds a weak pointer and the index by value, so a page closed in the
        // meantime is not touched, and _rimuovi checks the index against the list as it is then.
        Glib::signal_idle().connect_once([debole, i] {
            auto p = debole.lock();
            if (p && p->mounted()) static_cast<EditorArticoloMagazzinoPage&>(*p)._rimuovi(i);
        });
    };
    m_colonna.pack_start(m_griglia, false, false);

    m_progresso.set_no_show_all(true);
    m_progresso.set_margin_top(12);
    m_colonna.pack_start(m_progresso, false, false);
    classe(m_salva, "tirella-primary-button");
    m_salva.set_margin_top(12);
    accessibile(m_salva, "Salva in Magazzino");
    m_salva.signal_clicked().connect([this] { spawn(_salva(), "Errore salvataggio articolo: "); });
    m_colonna.pack_start(m_salva, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // Moving the focus to a field scrolls the page so that the field stays in view.
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
    // Sets the first state: the title reads "(0/5)" and the buttons are enabled.
    _aggiornaFoto();
}

Task<bool> EditorArticoloMagazzinoPage::willPop() {
    co_return !m_salvando;
}

void EditorArticoloMagazzinoPage::_impostaPreparazione(bool si) {
    m_preparando = si;
    // Disconnects first, so two calls with true never leave two timers; returning true keeps the
    // 120 ms pulse going until the next call with false.
    m_pulsazione.disconnect();
    if (si) {
        m_barraPreparazione.show();
        m_pulsazione = Glib::signal_timeout().connect(
            [this] {
                m_barraPreparazione.pulse();
                return true;
            },
            120);
    } else {
        m_barraPreparazione.hide();
    }
    _aggiornaFoto();
}

void EditorArticoloMagazzinoPage::_impostaSalvataggio(bool si, const std::string& testo) {
    m_salvando = si;
    if (si) {
        m_progresso.setProgresso(Progresso{testo, 0});
        m_progresso.show();
        m_progresso.show_all_children();
    } else {
        m_progresso.hide();
    }
    _aggiornaFoto();
}

void EditorArticoloMagazzinoPage::_aggiornaFoto() {
    // With three attached photos, for example, the title reads "Foto allegate (3/5):".
    m_titoloFoto.set_text("Foto allegate (" + std::to_string(m_caricamento->voci.size()) + "/5):");
    // Buttons lock while files are being prepared or saved. The fields lock once the article
    // exists, because a repeated save only uploads photos and never sends edited fields.
    const bool libero = !m_preparando && !m_salvando;
    m_fotocamera.set_sensitive(libero);
    m_immagini.set_sensitive(libero);
    m_salva.set_sensitive(libero);
    // What went to the server stays as it was sent.
    const bool modificabile = !m_idArticolo && !m_salvando;
    for (Gtk::Entry* e : {&m_nome, &m_categoria, &m_quantita})
        e->set_editable(modificabile);
    m_descrizione.set_editable(modificabile);
    // The crosses follow the buttons, so no photo can be removed while the upload uses the list.
    for (std::size_t i = 0; i < m_griglia.numeroFoto(); ++i)
        if (auto* c = m_griglia.croce(i)) c->set_sensitive(libero);
}

void EditorArticoloMagazzinoPage::_aggiungiVoci(std::vector<VoceCaricamento> voci) {
    // Each item is tested against the count as it grows, so items past what fotoAccettabili still
    // accepts are dropped in order without a message.
    for (auto& v : voci)
        if (fotoAccettabili(m_caricamento->voci.size(), 1) > 0) m_caricamento->voci.push_back(std::move(v));
    spawn(_aggiornaMiniature(), "Errore miniature: ");
}

void EditorArticoloMagazzinoPage::aggiungiFotoPreparate(const std::vector<std::string>& b64) {
    std::vector<VoceCaricamento> voci;
    for (auto& t : b64) {
        VoceCaricamento v;
        // Names count within this batch only, so a second batch also starts at foto_1.jpg.
        v.nome = "foto_" + std::to_string(voci.size() + 1) + ".jpg";
        v.b64 = t;
        voci.push_back(std::move(v));
    }
    _aggiungiVoci(std::move(voci));
}

void EditorArticoloMagazzinoPage::_rimuovi(std::size_t i) {
    // Ignored during a save and for an index past the end, as when an idle removal arrives after
    // the list has shrunk.
    if (m_salvando || i >= m_caricamento->voci.size()) return;
    m_caricamento->voci.erase(m_caricamento->voci.begin() + std::ptrdiff_t(i));
    spawn(_aggiornaMiniature(), "Errore miniature: ");
}

Task<void> EditorArticoloMagazzinoPage::_aggiornaMiniature() {
    auto self = shared_from_this();
    // Every call takes a new generation number. A decode that finishes after a newer call has
    // started is thrown away, so older thumbnails never replace newer ones.
    const unsigned generazione = ++m_generazioneMiniature;
    std::vector<std::string> testi, nomi;
    // Copies of the base64 strings go to the worker, so the worker never reads m_caricamento while
    // the UI thread changes it.
    for (auto& v : m_caricamento->voci) {
        testi.push_back(v.b64);
        nomi.push_back("Foto " + std::to_string(nomi.size() + 1));
    }
    // The count in the title updates at once, before the thumbnails are ready.
    _aggiornaFoto();
    auto miniature = co_await runInWorker([testi] {
        std::vector<Glib::RefPtr<Gdk::Pixbuf>> out;
        for (auto& t : testi)
            out.push_back(miniaturaDaBase64(t));
        return out;
    });
    if (!mounted() || generazione != m_generazioneMiniature) co_return;
    m_griglia.setFoto(miniature, nomi, true);
    _aggiornaFoto();
}

Task<void> EditorArticoloMagazzinoPage::_aggiungiImmagini() {
    auto self = shared_from_this();
    if (m_preparando || m_salvando) co_return;
    std::weak_ptr<Page> debole = weak_from_this();
    // The callback reaches the page through a weak pointer, because the picker can finish after
    // the page has gone.
    auto voci = co_await scegliFotoArticolo(m_caricamento->voci.size(), [debole](bool si) {
        auto p = debole.lock();
        if (p && p->mounted()) static_cast<EditorArticoloMagazzinoPage&>(*p)._impostaPreparazione(si);
    });
    if (!mounted()) co_return;
    _aggiungiVoci(std::move(voci));
}

Task<void> EditorArticoloMagazzinoPage::_scattaFoto() {
    auto self = shared_from_this();
    // With five photos the camera does nothing.
    if (m_preparando || m_salvando || fotoAccettabili(m_caricamento->voci.size(), 1) == 0) co_return;
    // One timestamp is used twice in the file name: a clock value of 123 gives "123_Foto_123.jpg".
    const std::string ms = std::to_string(m_servizi.orologio());
    std::weak_ptr<Page> debole = weak_from_this();
    auto voce = co_await scattaFotoArticolo(ms + "_Foto_" + ms + ".jpg", [debole](bool si) {
        auto p = debole.lock();
        if (p && p->mounted()) static_cast<EditorArticoloMagazzinoPage&>(*p)._impostaPreparazione(si);
    });
    // With no item the list stays as it was.
    if (!mounted() || !voce) co_return;
    std::vector<VoceCaricamento> voci;
    voci.push_back(std::move(*voce));
    _aggiungiVoci(std::move(voci));
}

Task<void> EditorArticoloMagazzinoPage::_salva() {
    auto self = shared_from_this();
    if (m_salvando || m_preparando) co_return;
    // Only the first save creates the article; a save after a failed upload skips straight to the
    // photos.
    if (!m_idArticolo) {
        auto campi = campiArticolo(m_nome.get_text().raw(), m_categoria.get_text().raw(), m_quantita.get_text().raw(),
                                   m_descrizione.get_buffer()->get_text().raw());
        // Invalid fields send nothing and leave both flags as they were.
        if (!campi) {
            Overlay::instance().showMessage(kCampiObbligatori, MessageKind::Error);
            co_return;
        }
        _impostaSalvataggio(true, "Registrazione nel database...");
        std::string risposta;
        try {
            risposta = co_await m_servizi.invia(richiestaAggiungiArticolo(*campi));
        } catch (const std::exception& e) {
            log("Errore creazione articolo: ", e.what());
            // The page may have been closed while the request was pending; then nothing is
            // touched.
            if (!mounted()) co_return;
            _impostaSalvataggio(false);
            Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
            co_return;
        }
        if (!mounted()) co_return;
        // Only a real id counts: "0" or "-1" would have the officer believe in an article that
        // does not exist.
        auto id = idArticoloCreato(risposta);
        if (!id) {
            log("Errore creazione articolo: risposta ", risposta);
            _impostaSalvataggio(false);
            Overlay::instance().showMessage("Errore del server", MessageKind::Error);
            co_return;
        }
        // The id is stored before the upload starts, and the photos are attached to it as a
        // string, so a failed upload can be resumed later.
        m_idArticolo = *id;
        m_caricamento->idProprietario = std::vector<std::string>{std::to_string(*id)};
    } else {
        // This is the resumed save: the article exists already and only the photos are sent.
        _impostaSalvataggio(true, "Caricamento foto...");
    }
    try {
        std::weak_ptr<Page> debole = weak_from_this();
        // Progress goes through a weak pointer, because the upload can report after the page has
        // closed.
        m_caricamento->onProgresso = [debole](const Progresso& p) {
            auto pagina = debole.lock();
            if (pagina && pagina->mounted())
                static_cast<EditorArticoloMagazzinoPage&>(*pagina).m_progresso.setProgresso(p);
        };
        co_await m_caricamento->carica();
    } catch (const std::exception& e) {
        log("Errore caricamento foto articolo: ", e.what());
        if (!mounted()) co_return;
        _impostaSalvataggio(false);
        Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!mounted()) co_return;
    // Cleared directly, without _impostaSalvataggio, so willPop no longer refuses the pop for
    // close(true).
    m_salvando = false;
    Overlay::instance().showMessage("Articolo aggiunto al magazzino!", MessageKind::Success);
    close(true);
}

} // namespace tirella
