/*
 * Both training charts share one card. Each drop-down writes its value into m_imp and calls the
 * subclass's _aggiorna, which rebuilds the points and hands a painter to _mostra. _mostra then
 * chooses between the chart and the empty text and writes the accessible description. _disegna
 * paints with the current theme's colours, and a tap is matched to the nearest point and given to
 * _apri. The member's chart reads the global archer data and redraws on every global update. The
 * coach's chart first waits for the athlete's shared trainings, through an Ancora that the pending
 * task shares with the widget.
 */
#include "app/grafico_allenamenti.h"

#include <charconv>
#include <cmath>

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/grafico_gare_regole.h"
#include "app/web_view_page.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

const char* const kStile = R"(
.tirella-grafico-etichetta { font-size: 12px; color: alpha(@t_on_surface, 0.7); }
.tirella-grafico-riquadro { border: 1px solid alpha(@t_on_surface, 0.2); border-radius: 12px; }
.tirella-grafico-vuoto { color: #9e9e9e; }
)";

constexpr int kAltezzaRiquadro = 250;

// Only "#rrggbb" is read: "#1a2b3c" gives 0xFF1A2B3C, fully opaque. Short forms such as "#abc",
// colour names or any stray character give `riserva`.
uint32_t argbDaCss(const std::string& css, uint32_t riserva) {
    if (css.size() != 7 || css[0] != '#') return riserva;
    uint32_t v = 0;
    auto [fine, ec] = std::from_chars(css.data() + 1, css.data() + 7, v, 16);
    if (ec != std::errc() || fine != css.data() + 7) return riserva;
    return 0xFF000000u | v;
}

// The value as the description reads it: whole numbers without decimals, others as short as exact.
std::string testoValore(double v) {
    // For example 42.0 gives "42" and 12.5 gives "12.5". The 1e15 bound keeps the cast within long
    // long, and larger, infinite or NaN values go through to_chars.
    if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[32];
    auto [fine, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, fine) : "0";
}

}  // namespace

// ---- The common card ----

SchedaGraficoAllenamenti::SchedaGraficoAllenamenti(const std::vector<std::string>& sorgenti,
                                                   const std::string& sorgenteIniziale)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    addScreenCss(kStile);
    // Set before the selectors are built, so the "Sorgente" drop-down starts on this value.
    m_imp.sorgente = sorgenteIniziale;
    m_riga1.set_spacing(8);
    m_riga1.set_homogeneous(true);
    m_riga2.set_spacing(8);
    m_riga2.set_homogeneous(true);
    // Each selector is given the address of its own field in m_imp, plus the field's current value
    // as the first active entry.
    _aggiungiSelettore(m_riga1, m_tipo, "Tipo", opzioniTipoGrafico(), m_imp.tipo, &m_imp.tipo);
    _aggiungiSelettore(m_riga1, m_periodo, "Periodo", opzioniPeriodo(), m_imp.periodo, &m_imp.periodo);
    _aggiungiSelettore(m_riga2, m_sorgente, "Sorgente", sorgenti, m_imp.sorgente, &m_imp.sorgente);
    _aggiungiSelettore(m_riga2, m_calcolo, "Calcolo", opzioniCalcolo(), m_imp.calcolo, &m_imp.calcolo);

    m_area.setDraw(sigc::mem_fun(*this, &SchedaGraficoAllenamenti::_disegna));
    m_area.onTap([this](double x, double) { tocca(x); });
    m_area.get_accessible()->set_name("Grafico Allenamenti");
    m_vuoto.set_text("Nessun dato per questo periodo");
    m_vuoto.get_style_context()->add_class("tirella-grafico-vuoto");
    m_pila.add(m_area, "grafico");
    m_pila.add(m_vuoto, "vuoto");
    m_riquadro.get_style_context()->add_class("tirella-grafico-riquadro");
    // A width of -1 keeps the natural width, and only the height is fixed.
    m_riquadro.set_size_request(-1, kAltezzaRiquadro);
    m_riquadro.pack_start(m_pila, true, true);

    m_contenuto.set_spacing(8);
    m_contenuto.pack_start(m_riga1, false, false);
    m_contenuto.pack_start(m_riga2, false, false);
    m_contenuto.pack_start(m_riquadro, false, false, 8);
    // A stack ignores a visible child that is not shown yet: show everything before the first choice.
    m_contenuto.show_all();
}

SchedaGraficoAllenamenti::~SchedaGraficoAllenamenti() = default;

