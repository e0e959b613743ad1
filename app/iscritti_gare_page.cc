/*
 * Loads the club's registration report and shows it as one card per competition. _caricaIscritti
 * sends "get_iscritti_gare" over a test-supplied or session link and parses the reply with
 * leggiIscrittiGare. It stores the result in m_gare, and _mostra rebuilds the cards from it. A
 * Gtk::Stack switches between the spinner, the empty message and the scrolling list by child name.
 * Each global refresh trigger starts a new download, and a generation counter lets only the newest
 * reply reach the screen. The same file builds the state legend, which opens as a bottom sheet
 * from an info button in the title bar.
 */
#include "app/iscritti_gare_page.h"

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Both the page and the legend button call addScreenCss with this sheet, so the classes exist
// whichever of them is built first.
const char* const kCss = R"(
.tirella-iscritti-colonna { padding: 12px 12px 24px 12px; }
.tirella-iscritti-carta { padding: 0; }
.tirella-iscritti-titolo { font-weight: bold; font-size: 15px; padding: 10px 14px;
                           background-color: alpha(@t_primary, 0.15); border-radius: 12px 12px 0 0; }
.tirella-iscritti-riga { padding: 8px 14px; }
.tirella-iscritti-nome { font-weight: bold; }
.tirella-iscritti-annullato { color: alpha(@t_on_surface, 0.5); }
.tirella-iscritti-vuoto { font-size: 16px; color: alpha(@t_on_surface, 0.7); padding: 32px 24px; }
.tirella-legenda { padding: 18px; }
.tirella-legenda-titolo { font-weight: bold; font-size: 18px; margin-bottom: 6px; }
.tirella-legenda-info { background: none; border: none; box-shadow: none; }
.tirella-legenda-info image { color: @t_bar_fg; }
)";

// Escapes names and details before they go into Pango markup, so a "<" or "&" in the server's text
// cannot break set_markup.
std::string esc(const std::string& s) { return Glib::Markup::escape_text(s); }

} // namespace

// The closure captures its own copy of the shared link. A download that has already started keeps
// that copy even if a logout replaces `connessione`. With no link, the empty function makes
// _caricaIscritti skip the request and show the empty message.
InviaAlClub inviaDiSessione() {
    if (auto c = connessione) return [c](std::string testo) { return c->send(std::move(testo)); };
    return {};
}

PannelloLegenda::PannelloLegenda() {
    addScreenCss(kCss);
    m_cornice.set_spacing(8);
    classe(m_cornice, "tirella-legenda");
    auto* titolo = Gtk::make_managed<Gtk::Label>("Legenda Stati");
    titolo->set_xalign(0);
    classe(*titolo, "tirella-legenda-titolo");
    m_cornice.pack_start(*titolo, false, false);
    // One line per symbol, in simboliStato's order, each followed by its etichettaStato label.
    for (const auto& s : simboliStato()) {
        auto* l = Gtk::make_managed<Gtk::Label>(s + "  " + etichettaStato(s));
        l->set_xalign(0);
        m_cornice.pack_start(*l, false, false);
    }
    auto* barrato = Gtk::make_managed<Gtk::Label>();
    barrato->set_markup("<s>Barrato</s> = Disiscritto");
    barrato->set_xalign(0);
    m_cornice.pack_start(*barrato, false, false);
    auto* chiudi = Gtk::make_managed<Gtk::Button>("Chiudi");
    accessibile(*chiudi, "Chiudi");
    chiudi->set_halign(Gtk::ALIGN_END);
    chiudi->signal_clicked().connect([this] { close(); });
    m_cornice.pack_start(*chiudi, false, false);
    m_cornice.show_all();
    setTitle("Legenda Stati");
}

namespace {
// A new panel is built at each click, so closing the sheet leaves no state for the next opening.
Task<void> mostraLegenda() { co_await Overlay::instance().showBottomSheet(std::make_shared<PannelloLegenda>(), 0.4, 0.8); }
} // namespace

void aggiungiPulsanteLegenda(Page& pagina, Gtk::Button& pulsante) {
    addScreenCss(kCss);
    pulsante.set_image_from_icon_name("dialog-information-symbolic", Gtk::ICON_SIZE_BUTTON);
    classe(pulsante, "tirella-legenda-info");
    accessibile(pulsante, "Legenda");
    pulsante.set_tooltip_text("Legenda");
    // The click handler only spawns the coroutine and returns at once; the bottom sheet is awaited
    // inside mostraLegenda.
    pulsante.signal_clicked().connect([] { spawn(mostraLegenda(), "Errore legenda: "); });
    pulsante.show();
    pagina.scaffold().addAction(pulsante);
}

IscrittiGarePage::IscrittiGarePage() = default;
IscrittiGarePage::~IscrittiGarePage() = default;

