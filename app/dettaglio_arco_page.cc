/*
 * Edits one bow in the archer's "Archi" at m_posizione within DatiGlobali::arciere. build records
 * the member's card (m_tessera) and a fingerprint of the bow, builds one expander per section with
 * editors for the fields campiVisibili lists for the bow's type, and fills them from the record.
 * Each edit writes straight into the global record and starts a 1.5-second timer that sends the
 * whole "Archi" array; triggerAggiornamento refreshes the editors from idle. When the member or
 * the bow at this position no longer matches what was recorded, the page locks: the editors are
 * disabled and no save goes out.
 */
#include "app/dettaglio_arco_page.h"

#include "app/archi_page.h"
#include "app/dati_globali.h"
#include "app/dati_personali_regole.h"
#include "app/salvataggio_score.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

using namespace std::chrono_literals;

const char* const kCss = R"(
.tirella-arco-stato { font-size: 12px; font-weight: bold; color: @t_bar_fg; margin-right: 8px; }
.tirella-arco-colonna { padding: 12px 16px; }
.tirella-arco-sezione { padding: 8px 12px; border-radius: 12px; }
.tirella-arco-sezione > title, .tirella-arco-sezione-titolo { font-weight: bold; font-size: 16px; }
.tirella-arco-etichetta { color: alpha(@t_on_surface, 0.7); font-size: 12px; }
entry.tirella-arco-campo, .tirella-arco-area { background-image: none; background-color: alpha(@t_on_surface, 0.06); border: none;
                                               border-radius: 10px; box-shadow: none; padding: 8px 10px; }
.tirella-arco-area text { background-color: transparent; color: @t_on_surface; }
)";

} // namespace

DettaglioArcoPage::DettaglioArcoPage(size_t posizione) : m_posizione(posizione) {}
DettaglioArcoPage::~DettaglioArcoPage() = default;

// Services set on the page win; otherwise the session's are used.
ServiziSalvataggioVet DettaglioArcoPage::_servizi() const {
    return m_servizi ? *m_servizi : serviziSalvataggioSessione();
}

// Entries are searched before text areas; extra fields are keyed "agg_" plus their name. Gives
// nullptr when neither map has the key.
Gtk::Widget* DettaglioArcoPage::campo(const std::string& chiave) {
    if (auto it = m_righe.find(chiave); it != m_righe.end()) return it->second;
    if (auto it = m_aree.find(chiave); it != m_aree.end()) return it->second;
    return nullptr;
}

// Keyed by the section title, "Dati Aggiuntivi" included; nullptr for an unknown title.
Gtk::Expander* DettaglioArcoPage::sezione(const std::string& titolo) {
    auto it = m_sezioni.find(titolo);
    return it == m_sezioni.end() ? nullptr : it->second;
}

void DettaglioArcoPage::build() {
    addScreenCss(kCss);
    // Captured once: _ricostruisci and _modificato compare the current member and bow against
    // these to decide whether to lock.
    m_tessera = tesseraCorrente.value_or("");
    m_impronta = improntaArco(DatiGlobali::arciere, m_posizione);
    const Json* arco = arcoInPosizione(DatiGlobali::arciere, m_posizione);
    // With no bow at this position, the title is built from an empty object.
    scaffold().setTitle(titoloDettaglioArco(arco ? *arco : Json::object()));
    classe(m_stato, "tirella-arco-stato");
    scaffold().addAction(m_stato);

    m_colonna.set_spacing(12);
    classe(m_colonna, "tirella-arco-colonna");
    _costruisci();
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // The keyboard's focus brings its field into view.
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
    _ricostruisci();
    // The rebuild runs from idle with a weak reference and skips a page that is gone or unmounted.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) {
        std::weak_ptr<Page> debole = weak_from_this();
        Glib::signal_idle().connect_once([debole] {
            auto p = debole.lock();
            if (p && p->mounted()) static_cast<DettaglioArcoPage&>(*p)._ricostruisci();
        });
    });
}