void SchedaGraficoAllenamenti::_aggiungiSelettore(Gtk::Box& riga, Gtk::ComboBoxText& c, const std::string& etichetta,
                                                  const std::vector<std::string>& opzioni, const std::string& attiva,
                                                  std::string* campo) {
    auto* colonna = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* nome = Gtk::make_managed<Gtk::Label>(etichetta);
    nome->set_xalign(0);
    nome->get_style_context()->add_class("tirella-grafico-etichetta");
    for (const auto& o : opzioni) c.append(o, o);
    // The initial choice is made before the change handler is connected. So building the card
    // never calls _aggiorna, which is still pure virtual while the base is being constructed.
    c.set_active_id(attiva);
    c.get_accessible()->set_name(etichetta);
    c.signal_changed().connect([this, &c, campo] {
        auto id = c.get_active_id();
        // An empty id (nothing active) or picking the value already held does nothing, so only a
        // real change recomputes the points.
        if (id.empty() || id == *campo) return;
        *campo = id;
        _aggiorna();
    });
    colonna->pack_start(*nome, false, false);
    colonna->pack_start(c, false, false);
    riga.pack_start(*colonna, true, true);
}

Gtk::ComboBoxText* SchedaGraficoAllenamenti::selettore(const std::string& etichetta) {
    if (etichetta == "Tipo") return &m_tipo;
    if (etichetta == "Periodo") return &m_periodo;
    if (etichetta == "Sorgente") return &m_sorgente;
    if (etichetta == "Calcolo") return &m_calcolo;
    return nullptr;
}

std::vector<double> SchedaGraficoAllenamenti::valoriMostrati() const {
    return m_pittore ? m_pittore->valori() : std::vector<double>{};
}

void SchedaGraficoAllenamenti::_mostra(std::unique_ptr<PittoreGrafico> pittore) {
    // A painter with no values is dropped. The stack then shows the empty text, valoriMostrati is
    // empty and taps are ignored.
    if (pittore && pittore->valori().empty()) pittore.reset();
    m_pittore = std::move(pittore);
    std::string descrizione;
    if (m_pittore) {
        const auto& v = m_pittore->valori();
        const auto& g = m_pittore->giorni();
        // Reads like "05/03: 270; 12/03: 281.5", one entry per plotted value, for screen readers.
        for (size_t i = 0; i < v.size(); ++i)
            descrizione += (i ? "; " : "") + testoDataGrafico(g[i]) + ": " + testoValore(v[i]);
    }
    m_area.get_accessible()->set_description(descrizione);
    m_pila.set_visible_child(m_pittore ? "grafico" : "vuoto");
    m_area.queue_draw();
}

void SchedaGraficoAllenamenti::_disegna(const Cairo::RefPtr<Cairo::Context>& cr, int larghezza, int altezza) {
    if (!m_pittore) return;
    // The theme may change while the chart is shown: the colours come from the palette of this frame.
    const auto& p = currentPalette();
    auto& c = m_pittore->colori();
    // The fallbacks are near-white on a dark theme and near-black on a light one. The grid is the
    // text colour with alpha 0x33, so text 0xFFFCFCFC gives a grid of 0x33FCFCFC.
    c.testo = argbDaCss(p.onSurface, p.dark ? 0xFFFCFCFC : 0xFF020202);
    c.griglia = (c.testo & 0x00FFFFFFu) | 0x33000000u;
    c.superficie = argbDaCss(p.card, p.dark ? 0xFF3A3A3A : 0xFFFFFFFF);
    m_pittore->paint(cr->cobj(), larghezza, altezza);
}

void SchedaGraficoAllenamenti::tocca(double x) {
    size_t n = _numeroPunti();
    if (!m_pittore || n == 0) return;
    // Uses the allocated width, so the hit test applies the same xPunto layout the painter draws
    // with.
    if (auto i = puntoToccato(x, n, m_area.get_allocated_width())) _apri(*i);
}

// ---- The member's chart ----

namespace {
ColoriGrafico coloriPer(Gtk::Widget& w, const std::string& tipo) {
    ColoriGrafico c;
    c.linea = coloreTipo(tipo);
    auto famiglia = w.get_style_context()->get_font().get_family();
    // An empty family keeps the default font of ColoriGrafico.
    if (!famiglia.empty()) c.famigliaCaratteri = famiglia;
    return c;
}
}  // namespace

GraficoAllenamentiWidget::GraficoAllenamentiWidget() : SchedaGraficoAllenamenti(opzioniSorgente(), "Personali") {
    pack_start(contenuto(), false, false);
    // Any global data update recomputes the chart with the current settings.
    m_ascolto = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _aggiorna(); });
    // Called from the derived constructor, where the override can already be reached.
    _aggiorna();
    show_all();
}

