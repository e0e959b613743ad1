/*
 * Loads the races with their registrations, shows each race as a collapsible card, and lets an
 * admin change each registration's status. _caricaDati fills m_gare, and _mostra rebuilds the
 * cards from it, restoring each card's open state from m_espanse by race code. A card's rows are
 * built only when it is first opened. During "expand all", rows are built at once until the
 * m_righeSubito budget runs out; the remaining cards are queued and built in timed idle slices
 * that start after the next frame. Choosing a status swaps the row's button for a drop-down, sends
 * the change, and then rebuilds and reloads the page.
 */
#include "app/admin/iscritti_gare_admin_page.h"

#include <algorithm>
#include <chrono>

#include "app/dati_globali.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "engine/ui/theme.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

// Styles for this screen only, registered by build; the @t_ colours come from the theme.
const char* const kCss = R"(
.tirella-confisc-colonna { padding: 12px 12px 24px 12px; }
.tirella-confisc-carta { padding: 10px 14px; }
.tirella-confisc-titolo { font-weight: bold; font-size: 16px; }
.tirella-confisc-sotto { color: alpha(@t_on_surface, 0.7); }
.tirella-confisc-turno { font-weight: bold; padding: 6px 10px; margin-top: 8px; border-radius: 6px;
                         background-color: alpha(@t_primary, 0.15); }
.tirella-confisc-riga { padding: 6px 4px; }
.tirella-confisc-nome { font-weight: bold; }
.tirella-confisc-annullata { color: alpha(@t_on_surface, 0.5); }
.tirella-confisc-vuoto { font-size: 16px; color: alpha(@t_on_surface, 0.7); padding: 32px 24px; }
)";

// Escapes user text before it goes inside the <s> markup of a cancelled name, so a name containing
// < or & cannot break the markup.
std::string esc(const std::string& s) { return Glib::Markup::escape_text(s); }

// A left-aligned label that wraps on words or characters, with an optional style class; a null
// class adds none.
Gtk::Label* etichetta(const std::string& t, const char* c) {
    auto* l = Gtk::make_managed<Gtk::Label>(t);
    l->set_xalign(0);
    l->set_line_wrap(true);
    l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    if (c) classe(*l, c);
    return l;
}

} // namespace

IscrittiGareAdminPage::IscrittiGareAdminPage() = default;
// Disconnecting the idle builder stops a pending slice from running against a destroyed page.
IscrittiGareAdminPage::~IscrittiGareAdminPage() { m_costruzione.disconnect(); }

void IscrittiGareAdminPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Conferma Iscrizioni");
    aggiungiPulsanteLegenda(*this, m_legenda);
    m_attesa.set_size_request(40, 40);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_vuoto.set_text("Nessuna gara o iscritto trovato.");
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    classe(m_vuoto, "tirella-confisc-vuoto");
    classe(m_colonna, "tirella-confisc-colonna");
    m_colonna.set_spacing(8);
    m_espandi.set_halign(Gtk::ALIGN_END);
    classe(m_espandi, "tirella-primary-button");
    // m_espandendo stops each card's handler from recording its own state or refreshing the button
    // once per card. Resetting m_righeSubito lets the first rows of this expansion be built at
    // once.
    m_espandi.signal_clicked().connect([this] {
        m_tuttoEspanso = !m_tuttoEspanso;
        m_espandendo = true;
        m_righeSubito = kRigheSubito;
        for (auto& c : m_carte) {
            m_espanse[c->codice] = m_tuttoEspanso;
            c->expander->set_expanded(m_tuttoEspanso);
        }
        m_espandendo = false;
        _aggiornaEspandi();
    });
    m_colonna.pack_start(m_espandi, false, false);
    m_lista.set_spacing(8);
    m_colonna.pack_start(m_lista, false, false);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    m_stato.add(m_attesa, "attesa");
    m_stato.add(m_vuoto, "vuoto");
    m_stato.add(m_scorri, "lista");
    m_stato.show_all();
    m_stato.set_visible_child("attesa");
    m_attesa.start();
    scaffold().setBody(m_stato);
    // Every global refresh trigger starts a fresh load while the page is listening; dispose stops
    // it.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen(
        [this](const int&) { spawn(_caricaDati(), "Errore caricamento iscritti gare admin: "); });
    spawn(_caricaDati(), "Errore caricamento iscritti gare admin: ");
}

void IscrittiGareAdminPage::dispose() {
    m_ascoltoTrigger.disconnect();
    m_costruzione.disconnect();
}

