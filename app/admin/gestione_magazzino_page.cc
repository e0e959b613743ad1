#include "app/admin/gestione_magazzino_page.h"

#include <algorithm>
#include <stdexcept>

#include "app/admin/dettaglio_articolo_magazzino_page.h"
#include "app/admin/editor_articolo_magazzino_page.h"
#include "app/admin/magazzino_widget.h"
#include "app/dati_globali.h"
#include "app/dati_personali_regole.h"
#include "app/salvataggio_score.h"
#include "app/tessere.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// The session's link, looked up at each request: a wake-up may have replaced it.
Task<std::string> inviaDiSessione(std::string testo) {
    auto invia = serviziSalvataggioSessione().invia;
    if (!invia) throw std::runtime_error("nessuna connessione al server");
    co_return co_await invia(std::move(testo));
}

Task<std::optional<Glib::Date>> scegliDataDiSistema(Glib::Date iniziale, Glib::Date primo, Glib::Date ultimo) {
    co_return co_await pickDate(iniziale, primo, ultimo);
}

} // namespace

ServiziMagazzino serviziMagazzinoCompleti(ServiziMagazzino s) {
    if (!s.invia) s.invia = inviaDiSessione;
    if (!s.scegliData) s.scegliData = scegliDataDiSistema;
    if (!s.apriDettaglio)
        s.apriDettaglio = [invia = s.invia](const ArticoloMagazzino& a) -> std::shared_ptr<Page> {
            return std::make_shared<DettaglioArticoloMagazzinoPage>(a, ServiziFotoArticolo{invia, {}});
        };
    if (!s.apriEditor)
        s.apriEditor = [invia = s.invia]() -> std::shared_ptr<Page> {
            return std::make_shared<EditorArticoloMagazzinoPage>(ServiziFotoArticolo{invia, {}});
        };
    return s;
}

GestioneMagazzinoPage::GestioneMagazzinoPage(ServiziMagazzino servizi)
    : m_servizi(serviziMagazzinoCompleti(std::move(servizi))) {
    // From creation to disposal: a change elsewhere reloads both lists.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) {
        std::weak_ptr<Page> debole = weak_from_this();
        Glib::signal_idle().connect_once([debole] {
            auto p = debole.lock();
            if (p && p->mounted()) spawn(static_cast<GestioneMagazzinoPage&>(*p)._caricaDati(), "Errore magazzino: ");
        });
    });
}

