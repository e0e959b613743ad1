/*
 * Shows one stored list of the member's trainings, element m_posizione of "vet", in a virtual list
 * that builds widgets only for the lines in view, with month headers between rows. _ricostruisci
 * turns righeListaAllenamenti into parallel tables: m_righe (one per training), m_voci (one per
 * line, header or row) and m_vocePerRiga. The binders and click handlers read these tables by line
 * number, so any widget can show any training. Changes to the global data arrive through
 * triggerAggiornamento and are folded into one rebuild at idle. Rows open the detail page; the
 * personal list also has a shared row menu that deletes after a confirmation dialog, and a
 * floating button for a new training.
 */
#include "app/lista_allenamenti_page.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/salvataggio_score.h"
#include "app/selezione_tipo_allenamento.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

// Default factory for the detail page; _apriDettaglio calls whatever is stored here at the moment
// of the tap, so a test can assign another function before tapping.
std::function<std::shared_ptr<Page>(size_t, size_t)> ListaAllenamentiPage::creaDettaglio =
    [](size_t indice, size_t posizione) { return std::make_shared<DettaglioAllenamentoPage>(indice, posizione); };

namespace {

// Every rule here is shared by all rows: a list of two thousand trainings costs no provider per row.
const char* const kCss = R"(
.tirella-allen-lista { background-color: @t_surface; }
.tirella-allen-corpo { background: none; border: none; box-shadow: none; border-radius: 0; padding: 0; }
.tirella-allen-corpo:hover { background-color: alpha(@t_on_surface, 0.05); }
.tirella-allen-riga { padding: 0 16px; }
.tirella-allen-linea > button.tirella-allen-menu { margin-right: 16px; }
.tirella-allen-icona { background-color: alpha(@t_primary, 0.15); border-radius: 12px; min-width: 44px;
                       min-height: 44px; }
.tirella-allen-data { font-weight: bold; font-size: 15px; }
.tirella-allen-tipo { color: alpha(@t_on_surface, 0.7); }
.tirella-allen-mese { color: @t_primary; font-weight: bold; font-size: 16px; padding: 0 16px 8px 16px; }
.tirella-allen-menu { background: none; border: none; box-shadow: none; min-width: 36px; min-height: 36px;
                      border-radius: 18px; padding: 0; }
.tirella-allen-chevron { color: alpha(@t_on_surface, 0.5); }
.tirella-allen-vuoto { font-size: 16px; color: alpha(@t_on_surface, 0.7); padding: 24px; }
.tirella-allen-elimina { background: none; border: none; box-shadow: none; padding: 6px 12px; }
.tirella-allen-elimina label, .tirella-allen-elimina image { color: #d32f2f; }
.tirella-allen-pulsante-rosso { background-image: none; background-color: #d32f2f; border: none; }
.tirella-allen-pulsante-rosso label { color: white; }
.tirella-allen-nuovo { margin: 20px; padding: 0 18px; text-shadow: none; -gtk-icon-shadow: none; }
)";

// Field of a JSON object as text: empty when the value is not an object, the key is missing or the
// value is null; a string comes back as is, any other value as its JSON text, so a numeric 5 shows
// as "5".
std::string testo(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The four type icons in the theme's primary colour, rendered once per colour and shared by all rows.
Glib::RefPtr<Gdk::Pixbuf> pixbufIcona(IconaTipo tipo) {
    // Keyed by the primary colour's text and the icon type, so a theme change renders new icons
    // while the old ones stay cached; a failed load is stored as a null pixbuf and not tried again
    // for that colour.
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> cache;
    constexpr int lato = 26;
    const std::string& primario = currentPalette().primary;
    auto chiave = std::make_pair(primario, int(tipo));
    if (auto it = cache.find(chiave); it != cache.end()) return it->second;
    Glib::RefPtr<Gdk::Pixbuf> pb;
    try {
        if (tipo == IconaTipo::Bersaglio) {
            std::string relativo = "assets/icone/track_changes.svg";
            // Without an engine view the relative path is tried as it stands.
            std::string percorso = EngineView::exists() ? EngineView::instance().assetPath(relativo) : relativo;
            pb = Gdk::Pixbuf::create_from_file(percorso, lato, lato);
        } else {
            const char* nome = tipo == IconaTipo::Casa      ? "go-home-symbolic"
                               : tipo == IconaTipo::Foresta ? "emoji-nature-symbolic"
                                                            : "weather-clear-symbolic";
            // FORCE_SIZE makes GTK scale the icon to 26 px even when the theme only ships other
            // sizes.
            auto info = Gtk::IconTheme::get_default()->lookup_icon(nome, lato, Gtk::ICON_LOOKUP_FORCE_SIZE);
            if (info) {
                // An empty palette colour falls back to a fixed colour, so the symbolic icon still
                // gets a foreground.
                Gdk::RGBA colore(primario.empty() ? "#ff7f2a" : primario);
                gboolean simbolica = FALSE;
                GError* errore = nullptr;
                // Only the foreground colour is given; the success, warning and error colours are
                // left null. An error is logged and freed, and a pixbuf that came back anyway is
                // still used.
                GdkPixbuf* p = gtk_icon_info_load_symbolic(info.gobj(), colore.gobj(), nullptr, nullptr, nullptr,
                                                           &simbolica, &errore);
                if (errore) {
                    log("Icona allenamento non leggibile: ", errore->message);
                    g_error_free(errore);
                }
                // Glib::wrap takes over the reference returned by the C call.
                if (p) pb = Glib::wrap(p);
            }
        }
    } catch (const Glib::Error& e) {
        log("Icona allenamento non leggibile: ", e.what());
    }
    cache[chiave] = pb;
    return pb;
}

} // namespace

// One training row: the button body holds the icon and two text lines; _nuovaRiga adds either the
// menu button beside the body (personal list) or the chevron inside it.
struct ListaAllenamentiPage::VistaRiga : Gtk::Box {
    VistaRiga() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {}
    Gtk::Button corpo;
    Gtk::Box contenuto{Gtk::ORIENTATION_HORIZONTAL, 14};
    Gtk::Image icona;
    Gtk::Box testi{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label data;
    Gtk::Label tipo;
    Gtk::Button menu;
    Gtk::Image chevron;
};

struct ListaAllenamentiPage::VistaIntestazione : Gtk::Box {
    VistaIntestazione() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
    Gtk::Label mese;
    Gtk::Separator divisore;
};

namespace {
// Fixed pixel heights given to the virtual list for each kind of line.
constexpr int kAltezzaRiga = 68;
constexpr int kAltezzaIntestazione = 46;
// Kind numbers in the list given to setLines; they follow the order in which build registers the
// two kinds.
constexpr int kTipoIntestazione = 0, kTipoRiga = 1;
} // namespace

ListaAllenamentiPage::ListaAllenamentiPage(size_t posizione, std::string etichetta)
    : m_posizione(posizione), m_etichetta(std::move(etichetta)) {}

ListaAllenamentiPage::~ListaAllenamentiPage() = default;

void ListaAllenamentiPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle(titoloLista(m_etichetta));

    m_vuoto.set_text("Non c'è ancora nessun allenamento in questa sezione.");
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_halign(Gtk::ALIGN_CENTER);
    m_vuoto.set_valign(Gtk::ALIGN_CENTER);
    // Kept out of show_all: only _ricostruisci decides whether the empty text shows.
    m_vuoto.set_no_show_all(true);
    m_vuoto.get_style_context()->add_class("tirella-allen-vuoto");

    m_lista.set_vexpand(true);
    m_lista.layout().get_style_context()->add_class("tirella-allen-lista");
    accessibile(m_lista.layout(), titoloLista(m_etichetta));
    m_lista.addKind({[] {
                         auto v = std::make_unique<VistaIntestazione>();
                         v->mese.set_xalign(0);
                         v->mese.set_valign(Gtk::ALIGN_END);
                         v->mese.get_style_context()->add_class("tirella-allen-mese");
                         v->pack_start(v->mese, true, true);
                         v->pack_start(v->divisore, false, false);
                         return std::unique_ptr<Gtk::Widget>(std::move(v));
                     },
                     [this](Gtk::Widget& w, size_t voce) {
                         // A header line points at the row it comes before, and that row's
                         // intestazione holds the month text.
                         static_cast<VistaIntestazione&>(w).mese.set_text(
                             m_righe[m_voci[voce].riga].intestazione.value_or(""));
                     },
                     kAltezzaIntestazione});
    m_lista.addKind(
        {[this] { return _nuovaRiga(); }, [this](Gtk::Widget& w, size_t voce) { _mostraRiga(w, voce); }, kAltezzaRiga});
    m_lista.setBottomSpace(96); // room under the last row for the floating button
    m_lista.get_vadjustment()->signal_value_changed().connect([this] {
        m_popover.popdown(); // its row may now show another training
    });
    m_corpo.add(m_lista);
    m_corpo.add_overlay(m_vuoto);
    // Pointer events pass through the empty text to the list underneath.
    m_corpo.set_overlay_pass_through(m_vuoto, true);

    // The row menu: one popover for all rows.
    auto* voce = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    voce->pack_start(*Gtk::make_managed<Gtk::Image>("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
    voce->pack_start(*Gtk::make_managed<Gtk::Label>("Elimina"), false, false);
    m_elimina.add(*voce);
    m_elimina.get_style_context()->add_class("tirella-allen-elimina");
    accessibile(m_elimina, "Elimina");
    m_elimina.signal_clicked().connect([this] {
        m_popover.popdown();
        // Copied before the dialog starts: m_indiceMenu changes if another row's menu is opened
        // while the dialog waits.
        size_t indice = m_indiceMenu;
        spawn(_mostraDialogElimina(indice), "Errore eliminazione allenamento: ");
    });
    m_vociMenu.set_border_width(6);
    m_vociMenu.pack_start(m_elimina, false, false);
    m_vociMenu.show_all();
    m_popover.add(m_vociMenu);

    // Only the personal list (vetPersonali) can add or delete; the assigned list gets neither the
    // floating button nor row menus.
    if (m_posizione == vetPersonali) {
        auto* contenuto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        contenuto->pack_start(*Gtk::make_managed<Gtk::Image>("list-add-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
        contenuto->pack_start(*Gtk::make_managed<Gtk::Label>("Nuovo"), false, false);
        m_nuovo.add(*contenuto);
        m_nuovo.get_style_context()->add_class("tirella-fab");
        m_nuovo.get_style_context()->add_class("tirella-allen-nuovo");
        accessibile(m_nuovo, "Nuovo");
        m_nuovo.signal_clicked().connect([this] { spawn(_apriNuovo(), "Errore nuovo allenamento: "); });
        m_nuovo.show_all();
        scaffold().setFloatingButton(m_nuovo);
    }

    m_corpo.show_all();
    scaffold().setBody(m_corpo);
    // Every change of the global counter asks for a rebuild; the value itself is ignored. The
    // listener is connected before the first fill.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _pianificaRicostruzione(); });
    _ricostruisci();
}

// Stops listening for data changes, so no rebuild is scheduled after the page leaves, and closes
// the row menu.
void ListaAllenamentiPage::dispose() {
    m_ascoltoTrigger.disconnect();
    m_popover.popdown();
}

void ListaAllenamentiPage::_pianificaRicostruzione() {
    // The counter may move inside a row's own signal: rebuild once, from idle, for any number of changes.
    if (m_ricostruzionePendente) return;
    m_ricostruzionePendente = true;
    // The weak pointer lets the idle callback do nothing if the page is gone; the flag is cleared
    // before rebuilding, so a request made afterwards schedules a new pass. While unmounted the
    // flag is cleared but nothing is rebuilt.
    Glib::signal_idle().connect_once([w = weak_from_this(), this] {
        if (!w.lock()) return;
        m_ricostruzionePendente = false;
        if (mounted()) _ricostruisci();
    });
}

// Example: rows A with a header, B, and C with a header give m_voci header→0, row 0, row 1,
// header→2, row 2; kinds 0,1,1,0,1; m_vocePerRiga 1,2,4.
void ListaAllenamentiPage::_ricostruisci() {
    m_popover.popdown();
    m_popover.set_relative_to(m_vociMenu); // never left pointing at a row given to another training
    auto righe = righeListaAllenamenti(DatiGlobali::arciere, m_posizione, oraLocale());
    m_righe.clear();
    m_voci.clear();
    m_indici.clear();
    m_vocePerRiga.clear();
    m_righe.reserve(righe.size());
    m_indici.reserve(righe.size());
    std::vector<int> tipi;
    // Room for about one header per eight rows; more headers only cost a reallocation.
    tipi.reserve(righe.size() + righe.size() / 8);
    for (auto& r : righe) {
        size_t n = m_righe.size();
        if (r.intestazione) {
            m_voci.push_back({true, n});
            tipi.push_back(kTipoIntestazione);
        }
        // This row's line number in m_voci, taken before pushing it, which corpoRiga uses to find
        // the row's widget.
        m_vocePerRiga.push_back(m_voci.size());
        m_voci.push_back({false, n});
        tipi.push_back(kTipoRiga);
        // The icon is kept as the int value of IconaTipo and cast back in _mostraRiga.
        m_righe.push_back({r.indice, testo(r.allenamento, "data"), etichettaTipo(r.allenamento),
                           int(iconaTipo(testo(r.allenamento, "tipo"))), std::move(r.intestazione)});
        m_indici.push_back(r.indice);
    }
    // The empty text shows exactly when the stored list gave no rows.
    m_vuoto.set_visible(m_righe.empty());
    m_lista.setLines(std::move(tipi));
}

// Called by the virtual list whenever it needs another row widget; _mostraRiga later binds it to
// any line.
std::unique_ptr<Gtk::Widget> ListaAllenamentiPage::_nuovaRiga() {
    auto p = std::make_unique<VistaRiga>();
    VistaRiga& v = *p;
    v.corpo.get_style_context()->add_class("tirella-allen-corpo");
    v.contenuto.get_style_context()->add_class("tirella-allen-riga");
    v.icona.get_style_context()->add_class("tirella-allen-icona");
    v.icona.set_valign(Gtk::ALIGN_CENTER);
    v.contenuto.pack_start(v.icona, false, false);
    v.testi.set_valign(Gtk::ALIGN_CENTER);
    v.data.set_xalign(0);
    v.data.get_style_context()->add_class("tirella-allen-data");
    v.tipo.set_xalign(0);
    v.tipo.set_ellipsize(Pango::ELLIPSIZE_END);
    v.tipo.get_style_context()->add_class("tirella-allen-tipo");
    v.testi.pack_start(v.data, false, false);
    v.testi.pack_start(v.tipo, false, false);
    v.contenuto.pack_start(v.testi, true, true);
    v.corpo.add(v.contenuto);
    v.pack_start(v.corpo, true, true);
    // The handlers read the line the widget shows when pressed: widgets move between trainings.
    v.corpo.signal_clicked().connect([this, &v] {
        // A widget not bound to a line, or bound past the tables, does nothing on a tap.
        if (auto indice = _indiceDi(v)) spawn(_apriDettaglio(*indice), "Errore apertura allenamento: ");
    });
    if (m_posizione == vetPersonali) {
        v.menu.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
        v.menu.set_valign(Gtk::ALIGN_CENTER);
        v.menu.get_style_context()->add_class("tirella-allen-menu");
        v.menu.signal_clicked().connect([this, &v] {
            // The menu opens on this button, for the training this row shows at the moment of the
            // press.
            if (auto indice = _indiceDi(v)) _apriMenu(v.menu, *indice);
        });
        v.pack_end(v.menu, false, false);
    } else {
        v.chevron.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
        v.chevron.get_style_context()->add_class("tirella-allen-chevron");
        v.contenuto.pack_end(v.chevron, false, false);
    }
    v.get_style_context()->add_class("tirella-allen-linea");
    return p;
}

// Binds a reused row widget to line voce; the menu's accessible name is set even in the assigned
// list, where that button is never packed.
void ListaAllenamentiPage::_mostraRiga(Gtk::Widget& w, size_t voce) {
    auto& v = static_cast<VistaRiga&>(w);
    const DatiRiga& d = m_righe[m_voci[voce].riga];
    v.data.set_text(d.data);
    v.tipo.set_text(d.tipo);
    // The icon comes from the shared cache, so binding a row renders nothing while the colour is
    // unchanged.
    v.icona.set(pixbufIcona(IconaTipo(d.icona)));
    accessibile(v.corpo, d.data + " " + d.tipo);
    accessibile(v.menu, "Opzioni allenamento " + d.data);
}

std::optional<size_t> ListaAllenamentiPage::_indiceDi(Gtk::Widget& riga) const {
    auto voce = m_lista.lineOf(riga);
    if (!voce || *voce >= m_voci.size()) return std::nullopt;
    return m_righe[m_voci[*voce].riga].indice;
}

std::optional<std::string> ListaAllenamentiPage::intestazionePrima(size_t riga) const {
    // riga counts trainings, not lines; out of range gives nothing.
    return riga < m_righe.size() ? m_righe[riga].intestazione : std::nullopt;
}

Gtk::Button* ListaAllenamentiPage::corpoRiga(size_t riga) {
    // Translates the row number to its line through m_vocePerRiga; the virtual list holds widgets
    // only for lines in view.
    if (riga >= m_vocePerRiga.size()) return nullptr;
    auto* w = m_lista.widgetFor(m_vocePerRiga[riga]);
    return w ? &static_cast<VistaRiga*>(w)->corpo : nullptr;
}

Gtk::Button* ListaAllenamentiPage::pulsanteMenu(size_t riga) {
    if (m_posizione != vetPersonali) return nullptr;
    auto* corpo = corpoRiga(riga);
    // The body is packed directly in its VistaRiga, so its parent is the row, and the menu button
    // is reached from there.
    return corpo ? &static_cast<VistaRiga*>(corpo->get_parent())->menu : nullptr;
}

void ListaAllenamentiPage::_apriMenu(Gtk::Button& menu, size_t indice) {
    // The stored index is remembered rather than the widget, which may later be bound to another
    // training.
    m_indiceMenu = indice;
    m_popover.set_relative_to(menu);
    m_popover.popup();
}

Task<void> ListaAllenamentiPage::_mostraDialogElimina(size_t indice) {
    // self keeps the page alive across the awaits. The chosen training is copied before the dialog
    // so it can be found again by value afterwards.
    auto self = shared_from_this();
    Json lista = allenamentiIn(DatiGlobali::arciere, m_posizione);
    if (indice >= lista.size()) co_return;
    Json scelto = lista[indice];
    auto d = std::make_shared<SimpleDialog>("Elimina Allenamento", testoEliminaAllenamento(testo(scelto, "data")),
                                            std::vector<std::string>{"Annulla", "Elimina"});
    d->button(1).get_style_context()->add_class("tirella-allen-pulsante-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    auto* scelta = std::any_cast<int>(&r);
    // Button 1 is "Elimina"; closing the dialog any other way gives no int or another value, and
    // nothing is deleted. Nothing happens either when the page was unmounted meanwhile.
    if (!scelta || *scelta != 1 || !mounted()) co_return;

    // The list may have changed under the dialog (a save elsewhere, a push): remove the training
    // asked about, wherever it is now, and nothing when it is gone.
    if (!DatiGlobali::arciere.is_object() || !DatiGlobali::arciere.contains("vet")) co_return;
    Json& vet = DatiGlobali::arciere["vet"];
    if (!vet.is_array() || vet.size() <= m_posizione || !vet[m_posizione].is_array()) co_return;
    Json& attuale = vet[m_posizione];
    size_t pos = indice;
    // Keeps the same index if it still holds an equal training, else takes the first equal one
    // anywhere. Example: the training was at 3 and one before it was removed, so it is found at 2.
    // Among identical duplicates the first goes.
    if (pos >= attuale.size() || attuale[pos] != scelto) {
        pos = attuale.size();
        for (size_t i = 0; i < attuale.size(); ++i)
            if (attuale[i] == scelto) {
                pos = i;
                break;
            }
        if (pos == attuale.size()) co_return;
    }
    attuale.erase(attuale.begin() + std::ptrdiff_t(pos));
    // Saves with the services set by tests when there are any, else with the session's services of
    // this moment.
    co_await salvaVetArciere(m_servizi ? *m_servizi : serviziSalvataggioSessione());
    if (Overlay::exists()) Overlay::instance().showMessage("Allenamento eliminato.", MessageKind::Success);
}

Task<void> ListaAllenamentiPage::_apriDettaglio(size_t indice) {
    auto self = shared_from_this();
    co_await navigator().pushAny(creaDettaglio(indice, m_posizione));
    // Once the detail page is popped the list is rebuilt at idle, picking up any change made
    // there.
    if (mounted()) _pianificaRicostruzione();
}

Task<void> ListaAllenamentiPage::_apriNuovo() {
    auto self = shared_from_this();
    // Taps are ignored while a type sheet is open; the flag is cleared when the sheet's await
    // returns.
    if (m_sheetAperto) co_return;
    m_sheetAperto = true;
    auto sheet = std::make_shared<SelezioneTipoAllenamento>();
    if (m_servizi) sheet->impostaServiziSalvataggio(*m_servizi);
    co_await Overlay::instance().showBottomSheet(sheet, 0.3, 0.8);
    m_sheetAperto = false;
}

} // namespace tirella