// A multiline field becomes a text view in a scrolled frame; any other becomes a label above an
// entry. The widget is stored under `id` in m_aree or m_righe, and a repeated id replaces the
// earlier pointer. The widgets are managed by their boxes, so the maps hold raw pointers only.
Gtk::Widget& DettaglioArcoPage::_editor(const std::string& id, const std::string& etichetta, bool multiriga) {
    auto* blocco = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    blocco->set_hexpand(true);
    if (multiriga) {
        auto* area = Gtk::make_managed<Gtk::TextView>();
        area->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        area->set_accepts_tab(false);
        area->set_left_margin(8);
        area->set_right_margin(8);
        area->set_top_margin(6);
        area->set_bottom_margin(6);
        accessibile(*area, etichetta);
        auto* cornice = Gtk::make_managed<Gtk::ScrolledWindow>();
        cornice->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        // Eight lines of the view's font.
        auto ctx = area->get_pango_context();
        auto m = ctx->get_metrics(ctx->get_font_description());
        int riga = (m.get_ascent() + m.get_descent()) / PANGO_SCALE + 1;
        // With a 19 px line, the minimum is 19 * 8 + 12 = 164 px.
        cornice->set_min_content_height(riga * 8 + 12);
        classe(*cornice, "tirella-arco-area");
        cornice->add(*area);
        area->get_buffer()->signal_changed().connect([this, id] { _modificato(id); });
        blocco->pack_start(*cornice, false, false);
        m_aree[id] = area;
    } else {
        auto* l = Gtk::make_managed<Gtk::Label>(etichetta);
        l->set_xalign(0);
        classe(*l, "tirella-arco-etichetta");
        auto* e = Gtk::make_managed<Gtk::Entry>();
        e->set_has_frame(false);
        classe(*e, "tirella-arco-campo");
        accessibile(*e, etichetta);
        e->signal_changed().connect([this, id] { _modificato(id); });
        blocco->pack_start(*l, false, false);
        blocco->pack_start(*e, false, false);
        m_righe[id] = e;
    }
    return *blocco;
}

// Builds five fixed section expanders, with only DatiGenerali open, then places each visible field
// in its section's box and adds the empty "Dati Aggiuntivi" expander that _ricostruisci fills.
void DettaglioArcoPage::_costruisci() {
    std::string tipo = m_impronta.tipo;
    std::map<SezioneArco, Gtk::Box*> contenuti;
    Gtk::Box* rigaPrecedente = nullptr;
    for (auto s : {SezioneArco::DatiGenerali, SezioneArco::Accessori, SezioneArco::FrecceInvernali,
                   SezioneArco::FrecceEstive, SezioneArco::SequenzaDiTiro}) {
        auto* exp = Gtk::make_managed<Gtk::Expander>(titoloSezione(s));
        classe(*exp, "tirella-card");
        classe(*exp, "tirella-arco-sezione");
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
        box->set_margin_top(8);
        exp->add(*box);
        exp->set_expanded(s == SezioneArco::DatiGenerali);
        m_colonna.pack_start(*exp, false, false);
        m_sezioni[titoloSezione(s)] = exp;
        contenuti[s] = box;
    }
    SezioneArco ultima = SezioneArco::DatiGenerali;
    for (const CampoArco* c : campiVisibili(tipo)) {
        Gtk::Box* box = contenuti[c->sezione];
        Gtk::Widget& e = _editor(c->chiave, c->etichetta, c->multiriga);
        // A field marked accantoAlPrecedente joins the previous row only when the previous field
        // was in the same section; otherwise, and for the first field, it starts a new row. Rows
        // are homogeneous, so their fields split the width evenly.
        if (c->accantoAlPrecedente && rigaPrecedente && ultima == c->sezione) {
            rigaPrecedente->pack_start(e, true, true);
        } else {
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
            riga->set_homogeneous(true);
            riga->pack_start(e, true, true);
            box->pack_start(*riga, false, false);
            rigaPrecedente = riga;
        }
        ultima = c->sezione;
    }
    auto* exp = Gtk::make_managed<Gtk::Expander>("Dati Aggiuntivi");
    classe(*exp, "tirella-card");
    classe(*exp, "tirella-arco-sezione");
    m_boxAggiuntivi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    m_boxAggiuntivi->set_margin_top(8);
    exp->add(*m_boxAggiuntivi);
    m_colonna.pack_start(*exp, false, false);
    m_sezioni["Dati Aggiuntivi"] = exp;
}

void DettaglioArcoPage::_aggiorna(const std::string& id, const std::string& valore) {
    // While the flag is set, the changed signals fired by set_text are ignored by _modificato, so
    // a refresh is not taken for an edit.
    m_aggiornando = true;
    // The text is replaced only when it differs, so an unchanged field keeps its cursor; after a
    // change the cursor goes to the end.
    if (auto it = m_righe.find(id); it != m_righe.end() && it->second->get_text() != valore) {
        it->second->set_text(valore);
        it->second->set_position(-1);
    }
    if (auto it = m_aree.find(id); it != m_aree.end()) {
        auto buf = it->second->get_buffer();
        if (buf->get_text() != valore) {
            buf->set_text(valore);
            buf->place_cursor(buf->end());
        }
    }
    m_aggiornando = false;
}