void GraficoAllenamentiWidget::_aggiorna() {
    // Takes the current time on each call, so relative periods such as "Ultimo mese" move forward
    // with the clock.
    m_punti = preparaPunti(DatiGlobali::arciere, m_imp, oraLocale());
    _mostra(std::make_unique<ChartPainter>(m_punti, coloriPer(*this, m_imp.tipo)));
}

void GraficoAllenamentiWidget::_apri(size_t indice) {
    // Ignores an index that the current points no longer cover.
    if (indice >= m_punti.size()) return;
    const auto& p = m_punti[indice];
    // The point carries the training's index and which list it came from (personal or assigned),
    // so the detail page opens that exact record.
    EngineView::instance().navigator().show(std::make_shared<DettaglioAllenamentoPage>(p.indice, p.posizione));
}

// ---- The coach's chart of one athlete ----

namespace {
GraficoAtletaAdminWidget::Invia inviaConnessione() {
    // Without a session link this returns an empty Invia, which the constructor treats as "no
    // link".
    auto link = connessione;
    if (!link) return {};
    // The lambda captures its own copy of the link, so the send does not depend on the global
    // staying set.
    return [link](std::string testo) { return link->send(std::move(testo)); };
}
}  // namespace

GraficoAtletaAdminWidget::GraficoAtletaAdminWidget(std::string tessera, Json assegnati)
    : GraficoAtletaAdminWidget(std::move(tessera), std::move(assegnati), inviaConnessione()) {}

GraficoAtletaAdminWidget::GraficoAtletaAdminWidget(std::string tessera, Json assegnati, Invia invia)
    : SchedaGraficoAllenamenti(opzioniSorgenteAdmin(), "Assegnati"),
      m_tessera(std::move(tessera)),
      m_assegnati(assegnati.is_array() ? std::move(assegnati) : Json::array()) {
    m_ancora->grafico = this;
    m_progresso.set_size_request(32, 32);
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    m_progresso.set_margin_top(24);
    m_progresso.set_margin_bottom(24);
    m_progresso.get_accessible()->set_name("Caricamento grafico atleta");
    m_stato.add(m_progresso, "attesa");
    m_stato.add(contenuto(), "grafico");
    // Not homogeneous, so the stack takes the size of its visible child: small while the spinner
    // shows, full once the chart shows.
    m_stato.set_homogeneous(false);
    pack_start(m_stato, false, false);
    show_all();
    // With no link there is nothing to wait for: the chart appears at once with assigned trainings
    // only.
    if (!invia) {
        _condivisiArrivati(Json::array());
        return;
    }
    m_stato.set_visible_child("attesa");
    m_progresso.start();
    // The task receives a copy of the anchor, not `this`, so it can outlive the widget. Errors
    // that escape the task are logged with this prefix.
    spawn(_caricaCondivisi(m_ancora, std::move(invia), m_tessera), "Errore grafico atleta: ");
}

// Clearing the pointer tells a request still in flight that the widget is gone.
GraficoAtletaAdminWidget::~GraficoAtletaAdminWidget() { m_ancora->grafico = nullptr; }

Task<void> GraficoAtletaAdminWidget::_caricaCondivisi(std::shared_ptr<Ancora> ancora, Invia invia, std::string tessera) {
    Json condivisi = Json::array();
    try {
        // The request is "get_allenamenti_publici||" followed by the card number.
        std::string risposta = co_await invia("get_allenamenti_publici||" + tessera);
        condivisi = leggiAllenamentiPubblici(risposta);
    } catch (const std::exception& e) {
        log("Errore caricamento allenamenti condivisi: ", e.what());
    }
    // If the widget was destroyed while waiting, grafico is null and the result is dropped.
    if (ancora->grafico) ancora->grafico->_condivisiArrivati(std::move(condivisi));
}

void GraficoAtletaAdminWidget::_condivisiArrivati(Json condivisi) {
    m_condivisi = std::move(condivisi);
    // Must be cleared before _aggiorna, which returns early while loading. Setting changes made
    // during the wait are applied here.
    m_caricamento = false;
    m_progresso.stop();
    m_stato.set_visible_child("grafico");
    _aggiorna();
}

void GraficoAtletaAdminWidget::_aggiorna() {
    if (m_caricamento) return;
    m_punti = preparaPuntiAdmin(m_assegnati, m_condivisi, m_imp, oraLocale());
    _mostra(std::make_unique<ChartPainterAdmin>(m_punti, coloriPer(*this, m_imp.tipo)));
}

void GraficoAtletaAdminWidget::_apri(size_t indice) {
    if (indice >= m_punti.size()) return;
    // Opens the score link of the last contributing sheet of that day.
    EngineView::instance().navigator().show(std::make_shared<GenericWebViewPage>(m_punti[indice].link));
}

}  // namespace tirella