Task<void> IscrittiGareAdminPage::_caricaDati() {
    // Holding self keeps the page alive across the awaited request.
    auto self = shared_from_this();
    std::string risposta;
    try {
        auto invia = _invia();
        // A missing connection is logged like any other failure, and the page falls through to
        // show what it already had.
        if (!invia) throw std::runtime_error("connessione assente");
        risposta = co_await invia("get_vet_iscritti_gare");
    } catch (const std::exception& e) {
        log("Errore caricamento iscritti gare admin: ", e.what());
    }
    if (!mounted()) co_return;
    // "no" or nothing keeps what was shown.
    if (!risposta.empty() && risposta != "no") m_gare = leggiIscrittiAdmin(risposta);
    // The spinner is replaced even after a failure, so an empty first load ends on the "nothing
    // found" view.
    m_caricamento = false;
    _mostra();
}

void IscrittiGareAdminPage::_mostra() {
    m_attesa.stop();
    // Pending slices refer to cards that are about to be destroyed, so the queue and its idle
    // source are dropped first.
    m_costruzione.disconnect();
    m_daCostruire.clear();
    m_prossima = 0;
    m_righeSubito = kRigheSubito;
    // The expanders are owned by m_carte rather than managed by GTK, so each is removed from the
    // box before it is freed.
    for (auto& c : m_carte)
        m_lista.remove(*c->expander);
    m_carte.clear();
    if (m_gare.empty()) {
        m_stato.set_visible_child("vuoto");
        return;
    }
    for (const auto& g : m_gare) {
        auto c = std::make_unique<Carta>();
        c->codice = g.codice;
        c->expander = std::make_unique<Gtk::Expander>();
        auto* testa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        testa->pack_start(*etichetta("Gara " + g.codice, "tirella-confisc-titolo"), false, false);
        testa->pack_start(*etichetta(g.descrizione, "tirella-confisc-sotto"), false, false);
        testa->show_all();
        c->expander->set_label_widget(*testa);
        accessibile(*c->expander, "Gara " + g.codice + ": " + g.descrizione);
        classe(*c->expander, "tirella-card");
        classe(*c->expander, "tirella-confisc-carta");
        auto* contenuto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        c->contenuto = contenuto;
        c->expander->add(*contenuto);
        Carta* carta = c.get();
        // On the first opening the card's rows are built now or queued. They are queued only
        // during a bulk expansion whose budget is spent. For example, with a budget of 50 and
        // three cards of 30 rows each, cards one and two are built (50, then 20, then -10) and
        // card three is queued.
        c->expander->property_expanded().signal_changed().connect([this, carta] {
            bool aperta = carta->expander->get_expanded();
            if (aperta && !carta->costruita) {
                for (const auto& g : m_gare)
                    if (g.codice == carta->codice) {
                        if (m_espandendo && m_righeSubito <= 0) {
                            _accoda(carta->codice);
                        } else {
                            _costruisciCarta(*carta, g);
                            for (const auto& turno : g.turni) m_righeSubito -= long(turno.size());
                        }
                    }
            }
            // Bulk expansions and restores set m_tuttoEspanso themselves, so only an opening made
            // by the user updates m_espanse and the toggle.
            if (m_espandendo) return;
            m_espanse[carta->codice] = aperta;
            m_tuttoEspanso = std::all_of(m_carte.begin(), m_carte.end(),
                                         [](auto& k) { return k->expander->get_expanded(); });
            _aggiornaEspandi();
        });
        m_lista.pack_start(*c->expander, false, false);
        // count comes first so that a race never seen before is not inserted into m_espanse by
        // operator[].
        bool aperta = m_espanse.count(g.codice) && m_espanse[g.codice];
        m_carte.push_back(std::move(c));
        if (aperta) {
            // A restore counts as a bulk expansion, so it uses the same budget and queue and does
            // not rewrite m_espanse.
            m_espandendo = true;
            m_carte.back()->expander->set_expanded(true);
            m_espandendo = false;
        }
    }
    m_tuttoEspanso = !m_carte.empty() && std::all_of(m_carte.begin(), m_carte.end(),
                                                     [](auto& k) { return k->expander->get_expanded(); });
    _aggiornaEspandi();
    m_lista.show_all();
    m_stato.set_visible_child("lista");
}

// Appends to the queue and schedules at most one tick callback or idle source at a time. Later
// calls only add codes, which the running slice picks up.
void IscrittiGareAdminPage::_accoda(const std::string& codice) {
    m_daCostruire.push_back(codice);
    if (m_costruzione.connected() || m_attesaFrame) return;
    // The slices start with the next frame, after it is painted: the frame that shows the cards in
    // view never waits for them.
    m_attesaFrame = true;
    // Returning false makes the tick callback run once, on the frame after this one.
    m_scorri.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        m_attesaFrame = false;
        if (m_prossima < m_daCostruire.size() && !m_costruzione.connected())
            m_costruzione = Glib::signal_idle().connect([this] { return _costruisciInAttesa(); });
        return false;
    });
}

