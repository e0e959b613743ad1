/*
 * Shows one warehouse article: a card with its name, code, category, quantities and description, a
 * photo section, and its loan history. `build` lays out the widgets, draws the card and the photo
 * state, then spawns the photo and history loads. `m_fotoOccupate` is the busy flag that every
 * photo operation sets. Each operation ends by reloading the photos through `_caricaFoto`, which
 * clears the flag. Editing and deleting go through dialogs kept in `m_dialogModifica` and
 * `m_dialogElimina`, which the save and delete tasks read back. Every change that goes through
 * sets `m_cambiato`, and that flag becomes the page's result.
 */
#include "app/admin/dettaglio_articolo_magazzino_page.h"

#include "app/admin/gestione_magazzino_page.h"
#include "app/attachments/allegati_widget.h"
#include "app/dati_personali_regole.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"

namespace tirella {

namespace {

// Sets a label's text, left-aligned and wrapped, and adds each given CSS class.
void testo(Gtk::Label& l, const std::string& t, std::initializer_list<const char*> classi = {}) {
    l.set_text(t);
    l.set_xalign(0);
    l.set_line_wrap(true);
    for (auto* c : classi)
        classe(l, c);
}

// "Elimina Definitivamente": the page sends the request and closes the dialog once it went through.
class DialogEliminaArticolo : public DialogMagazzino {
public:
    // The dialog does not close itself on confirm; `_elimina` closes it only after the server
    // accepted the request.
    DialogEliminaArticolo() : DialogMagazzino("Elimina Definitivamente", "Elimina") {
        classe(titolo(), "tirella-mag-titolo-rosso");
        m_testo.set_text("Sei sicuro? Verrà rimosso lo storico dei prestiti collegato a questo oggetto.");
        m_testo.set_xalign(0);
        m_testo.set_line_wrap(true);
        corpo().pack_start(m_testo, false, false);
        // The confirm button loses the default positive look and gets the red delete style
        // instead.
        conferma().get_style_context()->remove_class("suggested-action");
        classe(conferma(), "tirella-mag-elimina-conferma");
        // Focus starts on the cancel button, so the destructive button is not the first one
        // focused.
        setInitialFocus(annulla());
    }
    std::function<void()> onElimina;

private:
    // Only forwards to `onElimina`; with no handler set, confirming does nothing.
    void onConferma() override {
        if (onElimina) onElimina();
    }
    Gtk::Label m_testo;
};

} // namespace

// Missing services are filled with defaults before `m_elenco` is built, so the list always uses
// the final `invia`.
DettaglioArticoloMagazzinoPage::DettaglioArticoloMagazzinoPage(ArticoloMagazzino articolo, ServiziFotoArticolo servizi)
    : m_articolo(std::move(articolo)), m_servizi(std::move(servizi)) {
    if (!m_servizi.invia) m_servizi.invia = serviziMagazzinoCompleti({}).invia;
    if (!m_servizi.orologio) m_servizi.orologio = millisecondiAdesso;
    m_elenco = std::make_shared<ElencoAllegati>(m_servizi.invia);
}

void DettaglioArticoloMagazzinoPage::build() {
    installaCssMagazzino();
    scaffold().setTitle("Dettaglio Oggetto");
    m_modifica.set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_modifica.set_tooltip_text("Modifica Articolo");
    accessibile(m_modifica, "Modifica Articolo");
    // Each button spawns its task, and a failure is logged with the given prefix.
    m_modifica.signal_clicked().connect([this] { spawn(_modifica(), "Errore modifica articolo: "); });
    m_elimina.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_elimina.set_tooltip_text("Elimina Definitivamente");
    accessibile(m_elimina, "Elimina Definitivamente");
    classe(m_elimina, "tirella-mag-elimina");
    m_elimina.signal_clicked().connect([this] { spawn(_mostraDialogElimina(), "Errore eliminazione articolo: "); });
    scaffold().addAction(m_modifica);
    scaffold().addAction(m_elimina);

    m_colonna.set_spacing(10);
    classe(m_colonna, "tirella-mag-colonna");
    classe(m_carta, "tirella-card");
    classe(m_carta, "tirella-mag-carta");
    m_carta.set_spacing(6);
    testo(m_nome, "", {"tirella-mag-nome"});
    testo(m_codice, "", {"tirella-mag-grigio"});
    m_rigaQuantita.set_spacing(24);
    m_rigaQuantita.pack_start(m_disponibili, false, false);
    m_rigaQuantita.pack_start(m_totale, false, false);
    testo(m_titoloDescrizione, "Descrizione:", {"tirella-mag-titolo"});
    testo(m_descrizione, "");
    m_descrizione.set_selectable(true);
    m_carta.pack_start(m_nome, false, false);
    m_carta.pack_start(m_codice, false, false);
    m_carta.pack_start(m_rigaQuantita, false, false);
    m_carta.pack_start(m_titoloDescrizione, false, false);
    m_carta.pack_start(m_descrizione, false, false);
    m_colonna.pack_start(m_carta, false, false);

    testo(m_titoloFoto, "Foto Articolo:", {"tirella-mag-sezione"});
    m_pulsanteGestione.set_always_show_image(true);
    // Toggling switches the photo section between viewing and management (deleting and adding) and
    // redraws it.
    m_pulsanteGestione.signal_toggled().connect([this] {
        m_gestione = m_pulsanteGestione.get_active();
        _aggiornaFoto();
    });
    m_rigaFoto.pack_start(m_titoloFoto, true, true);
    m_rigaFoto.pack_start(m_pulsanteGestione, false, false);
    m_colonna.pack_start(m_rigaFoto, false, false);
    m_attesaFoto.set_size_request(24, 24);
    // With no_show_all set, the later `show_all` on the scroller leaves this spinner hidden;
    // `_aggiornaFoto` alone decides whether it shows.
    m_attesaFoto.set_no_show_all(true);
    accessibile(m_attesaFoto, "Caricamento foto");
    m_colonna.pack_start(m_attesaFoto, false, false);
    testo(m_nessunaFoto, "Nessuna foto inserita.", {"tirella-mag-grigio"});
    m_nessunaFoto.set_no_show_all(true);
    m_colonna.pack_start(m_nessunaFoto, false, false);
    m_griglia.onApri = [this](std::size_t i) { spawn(_apriFoto(i), "Errore apertura foto: "); };
    m_griglia.onElimina = [this](std::size_t i) { spawn(_eliminaFoto(i), "Errore eliminazione foto: "); };
    m_colonna.pack_start(m_griglia, false, false);
    m_scatta.set_label("Scatta Foto");
    m_scatta.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_scatta.set_always_show_image(true);
    accessibile(m_scatta, "Scatta Foto");
    m_scatta.signal_clicked().connect([this] { spawn(_aggiungiFoto(true), "Errore fotocamera: "); });
    m_sfoglia.set_label("Sfoglia");
    m_sfoglia.set_image_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_sfoglia.set_always_show_image(true);
    accessibile(m_sfoglia, "Sfoglia");
    m_sfoglia.signal_clicked().connect([this] { spawn(_aggiungiFoto(false), "Errore aggiunta foto: "); });
    m_azioniFoto.set_spacing(8);
    m_azioniFoto.set_homogeneous(true);
    m_azioniFoto.pack_start(m_scatta, true, true);
    m_azioniFoto.pack_start(m_sfoglia, true, true);
    // The two buttons are made visible before their row is marked no_show_all, so
    // `set_visible(true)` on the row later shows them at once.
    m_scatta.show_all();
    m_sfoglia.show_all();
    m_azioniFoto.set_no_show_all(true);
    m_colonna.pack_start(m_azioniFoto, false, false);

    testo(m_titoloStorico, "Storico Prestiti:", {"tirella-mag-sezione"});
    m_colonna.pack_start(m_titoloStorico, false, false);
    m_attesaStorico.set_size_request(24, 24);
    accessibile(m_attesaStorico, "Caricamento storico");
    m_colonna.pack_start(m_attesaStorico, false, false);
    m_elencoStorico.set_spacing(8);
    m_colonna.pack_start(m_elencoStorico, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    // Shows everything that is not marked no_show_all. The history spinner is not marked, so it is
    // visible and spinning until `_caricaStorico` hides it.
    m_scorri.show_all();
    m_attesaStorico.start();
    scaffold().setBody(m_scorri);
    // The initial card and photo state are drawn first, and only then do the two loads start.
    _aggiornaCarta();
    _aggiornaFoto();
    spawn(_caricaFoto(), "Errore caricamento foto articolo: ");
    spawn(_caricaStorico(), "Errore caricamento storico: ");
}

Task<bool> DettaglioArticoloMagazzinoPage::willPop() {
    // The page's result is `m_cambiato`, which is true once a photo was added or deleted or the
    // article was edited with the server's answer accepted.
    close(m_cambiato);
    co_return false;
}

void DettaglioArticoloMagazzinoPage::_aggiornaCarta() {
    const auto& a = m_articolo;
    m_nome.set_text(a.nome);
    // A missing category reads "N/A".
    m_codice.set_text("Codice: " + a.codice + " • Categoria: " + a.categoria.value_or("N/A"));
    m_disponibili.set_text("Disponibili: " + std::to_string(a.disponibili()));
    auto stile = m_disponibili.get_style_context();
    // Both colour classes are removed before one is added, so repeated calls never leave both on
    // the label.
    stile->remove_class("tirella-mag-rosso");
    stile->remove_class("tirella-mag-verde");
    stile->add_class(a.prestabile() ? "tirella-mag-verde" : "tirella-mag-rosso");
    m_totale.set_text("Totale: " + std::to_string(a.totale));
    const std::string d = a.descrizione.value_or("");
    // A missing or empty description reads "Nessuna descrizione".
    m_descrizione.set_text(d.empty() ? "Nessuna descrizione" : d);
}

void DettaglioArticoloMagazzinoPage::_aggiornaFoto() {
    m_pulsanteGestione.set_label(m_gestione ? "Fine" : "Gestisci Foto");
    m_pulsanteGestione.set_image_from_icon_name(m_gestione ? "object-select-symbolic" : "emblem-system-symbolic",
                                                Gtk::ICON_SIZE_BUTTON);
    accessibile(m_pulsanteGestione, m_gestione ? "Fine" : "Gestisci Foto");
    // While busy, only the spinner shows; the grid and the empty-state message are hidden.
    if (m_fotoOccupate) {
        m_attesaFoto.show();
        m_attesaFoto.start();
        m_griglia.hide();
        m_nessunaFoto.hide();
    } else {
        m_attesaFoto.stop();
        m_attesaFoto.hide();
        std::vector<std::string> nomi;
        // The photos are named by position: three thumbnails become "Foto 1", "Foto 2" and "Foto
        // 3".
        for (std::size_t i = 0; i < m_miniature.size(); ++i)
            nomi.push_back("Foto " + std::to_string(i + 1));
        m_griglia.setFoto(m_miniature, nomi, m_gestione);
        // Visibility follows `m_elenco->voci`, while the grid draws `m_miniature`; `_caricaFoto`
        // builds the second from the first, so their sizes match.
        m_griglia.set_visible(!m_elenco->voci.empty());
        m_nessunaFoto.set_visible(m_elenco->voci.empty());
    }
    m_azioniFoto.set_visible(m_gestione);
    // Both add buttons stay disabled for as long as any photo operation runs.
    m_scatta.set_sensitive(!m_fotoOccupate);
    m_sfoglia.set_sensitive(!m_fotoOccupate);
}

Task<void> DettaglioArticoloMagazzinoPage::_caricaFoto() {
    // `self` keeps the page alive across the suspensions, and `mounted()` after each await stops
    // the task once the page has left.
    auto self = shared_from_this();
    m_fotoOccupate = true;
    _aggiornaFoto();
    try {
        std::string paths = co_await m_servizi.invia("get_paths_immagini_articolo||" + std::to_string(m_articolo.id));
        if (!mounted()) co_return;
        co_await m_elenco->costruisci(paths);
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore caricamento foto articolo: ", e.what());
        if (!mounted()) co_return;
    }
    // The photo bytes are copied into the worker, and the thumbnails (96 pixels) are built there,
    // off the UI thread.
    std::vector<std::vector<unsigned char>> contenuti;
    for (auto& v : m_elenco->voci)
        contenuti.push_back(v.contenuto);
    m_miniature = co_await runInWorker([contenuti = std::move(contenuti)] {
        std::vector<Glib::RefPtr<Gdk::Pixbuf>> out;
        for (auto& c : contenuti)
            out.push_back(miniaturaAllegato(c, 96));
        return out;
    });
    if (!mounted()) co_return;
    m_fotoOccupate = false;
    _aggiornaFoto();
}

Task<void> DettaglioArticoloMagazzinoPage::_caricaStorico() {
    auto self = shared_from_this();
    try {
        std::string r = co_await m_servizi.invia("get_storico_articolo||" + std::to_string(m_articolo.id));
        if (!mounted()) co_return;
        // If the request fails, `m_storico` is left as it was, and the list below is rebuilt from
        // it.
        m_storico = leggiPrestitiMagazzino(r);
    } catch (const std::exception& e) {
        log("Errore caricamento storico articolo: ", e.what());
        if (!mounted()) co_return;
    }
    m_storicoInCaricamento = false;
    m_attesaStorico.stop();
    m_attesaStorico.hide();
    _costruisciStorico();
}

void DettaglioArticoloMagazzinoPage::_costruisciStorico() {
    // Clears the previous cards and message so that a rebuild never adds duplicates.
    for (auto* w : m_elencoStorico.get_children())
        delete w;
    // An empty history shows a single "never lent" message.
    if (m_storico.empty()) {
        m_elencoStorico.pack_start(etichettaMagazzino("L'articolo non è mai stato prestato.", {"tirella-mag-vuoto"}),
                                   false, false);
    }
    for (const auto& p : m_storico) {
        auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
        classe(*carta, "tirella-card");
        classe(*carta, "tirella-mag-carta");
        carta->pack_start(iconaStatoPrestito(p.aperto()), false, false);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        testi->pack_start(etichettaMagazzino(p.nomeArciere, {"tirella-mag-titolo"}), false, false);
        // An open loan shows its due date and a closed one shows its return date; the closed case
        // dereferences `dataRestituzione` and so needs it set.
        testi->pack_start(etichettaMagazzino("Qta: " + std::to_string(p.quantita) +
                                                 " | Da: " + testoDataPrestito(p.dataPrestito) + "\n" +
                                                 (p.aperto() ? "Scadenza: " + testoDataPrestito(p.dataScadenza)
                                                             : "Restituito: " + testoDataPrestito(*p.dataRestituzione)),
                                             {"tirella-mag-grigio"}),
                          false, false);
        carta->pack_start(*testi, true, true);
        m_elencoStorico.pack_start(*carta, false, false);
    }
    m_elencoStorico.show_all();
}

Task<void> DettaglioArticoloMagazzinoPage::_apriFoto(std::size_t i) {
    auto self = shared_from_this();
    // A tap opens the photo only in viewing mode and only when no photo operation is running.
    if (m_gestione || m_fotoOccupate) co_return;
    co_await apriAllegato(self, m_elenco, i, m_servizi.invia, MessaggiApertura{});
}

Task<void> DettaglioArticoloMagazzinoPage::_eliminaFoto(std::size_t i) {
    auto self = shared_from_this();
    // A tap while busy or at an index past the list is ignored. The path is copied before the
    // await because `_caricaFoto` later rebuilds `voci`.
    if (m_fotoOccupate || i >= m_elenco->voci.size()) co_return;
    const std::string path = m_elenco->voci[i].path;
    m_fotoOccupate = true;
    _aggiornaFoto();
    try {
        // The answer is not read; `m_cambiato` is set only when the request did not throw.
        co_await m_servizi.invia("elimina_foto_magazzino||" + std::to_string(m_articolo.id) + "||" + path);
        if (!mounted()) co_return;
        m_cambiato = true;
    } catch (const std::exception& e) {
        log("Errore eliminazione foto articolo: ", e.what());
        if (!mounted()) co_return;
    }
    // The reload runs after both success and failure, and it is what clears the busy flag.
    co_await _caricaFoto();
}

Task<void> DettaglioArticoloMagazzinoPage::_aggiungiFoto(bool fotocamera) {
    auto self = shared_from_this();
    if (m_fotoOccupate) co_return;
    std::weak_ptr<Page> debole = weak_from_this();
    // The pickers call this to mark the page busy or idle. A weak pointer keeps the callback from
    // holding the page alive, and it does nothing once the page has left.
    auto preparazione = [debole](bool si) {
        auto p = debole.lock();
        if (!p || !p->mounted()) return;
        auto& pagina = static_cast<DettaglioArticoloMagazzinoPage&>(*p);
        pagina.m_fotoOccupate = si;
        pagina._aggiornaFoto();
    };
    std::vector<VoceCaricamento> voci;
    if (fotocamera) {
        // `fotoAccettabili` answers how many of one more photo still fit; zero shows the limit
        // warning and stops before the camera opens.
        if (fotoAccettabili(m_elenco->voci.size(), 1) == 0) {
            Overlay::instance().showMessage("Massimo 5 foto.", MessageKind::Warning);
            co_return;
        }
        // The file name is the clock reading followed by "_NuovaFoto.jpg"; a reading of 12345
        // gives "12345_NuovaFoto.jpg".
        auto voce = co_await scattaFotoArticolo(std::to_string(m_servizi.orologio()) + "_NuovaFoto.jpg", preparazione);
        if (!mounted()) co_return;
        if (voce) voci.push_back(std::move(*voce));
    } else {
        voci = co_await scegliFotoArticolo(m_elenco->voci.size(), preparazione);
        if (!mounted()) co_return;
    }
    // A cancelled camera shot or an empty choice uploads nothing.
    if (voci.empty()) co_return;
    auto caricamento = std::make_shared<CaricamentoAllegati>(m_servizi.invia, usoMagazzino(), m_servizi.orologio);
    caricamento->voci = std::move(voci);
    // The article's id, as a string, is the owner of the uploaded photos.
    caricamento->idProprietario = std::vector<std::string>{std::to_string(m_articolo.id)};
    caricamento->fotoSingola = fotocamera;
    m_fotoOccupate = true;
    _aggiornaFoto();
    try {
        co_await caricamento->carica();
        if (!mounted()) co_return;
        m_cambiato = true;
    } catch (const std::exception& e) {
        log("Errore caricamento foto articolo: ", e.what());
        if (!mounted()) co_return;
    }
    co_await _caricaFoto();
}

Task<void> DettaglioArticoloMagazzinoPage::_modifica() {
    auto self = shared_from_this();
    // The dialog is stored in `m_dialogModifica` so that `_salvaModifica` can find it and drive
    // its in-progress state.
    m_dialogModifica = std::make_shared<DialogModificaArticolo>(m_articolo);
    auto dialogo = m_dialogModifica;
    std::weak_ptr<Page> debole = weak_from_this();
    // Saving is spawned through a weak pointer, so a dialog outliving the page does not touch it.
    dialogo->onSalva = [debole](CampiArticolo campi) {
        auto p = debole.lock();
        if (p && p->mounted())
            spawn(static_cast<DettaglioArticoloMagazzinoPage&>(*p)._salvaModifica(std::move(campi)),
                  "Errore modifica articolo: ");
    };
    co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    // The member is reset only if it still holds this dialog and not a newer one.
    if (m_dialogModifica == dialogo) m_dialogModifica.reset();
}

Task<void> DettaglioArticoloMagazzinoPage::_salvaModifica(CampiArticolo campi) {
    auto self = shared_from_this();
    auto dialogo = m_dialogModifica;
    // With no open dialog or a save already running, the call is ignored, so a second press cannot
    // send twice.
    if (!dialogo || m_aggiornando) co_return;
    m_aggiornando = true;
    dialogo->impostaInCorso(true);
    std::string risposta;
    try {
        risposta = co_await m_servizi.invia(richiestaModificaArticolo(m_articolo.id, campi));
    } catch (const std::exception& e) {
        log("Errore modifica articolo: ", e.what());
        m_aggiornando = false;
        dialogo->impostaInCorso(false); // stays open
        co_return;
    }
    m_aggiornando = false;
    dialogo->impostaInCorso(false);
    if (!mounted()) co_return;
    // A refused quantity closes the dialog and warns; the article shown is left unchanged.
    if (quantitaRifiutata(risposta)) {
        dialogo->close();
        Overlay::instance().showMessage(
            "Impossibile: la quantità totale non può essere inferiore al numero di oggetti attualmente in prestito.",
            MessageKind::Warning);
        co_return;
    }
    // The values as sent.
    m_articolo.nome = campi.nome;
    m_articolo.categoria = campi.categoria;
    m_articolo.descrizione = campi.descrizione;
    // The total takes the quantity entered in the dialog.
    m_articolo.totale = campi.quantita;
    m_cambiato = true;
    _aggiornaCarta();
    dialogo->close();
}

Task<void> DettaglioArticoloMagazzinoPage::_mostraDialogElimina() {
    auto self = shared_from_this();
    auto dialogo = std::make_shared<DialogEliminaArticolo>();
    // Stored so that `_elimina`, called from the dialog's confirm, can find this dialog.
    m_dialogElimina = dialogo;
    std::weak_ptr<Page> debole = weak_from_this();
    dialogo->onElimina = [debole] {
        auto p = debole.lock();
        if (p && p->mounted())
            spawn(static_cast<DettaglioArticoloMagazzinoPage&>(*p)._elimina(), "Errore eliminazione articolo: ");
    };
    co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    // The member is reset only if it still holds this dialog and not a newer one.
    if (m_dialogElimina == dialogo) m_dialogElimina.reset();
}

Task<void> DettaglioArticoloMagazzinoPage::_elimina() {
    auto self = shared_from_this();
    auto dialogo = m_dialogElimina;
    // With no open dialog or another request running, the call is ignored.
    if (!dialogo || m_aggiornando) co_return;
    m_aggiornando = true;
    // Confirm stays disabled while the request runs, so a second press cannot send twice.
    dialogo->conferma().set_sensitive(false);
    try {
        co_await m_servizi.invia("elimina_articolo_magazzino||" + std::to_string(m_articolo.id));
    } catch (const std::exception& e) {
        log("Errore eliminazione articolo: ", e.what());
        m_aggiornando = false;
        dialogo->conferma().set_sensitive(true); // stays open
        co_return;
    }
    m_aggiornando = false;
    // The dialog may already be closed, so `close` is called only when it is still open.
    if (dialogo->isOpen()) dialogo->close();
    if (!mounted()) co_return;
    // Leaves the page with true, so the caller sees that the article changed.
    close(true);
}

} // namespace tirella
