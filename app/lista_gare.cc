/*
 * Shows competitions as tappable cards with optional month headers, on a virtual list that creates
 * widgets only for the lines in view. mostra takes the rows and derives three maps between cards
 * and lines. The binders, the click handler and the test accessors all go through these maps, so
 * any widget can show any card. A tap hands the competition's JSON to onApri when one is set.
 */
#include "app/lista_gare.h"

#include <memory>

#include "app/widget_comuni.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

const char* const kCss = R"(
.tirella-gare-mese { color: @t_primary; font-weight: bold; font-size: 16px; margin: 14px 16px 4px 16px; }
.tirella-gare-divisore { margin: 0 16px 4px 16px; }
.tirella-gare-carta { padding: 10px 14px; margin: 4px 12px; border-radius: 12px; background-image: none;
                      background-color: @t_card; border: none; box-shadow: none; text-shadow: none; }
.tirella-gare-carta:hover { background-color: mix(@t_card, @t_primary, 0.06); }
.tirella-gare-icona { color: @t_primary; background-color: alpha(@t_primary, 0.15); border-radius: 10px;
                      min-width: 44px; min-height: 44px; }
.tirella-gare-luogo { font-weight: bold; font-size: 15px; }
.tirella-gare-sotto { color: alpha(@t_on_surface, 0.7); }
.tirella-gare-freccia { color: alpha(@t_on_surface, 0.5); }
)";

} // namespace

// Icon name for each competition kind; Trofeo and any value outside the enum get the star.
const char* nomeIconaGara(IconaGara icona) {
    switch (icona) {
    case IconaGara::Foresta:
        return "emoji-nature-symbolic";
    case IconaGara::Casa:
        return "go-home-symbolic";
    case IconaGara::Sole:
        return "weather-clear-symbolic";
    case IconaGara::Trofeo:
        break;
    }
    return "starred-symbolic";
}

// The card is itself the button, holding the icon, the place and date lines and a trailing arrow.
struct ListaGare::Carta : Gtk::Button {
    Gtk::Box riga{Gtk::ORIENTATION_HORIZONTAL, 14};
    Gtk::Image icona;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label luogo, sotto;
    Gtk::Image freccia;
};

struct ListaGare::Intestazione : Gtk::Box {
    Intestazione() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
    Gtk::Label mese;
    Gtk::Separator divisore;
};

namespace {
// Kind numbers used by mostra; they follow the order of the two addKind calls in the constructor.
constexpr int kTipoIntestazione = 0, kTipoCarta = 1;
} // namespace

ListaGare::ListaGare() {
    addScreenCss(kCss);
    addKind({[] {
                 auto v = std::make_unique<Intestazione>();
                 v->mese.set_xalign(0);
                 classe(v->mese, "tirella-gare-mese");
                 classe(v->divisore, "tirella-gare-divisore");
                 v->pack_start(v->mese, false, false);
                 v->pack_start(v->divisore, false, false);
                 return std::unique_ptr<Gtk::Widget>(std::move(v));
             },
             [this](Gtk::Widget& w, size_t linea) {
                 // A header line maps to the card it comes before, whose intestazione holds the
                 // text.
                 static_cast<Intestazione&>(w).mese.set_text(m_righe[m_cartaDiLinea[linea]].intestazione.value_or(""));
             },
             0});
    addKind({[this] {
                 auto p = std::make_unique<Carta>();
                 Carta& c = *p;
                 classe(c, "tirella-gare-carta");
                 c.icona.set_valign(Gtk::ALIGN_CENTER);
                 classe(c.icona, "tirella-gare-icona");
                 c.riga.pack_start(c.icona, false, false);
                 c.testi.set_valign(Gtk::ALIGN_CENTER);
                 c.luogo.set_xalign(0);
                 c.luogo.set_ellipsize(Pango::ELLIPSIZE_END);
                 classe(c.luogo, "tirella-gare-luogo");
                 c.sotto.set_xalign(0);
                 c.sotto.set_ellipsize(Pango::ELLIPSIZE_END);
                 classe(c.sotto, "tirella-gare-sotto");
                 c.testi.pack_start(c.luogo, false, false);
                 c.testi.pack_start(c.sotto, false, false);
                 c.riga.pack_start(c.testi, true, true);
                 c.freccia.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
                 classe(c.freccia, "tirella-gare-freccia");
                 c.riga.pack_end(c.freccia, false, false);
                 c.add(c.riga);
                 // The card the widget shows when pressed: widgets move between competitions.
                 c.signal_clicked().connect([this, &c] {
                     // Nothing happens when the widget is not bound to a line or no onApri is set.
                     auto i = _cartaDi(c);
                     if (i && onApri) onApri(m_righe[*i].gara);
                 });
                 return std::unique_ptr<Gtk::Widget>(std::move(p));
             },
             [this](Gtk::Widget& w, size_t linea) { _mostraCarta(static_cast<Carta&>(w), linea); }, 0});
}