// Each queued code is rechecked against the live cards. A card that was closed again, was already
// built, or is gone is skipped, so duplicate codes build only once. Returning true keeps the idle
// source alive for another slice.
bool IscrittiGareAdminPage::_costruisciInAttesa() {
    // A slice at a time, so frames keep coming while the cards fill in.
    auto inizio = std::chrono::steady_clock::now();
    while (m_prossima < m_daCostruire.size()) {
        const std::string codice = m_daCostruire[m_prossima++];
        for (auto& c : m_carte)
            if (c->codice == codice && !c->costruita && c->expander->get_expanded())
                for (const auto& g : m_gare)
                    if (g.codice == codice) _costruisciCarta(*c, g);
        // The time check comes after a whole card, so one very large card can make a slice run
        // past 8 ms.
        if (std::chrono::steady_clock::now() - inizio > std::chrono::milliseconds(8)) return true;
    }
    // The queue and its index are reset only when the queue is drained, which lets _accoda append
    // safely while slices are running.
    m_daCostruire.clear();
    m_prossima = 0;
    return false;
}

void IscrittiGareAdminPage::_aggiornaEspandi() {
    std::string t = m_tuttoEspanso ? "Comprimi tutto" : "Espandi tutto";
    m_espandi.set_label(t);
    accessibile(m_espandi, t);
}

