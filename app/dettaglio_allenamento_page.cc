/*
 * Shows one training record from the archer's "vet" lists in DatiGlobali::arciere, found by
 * position and then by index. The user edits its two text fields and, for personal trainings, a
 * visibility switch. Each edit starts a one-second timer whose expiry writes the fields back into
 * the record and sends the whole list through the save services; leaving the page cancels the
 * timer and saves at once. The parts that follow the record (header, attachment cards, statistics,
 * score cards and total) are rebuilt by _ricostruisci on build and on every triggerAggiornamento,
 * merged into one idle callback. Button actions run later through _dopo, guarded by a weak
 * reference and mounted(), and attachment data is fetched once per id and cached in m_allegati.
 */
#include "app/dettaglio_allenamento_page.h"
#include "engine/json_sicuro.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "app/allenamento_statistiche_helper.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/salvataggio_score.h"
#include "app/score_link.h"
#include "app/score_page.h"
#include "app/score_visuale_paggina.h"
#include "app/statistiche_allenamento.h"
#include "app/visualizza_allegato_page.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Style classes for this screen, registered in build through addScreenCss and attached to widgets
// with classe.
const char* const kCss = R"(
.tirella-dettaglio-intestazione { padding: 4px 16px; }
.tirella-dettaglio-data { font-weight: bold; font-size: 16px; }
.tirella-dettaglio-icona { color: @t_primary; }
.tirella-dettaglio-sottotitolo { color: alpha(@t_on_surface, 0.7); font-size: 13px; }
.tirella-dettaglio-etichetta { color: alpha(@t_on_surface, 0.75); font-size: 13px; margin-left: 4px; }
.tirella-dettaglio-campo { border: 1px solid alpha(@t_on_surface, 0.35); border-radius: 8px; }
.tirella-dettaglio-campo textview, .tirella-dettaglio-campo textview text { background-color: transparent;
                                                                            color: @t_on_surface; }
.tirella-dettaglio-campo-fisso { background-color: alpha(@t_on_surface, 0.06); border-style: dashed; }
.tirella-dettaglio-sezione { font-weight: bold; font-size: 18px; }
.tirella-dettaglio-totale { color: @t_primary; font-weight: bold; font-size: 18px; }
.tirella-dettaglio-vuoto { color: alpha(@t_on_surface, 0.6); padding: 12px; }
.tirella-dettaglio-carta-pulsante { background: none; border: none; box-shadow: none; padding: 10px 12px;
                                    border-radius: 12px; }