void DettaglioArcoPage::_ricostruisci() {
    // A locked page is never refreshed again.
    if (m_bloccato) return;
    if (tesseraCorrente.value_or("") != m_tessera || !stessoArco(m_impronta, DatiGlobali::arciere, m_posizione)) {
        _blocca();
        return;
    }
    const Json& arco = *arcoInPosizione(DatiGlobali::arciere, m_posizione);
    for (auto& [id, e] : m_righe)
        if (id.rfind("agg_", 0) != 0) _aggiorna(id, valoreArco(arco, id));
    for (auto& [id, a] : m_aree)
        _aggiorna(id, valoreArco(arco, id));
    auto chiavi = chiaviAggiuntiveArco(arco);
    // The extra editors are recreated only when the list of extra keys changed.
    if (chiavi != m_chiaviAgg) {
        // The widgets leave the box first and their "agg_" pointers are erased next, so no map
        // entry is left pointing at a removed widget.
        for (auto* f : m_boxAggiuntivi->get_children())
            m_boxAggiuntivi->remove(*f);
        for (auto it = m_righe.begin(); it != m_righe.end();)
            it = it->first.rfind("agg_", 0) == 0 ? m_righe.erase(it) : std::next(it);
        for (const auto& k : chiavi)
            m_boxAggiuntivi->pack_start(_editor("agg_" + k, k, false), false, false);
        m_boxAggiuntivi->show_all();
        m_chiaviAgg = chiavi;
    }
    for (const auto& k : chiavi)
        _aggiorna("agg_" + k, valoreAggiuntivoArco(arco, k));
    // The extra section is hidden when the bow has no extra keys.
    m_sezioni["Dati Aggiuntivi"]->set_visible(!chiavi.empty());
}

void DettaglioArcoPage::_blocca() {
    // The bow at this position is not the one shown any more: an edit here must never land in it.
    m_bloccato = true;
    // A pending save is cancelled, so the edit typed before the change is never sent.
    m_timer.cancel();
    m_colonna.set_sensitive(false);
    log("Errore auto-salvataggio: l'arco è cambiato sotto la pagina, salvataggio sospeso");
    EngineView::instance().overlay().showMessage("L'arco è stato modificato su un altro dispositivo.",
                                                 MessageKind::Warning);
}

void DettaglioArcoPage::_modificato(const std::string& id) {
    // Changes made by _aggiorna, and any change on a locked page, are ignored.
    if (m_aggiornando || m_bloccato) return;
    if (tesseraCorrente.value_or("") != m_tessera || !stessoArco(m_impronta, DatiGlobali::arciere, m_posizione)) {
        _blocca();
        return;
    }
    std::string testo;
    if (auto it = m_righe.find(id); it != m_righe.end()) testo = it->second->get_text();
    if (auto it = m_aree.find(id); it != m_aree.end()) testo = it->second->get_buffer()->get_text();
    // Extra fields lose their four-character prefix: "agg_Peso" is written as the extra key
    // "Peso".
    if (id.rfind("agg_", 0) == 0)
        scriviAggiuntivoArco(DatiGlobali::arciere, m_posizione, id.substr(4), testo);
    else
        scriviCampoArco(DatiGlobali::arciere, m_posizione, id, testo);
    std::weak_ptr<Page> debole = weak_from_this();
    // Each edit calls start again with 1.5 seconds; the save starts only if the page is still
    // mounted.
    m_timer.start(1500ms, [debole] {
        auto p = debole.lock();
        if (p && p->mounted()) spawn(static_cast<DettaglioArcoPage&>(*p)._salva(), "Errore auto-salvataggio: ");
    });
}

Task<void> DettaglioArcoPage::_salva() {
    auto self = _self();
    // Checked again because willPop can call this directly.
    if (m_bloccato) co_return;
    m_stato.mostra("Salvataggio...");
    // A copy of the current "Archi" array is sent, or an empty array when the record has none.
    Json archi = DatiGlobali::arciere.is_object() && DatiGlobali::arciere.contains("Archi")
                     ? DatiGlobali::arciere["Archi"]
                     : Json::array();
    auto esito =
        co_await salvaParteRecord(_servizi(), richiestaSetArchi(archi), m_tessera, "Errore auto-salvataggio: ");
    // The outcome goes to the status label only if the page is still mounted after the request.
    if (!mounted()) co_return;
    m_stato.mostraEsito(esito);
}

Task<bool> DettaglioArcoPage::willPop() {
    auto self = _self();
    // Only a pending edit is saved, and the page waits for it before closing.
    if (m_timer.active()) {
        m_timer.cancel();
        co_await _salva();
    }
    // The page closes itself through closeWith(true) and returns false to the caller.
    closeWith(true);
    co_return false;
}

void DettaglioArcoPage::dispose() {
    // Closed without the back action (a replaced stack): the pending edit still goes out, unless
    // the member shown changed (the save itself checks that).
    if (m_timer.active() && !m_bloccato) {
        m_timer.cancel();
        Json archi = DatiGlobali::arciere.is_object() && DatiGlobali::arciere.contains("Archi")
                         ? DatiGlobali::arciere["Archi"]
                         : Json::array();
        // Uses the detached save, since the page is going away.
        spawn(salvaParteRecordStaccato(_servizi(), richiestaSetArchi(archi), m_tessera, "Errore auto-salvataggio: "),
              "Errore auto-salvataggio: ");
    }
    // Cancels again for a locked page, whose pending timer the block above leaves alone.
    m_timer.cancel();
    m_ascoltoContatore.disconnect();
}

} // namespace tirella