void GestioneMagazzinoPage::build() {
    installaCssMagazzino();
    scaffold().setTitle("Gestione Magazzino");

    m_attesa.set_size_request(32, 32);
    m_attesa.set_halign(Gtk::ALIGN_CENTER);
    m_attesa.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_attesa, "Caricamento");
    m_stack.add(m_attesa, "attesa");

    m_inventario.set_spacing(10);
    classe(m_inventario, "tirella-mag-colonna");
    m_scorriInventario.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriInventario.add(m_inventario);
    m_inventario.set_focus_vadjustment(m_scorriInventario.get_vadjustment());

    m_ricerca.set_placeholder_text("Cerca...");
    m_ricerca.set_icon_from_icon_name("system-search-symbolic");
    accessibile(m_ricerca, "Cerca...");
    m_ricerca.signal_changed().connect([this] { _applicaFiltro(); });
    for (const char* n : kNomiFiltro)
        m_filtro.append(n);
    m_filtro.set_active(0);
    accessibile(m_filtro, "Stato prestito");
    m_filtro.signal_changed().connect([this] { _applicaFiltro(); });
    m_barraRicerca.set_spacing(8);
    m_barraRicerca.pack_start(m_ricerca, true, true);
    m_barraRicerca.pack_start(m_filtro, false, false);
    m_elencoPrestiti.set_spacing(10);
    m_nessunPrestito.set_text("Nessun prestito trovato.");
    classe(m_nessunPrestito, "tirella-mag-vuoto");
    m_nessunPrestito.set_no_show_all(true);
    m_colonnaPrestiti.set_spacing(10);
    classe(m_colonnaPrestiti, "tirella-mag-colonna");
    m_colonnaPrestiti.pack_start(m_barraRicerca, false, false);
    m_colonnaPrestiti.pack_start(m_nessunPrestito, false, false);
    m_colonnaPrestiti.pack_start(m_elencoPrestiti, false, false);
    m_scorriPrestiti.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriPrestiti.add(m_colonnaPrestiti);
    m_colonnaPrestiti.set_focus_vadjustment(m_scorriPrestiti.get_vadjustment());

    m_schede.append_page(m_scorriInventario, "Inventario");
    m_schede.append_page(m_scorriPrestiti, "Prestiti & Storico");
    m_schede.set_show_border(false);
    m_stack.add(m_schede, "schede");
    m_stack.show_all();
    scaffold().setBody(m_stack);

    auto* contenuto = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    contenuto->pack_start(*Gtk::make_managed<Gtk::Image>("list-add-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
    contenuto->pack_start(*Gtk::make_managed<Gtk::Label>("Nuovo Articolo"), false, false);
    m_nuovo.add(*contenuto);
    classe(m_nuovo, "tirella-fab");
    accessibile(m_nuovo, "Nuovo Articolo");
    m_nuovo.signal_clicked().connect([this] { spawn(_apriEditor(), "Errore nuovo articolo: "); });
    m_nuovo.show_all();
    scaffold().setFloatingButton(m_nuovo);

    _mostraCaricamento(true);
    spawn(_caricaDati(), "Errore caricamento magazzino: ");
}

void GestioneMagazzinoPage::dispose() {
    m_ascoltoContatore.disconnect();
    m_altreCarte.disconnect();
}

GestioneMagazzinoPage::~GestioneMagazzinoPage() {
    m_altreCarte.disconnect();
}

void GestioneMagazzinoPage::_mostraCaricamento(bool si) {
    m_caricamento = si;
    if (si) {
        m_attesa.start();
        m_stack.set_visible_child("attesa");
    } else {
        m_attesa.stop();
        m_stack.set_visible_child("schede");
    }
}

Task<void> GestioneMagazzinoPage::_caricaDati() {
    auto self = shared_from_this();
    const unsigned generazione = ++m_generazione;
    _mostraCaricamento(true);
    try {
        std::string inventario = co_await m_servizi.invia("get_inventario");
        if (!mounted()) co_return;
        std::string prestiti = co_await m_servizi.invia("get_prestiti_magazzino");
        if (!mounted()) co_return;
        // Both lists or neither: a half-applied load would show counts from one moment and loans
        // from another. Thousands of records are read off the main loop.
        auto lette = co_await runInWorker([inventario = std::move(inventario), prestiti = std::move(prestiti)] {
            return std::make_pair(leggiInventario(inventario), leggiPrestitiMagazzino(prestiti));
        });
        if (!mounted()) co_return;
        auto& [articoli, elenco] = lette;
        if (generazione != m_generazione) co_return; // a newer load is running
        m_articoli = std::move(articoli);
        m_prestiti = std::move(elenco);
        _costruisciInventario();
        _costruisciPrestiti();
    } catch (const std::exception& e) {
        log("Errore caricamento magazzino: ", e.what());
        if (!mounted()) co_return;
    }
    if (generazione == m_generazione) _mostraCaricamento(false);
}

void GestioneMagazzinoPage::_costruisciInventario() {
    for (auto* w : m_inventario.get_children())
        delete w; // every child is managed by this page only
    m_carteArticoli.clear();
    if (m_articoli.empty())
        m_inventario.pack_start(etichettaMagazzino("Nessun articolo in magazzino.", {"tirella-mag-vuoto"}), false,
                                false);
    while (m_carteArticoli.size() < std::min(m_articoli.size(), kPrimoLotto))
        _cartaArticolo(m_carteArticoli.size());
    m_inventario.show_all();
    _pianificaAltreCarte();
}

void GestioneMagazzinoPage::_cartaArticolo(std::size_t i) {
    const auto& a = m_articoli[i];
    auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    classe(*carta, "tirella-card");
    classe(*carta, "tirella-mag-carta");
    auto* apri = Gtk::make_managed<Gtk::Button>();
    apri->set_relief(Gtk::RELIEF_NONE);
    classe(*apri, "tirella-mag-apri");
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    riga->pack_start(badgeDisponibilita(a.prestabile()), false, false);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    testi->pack_start(etichettaMagazzino(titoloArticolo(a), {"tirella-mag-titolo"}), false, false);
    auto& disp = etichettaMagazzino(testoDisponibilita(a), {"tirella-mag-grigio"});
    testi->pack_start(disp, false, false);
    riga->pack_start(*testi, true, true);
    apri->add(*riga);
    accessibile(*apri, titoloArticolo(a));
    // A button hides its labels from the screen reader: the availability is its description.
    apri->get_accessible()->set_description(testoDisponibilita(a));
    apri->signal_clicked().connect([this, i] { spawn(_apriDettaglio(i), "Errore dettaglio articolo: "); });
    auto* presta = Gtk::make_managed<Gtk::Button>("Presta");
    classe(*presta, "tirella-mag-tonale");
    presta->set_valign(Gtk::ALIGN_CENTER);
    presta->set_sensitive(a.prestabile());
    accessibile(*presta, "Presta " + a.nome);
    presta->signal_clicked().connect([this, i] { spawn(_presta(i), "Errore prestito: "); });
    carta->pack_start(*apri, true, true);
    carta->pack_start(*presta, false, false);
    carta->show_all();
    m_inventario.pack_start(*carta, false, false);
    m_carteArticoli.push_back({apri, presta, &disp});
}

void GestioneMagazzinoPage::_costruisciPrestiti() {
    for (auto* w : m_elencoPrestiti.get_children())
        delete w;
    m_cartePrestiti.clear();
    while (m_cartePrestiti.size() < std::min(m_prestiti.size(), kPrimoLotto))
        _cartaPrestito(m_cartePrestiti.size());
    _applicaFiltro();
    _pianificaAltreCarte();
}

void GestioneMagazzinoPage::_cartaPrestito(std::size_t i) {
    const auto& p = m_prestiti[i];
    auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    classe(*carta, "tirella-card");
    classe(*carta, "tirella-mag-carta");
    carta->pack_start(iconaStatoPrestito(p.aperto()), false, false);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    testi->pack_start(etichettaMagazzino(p.nomeArciere + " -> " + p.nomeArticolo, {"tirella-mag-titolo"}), false,
                      false);
    std::string righe = "Qta: " + std::to_string(p.quantita) + " | Prestato il: " + testoDataPrestito(p.dataPrestito) +
                        "\n" +
                        (p.aperto() ? "Scadenza: " + testoDataPrestito(p.dataScadenza)
                                    : "Restituito il: " + testoDataPrestito(*p.dataRestituzione));
    testi->pack_start(etichettaMagazzino(righe, {"tirella-mag-grigio"}), false, false);
    carta->pack_start(*testi, true, true);
    Gtk::Button* ritira = nullptr;
    if (p.aperto()) {
        ritira = Gtk::make_managed<Gtk::Button>("Ritira");
        classe(*ritira, "tirella-mag-tonale");
        ritira->set_valign(Gtk::ALIGN_CENTER);
        accessibile(*ritira, "Ritira " + p.nomeArticolo + " da " + p.nomeArciere);
        ritira->signal_clicked().connect([this, i] { spawn(_ritira(i), "Errore restituzione: "); });
        carta->pack_start(*ritira, false, false);
    } else {
        auto& chiuso = etichettaMagazzino("Chiuso", {"tirella-mag-chiuso"});
        chiuso.set_valign(Gtk::ALIGN_CENTER);
        carta->pack_start(chiuso, false, false);
    }
    carta->show_all();
    carta->set_no_show_all(true);
    carta->set_visible(passaFiltro(p, m_ricerca.get_text().raw(), _filtroScelto()));
    m_elencoPrestiti.pack_start(*carta, false, false);
    m_cartePrestiti.push_back({carta, ritira});
}

// Long lists: the first cards at once, the rest a batch per idle turn, so the page shows at once.
void GestioneMagazzinoPage::_pianificaAltreCarte() {
    if (m_altreCarte.connected()) return;
    if (m_carteArticoli.size() >= m_articoli.size() && m_cartePrestiti.size() >= m_prestiti.size()) return;
    m_altreCarte = Glib::signal_idle().connect(
        [this] {
            std::size_t fine = std::min(m_articoli.size(), m_carteArticoli.size() + kLotto);
            while (m_carteArticoli.size() < fine)
                _cartaArticolo(m_carteArticoli.size());
            fine = std::min(m_prestiti.size(), m_cartePrestiti.size() + kLotto);
            while (m_cartePrestiti.size() < fine)
                _cartaPrestito(m_cartePrestiti.size());
            return m_carteArticoli.size() < m_articoli.size() || m_cartePrestiti.size() < m_prestiti.size();
        },
        Glib::PRIORITY_LOW);
}

FiltroPrestiti GestioneMagazzinoPage::_filtroScelto() const {
    return FiltroPrestiti(std::clamp(m_filtro.get_active_row_number(), 0, 2));
}

std::vector<std::size_t> GestioneMagazzinoPage::prestitiMostrati() const {
    return prestitiFiltrati(m_prestiti, m_ricerca.get_text().raw(), _filtroScelto());
}

void GestioneMagazzinoPage::_applicaFiltro() {
    auto mostrati = prestitiMostrati();
    std::size_t k = 0;
    for (std::size_t i = 0; i < m_cartePrestiti.size(); ++i) {
        while (k < mostrati.size() && mostrati[k] < i)
            ++k;
        m_cartePrestiti[i].carta->set_visible(k < mostrati.size() && mostrati[k] == i);
    }
    m_nessunPrestito.set_visible(mostrati.empty());
}

Task<void> GestioneMagazzinoPage::_presta(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_articoli.size()) co_return;
    ArticoloMagazzino articolo = m_articoli[indice];
    if (!articolo.prestabile()) {
        Overlay::instance().showMessage("Articolo esaurito, impossibile prestare.", MessageKind::Error);
        co_return;
    }
    std::optional<std::vector<VoceArciere>> arcieri;
    try {
        ProgressScope attesa;
        std::string r = co_await m_servizi.invia("get_tessere");
        if (!mounted()) co_return;
        arcieri = decodificaTessere(r);
        if (!arcieri) throw std::runtime_error("elenco soci non leggibile");
    } catch (const std::exception& e) {
        log("Errore caricamento soci: ", e.what());
        if (mounted()) Overlay::instance().showMessage("Errore di connessione.", MessageKind::Error);
        co_return;
    }
    if (!mounted()) co_return;
    ordinaTessere(*arcieri);
    m_dialogPresta = std::make_shared<DialogPresta>(articolo, std::move(*arcieri), m_servizi.scegliData);
    auto dialogo = m_dialogPresta;
    std::any r = co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    if (m_dialogPresta == dialogo) m_dialogPresta.reset();
    auto* esito = std::any_cast<NuovoPrestito>(&r);
    if (!esito) co_return;
    _mostraCaricamento(true);
    try {
        co_await m_servizi.invia(richiestaCreaPrestito(articolo.id, esito->tessera, esito->quantita, esito->scadenza));
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore creazione prestito: ", e.what());
        if (!mounted()) co_return;
    }
    co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_ritira(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_prestiti.size()) co_return;
    PrestitoMagazzino prestito = m_prestiti[indice];
    m_dialogRestituzione = std::make_shared<DialogRestituzione>(prestito);
    auto dialogo = m_dialogRestituzione;
    std::any r = co_await Overlay::instance().showDialog(dialogo);
    if (!mounted()) co_return;
    if (m_dialogRestituzione == dialogo) m_dialogRestituzione.reset();
    auto* quantita = std::any_cast<long long>(&r);
    if (!quantita) co_return;
    _mostraCaricamento(true);
    try {
        co_await m_servizi.invia(richiestaChiudiPrestito(prestito.id, *quantita));
        if (!mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore chiusura prestito: ", e.what());
        if (!mounted()) co_return;
    }
    co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_apriDettaglio(std::size_t indice) {
    auto self = shared_from_this();
    if (indice >= m_articoli.size() || !mounted()) co_return;
    std::any r = co_await navigator().pushAny(m_servizi.apriDettaglio(m_articoli[indice]));
    if (!mounted()) co_return;
    auto* cambiato = std::any_cast<bool>(&r);
    if (cambiato && *cambiato) co_await _caricaDati();
}

Task<void> GestioneMagazzinoPage::_apriEditor() {
    auto self = shared_from_this();
    if (!mounted()) co_return;
    co_await navigator().pushAny(m_servizi.apriEditor());
    if (!mounted()) co_return;
    co_await _caricaDati();
}

} // namespace tirella
