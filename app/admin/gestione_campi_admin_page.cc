/*
 * Shows the custom field names of the base record in five section cards, lets an administrator add
 * or remove names, and sends the whole set back to the server. build creates the per-section
 * entries and buttons and starts _caricaDatiBase. _caricaDatiBase fetches "get_base" into m_base
 * and redraws through _mostra. _aggiungiCampo and _eliminaCampo edit m_base in place and redraw at
 * once, then call _salvaEInviaAlServer, which sends the five lists and reloads the record.
 * m_caricamento and m_base are shared by all of them: while loading or with no record, only a
 * spinner shows and edits are ignored.
 */
#include "app/admin/gestione_campi_admin_page.h"

#include "app/invio_sessione.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

const char* const kCss = R"(
.tirella-campi-colonna { padding: 14px 16px; }
.tirella-campi-carta { padding: 14px 16px; border-radius: 12px; }
.tirella-campi-titolo { font-weight: bold; font-size: 16px; }
.tirella-campi-vuoto { color: alpha(@t_on_surface, 0.6); font-style: italic; }
button.tirella-campi-aggiungi { background-image: none; background-color: #2e7d32; border: none; color: white; }
button.tirella-campi-aggiungi image { color: white; }
.tirella-campi-chip { background-color: alpha(@t_primary, 0.14); border-radius: 16px; padding: 2px 4px 2px 12px; }
button.tirella-campi-elimina { background-image: none; background-color: transparent; border: none; box-shadow: none;
                               color: #d32f2f; padding: 2px; min-height: 0; min-width: 0; }
button.tirella-campi-elimina image { color: #d32f2f; }
.tirella-campi-avviso { color: #ef6c00; font-weight: bold; }
)";

// Posts the text only if the Overlay singleton exists; otherwise the message is dropped.
void messaggio(const std::string& t, MessageKind k) {
    if (Overlay::exists()) Overlay::instance().showMessage(t, k);
}

} // namespace

GestioneCampiAdminPage::GestioneCampiAdminPage(std::function<Task<std::string>(std::string)> invia)
    : m_invia(std::move(invia)) {
    // An empty sender is replaced by one that goes through inviaSessione, so callers may pass
    // their own function or nothing.
    if (!m_invia) m_invia = [](std::string t) { return inviaSessione(std::move(t)); };
}

void GestioneCampiAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Gestione Campi");
    m_colonna.set_spacing(12);
    classe(m_colonna, "tirella-campi-colonna");
    // Each section gets its entry and add button once; they are members kept for the page's life,
    // and _mostra only moves them between cards.
    for (int s = 0; s < kSezioniCampi; ++s) {
        auto& e = m_nuovi[size_t(s)];
        std::string titolo = titoloSezioneCampi(s);
        e.set_placeholder_text("Nuovo campo");
        accessibile(e, "Nuovo campo per " + titolo);
        // Enter in the entry and a click on the button run the same add coroutine for section s,
        // so the two paths cannot diverge.
        e.signal_activate().connect([this, s] { spawn(_aggiungiCampo(s), "Errore salvataggio campi: "); });
        auto& b = m_aggiungi[size_t(s)];
        b.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
        classe(b, "tirella-campi-aggiungi");
        accessibile(b, "Aggiungi campo a " + titolo);
        b.set_tooltip_text("Aggiungi campo");
        b.signal_clicked().connect([this, s] { spawn(_aggiungiCampo(s), "Errore salvataggio campi: "); });
    }
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // Lets keyboard focus moving through the column scroll the window to the focused child.
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    scaffold().setBody(m_scorri);
    // m_caricamento starts true, so this first draw is the spinner; the load started next replaces
    // it.
    _mostra();
    spawn(_caricaDatiBase(), "Errore caricamento campi: ");
}

void GestioneCampiAdminPage::_mostra() {
    // The entries are members and live on; everything else is rebuilt.
    for (int s = 0; s < kSezioniCampi; ++s) {
        // A widget has one parent only: the entry and button are taken out of the old card's row
        // before that card is destroyed, so they can be packed into a new row below.
        if (auto* p = m_nuovi[size_t(s)].get_parent()) p->remove(m_nuovi[size_t(s)]);
        if (auto* p = m_aggiungi[size_t(s)].get_parent()) p->remove(m_aggiungi[size_t(s)]);
    }
    for (auto* w : m_colonna.get_children())
        m_colonna.remove(*w); // managed: removing destroys
    // With no record yet or a load running, only a spinner is shown and no entry is packed, so
    // nothing can be typed.
    if (m_caricamento || !m_base) {
        auto* sp = Gtk::make_managed<Gtk::Spinner>();
        sp->set_size_request(32, 32);
        sp->set_margin_top(40);
        sp->start();
        accessibile(*sp, "Caricamento");
        m_colonna.pack_start(*sp, false, false);
        m_colonna.show_all();
        return;
    }
    auto* intro = Gtk::make_managed<Gtk::Label>(
        "Aggiungi o rimuovi i campi personalizzati che gli arcieri potranno compilare per ogni sezione.");
    intro->set_line_wrap(true);
    intro->set_xalign(0);
    m_colonna.pack_start(*intro, false, false);
    // Without the four bow templates, sections 1 to 4 have no owner object; the page stops at a
    // warning and shows no cards or entries.
    if (!modelliArchiCompleti(*m_base)) {
        auto* avviso = Gtk::make_managed<Gtk::Label>("Modelli degli archi mancanti: impossibile modificare i campi.");
        avviso->set_line_wrap(true);
        avviso->set_xalign(0);
        classe(*avviso, "tirella-campi-avviso");
        m_colonna.pack_start(*avviso, false, false);
        m_colonna.show_all();
        return;
    }
    for (int s = 0; s < kSezioniCampi; ++s) {
        auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
        classe(*carta, "tirella-card");
        classe(*carta, "tirella-campi-carta");
        auto* titolo = Gtk::make_managed<Gtk::Label>(titoloSezioneCampi(s));
        titolo->set_xalign(0);
        classe(*titolo, "tirella-campi-titolo");
        carta->pack_start(*titolo, false, false);
        auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        riga->pack_start(m_nuovi[size_t(s)], true, true);
        riga->pack_start(m_aggiungi[size_t(s)], false, false);
        carta->pack_start(*riga, false, false);
        // Empty when the section's "agg" is missing or not an object, which gives the "Nessun
        // campo" label.
        auto nomi = campiSezione(*m_base, s);
        if (nomi.empty()) {
            auto* vuoto = Gtk::make_managed<Gtk::Label>("Nessun campo aggiuntivo presente.");
            vuoto->set_xalign(0);
            classe(*vuoto, "tirella-campi-vuoto");
            carta->pack_start(*vuoto, false, false);
        } else {
            auto* chips = Gtk::make_managed<Gtk::FlowBox>();
            chips->set_selection_mode(Gtk::SELECTION_NONE);
            chips->set_column_spacing(6);
            chips->set_row_spacing(6);
            chips->set_max_children_per_line(8);
            chips->set_halign(Gtk::ALIGN_START);
            for (const auto& n : nomi) {
                auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
                classe(*chip, "tirella-campi-chip");
                chip->pack_start(*Gtk::make_managed<Gtk::Label>(n), false, false);
                auto* bin = Gtk::make_managed<Gtk::Button>();
                bin->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_MENU);
                classe(*bin, "tirella-campi-elimina");
                accessibile(*bin, "Elimina " + n);
                bin->set_tooltip_text("Elimina campo");
                // s and n are captured by value because nomi is a local vector that is gone once
                // _mostra returns.
                bin->signal_clicked().connect(
                    [this, s, n] { spawn(_eliminaCampo(s, n), "Errore salvataggio campi: "); });
                chip->pack_start(*bin, false, false);
                chip->set_halign(Gtk::ALIGN_START);
                chips->add(*chip);
            }
            carta->pack_start(*chips, false, false);
        }
        m_colonna.pack_start(*carta, false, false);
    }
    m_colonna.show_all();
}

