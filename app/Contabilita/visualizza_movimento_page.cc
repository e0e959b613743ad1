/*
 * Shows one movement's details and its attachments, and offers a dialog to edit it. The page works
 * on its own copy in m_mov. build lays out a card and a file area, then loads the attachment list
 * and the suggestion lists in the background. m_occupato serialises file work: while it is set,
 * the file area shows only progress, and managing, opening, adding, removing and leaving are all
 * refused. Successful edits and attachment changes update the copy and set m_cambiato, which
 * willPop passes to close.
 */
#include "app/Contabilita/visualizza_movimento_page.h"

#include "app/Contabilita/stile_contabilita.h"
#include "app/widget_comuni.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"

namespace tirella {

namespace {
// The same field order as Glib::Date's constructor: day, month, year.
Glib::Date dataGlib(const Giorno& g) { return Glib::Date(Glib::Date::Day(g.giorno), Glib::Date::Month(g.mese), g.anno); }

// Every "||" becomes one space, so "a||b||c" shows as "a b c". Saving then writes the spaces back;
// "||" is the same pair that joins request fields in _rimuovi.
std::string senzaSeparatoreVisibile(std::string t) {
    for (size_t p; (p = t.find("||")) != std::string::npos;) t.replace(p, 2, " ");
    return t;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// "Modifica Movimento".

DialogModificaMovimento::DialogModificaMovimento(const Movimento& m, std::vector<VoceArciere> arcieri,
                                                 std::vector<std::string> categorie) {
    installaCssContabilita();
    // A date that leiggiGiorno cannot read opens the dialog on today instead.
    m_giorno = leggiGiorno(m.data).value_or(oggi());
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_border_width(20);
    m_frame.set_spacing(8);
    m_frame.set_size_request(400, -1);
    m_frame.pack_start(*etichettaConta("Modifica Movimento", "tirella-dialog-title"), false, false);
    m_frame.pack_start(*etichettaConta("Data del movimento", "tirella-conta-grigio"), false, false);
    m_data.set_label(giornoDueCifre(m_giorno));
    m_data.get_style_context()->add_class("tirella-conta-blu");
    accessibile(m_data, "Data del movimento " + giornoDueCifre(m_giorno));
    m_data.signal_clicked().connect([this] { spawn(_scegliData(), "Errore scelta data: "); });
    m_frame.pack_start(m_data, false, false);
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    riga->set_homogeneous(true);
    // One loop builds both dropdowns. Each entry's id equals its text, which is what the later
    // set_active_id and get_active_id comparisons use.
    for (auto [t, c, e1, e2] : {std::tuple{"Tipo", &m_tipo, "Entrata", "Uscita"},
                                std::tuple{"Metodo", &m_metodo, "Cassa", "Banca"}}) {
        auto* col = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        col->pack_start(*etichettaConta(t, "tirella-conta-grigio"), false, false);
        c->append(e1, e1);
        c->append(e2, e2);
        accessibile(*c, t);
        col->pack_start(*c, false, false);
        riga->pack_start(*col);
    }
    m_tipo.set_active_id(m.entrata() ? "Entrata" : "Uscita");
    m_metodo.set_active_id(m.contanti() ? "Cassa" : "Banca");
    // Switching the type shows or hides the archer field, and switching to Uscita unlinks it.
    m_tipo.signal_changed().connect([this] { _aggiornaTipo(); });
    m_frame.pack_start(*riga, false, false);
    m_frame.pack_start(*etichettaConta("Importo (€)", "tirella-conta-grigio"), false, false);
    m_importo.set_text(m.importoTesto);
    accessibile(m_importo, "Importo (€)");
    // Enter in the amount field saves, as the Salva button does.
    m_importo.signal_activate().connect([this] { salvaOra(); });
    m_frame.pack_start(m_importo, false, false);
    m_arciere.impostaArcieri(std::move(arcieri));
    m_arciere.collega(m.tessera);
    m_frame.pack_start(m_arciere, false, false);
    m_frame.pack_start(*etichettaConta("Categoria", "tirella-conta-grigio"), false, false);
    m_categoria.set_text(m.categoria.value_or(""));
    accessibile(m_categoria, "Categoria");
    // Suggestions are whatever the page had loaded when the dialog opened; the list may be empty.
    suggerisciCategorie(m_categoria, categorie);
    m_categoria.signal_activate().connect([this] { salvaOra(); });
    m_frame.pack_start(m_categoria, false, false);
    m_frame.pack_start(*etichettaConta("Descrizione", "tirella-conta-grigio"), false, false);
    m_descrizione.get_buffer()->set_text(senzaSeparatoreVisibile(m.descrizione.value_or("")));
    m_descrizione.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    m_descrizione.set_accepts_tab(false);
    m_descrizione.set_size_request(-1, 48);
    accessibile(m_descrizione, "Descrizione");
    auto* cornice = Gtk::make_managed<Gtk::Frame>();
    cornice->add(m_descrizione);
    m_frame.pack_start(*cornice, false, false);
    m_errore.set_xalign(0);
    m_errore.get_style_context()->add_class("tirella-conta-errore");
    m_frame.pack_start(m_errore, false, false);
    m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
    m_pulsanti.set_spacing(8);
    accessibile(m_annulla, "Annulla");
    accessibile(m_salva, "Salva Modifiche");
    m_salva.get_style_context()->add_class("tirella-primary-button");
    m_annulla.signal_clicked().connect([this] { close(); });
    m_salva.signal_clicked().connect([this] { salvaOra(); });
    m_pulsanti.pack_start(m_annulla);
    m_pulsanti.pack_start(m_salva);
    m_frame.pack_start(m_pulsanti, false, false);
    // show_all runs first. The error label is then hidden and marked no_show_all, so only the
    // errore lambda can reveal it.
    m_frame.show_all();
    m_errore.hide();
    m_errore.set_no_show_all(true);
    // Sets the archer field's initial visibility from the movement's type.
    _aggiornaTipo();
    setInitialFocus(m_importo);
}

void DialogModificaMovimento::_aggiornaTipo() {
    bool entrata = m_tipo.get_active_id() == "Entrata";
    // Unlinking on Uscita means a switched type never saves a card.
    if (!entrata) m_arciere.collega(std::nullopt);
    m_arciere.set_visible(entrata);
}

void DialogModificaMovimento::impostaInCorso(bool inCorso) {
    // Both buttons stay off while saving. salvaOra checks m_salva, so repeated Enter presses are
    // ignored too.
    m_salva.set_sensitive(!inCorso);
    m_annulla.set_sensitive(!inCorso);
}

Task<void> DialogModificaMovimento::_scegliData() {
    auto d = co_await pickDate(dataGlib(m_giorno), Glib::Date(1, Glib::Date::JANUARY, 2000),
                               Glib::Date(1, Glib::Date::JANUARY, 2100));
    // A cancelled picker, or a dialog closed meanwhile, leaves the date unchanged.
    if (!d || !isOpen()) co_return;
    m_giorno = {d->get_year(), int(d->get_month()), int(d->get_day())};
    m_data.set_label(giornoDueCifre(m_giorno));
    accessibile(m_data, "Data del movimento " + giornoDueCifre(m_giorno));
}

void DialogModificaMovimento::salvaOra() {
    if (!m_salva.get_sensitive()) return;
    DatiMovimento m;
    m.data = m_giorno;
    // The editor's checks: an unreadable amount is never sent as 0.
    auto importo = leggiImporto(m_importo.get_text().raw());
    m.categoria = m_categoria.get_text();
    auto errore = [this](const char* t) {
        m_errore.set_text(t);
        m_errore.show();
    };
    // "0", "-3" and unreadable text all stop here with the amount message. A category of only
    // spaces or tabs stops at the next check.
    if (!importo || *importo <= 0) return errore("Inserisci un importo superiore a 0.");
    if (m.categoria.find_first_not_of(" \t") == std::string::npos) return errore("Inserisci una Categoria.");
    m_errore.hide();
    m.importo = *importo;
    m.descrizione = m_descrizione.get_buffer()->get_text().raw();
    // With no active entry, the type falls back to "Uscita".
    m.tipo = m_tipo.get_active_id() == "Entrata" ? "Entrata" : "Uscita";
    // "Cassa" is stored as "Contanti", and anything else as "Telematico".
    m.metodo = m_metodo.get_active_id() == "Cassa" ? "Contanti" : "Telematico";
    m.tessera = m_arciere.tessera();
    // The dialog does not close itself; the page closes it only after the server accepts the
    // change.
    if (onSalva) onSalva(std::move(m));
}

// ---------------------------------------------------------------------------------------------

VisualizzaMovimentoPage::VisualizzaMovimentoPage(Movimento movimento, std::optional<std::string> etichetta,
                                                 ServiziContabilita servizi)
    : m_mov(std::move(movimento)), m_etichetta(std::move(etichetta)),
      m_servizi(serviziContabilitaSessione(std::move(servizi))) {
    // Any empty member of servizi is filled from the session, and the attachment list sends
    // through the same function.
    m_elenco = std::make_shared<ElencoAllegati>(m_servizi.invia);
}

VisualizzaMovimentoPage::~VisualizzaMovimentoPage() = default;

void VisualizzaMovimentoPage::build() {
    installaCssContabilita();
    scaffold().setTitle("Dettaglio Movimento");
    m_modifica.set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_modifica.set_relief(Gtk::RELIEF_NONE);
    m_modifica.set_tooltip_text("Modifica Testo/Importo");
    accessibile(m_modifica, "Modifica Testo/Importo");
    m_modifica.signal_clicked().connect([this] { spawn(_mostraDialogModifica(), "Errore modifica movimento: "); });
    scaffold().addAction(m_modifica);

    m_colonna.set_spacing(10);
    m_colonna.set_border_width(16);
    auto* scheda = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    scheda->get_style_context()->add_class("tirella-conta-saldo");
    m_categoria.set_xalign(0);
    m_categoria.get_style_context()->add_class("tirella-conta-grande");
    m_importo.set_xalign(0);
    m_importo.get_style_context()->add_class("tirella-conta-grande");
    m_righe.set_spacing(4);
    scheda->pack_start(m_categoria, false, false);
    scheda->pack_start(m_importo, false, false);
    scheda->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
    scheda->pack_start(m_righe, false, false);
    m_colonna.pack_start(*scheda, false, false);

    auto* testa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    testa->pack_start(*etichettaConta("Allegati (PDF, Word, Immagini):", "tirella-conta-grassetto"), true, true);
    // Toggling is refused while busy. The refresh runs on idle rather than inside this click
    // handler, because it rebuilds this very button's content. The weak pointer skips the refresh
    // if the page is gone by then.
    m_gestisci.signal_clicked().connect([this] {
        if (m_occupato) return;
        m_gestione = !m_gestione;
        Glib::signal_idle().connect_once([w = weak_from_this(), this] {
            if (w.lock()) _aggiornaFile();
        });
    });
    testa->pack_start(m_gestisci, false, false);
    m_colonna.pack_start(*testa, false, false);
    m_colonna.pack_start(m_progresso, false, false);
    m_griglia.onApri = [this](size_t i) {
        // Taps open nothing in manage mode or while busy.
        if (m_gestione || m_occupato) return;
        spawn(apriAllegato(shared_from_this(), m_elenco, i, m_servizi.invia,
                           MessaggiApertura{"Impossibile aprire: Installa un'app compatibile con ",
                                            "Errore durante l'apertura."}),
              "Errore apertura allegato: ");
    };
    m_colonna.pack_start(m_griglia, false, false);
    m_nessunFile.set_text("Nessun file allegato a questo movimento.");
    m_nessunFile.get_style_context()->add_class("tirella-conta-grigio");
    m_colonna.pack_start(m_nessunFile, false, false);
    contenutoPulsante(m_scattaFoto, "camera-photo-symbolic", "Scatta Foto");
    contenutoPulsante(m_allegaFile, "mail-attachment-symbolic", "Allega File");
    m_scattaFoto.signal_clicked().connect([this] { spawn(_aggiungi(true), "Errore fotocamera: "); });
    m_allegaFile.signal_clicked().connect([this] { spawn(_aggiungi(false), "Errore aggiunta nuovi file: "); });
    m_pulsantiFile.set_spacing(8);
    m_pulsantiFile.pack_start(m_scattaFoto, false, false);
    m_pulsantiFile.pack_start(m_allegaFile, false, false);
    m_colonna.pack_start(m_pulsantiFile, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_scorri.show_all();
    // Marked no_show_all after show_all, so their visibility stays as _aggiornaFile sets it.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_progresso, &m_nessunFile, &m_pulsantiFile})
        w->set_no_show_all(true);
    scaffold().setBody(m_scorri);
    _aggiornaScheda();
    _aggiornaFile();
    // The attachment list and the suggestions load concurrently; the card is already shown.
    spawn(_costruisciAllegati(), "Errore recupero allegati: ");
    spawn(_caricaSuggerimenti(), "Errore caricamento suggerimenti: ");
}

void VisualizzaMovimentoPage::_aggiornaScheda() {
    bool entrata = m_mov.entrata();
    // The title bar is green for income and red for expenses.
    scaffold().setTitleBarColors(entrata ? "#2e7d32" : "#d32f2f", "#ffffff");
    m_categoria.set_text(m_mov.categoria.value_or("Categoria"));
    // The sign comes from the type and the number from importoTesto: an expense reads "- €"
    // followed by that text.
    m_importo.set_text(std::string(entrata ? "+" : "-") + " €" + m_mov.importoTesto);
    coloreSegno(m_importo, entrata);
    // The rows are rebuilt on each call, so a saved edit replaces the old values.
    for (auto* w : m_righe.get_children()) m_righe.remove(*w);
    auto riga = [this](const std::string& chiave, const std::string& valore) {
        auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        r->pack_start(*etichettaConta(chiave, "tirella-conta-grassetto"), false, false);
        auto* v = etichettaConta(valore, "", true);
        v->set_selectable(true);
        r->pack_start(*v, true, true);
        m_righe.pack_start(*r, false, false);
    };
    riga("Data:", m_mov.giornoTesto());
    riga("Metodo:", m_mov.metodo);
    riga("Descrizione:", m_mov.descrizione && !m_mov.descrizione->empty() ? *m_mov.descrizione : "-");
    // An archer row appears only with a card. It shows the label when one is known and the bare
    // card otherwise.
    if (m_mov.tessera) riga("Quota Arciere:", m_etichetta.value_or(*m_mov.tessera));
    m_righe.show_all();
}

void VisualizzaMovimentoPage::_aggiornaFile() {
    contenutoPulsante(m_gestisci, m_gestione ? "object-select-symbolic" : "emblem-system-symbolic",
                      m_gestione ? "Fine" : "Gestisci File");
    m_gestisci.set_sensitive(!m_occupato);
    m_progresso.set_visible(m_occupato);
    // Busy with no message of its own shows the retrieval text at 0.
    if (m_occupato && m_progresso.progresso().testo.empty())
        m_progresso.setProgresso({"Recupero informazioni allegati...", 0});
    // While busy, only the progress bar is visible.
    if (m_occupato) {
        m_griglia.hide();
        m_nessunFile.hide();
        m_pulsantiFile.hide();
        return;
    }
    std::vector<TesseraAllegato> tessere;
    for (const auto& v : m_elenco->voci) {
        TesseraAllegato t{v.nome, {}, {}};
        // Thumbnails of 96 px are made only for downloaded files with an image extension; other
        // files get empty fields.
        if (v.scaricato && eEstensioneImmagine(estensione(v.nome))) t.miniatura = miniaturaAllegato(v.contenuto, 96);
        tessere.push_back(std::move(t));
    }
    // Removal is wired only in manage mode.
    if (m_gestione)
        m_griglia.onRimuovi = [this](size_t i) { spawn(_rimuovi(i), "Errore eliminazione allegato: "); };
    else
        m_griglia.onRimuovi = nullptr;
    m_griglia.setRimozione(m_gestione);
    m_griglia.setTessere(tessere);
    m_griglia.set_visible(!tessere.empty());
    m_nessunFile.set_visible(tessere.empty());
    // The add buttons appear only in manage mode.
    m_pulsantiFile.set_visible(m_gestione);
    if (m_gestione) m_pulsantiFile.show_all();
}

Task<void> VisualizzaMovimentoPage::_costruisciAllegati() {
    auto self = shared_from_this();
    // This sets the busy flag that every path through here clears again once the page is still
    // mounted.
    m_occupato = true;
    m_progresso.setProgresso({"Recupero informazioni allegati...", 0});
    _aggiornaFile();
    try {
        co_await m_elenco->costruisci(m_mov.pathsAllegati);
    } catch (const std::exception& e) {
        // A failure is only logged; the grid shows whatever voci holds afterwards.
        log("Errore recupero allegati: ", e.what());
    }
    if (!mounted()) co_return;
    m_occupato = false;
    m_progresso.setProgresso({});
    _aggiornaFile();
}

Task<void> VisualizzaMovimentoPage::_caricaSuggerimenti() {
    auto self = shared_from_this();
    try {
        // An undecodable answer (nullopt) keeps the previous archers. A thrown error skips the
        // categories request as well.
        auto arcieri = decodificaTessere(co_await m_servizi.invia("get_tessere"));
        if (!mounted()) co_return;
        if (arcieri) {
            ordinaTessere(*arcieri);
            m_arcieri = std::move(*arcieri);
        }
        auto categorie = leggiCategorie(co_await m_servizi.invia("get_categorie_contabili"));
        if (!mounted()) co_return;
        m_categorie = std::move(categorie);
    } catch (const std::exception& e) {
        log("Errore caricamento suggerimenti: ", e.what());
    }
}

Task<void> VisualizzaMovimentoPage::_rimuovi(size_t i) {
    auto self = shared_from_this();
    // A busy page or an index past the list does nothing. The path is copied before the await,
    // because voci is rebuilt later.
    if (m_occupato || i >= m_elenco->voci.size()) co_return;
    std::string path = m_elenco->voci[i].path;
    m_occupato = true;
    m_progresso.setProgresso({});
    _aggiornaFile();
    bool ok = true;
    try {
        // The request is "elimina_foto_movimento", the movement id and the path, joined by "||".
        co_await m_servizi.invia("elimina_foto_movimento||" + std::to_string(m_mov.id) + "||" + path);
    } catch (const std::exception& e) {
        log("Errore eliminazione allegato: ", e.what());
        ok = false;
    }
    if (!mounted()) co_return;
    if (ok) {
        auto paths = leggiPathsAllegati(m_mov.pathsAllegati);
        // Every copy of the path is dropped from the local list, which is then stored back as
        // JSON.
        paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
        m_mov.pathsAllegati = scriviJson(nlohmann::ordered_json(paths));
        m_cambiato = true;
    } else {
        Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
    }
    // The list is rebuilt after success and after failure alike, which also clears m_occupato.
    co_await _costruisciAllegati();
}

Task<void> VisualizzaMovimentoPage::_aggiungi(bool foto) {
    auto self = shared_from_this();
    if (m_occupato) co_return;
    m_occupato = true;
    m_progresso.setProgresso({foto ? "Elaborazione foto..." : "Elaborazione file...", 0});
    _aggiornaFile();
    auto caricamento = std::make_shared<CaricamentoAllegati>(m_servizi.invia, usoMovimenti());
    // The owner is the movement id and the year id from the record, with 0 when id_anno is
    // missing.
    caricamento->idProprietario =
        std::vector<std::string>{std::to_string(m_mov.id), std::to_string(m_mov.record.value("id_anno", int64_t(0)))};
    caricamento->fotoSingola = foto;
    bool ok = false;
    try {
        if (foto) {
            // A photo adds at most one item; a cancelled camera adds none.
            if (auto v = co_await fotoMovimento()) caricamento->voci.push_back(std::move(*v));
        } else {
            caricamento->voci = co_await scegliFileMovimento("Il file ", " supera 20MB e non è stato aggiunto.");
        }
        if (!mounted()) co_return;
        // Choosing nothing uploads nothing. ok stays false, so no success message appears, but the
        // list is still rebuilt.
        if (!caricamento->voci.empty()) {
            caricamento->onProgresso = [w = weak_from_this(), this](const Progresso& p) {
                if (w.lock()) m_progresso.setProgresso(p);
            };
            co_await caricamento->carica();
            if (!mounted()) co_return;
            // The movement's list as the server now holds it.
            auto movimenti = leggiMovimenti(co_await m_servizi.invia(
                richiestaMovimenti(m_mov.record.value("id_anno", int64_t(0)))));
            if (!mounted()) co_return;
            auto it = std::find_if(movimenti.begin(), movimenti.end(), [&](const Movimento& m) { return m.id == m_mov.id; });
            if (it == movimenti.end()) throw std::runtime_error("movimento non trovato");
            m_mov.pathsAllegati = it->pathsAllegati;
            m_cambiato = true;
            // A successful upload leaves manage mode.
            m_gestione = false;
            ok = true;
        }
    } catch (const std::exception& e) {
        log(foto ? "Errore fotocamera: " : "Errore aggiunta nuovi file: ", e.what());
        if (mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
    }
    if (!mounted()) co_return;
    // The list is always rebuilt, even after an error, and this clears m_occupato.
    co_await _costruisciAllegati();
    if (!mounted()) co_return;
    if (ok)
        Overlay::instance().showMessage(foto ? "Foto scattata e aggiunta!" : "File aggiunti con successo!",
                                        MessageKind::Success);
}

Task<void> VisualizzaMovimentoPage::_mostraDialogModifica() {
    auto self = shared_from_this();
    // The dialog gets the archers and categories loaded so far.
    auto d = std::make_shared<DialogModificaMovimento>(m_mov, m_arcieri, m_categorie);
    // Kept in m_dialog so _salvaModifiche can reach the open dialog.
    m_dialog = d;
    // Each save runs as its own task; the dialog stays open until the save succeeds.
    d->onSalva = [this](DatiMovimento dati) { spawn(_salvaModifiche(std::move(dati)), "Errore modifica movimento: "); };
    co_await Overlay::instance().showDialog(d);
    if (mounted()) m_dialog.reset();
}

Task<void> VisualizzaMovimentoPage::_salvaModifiche(DatiMovimento dati) {
    auto self = shared_from_this();
    // The local copy keeps the dialog alive even if m_dialog is reset during the await.
    auto d = m_dialog;
    if (!d) co_return;
    d->impostaInCorso(true);
    try {
        co_await m_servizi.invia(richiestaModificaMovimento(m_mov.id, dati));
    } catch (const std::exception& e) {
        log("Errore modifica movimento: ", e.what());
        if (!mounted()) co_return;
        // On failure the buttons are re-enabled and the dialog stays open with what was typed.
        d->impostaInCorso(false);
        Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!mounted()) co_return;
    // The page's copy as the server now holds it: the date without a time part.
    m_mov.data = giornoIso(dati.data);
    m_mov.tipo = dati.tipo;
    m_mov.metodo = dati.metodo;
    m_mov.importo = dati.importo;
    // The displayed text is regenerated from the number with importoPerServer.
    m_mov.importoTesto = importoPerServer(dati.importo);
    m_mov.categoria = dati.categoria;
    m_mov.descrizione = dati.descrizione;
    // A card is kept only for income.
    m_mov.tessera = dati.tipo == "Entrata" ? dati.tessera : std::nullopt;
    // The label is looked up among the loaded archers, and the last match wins. With no match, the
    // card row shows the bare card.
    m_etichetta.reset();
    if (m_mov.tessera)
        for (const auto& a : m_arcieri)
            if (a.tessera == *m_mov.tessera) m_etichetta = etichettaArciere(a);
    m_cambiato = true;
    _aggiornaScheda();
    d->close(true);
    Overlay::instance().showMessage("Movimento aggiornato!", MessageKind::Success);
}

Task<bool> VisualizzaMovimentoPage::willPop() {
    // While busy, leaving is refused with a two-second warning.
    if (m_occupato) {
        Overlay::instance().showMessage("Attendi il completamento del caricamento...", MessageKind::Warning,
                                        std::chrono::milliseconds(2000));
        co_return false;
    }
    // The page closes itself with m_cambiato as its result; willPop returns false on both paths.
    close(std::any(m_cambiato));
    co_return false;
}

} // namespace tirella