// The three stack children are named "attesa", "vuoto" and "lista"; _caricaIscritti and _mostra
// select them by these names. The scrolled window scrolls only vertically, so cards wrap to the
// page width.
void IscrittiGarePage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Iscritti alle Gare");
    aggiungiPulsanteLegenda(*this, m_legenda);
    m_attesa.set_size_request(40, 40);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    m_vuoto.set_text("Nessun iscritto trovato o errore di rete.");
    m_vuoto.set_line_wrap(true);
    m_vuoto.set_justify(Gtk::JUSTIFY_CENTER);
    classe(m_vuoto, "tirella-iscritti-vuoto");
    m_lista.set_spacing(8);
    classe(m_lista, "tirella-iscritti-colonna");
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_lista);
    m_stato.add(m_attesa, "attesa");
    m_stato.add(m_vuoto, "vuoto");
    m_stato.add(m_scorri, "lista");
    m_stato.show_all();
    scaffold().setBody(m_stato);
    // The subscription is kept in m_ascoltoTrigger so that dispose can cut it. The lambda captures
    // `this` and would otherwise keep starting downloads on a disposed page.
    m_ascoltoTrigger =
        DatiGlobali::triggerAggiornamento.listen([this](const int&) { spawn(_caricaIscritti(), "Errore iscritti: "); });
    spawn(_caricaIscritti(), "Errore iscritti: ");
}

void IscrittiGarePage::dispose() { m_ascoltoTrigger.disconnect(); }

Task<void> IscrittiGarePage::_caricaIscritti() {
    // `self` keeps the page alive across the co_await, because the reply may arrive after the page
    // has been popped.
    auto self = shared_from_this();
    // One pending download: a newer one makes the older's reply stale.
    unsigned mia = ++m_generazione;
    m_caricamento = true;
    m_attesa.start();
    m_stato.set_visible_child("attesa");
    std::vector<GaraIscritti> gare;
    // m_invia is set only by impostaInvio. Otherwise the session's link is looked up again at
    // every download.
    InviaAlClub invia = m_invia ? *m_invia : inviaDiSessione();
    if (invia) {
        // A send or parse failure is only logged. `gare` stays empty, so the same empty message
        // covers both "no entries" and a network error.
        try {
            std::string r = co_await invia("get_iscritti_gare");
            gare = leggiIscrittiGare(r);
        } catch (const std::exception& e) {
            log("Errore caricamento iscritti: ", e.what());
        }
    }
    // A stale reply leaves m_caricamento as true; the newer download clears it when it finishes.
    if (!mounted() || mia != m_generazione) co_return;
    m_gare = std::move(gare);
    m_caricamento = false;
    _mostra();
}

void IscrittiGarePage::_mostra() {
    m_attesa.stop();
    // Every card is removed first, so a reload replaces the list rather than adding to it.
    for (auto* c : m_lista.get_children())
        m_lista.remove(*c);
    if (m_gare.empty()) {
        m_stato.set_visible_child("vuoto");
        return;
    }
    for (const auto& g : m_gare) {
        auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        classe(*carta, "tirella-card");
        classe(*carta, "tirella-iscritti-carta");
        auto* titolo = Gtk::make_managed<Gtk::Label>(g.titolo);
        titolo->set_xalign(0);
        titolo->set_line_wrap(true);
        classe(*titolo, "tirella-iscritti-titolo");
        carta->pack_start(*titolo, false, false);
        for (size_t i = 0; i < g.arcieri.size(); ++i) {
            const auto& a = g.arcieri[i];
            // Separators go between rows only: none before the first archer.
            if (i) carta->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
            classe(*riga, "tirella-iscritti-riga");
            auto* icona = Gtk::make_managed<Gtk::Image>("avatar-default-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
            icona->set_valign(Gtk::ALIGN_START);
            riga->pack_start(*icona, false, false);
            auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
            auto* nome = Gtk::make_managed<Gtk::Label>();
            nome->set_xalign(0);
            nome->set_line_wrap(true);
            classe(*nome, "tirella-iscritti-nome");
            auto* dettagli = Gtk::make_managed<Gtk::Label>();
            dettagli->set_xalign(0);
            dettagli->set_line_wrap(true);
            dettagli->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
            // For a cancelled archer, the icon and name are dimmed and the name is struck.
            // dividiDettagliAnnullati strikes only the details before the state. For "Arco Nudo,
            // Stato:X", "Arco Nudo" is struck and ", Stato:X" stays plain. The accessible name
            // adds "(disiscritto)" because a strike is not read aloud.
            if (a.annullato) {
                classe(*icona, "tirella-iscritti-annullato");
                classe(*nome, "tirella-iscritti-annullato");
                nome->set_markup("<s>" + esc(a.nome) + "</s>");
                auto [barrato, resto] = dividiDettagliAnnullati(a.dettagli);
                dettagli->set_markup("<span alpha=\"55%\"><s>" + esc(barrato) + "</s></span>" + esc(resto));
                accessibile(*riga, a.nome + " (disiscritto): " + a.dettagli);
            } else {
                nome->set_text(a.nome);
                dettagli->set_text(a.dettagli);
                accessibile(*riga, a.nome + ": " + a.dettagli);
            }
            testi->pack_start(*nome, false, false);
            testi->pack_start(*dettagli, false, false);
            riga->pack_start(*testi, true, true);
            carta->pack_start(*riga, false, false);
        }
        m_lista.pack_start(*carta, false, false);
    }
    // Newly created children are hidden in GTK 3 until shown, so show_all is needed after every
    // rebuild.
    m_lista.show_all();
    m_stato.set_visible_child("lista");
}

} // namespace tirella
