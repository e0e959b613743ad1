/*
 * Builds the administration home. build() asks carteAdmin for the cards the role string allows and
 * turns each into a card holding one button row made by _riga, or two rows for the training card.
 * crea puts every widget made for the cards into m_widget, so the page owns them for its whole
 * life and the boxes only hold references. Clicking a row runs _apri, which pushes the page that
 * m_apri returns for that row's area and title. Each row is also recorded in m_voci with its area,
 * title and button.
 */
#include "app/admin/admin_page.h"

#include "app/Contabilita/gestione_contabilita_page.h"
#include "app/admin/gestione_allegati_admin_page.h"
#include "app/admin/gestione_allenamenti_admin_page.h"
#include "app/admin/gestione_arcieri_page.h"
#include "app/admin/gestione_bacheca_admin_page.h"
#include "app/admin/gestione_campi_admin_page.h"
#include "app/admin/gestione_gare_admin_page.h"
#include "app/admin/gestione_magazzino_page.h"
#include "app/admin/profili_atleti_istruttore_page.h"
#include "app/dati_globali.h"
#include "app/main.h"
#include "engine/ui/navigator.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// The @t_primary and @t_on_surface references are named colours, so these rules resolve only where
// a stylesheet defines them. The icon class is applied both to the tile and to the image inside
// it.
const char* const kCss = R"(
.tirella-admin-intestazione { font-size: 17px; font-weight: bold; }
button.tirella-admin-riga { background-image: none; background-color: transparent; border: none; box-shadow: none;
                            border-radius: 12px; padding: 14px 12px; }
button.tirella-admin-riga:hover { background-color: alpha(@t_primary, 0.08); }
.tirella-admin-icona { background-color: alpha(@t_primary, 0.15); border-radius: 12px; min-width: 48px;
                       min-height: 48px; color: @t_primary; }
.tirella-admin-icona image { color: @t_primary; }
.tirella-admin-titolo { font-weight: bold; font-size: 16px; }
.tirella-admin-descrizione { color: alpha(@t_on_surface, 0.7); }
.tirella-admin-freccia { color: alpha(@t_on_surface, 0.5); }
)";

// Called at the start of each build(), so the classes below are installed before any row is
// packed.
void installaCss() { addScreenCss(kCss); }

// Symbolic icons of the desktop theme, one per area.
const char* iconaArea(AreaAdmin a) {
    // Every enumerator has a case, so the fallback below is reached only by a value outside the
    // enum, such as an integer cast to AreaAdmin.
    switch (a) {
        case AreaAdmin::GestioneArcieri: return "system-users-symbolic";
        case AreaAdmin::AggiungiRimuoviAtleta: return "contact-new-symbolic";
        case AreaAdmin::GestioneCampi: return "document-properties-symbolic";
        case AreaAdmin::GestioneGare: return "starred-symbolic";
        case AreaAdmin::Bacheca: return "mail-unread-symbolic";
        case AreaAdmin::Magazzino: return "package-x-generic-symbolic";
        case AreaAdmin::ProfiliAtleti: return "avatar-default-symbolic";
        case AreaAdmin::Allenamenti: return "x-office-calendar-symbolic";
        case AreaAdmin::Contabilita: return "accessories-calculator-symbolic";
    }
    return "folder-symbolic";
}

// Builds a W from the forwarded arguments and moves ownership into the vector. The returned
// reference points to the heap object, not to the vector slot, so it stays valid when the vector
// later grows.
template <class W, class... A>
W& crea(std::vector<std::unique_ptr<Gtk::Widget>>& proprietari, A&&... args) {
    auto w = std::make_unique<W>(std::forward<A>(args)...);
    W& r = *w;
    proprietari.push_back(std::move(w));
    return r;
}

}  // namespace

// The page of each management area; the trainings card's two rows differ by their title.
static std::shared_ptr<Page> paginaDellArea(AreaAdmin area, const std::string& titolo) {
    switch (area) {
    case AreaAdmin::GestioneArcieri:
        return std::make_shared<GestioneArcieriPage>();

    case AreaAdmin::AggiungiRimuoviAtleta:
        return std::make_shared<GestioneAtletiAdminPage>();

    case AreaAdmin::GestioneCampi:
        return std::make_shared<GestioneCampiAdminPage>();

    case AreaAdmin::GestioneGare:
        return std::make_shared<GestioneGareAdminPage>();

    case AreaAdmin::Bacheca:
        return std::make_shared<GestioneBachecaAdminPage>();

    case AreaAdmin::Magazzino:
        return std::make_shared<GestioneMagazzinoPage>();

    case AreaAdmin::ProfiliAtleti:
        return std::make_shared<ProfiliAtletiIstruttorePage>();

    case AreaAdmin::Allenamenti:
        // The two rows of the training card share one area and differ only by title. This string
        // must match the second row's title in build() exactly; any other title opens the
        // trainings page.
        if (titolo == "Allegati Allenamenti") return std::make_shared<GestioneAllegatiAdminPage>();
        return std::make_shared<GestioneAllenamentiAdminPage>();

    case AreaAdmin::Contabilita:
        return std::make_shared<GestioneContabilitaPage>();
    }
    // Reached only for a value outside the enumerators. It gives an empty page titled with the
    // card's title.
    return std::make_shared<PaginaVuota>(titolo);
}

