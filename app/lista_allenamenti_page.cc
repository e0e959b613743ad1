#include "app/lista_allenamenti_page.h"

#include <map>

#include "app/dati_globali.h"
#include "app/dettaglio_allenamento_page.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/salvataggio_score.h"
#include "app/selezione_tipo_allenamento.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

std::function<std::shared_ptr<Page>(size_t, size_t)> ListaAllenamentiPage::creaDettaglio = [](size_t indice,
                                                                                              size_t posizione) {
    return std::make_shared<DettaglioAllenamentoPage>(indice, posizione);
};

namespace {

// Every rule here is shared by all rows: a list of two thousand trainings costs no provider per row.
const char* const kCss = R"(
.tirella-allen-lista row { padding: 0; }
.tirella-allen-riga { padding: 10px 16px; }
.tirella-allen-icona { background-color: alpha(@t_primary, 0.15); border-radius: 12px; min-width: 44px;
                       min-height: 44px; }
.tirella-allen-data { font-weight: bold; font-size: 15px; }
.tirella-allen-tipo { color: alpha(@t_on_surface, 0.7); }
.tirella-allen-mese { color: @t_primary; font-weight: bold; font-size: 16px; padding: 14px 16px 6px 16px; }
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

void accessibile(Gtk::Widget& w, const std::string& nome) { w.get_accessible()->set_name(nome); }

std::string testo(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The four type icons in the theme's primary colour, rendered once per colour and shared by all rows.
Glib::RefPtr<Gdk::Pixbuf> pixbufIcona(IconaTipo tipo) {
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> cache;
    constexpr int lato = 26;
    const std::string& primario = currentPalette().primary;
    auto chiave = std::make_pair(primario, int(tipo));
    if (auto it = cache.find(chiave); it != cache.end()) return it->second;
    Glib::RefPtr<Gdk::Pixbuf> pb;
    try {
        if (tipo == IconaTipo::Bersaglio) {
            std::string relativo = "assets/icone/track_changes.svg";
            std::string percorso = EngineView::exists() ? EngineView::instance().assetPath(relativo) : relativo;
            pb = Gdk::Pixbuf::create_from_file(percorso, lato, lato);
        } else {
            const char* nome = tipo == IconaTipo::Casa      ? "go-home-symbolic"
                               : tipo == IconaTipo::Foresta ? "emoji-nature-symbolic"
                                                            : "weather-clear-symbolic";
            auto info = Gtk::IconTheme::get_default()->lookup_icon(nome, lato, Gtk::ICON_LOOKUP_FORCE_SIZE);
            if (info) {
                Gdk::RGBA colore(primario.empty() ? "#ff7f2a" : primario);
                gboolean simbolica = FALSE;
                GError* errore = nullptr;
                GdkPixbuf* p = gtk_icon_info_load_symbolic(info.gobj(), colore.gobj(), nullptr, nullptr, nullptr,
                                                           &simbolica, &errore);
                if (errore) {
                    log("Icona allenamento non leggibile: ", errore->message);
                    g_error_free(errore);
                }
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

ListaAllenamentiPage::ListaAllenamentiPage(size_t posizione, std::string etichetta)
    : m_posizione(posizione), m_etichetta(std::move(etichetta)), m_servizi(serviziSalvataggioSessione()) {}

ListaAllenamentiPage::~ListaAllenamentiPage() = default;

void ListaAllenamentiPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle(titoloLista(m_etichetta));

    m_vuoto.set_text("Non c'è ancora nessun allenamento in questa sezione.");
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_halign(Gtk::ALIGN_CENTER);
    m_vuoto.set_valign(Gtk::ALIGN_CENTER);
    m_vuoto.set_no_show_all(true);
    m_vuoto.get_style_context()->add_class("tirella-allen-vuoto");

    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.set_vexpand(true);
    m_corpo.add(m_scorri);
    m_corpo.add_overlay(m_vuoto);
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
        size_t indice = m_indiceMenu;
        spawn(_mostraDialogElimina(indice), "Errore eliminazione allenamento: ");
    });
    m_vociMenu.set_border_width(6);
    m_vociMenu.pack_start(m_elimina, false, false);
    m_vociMenu.show_all();
    m_popover.add(m_vociMenu);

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
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _pianificaRicostruzione(); });
    _ricostruisci();
}

void ListaAllenamentiPage::dispose() {
    m_ascoltoTrigger.disconnect();
    m_popover.popdown();
}

void ListaAllenamentiPage::_pianificaRicostruzione() {
    // The counter may move inside a row's own signal: rebuild once, from idle, for any number of changes.
    if (m_ricostruzionePendente) return;
    m_ricostruzionePendente = true;
    Glib::signal_idle().connect_once([w = weak_from_this(), this] {
        if (!w.lock()) return;
        m_ricostruzionePendente = false;
        if (mounted()) _ricostruisci();
    });
}

void ListaAllenamentiPage::_ricostruisci() {
    m_popover.popdown();
    m_popover.set_relative_to(m_vociMenu); // never left pointing at a destroyed row
    auto righe = righeListaAllenamenti(DatiGlobali::arciere, m_posizione, oraLocale());
    m_indici.clear();
    m_menu.clear();
    m_indici.reserve(righe.size());
    m_menu.reserve(righe.size());

    // A fresh list box: dropping the old one frees all its rows at once.
    if (m_lista) m_scorri.remove();
    m_lista = std::make_unique<Gtk::ListBox>();
    m_lista->set_selection_mode(Gtk::SELECTION_NONE);
    m_lista->set_activate_on_single_click(true);
    m_lista->get_style_context()->add_class("tirella-allen-lista");
    accessibile(*m_lista, titoloLista(m_etichetta));
    m_intestazioni.clear();
    m_intestazioni.reserve(righe.size());
    for (auto& r : righe) m_intestazioni.push_back(std::move(r.intestazione));
    // The list box parents a row's header only through its header function.
    m_lista->set_header_func([this](Gtk::ListBoxRow* riga, Gtk::ListBoxRow*) {
        int i = riga->get_index();
        if (i < 0 || size_t(i) >= m_intestazioni.size() || !m_intestazioni[size_t(i)] || riga->get_header()) return;
        auto* testata = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        auto* mese = Gtk::make_managed<Gtk::Label>(*m_intestazioni[size_t(i)]);
        mese->set_xalign(0);
        mese->get_style_context()->add_class("tirella-allen-mese");
        testata->pack_start(*mese, false, false);
        testata->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
        testata->show_all();
        riga->set_header(*testata);
    });
    for (const auto& r : righe) {
        m_indici.push_back(r.indice);
        m_lista->append(*_creaRiga(r.allenamento));
    }
    m_lista->signal_row_activated().connect([this](Gtk::ListBoxRow* riga) {
        int i = riga ? riga->get_index() : -1;
        if (i < 0 || size_t(i) >= m_indici.size()) return;
        spawn(_apriDettaglio(m_indici[size_t(i)]), "Errore apertura allenamento: ");
    });
    m_scorri.add(*m_lista);
    m_lista->show_all();
    m_vuoto.set_visible(righe.empty());
}

Gtk::ListBoxRow* ListaAllenamentiPage::_creaRiga(const Json& allenamento) {
    std::string data = testo(allenamento, "data");
    std::string tipo = etichettaTipo(allenamento);

    auto* riga = Gtk::make_managed<Gtk::ListBoxRow>();
    accessibile(*riga, data + " " + tipo);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    box->get_style_context()->add_class("tirella-allen-riga");
    auto* icona = Gtk::make_managed<Gtk::Image>(pixbufIcona(iconaTipo(testo(allenamento, "tipo"))));
    icona->get_style_context()->add_class("tirella-allen-icona");
    icona->set_valign(Gtk::ALIGN_CENTER);
    box->pack_start(*icona, false, false);

    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    testi->set_valign(Gtk::ALIGN_CENTER);
    auto* titolo = Gtk::make_managed<Gtk::Label>(data);
    titolo->set_xalign(0);
    titolo->get_style_context()->add_class("tirella-allen-data");
    auto* sottotitolo = Gtk::make_managed<Gtk::Label>(tipo);
    sottotitolo->set_xalign(0);
    sottotitolo->set_ellipsize(Pango::ELLIPSIZE_END);
    sottotitolo->get_style_context()->add_class("tirella-allen-tipo");
    testi->pack_start(*titolo, false, false);
    testi->pack_start(*sottotitolo, false, false);
    box->pack_start(*testi, true, true);

    if (m_posizione == vetPersonali) {
        auto* menu = Gtk::make_managed<Gtk::Button>();
        menu->set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
        menu->set_valign(Gtk::ALIGN_CENTER);
        menu->get_style_context()->add_class("tirella-allen-menu");
        accessibile(*menu, "Opzioni allenamento " + data);
        size_t n = m_indici.back();
        menu->signal_clicked().connect([this, menu, n] { _apriMenu(*menu, n); });
        box->pack_end(*menu, false, false);
        m_menu.push_back(menu);
    } else {
        auto* chevron = Gtk::make_managed<Gtk::Image>("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
        chevron->get_style_context()->add_class("tirella-allen-chevron");
        box->pack_end(*chevron, false, false);
    }
    riga->add(*box);
    return riga;
}

Gtk::Button* ListaAllenamentiPage::pulsanteMenu(size_t riga) { return riga < m_menu.size() ? m_menu[riga] : nullptr; }

void ListaAllenamentiPage::_apriMenu(Gtk::Button& menu, size_t indice) {
    m_indiceMenu = indice;
    m_popover.set_relative_to(menu);
    m_popover.popup();
}

Task<void> ListaAllenamentiPage::_mostraDialogElimina(size_t indice) {
    auto self = shared_from_this();
    Json lista = allenamentiIn(DatiGlobali::arciere, m_posizione);
    if (indice >= lista.size()) co_return;
    Json scelto = lista[indice];
    auto d = std::make_shared<SimpleDialog>("Elimina Allenamento", testoEliminaAllenamento(testo(scelto, "data")),
                                            std::vector<std::string>{"Annulla", "Elimina"});
    d->button(1).get_style_context()->add_class("tirella-allen-pulsante-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    auto* scelta = std::any_cast<int>(&r);
    if (!scelta || *scelta != 1 || !mounted()) co_return;

    // The list may have changed under the dialog (a save elsewhere, a push): remove the training
    // asked about, wherever it is now, and nothing when it is gone.
    if (!DatiGlobali::arciere.is_object() || !DatiGlobali::arciere.contains("vet")) co_return;
    Json& vet = DatiGlobali::arciere["vet"];
    if (!vet.is_array() || vet.size() <= m_posizione || !vet[m_posizione].is_array()) co_return;
    Json& attuale = vet[m_posizione];
    size_t pos = indice;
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
    co_await salvaVetArciere(m_servizi);
    if (Overlay::exists()) Overlay::instance().showMessage("Allenamento eliminato.", MessageKind::Success);
}

Task<void> ListaAllenamentiPage::_apriDettaglio(size_t indice) {
    auto self = shared_from_this();
    co_await navigator().pushAny(creaDettaglio(indice, m_posizione));
    if (mounted()) _pianificaRicostruzione();
}

Task<void> ListaAllenamentiPage::_apriNuovo() {
    auto self = shared_from_this();
    if (m_sheetAperto) co_return;
    m_sheetAperto = true;
    auto sheet = std::make_shared<SelezioneTipoAllenamento>();
    sheet->impostaServiziSalvataggio(m_servizi);
    co_await Overlay::instance().showBottomSheet(sheet, 0.3, 0.8);
    m_sheetAperto = false;
}

}  // namespace tirella