.tirella-dettaglio-carta-pulsante:hover { background-color: alpha(@t_on_surface, 0.05); }
.tirella-dettaglio-carta-score { border-radius: 12px 0 0 12px; }
.tirella-dettaglio-titolo-carta { font-weight: bold; font-size: 15px; }
.tirella-dettaglio-spunta { color: #43A047; }
.tirella-dettaglio-graffetta { color: #1E88E5; }
.tirella-dettaglio-menu { background: none; border: none; box-shadow: none; margin-right: 6px; }
.tirella-dettaglio-elimina { background: none; border: none; box-shadow: none; padding: 6px 12px; }
.tirella-dettaglio-elimina label, .tirella-dettaglio-elimina image { color: #d32f2f; }
.tirella-dettaglio-azione { background-image: none; background-color: #BBDEFB; border: none; box-shadow: none;
                            border-radius: 20px; padding: 10px 16px; }
.tirella-dettaglio-azione:hover { background-color: #A6D2F8; }
.tirella-dettaglio-azione label, .tirella-dettaglio-azione image { color: #0D47A1; font-weight: bold; }
)";

// Returns "" when `o` is not an object or lacks the key, so _ricostruisci can pass its empty
// placeholder object when the record is gone.
std::string testoChiave(const Json& o, const char* chiave) {
    if (!o.is_object() || !o.contains(chiave)) return "";
    return testoDiJson(o[chiave]);
}

// Bersaglio leaves the switch and shares the fallback location icon with any value the switch does
// not return for.
const char* iconaCategoria(std::string_view tipo) {
    switch (iconaTipo(tipo)) {
    case IconaTipo::Casa:
        return "go-home-symbolic";
    case IconaTipo::Foresta:
        return "emoji-nature-symbolic";
    case IconaTipo::Sole:
        return "weather-clear-symbolic";
    case IconaTipo::Bersaglio:
        break;
    }
    return "find-location-symbolic";
}

// The whole buffer, from start to end.
std::string testoCampo(Gtk::TextView& v) {
    return v.get_buffer()->get_text();
}

// The height of `righe` lines of the view's font, so a field shows that many lines and scrolls beyond.
int altezzaRighe(Gtk::TextView& v, int righe) {
    auto ctx = v.get_pango_context();
    auto metriche = ctx->get_metrics(ctx->get_font_description());
    // Pango metrics are in Pango units, so dividing by PANGO_SCALE gives pixels, and the +1 adds a
    // pixel per line. With PANGO_SCALE 1024, an ascent of 14336 and a descent of 4096 give 18 + 1
    // = 19 px; three lines with 10 px top and bottom margins give 19 * 3 + 20 = 77.
    int riga = (metriche.get_ascent() + metriche.get_descent()) / PANGO_SCALE + 1;
    return riga * righe + v.get_top_margin() + v.get_bottom_margin();
}

// The list's save as a detached task; whether the server took it is logged by the save itself.
Task<void> salvaLista(ServiziSalvataggioVet servizi) {
    co_await salvaVetArciere(std::move(servizi));
}

} // namespace

// Only the two indexes are kept, never a pointer to the record: _allenamento resolves them again
// on each use, so a list that shrank yields null instead of a stale record.
DettaglioAllenamentoPage::DettaglioAllenamentoPage(size_t indice, size_t posizione)
    : m_indice(indice), m_posizione(posizione) {}

DettaglioAllenamentoPage::~DettaglioAllenamentoPage() = default;

// Walks arciere → "vet" → vet[m_posizione] → [m_indice], checking the type and the bounds at every
// step. The result points into the global JSON, so callers use it straight away.
Json* DettaglioAllenamentoPage::_allenamento() {
    auto& a = DatiGlobali::arciere;
    if (!a.is_object() || !a.contains("vet") || !a["vet"].is_array()) return nullptr;
    auto& vet = a["vet"];
    if (vet.size() <= m_posizione || !vet[m_posizione].is_array()) return nullptr;
    auto& lista = vet[m_posizione];
    if (lista.size() <= m_indice || !lista[m_indice].is_object()) return nullptr;
    return &lista[m_indice];
}

void DettaglioAllenamentoPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Dettaglio Allenamento");

    TestiDettaglio testi;
    // With no record, `testi` keeps its default values and the fields open as they are.
    if (auto* rec = _allenamento()) testi = leggiDettaglio(*rec);
    // The page's copy of the switch state; _scriviRecord writes it into the record.
    m_visibile = testi.visibile;

    m_colonna.set_spacing(14);
    m_colonna.set_border_width(16);

    _costruisciIntestazione();
    m_colonna.pack_start(m_intestazione, false, false);

    // Only trainings at the vetPersonali position get the visibility row.
    if (isPersonale()) {
        m_titoloVisibile.set_text("Allenamento Visibile");
        m_titoloVisibile.set_xalign(0);
        classe(m_titoloVisibile, "tirella-dettaglio-data");
        m_sottotitoloVisibile.set_text("Se attivo, l'istruttore vedrà questo allenamento.");
        m_sottotitoloVisibile.set_xalign(0);
        m_sottotitoloVisibile.set_line_wrap(true);
        classe(m_sottotitoloVisibile, "tirella-dettaglio-sottotitolo");
        m_testiVisibile.set_spacing(2);
        m_testiVisibile.pack_start(m_titoloVisibile, false, false);
        m_testiVisibile.pack_start(m_sottotitoloVisibile, false, false);
        // The state is set before the handler below is connected, so loading it does not start a
        // save.
        m_interruttore.set_active(m_visibile);
        m_interruttore.set_valign(Gtk::ALIGN_CENTER);
        accessibile(m_interruttore, "Allenamento Visibile");
        // Any change of the switch, the user's toggle included, copies the state and schedules the
        // deferred save.
        m_interruttore.property_active().signal_changed().connect([this] {
            m_visibile = m_interruttore.get_active();
            _avviaSalvataggioDifferito();
        });
        m_rigaVisibile.set_spacing(12);
        m_rigaVisibile.set_margin_start(4);
        m_rigaVisibile.pack_start(m_testiVisibile, true, true);
        m_rigaVisibile.pack_start(m_interruttore, false, false);
        m_colonna.pack_start(m_rigaVisibile, false, false);
    }

    // The texts are loaded before the signal_changed connections below, so filling the buffers
    // starts no save.
    m_coseDaFare.get_buffer()->set_text(testi.coseDaFare);
    m_descrizione.get_buffer()->set_text(testi.descrizione);
    // The last argument is the number of visible lines passed to altezzaRighe: 3 for the tasks, 4
    // for the description or feedback.
    _costruisciCampo(m_bloccoCose, m_etichettaCose, m_corniceCose, m_coseDaFare, "Cose da fare", 3);
    _costruisciCampo(m_bloccoDescrizione, m_etichettaDescrizione, m_corniceDescrizione, m_descrizione,
                     isPersonale() ? "Descrizione" : "Feedback per l'istruttore", 4);
    // The coach's instructions are his: the athlete answers in the feedback.
    if (!isPersonale()) {
        m_coseDaFare.set_editable(false);
        m_coseDaFare.set_cursor_visible(false);
        classe(m_corniceCose, "tirella-dettaglio-campo-fisso");
    }
    // Both buffers start the same one-second timer, so a burst of typing in either field ends in
    // one save.
    m_coseDaFare.get_buffer()->signal_changed().connect([this] { _avviaSalvataggioDifferito(); });
    m_descrizione.get_buffer()->signal_changed().connect([this] { _avviaSalvataggioDifferito(); });
    m_colonna.pack_start(m_bloccoCose, false, false);
    m_colonna.pack_start(m_bloccoDescrizione, false, false);

    m_allegatiBox.set_spacing(4);
    m_titoloAllegati.set_text("Allegati:");
    m_titoloAllegati.set_xalign(0);
    m_titoloAllegati.set_margin_start(4);
    classe(m_titoloAllegati, "tirella-dettaglio-sezione");
    m_allegatiBox.pack_start(m_titoloAllegati, false, false);
    m_colonna.pack_start(m_allegatiBox, false, false);

    m_colonna.pack_start(m_statisticheBox, false, false);

    m_titoloScore.set_text("Score Registrati");
    m_titoloScore.set_xalign(0);
    classe(m_titoloScore, "tirella-dettaglio-sezione");
    classe(m_totale, "tirella-dettaglio-totale");
    m_rigaScore.set_margin_start(4);
    m_rigaScore.set_margin_end(4);
    m_rigaScore.pack_start(m_titoloScore, true, true);
    m_rigaScore.pack_end(m_totale, false, false);
    m_colonna.pack_start(m_rigaScore, false, false);

    m_vuoto.set_text("Nessuno score registrato. Premi aggiungi per iniziare.");
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    classe(m_vuoto, "tirella-dettaglio-vuoto");
    m_colonna.pack_start(m_vuoto, false, false);
    m_scoreBox.set_spacing(2);
    m_colonna.pack_start(m_scoreBox, false, false);

    // Fills a button with a centred icon and label. The managed widgets belong to the button's
    // inner box.
    auto pulsanteAzione = [](Gtk::Button& b, const std::string& testo, const char* icona) {
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        auto* img = Gtk::make_managed<Gtk::Image>();
        img->set_from_icon_name(icona, Gtk::ICON_SIZE_BUTTON);
        auto* l = Gtk::make_managed<Gtk::Label>(testo);
        riga->set_halign(Gtk::ALIGN_CENTER);
        riga->pack_start(*img, false, false);
        riga->pack_start(*l, false, false);
        b.add(*riga);
        classe(b, "tirella-dettaglio-azione");
        accessibile(b, testo);
    };
    pulsanteAzione(m_aggiungi, "Aggiungi", "list-add-symbolic");
    pulsanteAzione(m_esporta, "Esporta PDF", "x-office-document-symbolic");
    // The click only queues the work; the coroutine starts from idle through _dopo.
    m_aggiungi.signal_clicked().connect(
        [this] { _dopo([](DettaglioAllenamentoPage& p) { spawn(p._aggiungiScore(), "Errore aggiunta score: "); }); });
    m_esporta.signal_clicked().connect(
        [this] { _dopo([](DettaglioAllenamentoPage& p) { spawn(p._esportaPdf(), "Errore esportazione PDF: "); }); });
    m_azioni.set_spacing(12);
    m_azioni.set_homogeneous(true);
    m_azioni.set_margin_top(6);
    m_azioni.pack_start(m_aggiungi, true, true);
    m_azioni.pack_start(m_esporta, true, true);
    m_colonna.pack_start(m_azioni, false, false);

    // These come and go with the record; the navigator's show_all must not bring them back.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&m_allegatiBox, &m_statisticheBox, &m_totale, &m_vuoto})
        w->set_no_show_all(true);
    // m_allegatiBox has no_show_all, so show_all does not reach its title; showing the title here
    // makes it appear whenever _costruisciAllegati makes the box visible.
    m_titoloAllegati.show();

    m_limite = std::make_unique<LarghezzaMassima>(760);
    m_limite->add(m_colonna);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(*m_limite);
    m_scorri.show_all();
    scaffold().setBody(m_scorri);

    // The first fill from the record, after the widget tree is in place.
    _ricostruisci();
    // The listener only schedules a rebuild. The Connection is kept so dispose can stop it.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _pianificaRicostruzione(); });
}

// The header card holds a date row, a separator and a type row, each built by `riga` as an icon
// beside a label.
void DettaglioAllenamentoPage::_costruisciIntestazione() {
    classe(m_intestazione, "tirella-card");
    classe(m_intestazione, "tirella-dettaglio-intestazione");
    auto riga = [](Gtk::Box& r, Gtk::Image& icona, Gtk::Label& testo) {
        r.set_spacing(14);
        r.set_border_width(10);
        icona.set_pixel_size(24);
        classe(icona, "tirella-dettaglio-icona");
        testo.set_xalign(0);
        testo.set_line_wrap(true);
        r.pack_start(icona, false, false);
        r.pack_start(testo, true, true);
    };
    riga(m_rigaData, m_iconaData, m_data);
    riga(m_rigaTipo, m_iconaTipo, m_tipo);
    m_iconaData.set_from_icon_name("x-office-calendar-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    // The date row overrides the wrap that `riga` set: it stays on one line and is cut with an
    // ellipsis.
    m_data.set_line_wrap(false);
    m_data.set_ellipsize(Pango::ELLIPSIZE_END);
    classe(m_data, "tirella-dettaglio-data");
    m_intestazione.pack_start(m_rigaData, false, false);
    m_intestazione.pack_start(m_divisore, false, false);
    m_intestazione.pack_start(m_rigaTipo, false, false);
}

// Puts a label above a scrolled frame that holds the text view. The frame's minimum and maximum
// content heights are both set to `righe` lines, so the field keeps that height and scrolls beyond
// it.
void DettaglioAllenamentoPage::_costruisciCampo(Gtk::Box& blocco, Gtk::Label& etichetta, Gtk::ScrolledWindow& cornice,
                                                Gtk::TextView& campo, const std::string& nome, int righe) {
    etichetta.set_text(nome);
    etichetta.set_xalign(0);
    classe(etichetta, "tirella-dettaglio-etichetta");
    campo.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    campo.set_left_margin(12);
    campo.set_right_margin(12);
    campo.set_top_margin(10);
    campo.set_bottom_margin(10);
    campo.set_accepts_tab(false);
    accessibile(campo, nome);
    cornice.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // altezzaRighe reads the top and bottom margins, so they must already be set, as they are just
    // above.
    int altezza = altezzaRighe(campo, righe);
    cornice.set_min_content_height(altezza);
    cornice.set_max_content_height(altezza);
    classe(cornice, "tirella-dettaglio-campo");
    cornice.add(campo);
    blocco.set_spacing(4);
    blocco.pack_start(etichetta, false, false);
    blocco.pack_start(cornice, false, false);
}

// Triggers that arrive before idle runs share one rebuild. The flag is cleared in the callback
// before the rebuild, so a trigger raised during the rebuild queues another.
void DettaglioAllenamentoPage::_pianificaRicostruzione() {
    if (m_ricostruzionePianificata) return;
    m_ricostruzionePianificata = true;
    _dopo([](DettaglioAllenamentoPage& p) {
        p.m_ricostruzionePianificata = false;
        p._ricostruisci();
    });
}

// The queued callback holds only a weak reference, so it does not keep the page alive. If the page
// is gone or unmounted when idle comes, the action is dropped.
void DettaglioAllenamentoPage::_dopo(std::function<void(DettaglioAllenamentoPage&)> azione) {
    std::weak_ptr<Page> debole = weak_from_this();
    Glib::signal_idle().connect_once([debole, azione] {
        auto p = debole.lock();
        if (p && p->mounted()) azione(static_cast<DettaglioAllenamentoPage&>(*p));
    });
}

// Without a record, an empty object stands in: the header goes blank, no attachments or links are
// found and the empty-score message shows.
void DettaglioAllenamentoPage::_ricostruisci() {
    const Json* rec = _allenamento();
    Json vuoto = Json::object();
    const Json& all = rec ? *rec : vuoto;
    std::string tipo = testoChiave(all, "tipo");

    // The texts and the switch are the user's while the page is open: only the rest follows the record.
    m_data.set_text(testoChiave(all, "data"));
    m_tipo.set_text(etichettaTipo(all));
    m_iconaTipo.set_from_icon_name(iconaCategoria(tipo), Gtk::ICON_SIZE_LARGE_TOOLBAR);
    // The type's name is written beside it; the toolkit would call the house icon "Home".
    m_iconaTipo.get_accessible()->set_name("");

    // The attachment ids come from the record's detail texts.
    _costruisciAllegati(leggiDettaglio(all).allegati);

    auto links = linkScore(all);
    // The old statistics widget leaves the box before reset destroys it, so the box never holds a
    // destroyed child.
    if (m_statistiche) m_statisticheBox.remove(*m_statistiche);
    m_statistiche.reset();
    if (!links.empty()) {
        m_statistiche = std::make_unique<StatisticheAllenamentoWidget>(links, tipo);
        m_statisticheBox.pack_start(*m_statistiche, false, false);
        m_statistiche->show_all();
    }
    // Visibility is set by hand because build gave this box no_show_all.
    m_statisticheBox.set_visible(!links.empty());

    // The total shows only when there are links, and the empty message only when there are none.
    m_totale.set_text(testoTotale(totaleAllenamento(all)));
    m_totale.set_visible(!links.empty());
    m_vuoto.set_visible(links.empty());
    _costruisciScore(links);
}

// The cards are rebuilt from scratch: each leaves the box before the vector frees it. Each id
// starts one fetch the first time it is seen; `richiesto` stays true afterwards, so an id whose
// fetch brought nothing gets no card and no new fetch for the life of the page.
void DettaglioAllenamentoPage::_costruisciAllegati(const std::vector<std::string>& ids) {
    for (auto& c : m_carteAllegato)
        m_allegatiBox.remove(c->contenitore);
    m_carteAllegato.clear();
    m_allegatiBox.set_visible(!ids.empty());
    for (const auto& id : ids) {
        // operator[] creates the entry the first time an id is seen.
        auto& stato = m_allegati[id];
        if (!stato.richiesto) {
            stato.richiesto = true;
            spawn(_caricaAllegato(id), "Errore recupero dati allegato: ");
        }
        // A card appears only once its data arrived; _caricaAllegato then schedules the rebuild
        // that reaches this point with `dati` set.
        if (!stato.dati) continue;
        auto carta = std::make_unique<CartaAllegato>();
        auto& c = *carta;
        const Json& dati = *stato.dati;
        // A missing or null "titolo" shows as "Allegato".
        std::string titolo =
            dati.contains("titolo") && !dati["titolo"].is_null() ? testoDiJson(dati["titolo"]) : "Allegato";
        classe(c.contenitore, "tirella-card");
        classe(c.pulsante, "tirella-dettaglio-carta-pulsante");
        accessibile(c.pulsante, titolo);
        c.graffetta.set_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        classe(c.graffetta, "tirella-dettaglio-graffetta");
        c.titolo.set_text(titolo);
        c.titolo.set_xalign(0);
        c.titolo.set_ellipsize(Pango::ELLIPSIZE_END);
        classe(c.titolo, "tirella-dettaglio-titolo-carta");
        c.sottotitolo.set_text("Clicca per visualizzare le immagini");
        c.sottotitolo.set_xalign(0);
        classe(c.sottotitolo, "tirella-dettaglio-sottotitolo");
        c.testi.set_spacing(2);
        c.testi.pack_start(c.titolo, false, false);
        c.testi.pack_start(c.sottotitolo, false, false);
        c.riga.set_spacing(14);
        c.riga.pack_start(c.testi, true, true);
        c.riga.pack_start(c.graffetta, false, false);
        c.pulsante.add(c.riga);
        // The id is captured by value, and the click looks up the cached data again when it runs.
        c.pulsante.signal_clicked().connect([this, id] {
            _dopo([id](DettaglioAllenamentoPage& p) { spawn(p._apriAllegato(id), "Errore apertura allegato: "); });
        });
        c.contenitore.pack_start(c.pulsante, true, true);
        m_allegatiBox.pack_start(c.contenitore, false, false);
        c.contenitore.show_all();
        m_carteAllegato.push_back(std::move(carta));
    }
}

// Card i stands for links[i]. Clicks capture only i, and _apriScore and _eliminaScore check it
// again against the current record before acting.
void DettaglioAllenamentoPage::_costruisciScore(const std::vector<std::string>& links) {
    for (auto& c : m_carteScore)
        m_scoreBox.remove(c->contenitore);
    m_carteScore.clear();
    for (size_t i = 0; i < links.size(); ++i) {
        auto carta = std::make_unique<CartaScore>();
        auto& c = *carta;
        // Numbering starts at 1: links[0] is shown as "Score 1".
        std::string nome = "Score " + std::to_string(i + 1);
        classe(c.contenitore, "tirella-card");

        c.spunta.set_from_icon_name("emblem-ok-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        classe(c.spunta, "tirella-dettaglio-spunta");
        c.titolo.set_text(nome);
        c.titolo.set_xalign(0);
        classe(c.titolo, "tirella-dettaglio-titolo-carta");
        c.stato.set_text(testoStatoScore(links[i]));
        c.stato.set_xalign(0);
        classe(c.stato, "tirella-dettaglio-sottotitolo");
        c.testi.set_spacing(2);
        c.testi.set_valign(Gtk::ALIGN_CENTER);
        c.testi.pack_start(c.titolo, false, false);
        c.testi.pack_start(c.stato, false, false);
        c.riga.set_spacing(14);
        c.riga.pack_start(c.spunta, false, false);
        c.riga.pack_start(c.testi, true, true);
        c.apri.add(c.riga);
        classe(c.apri, "tirella-dettaglio-carta-pulsante");
        classe(c.apri, "tirella-dettaglio-carta-score");
        accessibile(c.apri, nome);
        c.apri.get_accessible()->set_description(c.stato.get_text()); // the button hides its labels
        c.apri.signal_clicked().connect([this, i] {
            _dopo([i](DettaglioAllenamentoPage& p) { spawn(p._apriScore(i), "Errore apertura score: "); });
        });

        c.menu.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
        c.menu.set_relief(Gtk::RELIEF_NONE);
        c.menu.set_valign(Gtk::ALIGN_CENTER);
        classe(c.menu, "tirella-dettaglio-menu");
        accessibile(c.menu, "Menu " + nome);
        c.menu.set_tooltip_text("Opzioni");
        c.cestino.set_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
        c.testoElimina.set_text("Elimina Score");
        c.rigaElimina.set_spacing(10);
        c.rigaElimina.pack_start(c.cestino, false, false);
        c.rigaElimina.pack_start(c.testoElimina, false, false);
        c.elimina.add(c.rigaElimina);
        classe(c.elimina, "tirella-dettaglio-elimina");
        accessibile(c.elimina, "Elimina Score");
        // `c` is safe to use here because the card still exists while its button emits. The
        // popover closes at once, and the deletion runs from idle, where its rebuild destroys this
        // card.
        c.elimina.signal_clicked().connect([this, &c, i] {
            c.popover.popdown();
            _dopo([i](DettaglioAllenamentoPage& p) { p._eliminaScore(i); });
        });
        // The delete row is shown on its own: the popover hangs off the menu button instead of
        // sitting in contenitore, so the show_all below does not reach it.
        c.elimina.show_all();
        c.popover.set_border_width(6);
        c.popover.add(c.elimina);
        c.popover.set_relative_to(c.menu);
        c.menu.set_popover(c.popover);

        c.contenitore.pack_start(c.apri, true, true);
        c.contenitore.pack_start(c.menu, false, false);
        m_scoreBox.pack_start(c.contenitore, false, false);
        c.contenitore.show_all();
        m_carteScore.push_back(std::move(carta));
    }
}

// ---------------------------------------------------------------- saving

void DettaglioAllenamentoPage::_avviaSalvataggioDifferito() {
    // Each edit calls start again with one second. The callback holds only a weak reference, so a
    // page already destroyed saves nothing from here.
    std::weak_ptr<Page> debole = weak_from_this();
    m_timer.start(std::chrono::seconds(1), [debole] {
        if (auto p = debole.lock()) static_cast<DettaglioAllenamentoPage&>(*p)._salvaRecord(false);
    });
}

// The current texts and the switch replace the record's detail; with no record nothing is written.
bool DettaglioAllenamentoPage::_scriviRecord() {
    Json* rec = _allenamento();
    if (!rec) return false;
    TestiDettaglio testi;
    testi.coseDaFare = testoCampo(m_coseDaFare);
    testi.descrizione = testoCampo(m_descrizione);
    testi.visibile = m_visibile;
    scriviDettaglio(*rec, testi);
    return true;
}

// Services set through impostaServiziSalvataggio win; otherwise the session's are used.
ServiziSalvataggioVet DettaglioAllenamentoPage::_serviziSessione() const {
    return m_servizi ? *m_servizi : serviziSalvataggioSessione();
}

// The record is written first; if it is gone, the failure is logged and nothing is sent.
void DettaglioAllenamentoPage::_salvaRecord(bool incrementaContatore) {
    if (!_scriviRecord()) {
        log("Errore salvataggio allenamento: allenamento non trovato");
        return;
    }
    auto servizi = _serviziSessione();
    if (!incrementaContatore) servizi.incrementaContatore = nullptr;
    // The save needs nothing from the page: it goes on after the page has closed.
    spawn(salvaLista(std::move(servizi)), "Errore salvataggio allenamento: ");
}

// The pending timer is cancelled and the save runs at once, so typed text is neither lost nor sent
// twice. Returning true lets the pop go ahead.
Task<bool> DettaglioAllenamentoPage::willPop() {
    m_timer.cancel();
    _salvaRecord(false);
    co_return true;
}

void DettaglioAllenamentoPage::dispose() {
    // Closed without the back action (a logout, a replaced stack): typed text still reaches the save.
    if (m_timer.active()) m_timer.flush();
    // After disconnecting, counter changes no longer queue rebuilds for this page.
    m_ascoltoContatore.disconnect();
}

// ---------------------------------------------------------------- scores

Task<void> DettaglioAllenamentoPage::_aggiungiScore() {
    // `self` keeps the page alive across the co_await below.
    auto self = shared_from_this();
    Json* rec = _allenamento();
    if (!rec) co_return;
    // The timer is cancelled because the save at the end already carries the texts.
    m_timer.cancel();
    // One save carries the texts and the new link.
    _scriviRecord();
    auto link =
        nuovoLinkScore(testoChiave(*rec, "tipo"), DatiGlobali::arciere, giornoOggi(), Settings::get().supportSite);
    // A missing or non-array "score" is replaced by an empty array before the push.
    if (!rec->contains("score") || !(*rec)["score"].is_array()) (*rec)["score"] = Json::array();
    (*rec)["score"].push_back(link);
    // The new link is the last one, so its index is size - 1 and the sheet opened below is the new
    // one.
    size_t indice = (*rec)["score"].size() - 1;
    _salvaRecord(true);
    _ricostruisci();
    co_await _apriScore(indice);
}

// Opens the sheet for links[indice]; an index beyond the current links does nothing.
Task<void> DettaglioAllenamentoPage::_apriScore(size_t indice) {
    auto self = shared_from_this();
    Json* rec = _allenamento();
    if (!rec) co_return;
    auto links = linkScore(*rec);
    if (indice >= links.size()) co_return;
    const std::string& link = links[indice];
    std::shared_ptr<Page> pagina;
    // Visual links open the visual sheet; every other link opens the table sheet. Both get the
    // training index, the score index and the position, plus the page's own services when it has
    // any.
    if (isLinkVisuale(link)) {
        auto p = std::make_shared<NativeVisualScorePage>(link, m_indice, indice, m_posizione, false);
        if (m_servizi) p->impostaServiziSalvataggio(*m_servizi);
        pagina = p;
    } else {
        auto p =
            std::make_shared<NativeTableScorePage>(link, int(m_indice), int(indice), int(m_posizione), false, false);
        if (m_servizi) p->impostaServiziSalvataggio(*m_servizi);
        pagina = p;
    }
    co_await navigator().pushAny(pagina);
    // After the sheet closes, the page rebuilds, if still mounted, to show the record as the sheet
    // left it.
    if (!mounted()) co_return;
    _ricostruisci();
}

void DettaglioAllenamentoPage::_eliminaScore(size_t indice) {
    Json* rec = _allenamento();
    // Does nothing when the record, its "score" array or the index is missing.
    if (!rec || !rec->contains("score") || !(*rec)["score"].is_array() || indice >= (*rec)["score"].size()) return;
    // The timer is cancelled because _salvaRecord writes the texts into the same save.
    m_timer.cancel();
    (*rec)["score"].erase(indice);
    _salvaRecord(true);
    _ricostruisci();
}

// Without a record, or when indirizzoEsportaPdf gives no address, only a warning is shown.
Task<void> DettaglioAllenamentoPage::_esportaPdf() {
    auto self = shared_from_this();
    auto& overlay = EngineView::instance().overlay();
    Json* rec = _allenamento();
    auto indirizzo = rec ? indirizzoEsportaPdf(*rec, Settings::get().supportSite) : std::nullopt;
    if (!indirizzo) {
        overlay.showMessage("Nessuno score da esportare!", MessageKind::Warning);
        co_return;
    }
    bool aperto = false;
    try {
        auto& registro = PluginRegistry::instance();
        // Without a registered UrlOpener, when canLaunch is false or when launching fails,
        // `aperto` stays false and the error message is shown; exceptions are logged and lead to
        // the same message.
        if (registro.has<UrlOpener>()) {
            auto browser = registro.get<UrlOpener>();
            if (co_await browser->canLaunch(*indirizzo)) aperto = co_await browser->launch(*indirizzo);
        }
    } catch (const std::exception& e) {
        log("Errore apertura browser: ", e.what());
    }
    // The awaits may outlive the page, so no message is shown once it is unmounted.
    if (!mounted()) co_return;
    if (!aperto) overlay.showMessage("Impossibile aprire il browser.", MessageKind::Error);
}

// ---------------------------------------------------------------- attachments

Task<void> DettaglioAllenamentoPage::_caricaAllegato(std::string id) {
    auto self = shared_from_this();
    std::optional<Json> dati;
    try {
        auto servizi = _serviziSessione();
        // Without `invia`, the throw lands in the catch below: the failure is logged and `dati`
        // stays empty.
        if (!servizi.invia) throw std::runtime_error("nessuna connessione al server");
        std::string risposta = co_await servizi.invia("get_dati_allegato_allenamento||" + id);
        // An empty reply or "no" means the attachment has no data; nothing is logged.
        if (!risposta.empty() && risposta != "no") {
            auto j = leggiJson(risposta);
            // A reply that parses to anything other than an object is logged as invalid.
            if (!j.is_object()) throw std::runtime_error("risposta non valida");
            dati = std::move(j);
        }
    } catch (const std::exception& e) {
        log("Errore recupero dati allegato: ", e.what());
    }
    // The page may have closed during the request; then the result is dropped.
    if (!mounted()) co_return;
    m_allegati[id].dati = std::move(dati);
    // A rebuild is scheduled only when data came back, so an empty result changes nothing on
    // screen.
    if (m_allegati[id].dati) _pianificaRicostruzione();
}

// Opens only attachments whose data is cached; an unknown id or missing data does nothing.
Task<void> DettaglioAllenamentoPage::_apriAllegato(std::string id) {
    auto self = shared_from_this();
    auto it = m_allegati.find(id);
    if (it == m_allegati.end() || !it->second.dati) co_return;
    auto pagina = std::make_shared<VisualizzaAllegatoPage>(id, *it->second.dati);
    // `invia` is passed on only from services set on this page; with the session's services the
    // viewer gets none here.
    if (m_servizi && m_servizi->invia) pagina->impostaServizi(m_servizi->invia, "");
    co_await navigator().pushAny(pagina);
}

} // namespace tirella