// Marks the card as built before adding its rows. Each shift gets a 1-based "Turno" header
// followed by one row per registration, and each row's Stato is keyed by {shift, row}.
void IscrittiGareAdminPage::_costruisciCarta(Carta& c, const GaraAdmin& g) {
    c.costruita = true;
    for (size_t t = 0; t < g.turni.size(); ++t) {
        c.contenuto->pack_start(*etichetta("Turno " + std::to_string(t + 1), "tirella-confisc-turno"), false, false);
        for (size_t i = 0; i < g.turni[t].size(); ++i) {
            const RigaIscrizione& r = g.turni[t][i];
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
            classe(*riga, "tirella-confisc-riga");
            auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
            auto* nome = etichetta("", "tirella-confisc-nome");
            auto* sotto = etichetta(r.testoSotto(), nullptr);
            if (r.annullata) {
                nome->set_markup("<s>" + esc(r.nome) + "</s>");
                classe(*nome, "tirella-confisc-annullata");
                classe(*sotto, "tirella-confisc-annullata");
            } else {
                nome->set_text(r.nome);
            }
            testi->pack_start(*nome, false, false);
            testi->pack_start(*sotto, false, false);
            riga->pack_start(*testi, true, true);
            const std::vector<std::string> simboli =
                r.annullata ? std::vector<std::string>{"🟢", "⏳"} : simboliStato();
            Stato& st = c.stati[{t, i}];
            st.riga = riga;
            st.annullata = r.annullata;
            st.tessera = r.tessera;
            st.scelto = r.annullata ? r.statoDisiscrizione : r.stato;
            if (std::find(simboli.begin(), simboli.end(), st.scelto) == simboli.end()) st.scelto = "⏳";
            st.accessibile = (r.annullata ? "Stato disiscrizione " : "Stato iscrizione ") + r.nome + " turno " +
                             std::to_string(t + 1);
            auto* pulsante = Gtk::make_managed<Gtk::Button>();
            auto* dentro = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
            dentro->pack_start(*Gtk::make_managed<Gtk::Label>(st.scelto + " " + etichettaStato(st.scelto)), true, true);
            dentro->pack_start(*Gtk::make_managed<Gtk::Image>("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON), false,
                               false);
            pulsante->add(*dentro);
            pulsante->set_valign(Gtk::ALIGN_CENTER);
            accessibile(*pulsante, st.accessibile);
            Stato* stato = &st; // map nodes stay put while the card lives
            pulsante->signal_clicked().connect(
                [this, codice = g.codice, t, stato] { _apriTendina(codice, t, *stato); });
            st.pulsante = pulsante;
            riga->pack_end(*pulsante, false, false);
            c.contenuto->pack_start(*riga, false, false);
            c.contenuto->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
        }
    }
    c.contenuto->show_all();
}

// The drop-down is created once per row and reused on later clicks. Its change handler compares
// against the status the row had when the drop-down was created.
void IscrittiGareAdminPage::_apriTendina(const std::string& codice, size_t t, Stato& st) {
    if (!st.tendina) {
        auto* tendina = Gtk::make_managed<Gtk::ComboBoxText>();
        const std::vector<std::string> simboli = st.annullata ? std::vector<std::string>{"🟢", "⏳"} : simboliStato();
        for (const auto& s : simboli)
            tendina->append(s, s + " " + etichettaStato(s));
        tendina->set_active_id(st.scelto);
        tendina->set_valign(Gtk::ALIGN_CENTER);
        accessibile(*tendina, st.accessibile);
        tendina->signal_changed().connect(
            [this, tendina, scelto = st.scelto, codice, t, tessera = st.tessera, annullata = st.annullata] {
                std::string s = tendina->get_active_id();
                // An empty id means no choice was made. Picking the current status sends nothing.
                if (s.empty() || s == scelto) return;
                // From idle: the change rebuilds the card, drop-down included.
                Glib::signal_idle().connect_once([w = weak_from_this(), this, codice, t, tessera, s, annullata] {
                    if (w.lock() && mounted())
                        spawn(_cambiaStato(codice, t, tessera, s, annullata), "Errore aggiornamento stato: ");
                });
            });
        st.riga->pack_end(*tendina, false, false);
        st.tendina = tendina;
    }
    // The button stays (hidden): this runs inside its own click.
    st.pulsante->hide();
    st.tendina->show();
    st.tendina->grab_focus();
    // Opened once it has its place on screen; never after the card is gone.
    auto attesa = std::make_shared<sigc::connection>();
    *attesa = st.tendina->signal_size_allocate().connect([tendina = st.tendina, attesa](Gtk::Allocation&) {
        attesa->disconnect();
        Glib::signal_idle().connect_once(
            sigc::mem_fun(*tendina, static_cast<void (Gtk::ComboBox::*)()>(&Gtk::ComboBox::popup)));
    });
}

// Returns the first card with that code; null if no card has it or the row has not been built yet.
IscrittiGareAdminPage::Stato* IscrittiGareAdminPage::_stato(const std::string& codice, size_t turno, size_t riga) {
    for (auto& c : m_carte)
        if (c->codice == codice) {
            auto it = c->stati.find({turno, riga});
            return it == c->stati.end() ? nullptr : &it->second;
        }
    return nullptr;
}

// Null until the card holding that row has been built.
Gtk::Button* IscrittiGareAdminPage::pulsanteStato(const std::string& codice, size_t turno, size_t riga) {
    auto* s = _stato(codice, turno, riga);
    return s ? s->pulsante : nullptr;
}

Gtk::Expander* IscrittiGareAdminPage::carta(const std::string& codice) {
    for (auto& c : m_carte)
        if (c->codice == codice) return c->expander.get();
    return nullptr;
}

// Null until the row's drop-down has been opened once.
Gtk::ComboBoxText* IscrittiGareAdminPage::tendina(const std::string& codice, size_t turno, size_t riga) {
    auto* s = _stato(codice, turno, riga);
    return s ? s->tendina : nullptr;
}

Task<void> IscrittiGareAdminPage::_cambiaStato(std::string codice, size_t turno, std::string tessera,
                                               std::string simbolo, bool disiscrizione) {
    // The member's race list is read fresh from the server and changed locally. The whole list is
    // then sent back, so the write is based on the server's current data.
    auto self = shared_from_this();
    bool fallito = false;
    {
        // The progress scope is closed before the rebuild and reload, so it covers only the two
        // requests.
        ProgressScope progresso;
        try {
            auto invia = _invia();
            if (!invia) throw std::runtime_error("connessione assente");
            std::string risposta = co_await invia("get_gare_from_arciere||" + senzaSeparatore(tessera));
            if (!mounted()) co_return;
            auto lista = leggiJsonSeValido(risposta);
            if (!lista || !lista->is_array()) throw std::runtime_error("elenco gare non leggibile");
            // When applicaCambioStato gives nothing, no write request is sent and the page still
            // reloads.
            if (auto nuova = applicaCambioStato(std::move(*lista), codice, turno, simbolo, disiscrizione)) {
                std::string esito = co_await invia(richiestaSetGareArciere(tessera, *nuova));
                if (!mounted()) co_return;
                // A "no" reply is treated as a refusal and goes through the same failure path as a
                // broken connection.
                if (esito == "no") throw std::runtime_error("rifiutato dal server");
            }
        } catch (const std::exception& e) {
            log("Errore aggiornamento stato: ", e.what());
            fallito = true;
        }
    }
    if (!mounted()) co_return;
    if (fallito && Overlay::exists()) Overlay::instance().showMessage("Errore aggiornamento stato.", MessageKind::Error);
    // The reload shows the stored state again, also after a failure.
    _mostra();
    co_await _caricaDati();
}

} // namespace tirella