AdminPage::AdminPage(std::function<std::shared_ptr<Page>(AreaAdmin, const std::string&)> apri) : m_apri(std::move(apri)) {
    // An empty function, including the default argument, is replaced here, so m_apri is never
    // empty after construction.
    if (!m_apri) m_apri = paginaDellArea;
}

Gtk::Button& AdminPage::_riga(AreaAdmin area, const std::string& titolo, const std::string& descrizione,
                              const std::string& icona) {
    auto& b = crea<Gtk::Button>(m_widget);
    b.get_style_context()->add_class("tirella-admin-riga");
    // The button has no label of its own, so its accessible name carries the title.
    b.get_accessible()->set_name(titolo);
    auto& riga = crea<Gtk::Box>(m_widget, Gtk::ORIENTATION_HORIZONTAL, 14);
    auto& tile = crea<Gtk::EventBox>(m_widget);
    tile.set_visible_window(false);
    tile.get_style_context()->add_class("tirella-admin-icona");
    tile.set_valign(Gtk::ALIGN_CENTER);
    auto& img = crea<Gtk::Image>(m_widget);
    img.set_from_icon_name(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    // 48 by 48 matches the min-width and min-height of the icon class in kCss.
    img.set_size_request(48, 48);
    img.get_style_context()->add_class("tirella-admin-icona");
    tile.add(img);
    auto& testi = crea<Gtk::Box>(m_widget, Gtk::ORIENTATION_VERTICAL, 4);
    testi.set_valign(Gtk::ALIGN_CENTER);
    auto& t = crea<Gtk::Label>(m_widget, titolo);
    t.set_xalign(0);
    t.get_style_context()->add_class("tirella-admin-titolo");
    auto& d = crea<Gtk::Label>(m_widget, descrizione);
    d.set_xalign(0);
    d.set_line_wrap(true);
    d.get_style_context()->add_class("tirella-admin-descrizione");
    testi.pack_start(t, false, false);
    testi.pack_start(d, false, false);
    auto& freccia = crea<Gtk::Image>(m_widget);
    freccia.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    freccia.get_style_context()->add_class("tirella-admin-freccia");
    riga.pack_start(tile, false, false);
    riga.pack_start(testi, true, true);
    riga.pack_start(freccia, false, false);
    b.add(riga);
    // The handler copies area and titolo, so it does not depend on the caller's strings. Failures
    // of the task go to spawn with the given message prefix.
    b.signal_clicked().connect([this, area, titolo] { spawn(_apri(area, titolo), "Errore apertura area: "); });
    // The stored pointer stays valid because m_widget keeps the button for the page's lifetime.
    m_voci.push_back({area, titolo, &b});
    return b;
}

void AdminPage::build() {
    installaCss();
    scaffold().setTitle("Area Amministrazione");
    m_colonna.set_spacing(6);
    m_colonna.set_border_width(14);
    m_intestazione.set_text("Seleziona un'area di gestione:");
    m_intestazione.set_xalign(0);
    m_intestazione.set_margin_bottom(6);
    m_intestazione.get_style_context()->add_class("tirella-admin-intestazione");
    m_colonna.pack_start(m_intestazione, false, false);

    // With no role string, value_or gives "" and carteAdmin matches no code, so the column shows
    // only the heading.
    for (const auto& c : carteAdmin(ruoli.value_or(""))) {
        // Each gap counted by carteAdmin becomes one empty 14-pixel spacer. For example,
        // spaziPrima 2 gives 28 pixels above the card.
        for (int g = 0; g < c.spaziPrima; ++g) {
            auto& spazio = crea<Gtk::Box>(m_widget);
            spazio.set_size_request(-1, 14);
            m_colonna.pack_start(spazio, false, false);
        }
        auto& carta = crea<Gtk::Box>(m_widget, Gtk::ORIENTATION_VERTICAL);
        carta.get_style_context()->add_class("tirella-card");
        carta.pack_start(_riga(c.area, c.titolo, c.descrizione, iconaArea(c.area)), false, false);
        // Only the training card gets a separator and a second row, for attachments. That row
        // reuses AreaAdmin::Allenamenti, so paginaDellArea tells the two rows apart by title.
        if (c.area == AreaAdmin::Allenamenti) {
            // The one card of the training areas: assignments above, attachments below.
            auto& div = crea<Gtk::Separator>(m_widget);
            div.set_margin_start(12);
            div.set_margin_end(12);
            carta.pack_start(div, false, false);
            carta.pack_start(_riga(AreaAdmin::Allenamenti, "Allegati Allenamenti",
                                   "Crea e gestisci i moduli e le immagini da allegare agli allenamenti.",
                                   "mail-attachment-symbolic"),
                             false, false);
        }
        m_colonna.pack_start(carta, false, false);
    }

    // Horizontal scrolling is off, so the wrapped descriptions take the window's width, while
    // vertical scrolling appears only when the cards overflow.
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // The widgets are shown before they become the body, so none of the new cards stays hidden.
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
}

Task<void> AdminPage::_apri(AreaAdmin area, std::string titolo) {
    // Holding the shared pointer keeps the page alive until the pushed page's await ends.
    auto self = shared_from_this();
    // If the page is no longer mounted when the task runs, nothing is pushed.
    if (!mounted()) co_return;
    co_await navigator().pushAny(m_apri(area, titolo));
}

}  // namespace tirella