Task<void> GestioneCampiAdminPage::_caricaDatiBase() {
    auto self = shared_from_this();
    m_caricamento = true;
    try {
        std::string r = co_await m_invia("get_base");
        if (!mounted()) co_return;
        // A reply of "no", an empty one or one that is not a JSON object leaves m_base as it was.
        if (auto b = leggiRecordBase(r)) m_base = std::move(*b);
    } catch (const std::exception& e) {
        log("Errore caricamento campi: ", e.what());
    }
    // Reached after success or failure alike, so the spinner gives way to the content whenever the
    // page is still mounted.
    if (!mounted()) co_return;
    m_caricamento = false;
    _mostra();
}

Task<void> GestioneCampiAdminPage::_aggiungiCampo(int sezione) {
    auto self = shared_from_this();
    // Edits are ignored while loading or without the templates, matching what _mostra lets the
    // user see.
    if (!m_base || m_caricamento || !modelliArchiCompleti(*m_base)) co_return;
    std::string errore;
    auto nome = nomeCampoPulito(m_nuovi[size_t(sezione)].get_text(), &errore);
    if (!nome) {
        // An empty reason means the name was blank and nothing is shown; a name such as "a, b"
        // shows the warning about ", ".
        if (!errore.empty()) messaggio(errore, MessageKind::Warning);
        co_return;
    }
    // False only when the section cannot be found or created; a name already present returns true
    // and the save still runs.
    if (!aggiungiCampo(*m_base, sezione, *nome)) co_return;
    m_nuovi[size_t(sezione)].set_text("");
    // The edited m_base is shown before the server answers; the reload inside the save then
    // replaces it with the server's copy.
    _mostra();
    co_await _salvaEInviaAlServer();
}

Task<void> GestioneCampiAdminPage::_eliminaCampo(int sezione, std::string nome) {
    auto self = shared_from_this();
    if (!m_base || m_caricamento || !modelliArchiCompleti(*m_base)) co_return;
    if (!eliminaCampo(*m_base, sezione, nome)) co_return;
    _mostra();
    co_await _salvaEInviaAlServer();
}

// Sends all five lists rather than the single change, so the request always describes the full set
// held in m_base.
Task<void> GestioneCampiAdminPage::_salvaEInviaAlServer() {
    auto self = shared_from_this();
    if (!m_base || !modelliArchiCompleti(*m_base)) co_return;
    bool riuscito = false;
    {
        ProgressScope attesa;
        try {
            // Only the replies "no" and "No" count as a refusal; any other text counts as saved.
            std::string r = co_await m_invia(richiestaUpdateCampi(*m_base));
            // A refusal means the server kept the old names: the page's copy must not look saved.
            if (r == "no" || r == "No") throw std::runtime_error("modifica rifiutata dal server");
            riuscito = true;
        } catch (const std::exception& e) {
            log("Errore salvataggio campi: ", e.what());
        }
        if (!mounted()) co_return;
        // Reloads whatever the outcome and while the progress scope is still open, so after a
        // refusal or error the server's names replace the edited copy.
        co_await _caricaDatiBase();
    }
    if (!mounted()) co_return;
    // The message reports the save only; a failure of the reload itself is just logged.
    if (riuscito)
        messaggio("Campi aggiornati con successo!", MessageKind::Success);
    else
        messaggio("Errore salvataggio campi.", MessageKind::Error);
}

} // namespace tirella
