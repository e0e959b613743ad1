/*
 * Builds the "Quote" tab and its three modal dialogs: assigning one fee, editing the price list,
 * importing the previous year's fees. QuoteTab reads members, fees and loading state from the
 * owning page. It shows one pooled card per member whose name matches the search, and its height
 * grows while the card is open. Each action runs as a coroutine: fetch what the dialog needs, wait
 * for the dialog, send the resulting request through _invia, then reload the page's fees. Dialogs
 * only record what the user chose (scelta, azione, esclusi) and close; the tab reads that after
 * the dialog closes and builds the request.
 */
#include "app/Contabilita/quote_tab.h"

#include "app/Contabilita/dettaglio_anno_contabile_page.h"
#include "app/Contabilita/dialogo_importi.h"
#include "app/Contabilita/stile_contabilita.h"
#include "app/widget_comuni.h"
#include "engine/log.h"

namespace tirella {

namespace {
// Height of a closed card. _altezza adds the other two constants to it for an open card.
constexpr int kAltezzaRiga = 80;
// Height of one fee line inside an open card. _mostraRiga also requests this height for each line,
// so the computed card height matches what is drawn.
constexpr int kAltezzaVoce = 40;
// Room in an open card for the "Aggiungi altra voce" button under the fee lines.
constexpr int kAltezzaAggiungi = 48;

// Lays out a dialog's cancel and confirm buttons, right aligned and in that order. The confirm
// button gets the primary style. Each accessible name is taken from the button's current label.
void pulsanti(Gtk::ButtonBox& box, Gtk::Button& annulla, Gtk::Button& conferma) {
    box.set_layout(Gtk::BUTTONBOX_END);
    box.set_spacing(8);
    accessibile(annulla, annulla.get_label());
    accessibile(conferma, conferma.get_label());
    conferma.get_style_context()->add_class("tirella-primary-button");
    box.pack_start(annulla);
    box.pack_start(conferma);
}

// Shared dialog frame: installs the accounting CSS, styles the box, asks for at least 380 px of
// width and puts the title first. It returns the same box so callers can chain on it.
Gtk::Box& cornice(Gtk::Box& f, const std::string& titolo) {
    installaCssContabilita();
    f.get_style_context()->add_class("tirella-dialog");
    f.set_border_width(20);
    f.set_spacing(10);
    f.set_size_request(380, -1);
    f.pack_start(*etichettaConta(titolo, "tirella-dialog-title", true), false, false);
    return f;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// "Quota per …".

DialogAssegnaQuota::DialogAssegnaQuota(const std::string& nomeArciere, std::vector<VoceListino> listino)
    : m_listino(std::move(listino)) {
    // Nothing is selected in the combo at first, so the amount stays empty and salvaOra does
    // nothing until an item is chosen.
    cornice(m_frame, "Quota per " + nomeArciere);
    m_frame.pack_start(*etichettaConta("Scegli Categoria Listino", "tirella-conta-grigio"), false, false);
    for (const auto& v : m_listino) m_voce.append(v.nome + " (€" + v.baseTesto + ")");
    accessibile(m_voce, "Scegli Categoria Listino");
    // Choosing an item overwrites the amount with that item's base price; the user may still
    // change it afterwards for a discount. The bounds check guards the -1 the combo reports when
    // nothing is active.
    m_voce.signal_changed().connect([this] {
        int i = m_voce.get_active_row_number();
        if (i >= 0 && size_t(i) < m_listino.size()) m_importo.set_text(m_listino[size_t(i)].baseTesto);
    });
    m_frame.pack_start(m_voce, false, false);
    m_frame.pack_start(*etichettaConta("Importo Finale Dovuto (€)", "tirella-conta-grigio"), false, false);
    accessibile(m_importo, "Importo Finale Dovuto (€)");
    m_importo.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
    m_importo.signal_activate().connect([this] { salvaOra(); });
    m_frame.pack_start(m_importo, false, false);
    m_frame.pack_start(*etichettaConta("Puoi modificarlo se ha uno sconto/eccezione", "tirella-conta-nota"), false,
                       false);
    m_errore.set_xalign(0);
    m_errore.get_style_context()->add_class("tirella-conta-errore");
    m_frame.pack_start(m_errore, false, false);
    pulsanti(m_pulsanti, m_annulla, m_salva);
    m_annulla.signal_clicked().connect([this] { close(); });
    m_salva.signal_clicked().connect([this] { salvaOra(); });
    m_frame.pack_start(m_pulsanti, false, false);
    // The error label is hidden after show_all and then marked no_show_all, so any later show_all
    // on the frame cannot reveal it; only salvaOra shows it.
    m_frame.show_all();
    m_errore.hide();
    m_errore.set_no_show_all(true);
}

// Silently ignores a save with no item chosen or an empty amount. An amount leggiImporto cannot
// parse shows the error and keeps the dialog open. Only a valid pair sets m_scelta and closes with
// true; closing through Annulla leaves m_scelta empty, which the caller reads as a cancel.
void DialogAssegnaQuota::salvaOra() {
    int i = m_voce.get_active_row_number();
    if (i < 0 || size_t(i) >= m_listino.size() || m_importo.get_text().empty()) return;
    auto c = leggiImporto(m_importo.get_text().raw());
    if (!c) {
        m_errore.set_text("Importo non valido.");
        m_errore.show();
        return;
    }
    m_scelta = Scelta{m_listino[size_t(i)].id, *c};
    close(true);
}

// ---------------------------------------------------------------------------------------------
// "Listino Quote".

DialogListino::DialogListino(std::vector<VoceListino> listino) : m_listino(std::move(listino)) {
    cornice(m_frame, "Listino Quote");
    m_voci.set_spacing(4);
    // An empty list gets a note instead of rows, but the form below still works, so a first item
    // can be added.
    if (m_listino.empty()) m_voci.pack_start(*etichettaConta("Il listino è vuoto.", "tirella-conta-nota"), false, false);
    for (size_t i = 0; i < m_listino.size(); ++i) {
        const auto& v = m_listino[i];
        // The row boxes are managed and owned by m_voci; m_righe keeps raw pointers to them only
        // for the selection highlight in _seleziona.
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        testi->pack_start(*etichettaConta(v.nome, "tirella-conta-grassetto"), false, false);
        testi->pack_start(*etichettaConta("€ " + v.baseTesto, "tirella-conta-grigio"), false, false);
        riga->pack_start(*testi, true, true);
        // The edit and delete buttons are held in unique_ptr vectors so that modifica(i) and
        // elimina(i) can reach them by index; m_modifica[i] and m_elimina[i] always belong to
        // m_listino[i].
        auto modifica = std::make_unique<Gtk::Button>();
        modifica->set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
        modifica->set_relief(Gtk::RELIEF_NONE);
        modifica->get_style_context()->add_class("tirella-conta-blu");
        accessibile(*modifica, "Modifica " + v.nome);
        // The index, not the item, is captured; it stays valid because m_listino is never changed
        // after construction.
        modifica->signal_clicked().connect([this, i] { _seleziona(i); });
        auto elimina = std::make_unique<Gtk::Button>();
        elimina->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
        elimina->get_style_context()->add_class("tirella-conta-elimina");
        accessibile(*elimina, "Elimina " + v.nome);
        // Deleting needs no form: it records an Elimina action with the item's id and closes at
        // once. The tab then sends it and reopens the list.
        elimina->signal_clicked().connect([this, i] {
            m_azione = Azione{Azione::Elimina, m_listino[i].id, {}, 0};
            close(true);
        });
        riga->pack_start(*modifica, false, false);
        riga->pack_start(*elimina, false, false);
        m_voci.pack_start(*riga, false, false);
        m_righe.push_back(riga);
        m_modifica.push_back(std::move(modifica));
        m_elimina.push_back(std::move(elimina));
    }
    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    scorri->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller grows with its rows up to 260 px and then scrolls, so a long list does not push
    // the form off the dialog.
    scorri->set_propagate_natural_height(true);
    scorri->set_max_content_height(260);
    scorri->add(m_voci);
    m_frame.pack_start(*scorri, false, false);
    m_intestazione.set_xalign(0);
    m_frame.pack_start(m_intestazione, false, false);
    m_nome.set_placeholder_text("Nome");
    m_importo.set_placeholder_text("Importo (€)");
    accessibile(m_nome, "Nome");
    accessibile(m_importo, "Importo (€)");
    m_importo.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
    m_nome.signal_activate().connect([this] { confermaOra(); });
    m_importo.signal_activate().connect([this] { confermaOra(); });
    m_frame.pack_start(m_nome, false, false);
    m_frame.pack_start(m_importo, false, false);
    m_annullaModifica.get_style_context()->add_class("tirella-conta-rosso");
    m_annullaModifica.set_relief(Gtk::RELIEF_NONE);
    accessibile(m_annullaModifica, "Annulla Modifica");
    m_annullaModifica.signal_clicked().connect([this] { _seleziona(std::nullopt); });
    m_frame.pack_start(m_annullaModifica, false, false);
    m_errore.set_xalign(0);
    m_errore.get_style_context()->add_class("tirella-conta-errore");
    m_frame.pack_start(m_errore, false, false);
    pulsanti(m_pulsanti, m_chiudi, m_conferma);
    m_chiudi.signal_clicked().connect([this] { close(); });
    m_conferma.signal_clicked().connect([this] { confermaOra(); });
    m_frame.pack_start(m_pulsanti, false, false);
    // The order matters: show_all first, then no_show_all on the error label and on "Annulla
    // Modifica". _seleziona(std::nullopt) then hides the latter and puts the form into "new item"
    // mode.
    m_frame.show_all();
    m_errore.hide();
    m_errore.set_no_show_all(true);
    m_annullaModifica.set_no_show_all(true);
    _seleziona(std::nullopt);
    setInitialFocus(m_nome);
}

// Switches the form between editing item i and adding a new one. It moves the highlight to row i,
// or clears it when i is empty, and swaps the heading colour class. It fills or clears both
// entries and relabels the confirm button ("Salva Modifica" or "Aggiungi"). The accessible name is
// refreshed last because it copies the label just set.
void DialogListino::_seleziona(std::optional<size_t> i) {
    m_selezionata = i;
    for (size_t k = 0; k < m_righe.size(); ++k) {
        auto ctx = m_righe[k]->get_style_context();
        if (i && *i == k)
            ctx->add_class("tirella-conta-selezionata");
        else
            ctx->remove_class("tirella-conta-selezionata");
    }
    auto ctx = m_intestazione.get_style_context();
    ctx->remove_class("tirella-conta-blu");
    ctx->remove_class("tirella-conta-grigio");
    if (i) {
        m_intestazione.set_text("Modifica Voce Selezionata:");
        ctx->add_class("tirella-conta-blu");
        m_nome.set_text(m_listino[*i].nome);
        m_importo.set_text(m_listino[*i].baseTesto);
        m_conferma.set_label("Salva Modifica");
        m_annullaModifica.show();
    } else {
        m_intestazione.set_text("Nuova Voce:");
        ctx->add_class("tirella-conta-grigio");
        m_nome.set_text("");
        m_importo.set_text("");
        m_conferma.set_label("Aggiungi");
        m_annullaModifica.hide();
    }
    accessibile(m_conferma, m_conferma.get_label());
}

// Needs both a name and an amount. With an item selected it records Modifica with that item's id;
// otherwise it records Aggiungi with id 0. Either way the dialog closes with true. A bad amount
// shows the error and keeps the dialog open.
void DialogListino::confermaOra() {
    if (m_nome.get_text().empty() || m_importo.get_text().empty()) return;
    auto c = leggiImporto(m_importo.get_text().raw());
    if (!c) {
        m_errore.set_text("Importo non valido.");
        m_errore.show();
        return;
    }
    if (m_selezionata)
        m_azione = Azione{Azione::Modifica, m_listino[*m_selezionata].id, m_nome.get_text(), *c};
    else
        m_azione = Azione{Azione::Aggiungi, 0, m_nome.get_text(), *c};
    close(true);
}

// ---------------------------------------------------------------------------------------------
// "Importa Quote".

DialogImportaQuote::DialogImportaQuote(std::vector<GruppoImport> gruppi) : m_gruppi(std::move(gruppi)) {
    cornice(m_frame, "Importa Quote");
    m_frame.pack_start(*etichettaConta("Deseleziona le voci del listino che NON vuoi riassegnare in automatico agli "
                                       "arcieri:",
                                       "", true),
                       false, false);
    // One tick box per group, all ticked at first, so by default every group is imported.
    // m_caselle[i] stays aligned with m_gruppi[i].
    for (const auto& g : m_gruppi) {
        auto c = std::make_unique<Gtk::CheckButton>();
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        testi->pack_start(*etichettaConta(g.nome, "tirella-conta-grassetto"), false, false);
        testi->pack_start(*etichettaConta(sottotitoloGruppo(g.conteggio), "tirella-conta-grigio"), false, false);
        c->add(*testi);
        c->set_active(true);
        accessibile(*c, g.nome + ", " + sottotitoloGruppo(g.conteggio));
        // Every toggle recomputes whether any box is still ticked. With all of them unticked,
        // "Importa Selezionate" is disabled, so an import that would exclude everything cannot be
        // confirmed.
        c->signal_toggled().connect([this] {
            m_importa.set_sensitive(std::any_of(m_caselle.begin(), m_caselle.end(),
                                                [](const auto& x) { return x->get_active(); }));
        });
        m_frame.pack_start(*c, false, false);
        m_caselle.push_back(std::move(c));
    }
    pulsanti(m_pulsanti, m_annulla, m_importa);
    m_annulla.signal_clicked().connect([this] { close(); });
    // Collects the price-list ids of the unticked groups. With all boxes ticked, m_esclusi is set
    // to an empty vector, which still means "import". It stays empty (no value) only when the
    // dialog is cancelled.
    m_importa.signal_clicked().connect([this] {
        std::vector<int64_t> fuori;
        for (size_t i = 0; i < m_caselle.size(); ++i)
            if (!m_caselle[i]->get_active()) fuori.push_back(m_gruppi[i].listino);
        m_esclusi = std::move(fuori);
        close(true);
    });
    m_frame.pack_start(m_pulsanti, false, false);
    m_frame.show_all();
}

// ---------------------------------------------------------------------------------------------
// The tab.

struct QuoteTab::Riga : Gtk::Box {
    // One pooled card. The head holds the clickable summary (espandi) and "Assegna"; below it are
    // the fee lines (voci) and "Aggiungi altra voce". tessera records which member the pooled
    // widget currently shows.
    Riga() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
    Gtk::Box testa{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button espandi; // a member with fees: the whole head opens and closes the card
    Gtk::Box contenuto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::EventBox badge;
    Gtk::Image icona;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label nome, sotto;
    Gtk::Button assegna{"Assegna"};
    Gtk::Box voci{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button altra{"Aggiungi altra voce"};
    std::string tessera;
};

// Builds the tab as a stack with a spinner ("attesa") and the content ("contenuto"). The import
// button, the error row and the "nobody found" label are marked no_show_all, so show_all leaves
// them to aggiorna, which sets their visibility.
QuoteTab::QuoteTab(DettaglioAnnoContabilePage& pagina) : m_pagina(pagina) {
    installaCssContabilita();
    m_attesa.set_size_request(40, 40);
    m_attesa.start();
    contenutoPulsante(m_listino, "emblem-system-symbolic", "Gestione Listino Quote Societarie");
    // Each button starts its coroutine through spawn with an error-message prefix.
    m_listino.signal_clicked().connect([this] { spawn(_apriListino(), "Errore listino quote: "); });
    contenutoPulsante(m_importa, "folder-download-symbolic", "Importa Quote da Anno Precedente");
    m_importa.get_style_context()->add_class("tirella-conta-pulsante-blu");
    m_importa.signal_clicked().connect([this] { spawn(_importa(), "Errore importazione quote: "); });
    m_importa.set_no_show_all(true);
    m_ricerca.set_placeholder_text("Cerca Arciere per assegnare/modificare quota...");
    accessibile(m_ricerca, "Cerca Arciere per assegnare/modificare quota...");
    // Every keystroke in the search re-filters the members through aggiorna.
    m_ricerca.signal_changed().connect([this] { aggiorna(); });
    m_rigaErrore.set_spacing(10);
    m_rigaErrore.pack_start(*etichettaConta("Errore caricamento quote.", "tirella-conta-errore"), false, false);
    accessibile(m_riprova, "Riprova");
    // "Riprova" reloads the fees through the page; the page is expected to call aggiorna again
    // with the new state.
    m_riprova.signal_clicked().connect([this] { spawn(m_pagina._caricaQuote(), "Errore caricamento quote: "); });
    m_rigaErrore.pack_start(m_riprova, false, false);
    m_rigaErrore.set_no_show_all(true);
    m_nessuno.set_text("Nessun arciere trovato.");
    m_nessuno.get_style_context()->add_class("tirella-conta-grigio");
    m_nessuno.set_no_show_all(true);
    // One kind of line: a card, taller while open.
    m_lista.addKind({[this] { return _creaRiga(); }, [this](Gtk::Widget& w, size_t i) { _mostraRiga(w, i); }},
                    [this](size_t i) { return _altezza(i); });
    m_contenuto.set_spacing(8);
    m_contenuto.set_margin_top(10);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_listino, &m_importa, &m_ricerca, &m_rigaErrore}) {
        w->set_margin_start(12);
        w->set_margin_end(12);
        m_contenuto.pack_start(*w, false, false);
    }
    m_contenuto.pack_start(m_nessuno, false, false);
    m_contenuto.pack_start(m_lista, true, true);
    m_radice.add(m_attesa, "attesa");
    m_radice.add(m_contenuto, "contenuto");
    m_radice.show_all();
}

QuoteTab::~QuoteTab() = default;

// Actions that change fees are allowed only when the fees are neither loading nor in error.
bool QuoteTab::_pronta() const { return !m_pagina.caricamentoQuote() && !m_pagina.erroreQuote(); }

// Linear scan over all of the page's fees. The pointers point into the page's vector and are only
// valid until the fees are reloaded.
std::vector<const Quota*> QuoteTab::_quoteDi(const std::string& tessera) const {
    std::vector<const Quota*> out;
    for (const auto& q : m_pagina.quote())
        if (q.tessera == tessera) out.push_back(&q);
    return out;
}

// Falls back to the card number when no member has it, so dialog titles are never empty.
std::string QuoteTab::_nome(const std::string& tessera) const {
    for (const auto& a : m_pagina.arcieri())
        if (a.tessera == tessera) return a.nomeCompleto();
    return tessera;
}

// Example: an open card with three fees is 80 + 3 * 40 + 48 = 248 px; a closed card is 80 px. Any
// member whose number is in m_espansi counts as open. i must be below m_mostrati.size().
int QuoteTab::_altezza(size_t i) const {
    const auto& t = m_mostrati[i]->tessera;
    if (!m_espansi.count(t)) return kAltezzaRiga;
    return kAltezzaRiga + int(_quoteDi(t).size()) * kAltezzaVoce + kAltezzaAggiungi;
}

// After the open set changes, the lines are set again with the same count, so the list picks up
// the new heights from _altezza.
void QuoteTab::espandi(const std::string& tessera, bool aperto) {
    if (aperto)
        m_espansi.insert(tessera);
    else
        m_espansi.erase(tessera);
    m_lista.setLines(std::vector<int>(m_mostrati.size(), 0));
}

// The spinner replaces the content only on a first load: loading, no fees yet and no error. A
// reload over fees already shown keeps the content in place. The error row appears only after
// loading has ended with an error.
void QuoteTab::aggiorna() {
    if (m_pagina.caricamentoQuote() && m_pagina.quote().empty() && !m_pagina.erroreQuote()) {
        m_radice.set_visible_child("attesa");
        return;
    }
    m_radice.set_visible_child("contenuto");
    bool pronta = _pronta();
    m_rigaErrore.set_visible(m_pagina.erroreQuote() && !m_pagina.caricamentoQuote());
    // Offered only over a list that really loaded: an import twice would duplicate the fees.
    m_importa.set_visible(pronta && mostraImportaQuote(m_pagina.anno(), m_pagina.quote()));
    // m_mostrati holds pointers into the page's members, filtered by the search text. Any earlier
    // indexes into it become stale here.
    m_mostrati = filtraArcieriPerNome(m_pagina.arcieri(), m_ricerca.get_text().raw());
    m_nessuno.set_visible(m_mostrati.empty());
    // One line per shown member, all of the single kind registered in the constructor.
    m_lista.setLines(std::vector<int>(m_mostrati.size(), 0));
}

// Creates a pooled card once and wires it. The handlers capture the Riga pointer and read
// riga->tessera when clicked, so a reused card always acts on the member it shows now, not on the
// one it was created for.
std::unique_ptr<Gtk::Widget> QuoteTab::_creaRiga() {
    auto r = std::make_unique<Riga>();
    r->get_style_context()->add_class("tirella-conta-riga");
    r->badge.add(r->icona);
    r->badge.set_valign(Gtk::ALIGN_CENTER);
    r->icona.set_size_request(40, 40);
    r->nome.set_xalign(0);
    r->nome.set_ellipsize(Pango::ELLIPSIZE_END);
    r->nome.get_style_context()->add_class("tirella-conta-grassetto");
    r->sotto.set_xalign(0);
    r->sotto.get_style_context()->add_class("tirella-conta-grigio");
    r->testi.set_valign(Gtk::ALIGN_CENTER);
    r->testi.pack_start(r->nome, false, false);
    r->testi.pack_start(r->sotto, false, false);
    r->contenuto.set_spacing(12);
    r->contenuto.set_border_width(8);
    r->contenuto.pack_start(r->badge, false, false);
    r->contenuto.pack_start(r->testi, true, true);
    r->espandi.add(r->contenuto);
    r->espandi.get_style_context()->add_class("tirella-conta-carta");
    r->assegna.set_valign(Gtk::ALIGN_CENTER);
    r->assegna.set_margin_end(10);
    r->testa.pack_start(r->espandi, true, true);
    r->testa.pack_start(r->assegna, false, false);
    r->voci.set_margin_start(20);
    r->voci.set_margin_end(10);
    r->altra.set_halign(Gtk::ALIGN_START);
    r->altra.set_margin_start(20);
    accessibile(r->altra, "Aggiungi altra voce");
    r->pack_start(r->testa, false, false);
    r->pack_start(r->voci, false, false);
    r->pack_start(r->altra, false, false);
    auto* riga = r.get();
    r->espandi.signal_clicked().connect([this, riga] {
        // A member without fees has nothing to open: his row offers "Assegna".
        if (!_quoteDi(riga->tessera).empty()) espandi(riga->tessera, !m_espansi.count(riga->tessera));
    });
    r->assegna.signal_clicked().connect([this, riga] { spawn(_assegna(riga->tessera), "Errore assegnazione quota: "); });
    r->altra.signal_clicked().connect([this, riga] { spawn(_assegna(riga->tessera), "Errore assegnazione quota: "); });
    // Everything is shown once here; _mostraRiga later only hides or shows parts of the card.
    r->show_all();
    return r;
}

// Refills pooled card w with member i. Style classes and fee lines left by the previous member are
// cleared first, because the same widget is reused for other members. A member with no fees gets
// the grey badge and "Assegna". A member with fees gets a green badge when his fees are settled
// and an orange one otherwise. The fee lines are built only while his card is open.
void QuoteTab::_mostraRiga(Gtk::Widget& w, size_t i) {
    auto& r = static_cast<Riga&>(w);
    const VoceArciere& a = *m_mostrati[i];
    r.tessera = a.tessera;
    auto quote = _quoteDi(a.tessera);
    bool pronta = _pronta();
    r.nome.set_text(a.nomeCompleto());
    auto badge = r.badge.get_style_context();
    for (const char* c : {"tirella-conta-badge-verde", "tirella-conta-badge-arancio", "tirella-conta-badge-grigio"})
        badge->remove_class(c);
    // Managed lines go with their removal.
    for (auto* f : r.voci.get_children()) r.voci.remove(*f);
    if (quote.empty()) {
        badge->add_class("tirella-conta-badge-grigio");
        r.icona.set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_BUTTON);
        r.sotto.set_text("Tessera: " + a.tessera);
        r.assegna.show();
        // The button stays visible while the fees load but cannot be pressed; _assegna also checks
        // _pronta.
        r.assegna.set_sensitive(pronta);
        accessibile(r.assegna, "Assegna " + a.nomeCompleto());
        accessibile(r.espandi, a.nomeCompleto() + ", Tessera: " + a.tessera);
        r.voci.hide();
        r.altra.hide();
        return;
    }
    auto stato = statoPagamento(m_pagina.quote(), a.tessera);
    badge->add_class(stato.saldato() ? "tirella-conta-badge-verde" : "tirella-conta-badge-arancio");
    r.icona.set_from_icon_name(stato.saldato() ? "object-select-symbolic" : "dialog-warning-symbolic",
                               Gtk::ICON_SIZE_BUTTON);
    r.sotto.set_text(sottotitoloPagamento(stato));
    r.assegna.hide();
    r.espandi.set_sensitive(true);
    bool aperto = m_espansi.count(a.tessera) > 0;
    accessibile(r.espandi, a.nomeCompleto() + ", " + sottotitoloPagamento(stato));
    // A closed card hides its fee lines and the add button and returns before building any lines,
    // so a closed card costs no widgets per fee.
    r.voci.set_visible(aperto);
    r.altra.set_visible(aperto);
    if (!aperto) return;
    r.altra.set_sensitive(pronta);
    for (const Quota* q : quote) {
        auto* riga = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        riga->set_size_request(-1, kAltezzaVoce);
        riga->pack_start(*etichettaConta("• " + q->nomeMostrato(), "tirella-conta-grassetto"), true, true);
        riga->pack_start(*etichettaConta("€" + testoImporto(q->dovuto)), false, false);
        auto* modifica = Gtk::make_managed<Gtk::Button>();
        modifica->set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
        modifica->set_relief(Gtk::RELIEF_NONE);
        modifica->get_style_context()->add_class("tirella-conta-blu");
        accessibile(*modifica, "Modifica " + q->nomeMostrato());
        auto* elimina = Gtk::make_managed<Gtk::Button>();
        elimina->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
        elimina->get_style_context()->add_class("tirella-conta-elimina");
        accessibile(*elimina, "Elimina " + q->nomeMostrato());
        // The handlers capture a copy of the fee, not the pointer, so a click still works after
        // the page's fee vector has been replaced by a reload.
        Quota copia = *q;
        modifica->signal_clicked().connect([this, copia] { spawn(_modifica(copia), "Errore modifica quota: "); });
        elimina->signal_clicked().connect([this, copia] { spawn(_elimina(copia), "Errore eliminazione quota: "); });
        riga->pack_start(*modifica, false, false);
        riga->pack_start(*elimina, false, false);
        r.voci.pack_start(*riga, false, false);
    }
    r.voci.show_all();
}

// Keeps the page alive through the shared pointer across every suspension. The progress scope ends
// with its block, before the reload starts. If the page is gone, it returns false without
// reloading. A failed request logs, shows the connection error and still reloads the fees. The
// result is true only when the request succeeded and the page is still mounted after the reload.
Task<bool> QuoteTab::_invia(std::string richiesta) {
    auto self = m_pagina.shared_from_this();
    bool ok = true;
    {
        ProgressScope attesa;
        try {
            co_await m_pagina.servizi().invia(std::move(richiesta));
        } catch (const std::exception& e) {
            log("Errore richiesta quote: ", e.what());
            ok = false;
        }
    }
    if (!m_pagina.mounted()) co_return false;
    if (!ok) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
    co_await m_pagina._caricaQuote();
    co_return ok && m_pagina.mounted();
}

// Refuses while the fees are not ready. It then fetches the current price list; a failure to send
// or to parse ends with a message if the page is still there. An empty scelta after the dialog
// means the user cancelled, and nothing is sent. Success is announced only when _invia returns
// true.
Task<void> QuoteTab::_assegna(std::string tessera) {
    auto self = m_pagina.shared_from_this();
    if (!_pronta()) co_return;
    std::vector<VoceListino> listino;
    try {
        ProgressScope attesa;
        listino = leggiListino(co_await m_pagina.servizi().invia("get_listino_quote"));
    } catch (const std::exception& e) {
        log("Errore caricamento listino: ", e.what());
        if (m_pagina.mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!m_pagina.mounted()) co_return;
    auto d = std::make_shared<DialogAssegnaQuota>(_nome(tessera), std::move(listino));
    co_await Overlay::instance().showDialog(d);
    if (!m_pagina.mounted() || !d->scelta()) co_return;
    if (co_await _invia(richiestaImpostaQuota(m_pagina.anno().id, tessera, d->scelta()->listino, d->scelta()->importo)))
        Overlay::instance().showMessage("Quota salvata!", MessageKind::Success);
}

// The one field starts with the fee's current amount as text. importi() comes back empty on
// cancel; otherwise element 0 is the new amount for this member, year and item.
Task<void> QuoteTab::_modifica(Quota quota) {
    auto self = m_pagina.shared_from_this();
    auto d = std::make_shared<DialogImporti>("Modifica " + quota.nomeMostrato(),
                                             std::vector<std::string>{"Arciere: " + _nome(quota.tessera)},
                                             std::vector<DialogImporti::Campo>{{"Nuovo Importo Dovuto (€)", quota.dovutoTesto}},
                                             "Salva", true);
    co_await Overlay::instance().showDialog(d);
    if (!m_pagina.mounted() || !d->importi()) co_return;
    if (co_await _invia(richiestaModificaQuota(quota.tessera, m_pagina.anno().id, quota.listino, (*d->importi())[0])))
        Overlay::instance().showMessage("Quota aggiornata!", MessageKind::Success);
}

// Sends the deletion directly. Only a failure gives feedback, through _invia's error message; the
// reload then drops the deleted line.
Task<void> QuoteTab::_elimina(Quota quota) {
    auto self = m_pagina.shared_from_this();
    co_await _invia(richiestaEliminaQuota(quota.tessera, m_pagina.anno().id, quota.listino));
}

Task<void> QuoteTab::_apriListino() {
    auto self = m_pagina.shared_from_this();
    // After each change the list opens anew, fresh from the server.
    while (m_pagina.mounted()) {
        std::vector<VoceListino> listino;
        try {
            ProgressScope attesa;
            listino = leggiListino(co_await m_pagina.servizi().invia("get_listino_quote"));
        } catch (const std::exception& e) {
            log("Errore caricamento listino: ", e.what());
            if (m_pagina.mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
            co_return;
        }
        if (!m_pagina.mounted()) co_return;
        auto d = std::make_shared<DialogListino>(std::move(listino));
        co_await Overlay::instance().showDialog(d);
        if (!m_pagina.mounted() || !d->azione()) co_return;
        const auto& a = *d->azione();
        // Aggiungi sends name and amount. Modifica also sends the item id and the current year.
        // Elimina sends only the item id.
        std::string richiesta = a.tipo == DialogListino::Azione::Aggiungi ? richiestaAggiungiVoce(a.nome, a.importo)
                                : a.tipo == DialogListino::Azione::Modifica
                                    ? richiestaModificaVoce(a.id, a.nome, a.importo, m_pagina.anno().id)
                                    : richiestaEliminaVoce(a.id);
        if (!co_await _invia(std::move(richiesta))) co_return;
    }
}

Task<void> QuoteTab::_importa() {
    auto self = m_pagina.shared_from_this();
    // Needs ready fees and a previous year. The previous year's fees are fetched and grouped; with
    // no groups, the user gets a warning and no dialog is opened.
    if (!_pronta() || !m_pagina.anno().precedente) co_return;
    std::vector<Quota> precedenti;
    try {
        ProgressScope attesa;
        precedenti = leggiQuote(co_await m_pagina.servizi().invia(richiestaQuote(*m_pagina.anno().precedente)));
    } catch (const std::exception& e) {
        log("Errore caricamento quote anno precedente: ", e.what());
        if (m_pagina.mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!m_pagina.mounted()) co_return;
    auto gruppi = gruppiImport(precedenti);
    if (gruppi.empty()) {
        Overlay::instance().showMessage("Nessuna quota da importare dall'anno precedente.", MessageKind::Warning);
        co_return;
    }
    auto d = std::make_shared<DialogImportaQuote>(std::move(gruppi));
    co_await Overlay::instance().showDialog(d);
    if (!m_pagina.mounted() || !d->esclusi()) co_return;
    // The unticked item ids are sent as exclusions together with the current and previous year
    // ids; the server side performs the copy.
    if (co_await _invia(richiestaImportaQuote(m_pagina.anno().id, *m_pagina.anno().precedente, *d->esclusi())))
        Overlay::instance().showMessage("Quote selezionate importate con successo!", MessageKind::Success);
}

} // namespace tirella