ListaGare::~ListaGare() = default;

// Example: cards 0 and 2 have headers, giving kinds 0,1,1,0,1; m_cartaDiLinea 0,0,1,2,2;
// m_lineaCarta 1,2,4; m_lineaIntestazione 0, none, 3.
void ListaGare::mostra(const std::vector<RigaGara>& righe) {
    m_righe = righe;
    m_cartaDiLinea.clear();
    m_lineaCarta.clear();
    m_lineaIntestazione.clear();
    std::vector<int> tipi;
    // The reserve allows about one header per four cards, plus one.
    tipi.reserve(righe.size() + righe.size() / 4 + 1);
    for (size_t i = 0; i < m_righe.size(); ++i) {
        if (m_righe[i].intestazione) {
            m_lineaIntestazione.push_back(tipi.size());
            m_cartaDiLinea.push_back(i);
            tipi.push_back(kTipoIntestazione);
        } else {
            // Every card gets an entry, empty when it has no header, so both card tables are
            // indexed by card.
            m_lineaIntestazione.push_back(std::nullopt);
        }
        m_lineaCarta.push_back(tipi.size());
        m_cartaDiLinea.push_back(i);
        tipi.push_back(kTipoCarta);
    }
    setLines(std::move(tipi));
}

void ListaGare::_mostraCarta(Carta& c, size_t linea) {
    const Json& gara = m_righe[m_cartaDiLinea[linea]].gara;
    c.icona.set_from_icon_name(nomeIconaGara(iconaGara(campoGara(gara, "tipo"))), Gtk::ICON_SIZE_LARGE_TOOLBAR);
    std::string luogo = luogoMostrato(campoGara(gara, "luogo"));
    // The second line joins the date and the type with a bullet, and the accessible name joins the
    // place and that line.
    std::string sotto = campoGara(gara, "data") + " • " + campoGara(gara, "tipo");
    c.luogo.set_text(luogo);
    c.sotto.set_text(sotto);
    accessibile(c, luogo + ", " + sotto);
}

std::optional<size_t> ListaGare::_cartaDi(const Gtk::Widget& w) const {
    auto linea = lineOf(w);
    if (!linea || *linea >= m_cartaDiLinea.size()) return std::nullopt;
    return m_cartaDiLinea[*linea];
}

// Null when the card's line is out of view and so has no widget.
Gtk::Button* ListaGare::carta(size_t i) {
    if (i >= m_lineaCarta.size()) return nullptr;
    return static_cast<Carta*>(widgetFor(m_lineaCarta[i]));
}

Gtk::Widget* ListaGare::intestazione(size_t i) {
    if (i >= m_lineaIntestazione.size() || !m_lineaIntestazione[i]) return nullptr;
    return widgetFor(*m_lineaIntestazione[i]);
}

int ListaGare::cima(size_t i) const {
    if (i >= m_lineaCarta.size()) return 0;
    // Top of the card's header when it has one, else of the card, so scrolling there shows the
    // month with the card; 0 for an index out of range.
    return lineTop(m_lineaIntestazione[i].value_or(m_lineaCarta[i]));
}

// Header texts in card order, one for each card that carries a header.
std::vector<std::string> ListaGare::testiIntestazioni() const {
    std::vector<std::string> testi;
    for (const auto& r : m_righe)
        if (r.intestazione) testi.push_back(*r.intestazione);
    return testi;
}

} // namespace tirella
