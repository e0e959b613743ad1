/*
 * Builds the report tab of a year's detail page and a dialog that merges categories for printing.
 * ResocontoTab lays out its widgets once in the constructor. Each aggiorna then recomputes the
 * figures with calcolaResoconto from the page's movements, the chosen period and the current
 * groups, and rebuilds the category tick boxes. The date, merge and generate buttons start
 * coroutines. After awaiting a picker, dialog or preview, each one checks that the page is still
 * mounted before it changes state. Unticked names live in m_esclusi and only filter the category
 * lists in datiReport, whose totals are copied straight from the computed figures.
 */
#include "app/Contabilita/resoconto_tab.h"

#include "app/Contabilita/dettaglio_anno_contabile_page.h"
#include "app/Contabilita/stile_contabilita.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"

namespace tirella {

namespace {
// Glib::Date's constructor takes day, month, year, so the Giorno fields are passed in that order.
Glib::Date dataGlib(const Giorno& g) { return Glib::Date(Glib::Date::Day(g.giorno), Glib::Date::Month(g.mese), g.anno); }
// The inverse of dataGlib: the braced list fills Giorno in declaration order as year, month, day.
Giorno giornoDa(const Glib::Date& d) { return {d.get_year(), int(d.get_month()), int(d.get_day())}; }

// A label over "€ amount".
Gtk::Box* figura(const char* etichetta, Gtk::Label& valore) {
    // The caption is a managed label, but the value label belongs to the caller and is packed by
    // reference. Later set_text calls on it therefore show up in place.
    auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* l = etichettaConta(etichetta, "tirella-conta-grigio");
    l->set_xalign(0.5);
    valore.set_xalign(0.5);
    valore.get_style_context()->add_class("tirella-conta-grassetto");
    b->pack_start(*l, false, false);
    b->pack_start(valore, false, false);
    return b;
}

// Before adding the requested class, all three colour classes are removed. Repeated calls from
// aggiorna then switch the colour instead of stacking classes. For example, when the profit turns
// negative, verde is dropped and rosso is added.
void colore(Gtk::Widget& w, const char* classe) {
    auto ctx = w.get_style_context();
    for (const char* c : {"tirella-conta-verde", "tirella-conta-rosso", "tirella-conta-blu"}) ctx->remove_class(c);
    ctx->add_class(classe);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// "Unisci Categorie (Stampa)".

DialogAccorpa::DialogAccorpa(std::vector<std::string> libere) : m_libere(std::move(libere)) {
    // The dialog uses the accounting classes, so the stylesheet is installed here as well as by
    // the tab.
    installaCssContabilita();
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_border_width(20);
    m_frame.set_spacing(8);
    m_frame.set_size_request(380, -1);
    m_frame.pack_start(*etichettaConta("Unisci Categorie (Stampa)", "tirella-dialog-title"), false, false);
    m_frame.pack_start(*etichettaConta("Seleziona 2 o più voci da unire:"), false, false);
    // With no free items the dialog is still built. Unisci can never become enabled, so only
    // Resetta and Annulla do anything.
    if (m_libere.empty())
        m_frame.pack_start(*etichettaConta("Nessuna voce libera rimasta.", "tirella-conta-nota"), false, false);
    auto* voci = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    for (const auto& c : m_libere) {
        // Box k always corresponds to m_libere[k]. The Unisci handler relies on this parallel
        // order to turn ticks back into names.
        auto b = std::make_unique<Gtk::CheckButton>(c);
        accessibile(*b, c);
        // Every toggle re-checks whether Unisci may be pressed.
        b->signal_toggled().connect([this] { _aggiorna(); });
        voci->pack_start(*b, false, false);
        m_caselle.push_back(std::move(b));
    }
    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    // The list grows to its natural height, up to 300 px, and scrolls vertically beyond that.
    scorri->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scorri->set_propagate_natural_height(true);
    scorri->set_max_content_height(300);
    scorri->add(*voci);
    m_frame.pack_start(*scorri, false, false);
    m_nome.set_placeholder_text("Nome nuova voce (es. Utenze)");
    accessibile(m_nome, "Nome nuova voce (es. Utenze)");
    m_nome.signal_changed().connect([this] { _aggiorna(); });
    // Enter in the name field acts as Unisci only while Unisci is enabled, so the same rules
    // apply.
    m_nome.signal_activate().connect([this] {
        if (m_unisci.get_sensitive()) m_unisci.clicked();
    });
    m_frame.pack_start(m_nome, false, false);
    m_resetta.get_style_context()->add_class("tirella-conta-rosso");
    m_resetta.set_relief(Gtk::RELIEF_NONE);
    m_unisci.get_style_context()->add_class("tirella-primary-button");
    for (auto* b : {&m_resetta, &m_annulla, &m_unisci}) accessibile(*b, b->get_label());
    m_resetta.signal_clicked().connect([this] {
        // A reset carries resetta=true with an empty name and an empty list; _accorpa then clears
        // every group.
        m_esito = Esito{true, {}, {}};
        close(true);
    });
    // Annulla closes without setting m_esito. esito() stays empty, and the caller changes nothing.
    m_annulla.signal_clicked().connect([this] { close(); });
    m_unisci.signal_clicked().connect([this] {
        Esito e;
        std::string nome = m_nome.get_text();
        // The name is trimmed of spaces and tabs at both ends: "  Utenze\t" becomes "Utenze", and
        // an all-blank name becomes "".
        auto i = nome.find_first_not_of(" \t"), j = nome.find_last_not_of(" \t");
        e.nome = i == std::string::npos ? "" : nome.substr(i, j - i + 1);
        // Ticked categories are collected in list order.
        for (size_t k = 0; k < m_caselle.size(); ++k)
            if (m_caselle[k]->get_active()) e.categorie.push_back(m_libere[k]);
        m_esito = std::move(e);
        close(true);
    });
    m_pulsanti.set_spacing(8);
    m_pulsanti.pack_start(m_resetta, false, false);
    m_pulsanti.pack_end(m_unisci, false, false);
    m_pulsanti.pack_end(m_annulla, false, false);
    m_frame.pack_start(m_pulsanti, false, false);
    m_frame.show_all();
    // The initial check leaves Unisci disabled, because nothing is ticked and the name is empty.
    _aggiorna();
}

void DialogAccorpa::_aggiorna() {
    size_t spuntate = std::count_if(m_caselle.begin(), m_caselle.end(), [](auto& c) { return c->get_active(); });
    std::string nome = m_nome.get_text();
    // Unisci needs at least two ticks and a name with one non-blank character. Two ticks with a
    // name of "  " still leave it disabled.
    m_unisci.set_sensitive(spuntate >= 2 && nome.find_first_not_of(" \t") != std::string::npos);
}

// ---------------------------------------------------------------------------------------------

ResocontoTab::ResocontoTab(DettaglioAnnoContabilePage& pagina) : m_pagina(pagina) {
    installaCssContabilita();
    // The spinner is the "attesa" page of the stack, shown while the year's movements are still
    // loading.
    m_attesa.set_size_request(40, 40);
    m_attesa.start();
    m_colonna.set_spacing(8);
    m_colonna.set_border_width(12);

    m_colonna.pack_start(*etichettaConta("Filtro Periodo (per il Bilancio Esercizio):", "tirella-conta-grassetto"),
                         false, false);
    auto* periodo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    periodo->pack_start(m_da, true, true);
    periodo->pack_start(*Gtk::make_managed<Gtk::Label>(" - "), false, false);
    periodo->pack_start(m_a, true, true);
    m_rimuovi.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_rimuovi.set_tooltip_text("Rimuovi filtri");
    m_rimuovi.get_style_context()->add_class("tirella-conta-elimina");
    accessibile(m_rimuovi, "Rimuovi filtri");
    // With no_show_all, the final show_all leaves the button hidden. aggiorna shows it only when a
    // bound is set.
    m_rimuovi.set_no_show_all(true);
    periodo->pack_start(m_rimuovi, false, false);
    m_colonna.pack_start(*periodo, false, false);
    // Picking a date runs as a coroutine; spawn is given the prefix for its error message.
    m_da.signal_clicked().connect([this] { spawn(_scegliData(true), "Errore scelta data: "); });
    m_a.signal_clicked().connect([this] { spawn(_scegliData(false), "Errore scelta data: "); });
    // Clears both bounds at once and recomputes.
    m_rimuovi.signal_clicked().connect([this] { impostaPeriodo(std::nullopt, std::nullopt); });

    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    box->get_style_context()->add_class("tirella-conta-saldo");
    m_intestazione.get_style_context()->add_class("tirella-conta-grassetto");
    box->pack_start(m_intestazione, false, false);
    auto* tre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    tre->set_homogeneous(true);
    tre->pack_start(*figura("Entrate", m_entrate));
    tre->pack_start(*figura("Uscite", m_uscite));
    tre->pack_start(*figura("Utile", m_utile));
    box->pack_start(*tre, false, false);
    box->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
    box->pack_start(*etichettaConta("PATRIMONIO REALE (Calcolato fino alla Data Fine)", "tirella-conta-grassetto tirella-conta-blu"),
                    false, false);
    auto* patr = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    patr->set_homogeneous(true);
    patr->pack_start(*figura("Cassa (Contanti)", m_cassa));
    patr->pack_start(*figura("Banca (Telematico)", m_banca));
    patr->pack_start(*figura("TOTALE", m_totale));
    box->pack_start(*patr, false, false);
    m_colonna.pack_start(*box, false, false);

    auto* pers = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    pers->pack_start(*etichettaConta("Personalizza Stampa", "tirella-conta-titolo"), true, true);
    contenutoPulsante(m_accorpa, "view-dual-symbolic", "Accorpa Voci");
    // Opens the merge dialog in a coroutine; its result changes m_gruppi.
    m_accorpa.signal_clicked().connect([this] { spawn(_accorpa(), "Errore accorpamento voci: "); });
    pers->pack_start(m_accorpa, false, false);
    m_colonna.pack_start(*pers, false, false);
    m_colonna.pack_start(*etichettaConta("Togli la spunta alle categorie che non vuoi stampare (i totali rimangono "
                                         "invariati).",
                                         "tirella-conta-grigio", true),
                         false, false);
    m_colonna.pack_start(m_boxEntrate, false, false);
    m_colonna.pack_start(m_boxUscite, false, false);
    m_colonna.pack_start(*etichettaConta("Opzioni Documento PDF:", "tirella-conta-grassetto"), false, false);
    // Both PDF options start ticked.
    m_opzCassaBanca.set_active(true);
    m_opzPatrimonio.set_active(true);
    accessibile(m_opzCassaBanca, "Mostra Cassa e Banca separati");
    accessibile(m_opzPatrimonio, "Mostra il Patrimonio Totale (Disponibilità)");
    m_colonna.pack_start(m_opzCassaBanca, false, false);
    m_colonna.pack_start(m_opzPatrimonio, false, false);
    accessibile(m_genera, "Genera Documento PDF");
    m_genera.get_style_context()->add_class("tirella-primary-button");
    m_genera.signal_clicked().connect([this] { spawn(_genera(), "Errore generazione PDF: "); });
    m_colonna.pack_start(m_genera, false, false);

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // The two stack pages are named, and aggiorna switches between them by these names.
    m_radice.add(m_attesa, "attesa");
    m_radice.add(m_scorri, "contenuto");
    m_radice.show_all();
}

ResocontoTab::~ResocontoTab() = default;

void ResocontoTab::impostaPeriodo(std::optional<Giorno> da, std::optional<Giorno> a) {
    // Either bound may be nullopt, which leaves that end of the period open; the figures are
    // recomputed at once.
    m_inizio = da;
    m_fine = a;
    aggiorna();
}

void ResocontoTab::aggiorna() {
    // The spinner is shown only while a load runs and nothing has loaded yet. A reload after data
    // has loaded keeps the content visible.
    if (m_pagina.caricamentoMovimenti() && !m_pagina.movimentiCaricati()) {
        m_radice.set_visible_child("attesa");
        return;
    }
    m_radice.set_visible_child("contenuto");
    m_da.set_label(m_inizio ? giornoBreve(*m_inizio) : "Da Inizio");
    m_a.set_label(m_fine ? giornoBreve(*m_fine) : "A Fine");
    accessibile(m_da, "Da Inizio " + (m_inizio ? giornoBreve(*m_inizio) : std::string()));
    accessibile(m_a, "A Fine " + (m_fine ? giornoBreve(*m_fine) : std::string()));
    // The clear button appears only while at least one bound is set.
    m_rimuovi.set_visible(m_inizio || m_fine);
    // The figures are recomputed from scratch on every call, using the current groups.
    m_figure = calcolaResoconto(m_pagina.anno(), m_pagina.movimenti(), m_inizio, m_fine, m_gruppi);
    m_intestazione.set_text(m_inizio || m_fine ? "BILANCIO (Solo del periodo selezionato)" : "BILANCIO DELL'ESERCIZIO");
    m_entrate.set_text(testoEuroSpaziato(m_figure.totaleEntrate));
    m_uscite.set_text(testoEuroSpaziato(m_figure.totaleUscite));
    m_utile.set_text(testoEuroSpaziato(m_figure.utile()));
    m_cassa.set_text(testoEuroSpaziato(m_figure.cassa));
    m_banca.set_text(testoEuroSpaziato(m_figure.banca));
    m_totale.set_text(testoEuroSpaziato(m_figure.patrimonio()));
    colore(m_entrate, "tirella-conta-verde");
    colore(m_uscite, "tirella-conta-rosso");
    // A profit of exactly 0 counts as green. The total uses blue for 0 or more and red below 0.
    colore(m_utile, m_figure.utile() >= 0 ? "tirella-conta-verde" : "tirella-conta-rosso");
    colore(m_cassa, m_figure.cassa >= 0 ? "tirella-conta-verde" : "tirella-conta-rosso");
    colore(m_banca, m_figure.banca >= 0 ? "tirella-conta-verde" : "tirella-conta-rosso");
    colore(m_totale, m_figure.patrimonio() >= 0 ? "tirella-conta-blu" : "tirella-conta-rosso");
    // Clearing m_caselle destroys the owned check buttons. The loop then removes what is left in
    // both boxes, such as the headers.
    m_caselle.clear();
    for (auto* b : {&m_boxEntrate, &m_boxUscite})
        for (auto* w : b->get_children()) b->remove(*w);
    // Income comes before expenses, so m_caselle lists income entries first.
    _categorie(m_boxEntrate, m_figure.entrate, true);
    _categorie(m_boxUscite, m_figure.uscite, false);
    // Nothing is printed from a year that never loaded: its accounts would read zero.
    m_genera.set_sensitive(m_pagina.movimentiCaricati() && !m_generando);
}

void ResocontoTab::_categorie(Gtk::Box& box, const SommeCategorie& somme, bool entrata) {
    // A side with no sums gets neither a header nor any boxes.
    if (somme.empty()) return;
    box.pack_start(*etichettaConta(entrata ? "ENTRATE" : "USCITE",
                                   entrata ? "tirella-conta-grassetto tirella-conta-verde"
                                           : "tirella-conta-grassetto tirella-conta-rosso"),
                   false, false);
    for (const auto& [nome, importo] : somme) {
        auto c = std::make_unique<Gtk::CheckButton>();
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        auto* titolo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        titolo->pack_start(*etichettaConta(nome), false, false);
        // A merged group is marked with the same icon as the Accorpa button.
        if (eGruppo(m_gruppi, nome))
            titolo->pack_start(*Gtk::make_managed<Gtk::Image>("view-dual-symbolic", Gtk::ICON_SIZE_MENU), false, false);
        riga->pack_start(*titolo, false, false);
        riga->pack_start(*etichettaConta("€" + testoImporto(importo), "tirella-conta-grigio"), false, false);
        c->add(*riga);
        // Ticks come from m_esclusi, not from the old boxes, so an exclusion survives
        // recomputations and period changes.
        c->set_active(!m_esclusi.count(nome));
        accessibile(*c, nome + " €" + testoImporto(importo));
        // The name is copied for the lambda, because the structured binding refers into somme.
        std::string chiave = nome;
        // w is a raw pointer into the box owned by this entry of m_caselle. It stays valid until
        // the next aggiorna clears the list.
        c->signal_toggled().connect([this, chiave, w = c.get()] {
            // One set of names for both maps; the totals stay as they are.
            if (w->get_active())
                m_esclusi.erase(chiave);
            else
                m_esclusi.insert(chiave);
            // Boxes with the same name on the other side follow this one. For example, unticking
            // "Varie" under income also unticks "Varie" under expenses. That box's own handler
            // repeats the set update harmlessly, and the inequality test stops the echo.
            for (auto& altra : m_caselle)
                if (altra.categoria == chiave && altra.w.get() != w && altra.w->get_active() != w->get_active())
                    altra.w->set_active(w->get_active());
        });
        box.pack_start(*c, false, false);
        m_caselle.push_back({nome, entrata, std::move(c)});
    }
    box.show_all();
}

// Returns the first entry matching both name and side. It returns nullptr when that side has no
// sum for the category, or before any aggiorna.
Gtk::CheckButton* ResocontoTab::casella(const std::string& categoria, bool entrata) {
    for (auto& c : m_caselle)
        if (c.categoria == categoria && c.entrata == entrata) return c.w.get();
    return nullptr;
}

DatiReport ResocontoTab::datiReport() const {
    DatiReport d;
    // An empty year name prints as "Esercizio".
    d.nomeAnno = m_pagina.anno().nome.empty() ? "Esercizio" : m_pagina.anno().nome;
    d.periodo = testoPeriodo(m_inizio, m_fine);
    // Only the listed categories drop the excluded names; every total below includes them.
    d.entrate = senzaEsclusi(m_figure.entrate, m_esclusi);
    d.uscite = senzaEsclusi(m_figure.uscite, m_esclusi);
    d.totaleEntrate = m_figure.totaleEntrate;
    d.totaleUscite = m_figure.totaleUscite;
    d.utile = m_figure.utile();
    d.cassa = m_figure.cassa;
    d.banca = m_figure.banca;
    d.patrimonio = m_figure.patrimonio();
    d.mostraCassaBanca = m_opzCassaBanca.get_active();
    d.mostraPatrimonio = m_opzPatrimonio.get_active();
    return d;
}

Task<void> ResocontoTab::_scegliData(bool inizio) {
    // The shared pointer keeps the page alive while the picker is awaited.
    auto self = m_pagina.shared_from_this();
    // g refers to whichever bound is being chosen, so one body sets either of them.
    auto& g = inizio ? m_inizio : m_fine;
    auto scelta = co_await pickDate(dataGlib(g.value_or(oggi())), Glib::Date(1, Glib::Date::JANUARY, 2000),
                                    Glib::Date(1, Glib::Date::JANUARY, 2100));
    // A cancelled picker or an unmounted page leaves both bounds unchanged.
    if (!m_pagina.mounted() || !scelta) co_return;
    g = giornoDa(*scelta);
    aggiorna();
}

Task<void> ResocontoTab::_accorpa() {
    auto self = m_pagina.shared_from_this();
    // The dialog offers the categories that categorieLibere finds free, given the current groups.
    auto d = std::make_shared<DialogAccorpa>(categorieLibere(m_pagina.movimenti(), m_gruppi));
    co_await Overlay::instance().showDialog(d);
    // Annulla leaves esito empty, so groups stay as they were.
    if (!m_pagina.mounted() || !d->esito()) co_return;
    if (d->esito()->resetta)
        m_gruppi.clear();
    else
        impostaGruppo(m_gruppi, d->esito()->nome, d->esito()->categorie);
    aggiorna();
}

Task<void> ResocontoTab::_genera() {
    auto self = m_pagina.shared_from_this();
    // A second click while a preview is open, or a year that never loaded, does nothing.
    if (m_generando || !m_pagina.movimentiCaricati()) co_return;
    m_generando = true;
    // The button stays disabled until the preview returns; aggiorna also keeps it off while
    // m_generando is set.
    m_genera.set_sensitive(false);
    co_await GeneratorePdf::mostraAnteprima(datiReport());
    // If the page was unmounted during the preview, no widget is touched.
    if (!m_pagina.mounted()) co_return;
    m_generando = false;
    // The button is re-enabled only if the movements are still loaded.
    m_genera.set_sensitive(m_pagina.movimentiCaricati());
}

} // namespace tirella
