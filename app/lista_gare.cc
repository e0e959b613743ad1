#include "app/lista_gare.h"

#include "app/widget_comuni.h"
#include "engine/ui/theme.h"

namespace tirella {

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

ListaGare::ListaGare() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) { addScreenCss(kCss); }

ListaGare::~ListaGare() = default;

void ListaGare::mostra(const std::vector<RigaGara>& righe) {
    for (auto* c : get_children())
        remove(*c);
    m_carte.clear();
    m_intestazioni.clear();
    m_altri.clear();
    m_testiIntestazioni.clear();
    for (const auto& r : righe) {
        Gtk::Widget* intestazione = nullptr;
        if (r.intestazione) {
            auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
            auto* mese = Gtk::make_managed<Gtk::Label>(*r.intestazione);
            mese->set_xalign(0);
            classe(*mese, "tirella-gare-mese");
            auto* divisore = Gtk::make_managed<Gtk::Separator>();
            classe(*divisore, "tirella-gare-divisore");
            box->pack_start(*mese, false, false);
            box->pack_start(*divisore, false, false);
            pack_start(*box, false, false);
            intestazione = box.get();
            m_testiIntestazioni.push_back(*r.intestazione);
            m_altri.push_back(std::move(box));
        }
        auto carta = std::make_unique<Gtk::Button>();
        classe(*carta, "tirella-gare-carta");
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
        auto* icona = Gtk::make_managed<Gtk::Image>();
        icona->set_from_icon_name(nomeIconaGara(iconaGara(campoGara(r.gara, "tipo"))), Gtk::ICON_SIZE_LARGE_TOOLBAR);
        icona->set_valign(Gtk::ALIGN_CENTER);
        classe(*icona, "tirella-gare-icona");
        riga->pack_start(*icona, false, false);
        auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testi->set_valign(Gtk::ALIGN_CENTER);
        std::string luogo = luogoMostrato(campoGara(r.gara, "luogo"));
        std::string sotto = campoGara(r.gara, "data") + " • " + campoGara(r.gara, "tipo");
        auto* l1 = Gtk::make_managed<Gtk::Label>(luogo);
        l1->set_xalign(0);
        l1->set_ellipsize(Pango::ELLIPSIZE_END);
        classe(*l1, "tirella-gare-luogo");
        auto* l2 = Gtk::make_managed<Gtk::Label>(sotto);
        l2->set_xalign(0);
        l2->set_ellipsize(Pango::ELLIPSIZE_END);
        classe(*l2, "tirella-gare-sotto");
        testi->pack_start(*l1, false, false);
        testi->pack_start(*l2, false, false);
        riga->pack_start(*testi, true, true);
        auto* freccia = Gtk::make_managed<Gtk::Image>();
        freccia->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
        classe(*freccia, "tirella-gare-freccia");
        riga->pack_end(*freccia, false, false);
        carta->add(*riga);
        accessibile(*carta, luogo + ", " + sotto);
        carta->signal_clicked().connect([this, gara = r.gara] {
            if (onApri) onApri(gara);
        });
        pack_start(*carta, false, false);
        m_intestazioni.push_back(intestazione);
        m_carte.push_back(std::move(carta));
    }
    show_all();
}

Gtk::Widget* ListaGare::intestazione(size_t i) const { return i < m_intestazioni.size() ? m_intestazioni[i] : nullptr; }

std::vector<std::string> ListaGare::testiIntestazioni() const { return m_testiIntestazioni; }

} // namespace tirella
