/*
 * Builds the personal-data screen: the profile photo card, a button that opens the pass page, the
 * member's fee summary and borrowed items, the certificate date, the editable hand and birth date,
 * and one field for each additional key of the record. Field values come from
 * DatiGlobali::arciere, while fees and loans come from two server requests sent through the save
 * services. Edits are written into the record at once and saved by _salva after a 1.5 s timer, or
 * straight away when the page is popped or disposed. m_tessera remembers the member shown, and
 * every asynchronous load, edit and upload compares it with tesseraCorrente and drops its result
 * when the member changed. _ricostruisci runs again, on idle, each time the record's change
 * counter moves.
 */
#include "app/dati_personali_page.h"

#include <glib/gstdio.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "app/attachments/allegati_widget.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/dati_globali.h"
#include "app/full_screen_image_viewer.h"
#include "app/salvataggio_score.h"
#include "app/tirella_pass_page.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/date_picker.h"
#include "engine/ui/engine.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

using namespace std::chrono_literals;

const char* const kCss = R"(
.tirella-dp-stato { font-size: 12px; font-weight: bold; color: @t_bar_fg; margin-right: 8px; }
.tirella-dp-colonna { padding: 16px; }
.tirella-dp-carta { padding: 14px; border-radius: 12px; }
.tirella-dp-titolo-foto { font-weight: bold; }
.tirella-dp-pass { background-image: none; background-color: @t_primary; color: #ffffff; border: none;
                   border-radius: 10px; padding: 12px; font-weight: bold; }
.tirella-dp-pass label { color: #ffffff; }
.tirella-dp-intestazione { color: alpha(@t_on_surface, 0.6); font-weight: bold; font-size: 13px; margin-top: 10px; }
.tirella-dp-vuoto { font-style: italic; color: alpha(@t_on_surface, 0.7); padding: 6px 4px; }
.tirella-dp-carta-titolo { font-weight: bold; }
.tirella-dp-verde { color: #2E7D32; }
.tirella-dp-arancio { color: #EF6C00; }
.tirella-dp-blu { color: #1565C0; }
.tirella-dp-grigio { color: alpha(@t_on_surface, 0.6); }
.tirella-dp-grassetto { font-weight: bold; }
.tirella-dp-etichetta { color: alpha(@t_on_surface, 0.7); font-size: 12px; }
.tirella-dp-campo { border-radius: 8px; padding: 8px 10px; }
.tirella-dp-data { background-image: none; background-color: @t_surface; border: 1px solid alpha(@t_on_surface, 0.3);
                   border-radius: 8px; padding: 6px 10px; box-shadow: none; }
.tirella-dp-data label { color: @t_on_surface; }
.tirella-dp-dettaglio { padding: 4px 8px 8px 30px; }
)";

// The label is managed, so the container it is packed into destroys it; callers pack the returned
// reference instead of keeping it on its own.
Gtk::Label& etichetta(const std::string& testo, std::initializer_list<const char*> classi = {}) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    l->set_line_wrap(true);
    for (auto* c : classi)
        classe(*l, c);
    return *l;
}

// A label and a value at the two ends of one line.
Gtk::Box& riga(const std::string& sinistra, const std::string& destra,
               std::initializer_list<const char*> classiDestra) {
    // The left label expands and the right one keeps its natural width, right-aligned, so values
    // line up along the right edge.
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& a = etichetta(sinistra);
    auto& b = etichetta(destra, classiDestra);
    b.set_xalign(1);
    r->pack_start(a, true, true);
    r->pack_end(b, false, false);
    return *r;
}

// The title of a collapsible card: an icon, a bold title and a coloured subtitle.
Gtk::Box& titoloCarta(const char* icona, const char* classeIcona, const std::string& titolo,
                      const std::string& sottotitolo, const char* classeSottotitolo) {
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(icona, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    classe(*img, classeIcona);
    auto* testi = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    testi->pack_start(etichetta(titolo, {"tirella-dp-carta-titolo"}), false, false);
    testi->pack_start(etichetta(sottotitolo, {classeSottotitolo}), false, false);
    r->pack_start(*img, false, false);
    r->pack_start(*testi, true, true);
    return *r;
}

// Cards start collapsed; the accessible name is the card's title, so a screen reader announces the
// year or the item.
Gtk::Expander& cartaEspandibile(Gtk::Box& titolo, Gtk::Box& contenuto, const std::string& nome) {
    auto* e = Gtk::make_managed<Gtk::Expander>();
    e->set_label_widget(titolo);
    e->add(contenuto);
    e->set_expanded(false);
    classe(*e, "tirella-card");
    classe(*e, "tirella-dp-carta");
    accessibile(*e, nome);
    return *e;
}

} // namespace

DatiPersonaliPage::DatiPersonaliPage(ServiziDatiPersonali servizi) : m_servizi(std::move(servizi)) {
    // With no photo preparer injected, preparaFotoProfilo is used, so _inviaFoto can always call
    // one.
    if (!m_servizi.preparaFoto) m_servizi.preparaFoto = preparaFotoProfilo;
}

DatiPersonaliPage::~DatiPersonaliPage() = default;

ServiziSalvataggioVet DatiPersonaliPage::_salvataggio() const {
    // When either injected save function is set, the injected services are used as a whole;
    // otherwise the session's own services are used.
    return m_servizi.salvataggio.invia || m_servizi.salvataggio.salvaLocale ? m_servizi.salvataggio
                                                                            : serviziSalvataggioSessione();
}

Gtk::Entry* DatiPersonaliPage::campoAggiuntivo(const std::string& chiave) {
    // Additional fields are stored under "agg_" plus the record key. The result is null when the
    // record currently has no such key.
    auto it = m_campi.find("agg_" + chiave);
    return it == m_campi.end() ? nullptr : it->second;
}

void DatiPersonaliPage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Dati Personali");
    classe(m_stato, "tirella-dp-stato");
    scaffold().addAction(m_stato);
    // The member shown is fixed before the loads below start, because each of them compares
    // against it when it ends.
    m_tessera = tesseraCorrente.value_or("");

    m_colonna.set_spacing(12);
    classe(m_colonna, "tirella-dp-colonna");
    _costruisciFoto();

    classe(m_pass, "tirella-dp-pass");
    accessibile(m_pass, "Vadeduv Edod");
    m_pass.signal_clicked().connect([this] { spawn(_apriPass(), "Errore apertura pass: "); });
    m_colonna.pack_start(m_pass, false, false);

    m_colonna.pack_start(_intestazione("SITUAZIONE QUOTE SOCIETARIE"), false, false);
    m_quote.set_spacing(8);
    m_colonna.pack_start(m_quote, false, false);
    m_colonna.pack_start(_intestazione("MATERIALE IN PRESTITO"), false, false);
    m_prestiti.set_spacing(8);
    m_colonna.pack_start(m_prestiti, false, false);

    // Read only and out of the tab order: the certificate date is the club's to set.
    m_etichettaCertificato.set_text("Scadenza Certificato Medico");
    m_etichettaCertificato.set_xalign(0);
    classe(m_etichettaCertificato, "tirella-dp-etichetta");
    m_valoreCertificato.set_xalign(0);
    m_valoreCertificato.set_selectable(false);
    classe(m_valoreCertificato, "tirella-dp-grigio");
    m_certificato.set_spacing(2);
    m_certificato.set_margin_top(8);
    m_certificato.pack_start(m_etichettaCertificato, false, false);
    m_certificato.pack_start(m_valoreCertificato, false, false);
    m_colonna.pack_start(m_certificato, false, false);

    m_colonna.pack_start(_intestazione("DATI PRINCIPALI"), false, false);
    m_principali.set_spacing(10);
    _costruisciCampo(m_principali, "mano", "Mano (Destro/Sinistro)");
    m_etichettaData.set_text("Data di Nascita");
    m_etichettaData.set_xalign(0);
    classe(m_etichettaData, "tirella-dp-etichetta");
    m_valoreData.set_xalign(0);
    m_testiData.pack_start(m_etichettaData, false, false);
    m_testiData.pack_start(m_valoreData, false, false);
    m_iconaData.set_from_icon_name("x-office-calendar-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_rigaData.set_spacing(8);
    m_rigaData.pack_start(m_testiData, true, true);
    m_rigaData.pack_end(m_iconaData, false, false);
    m_data.add(m_rigaData);
    classe(m_data, "tirella-dp-data");
    accessibile(m_data, "Data di Nascita");
    m_data.signal_clicked().connect([this] { spawn(_scegliData(), "Errore scelta data: "); });
    m_principali.pack_start(m_data, false, false);
    m_colonna.pack_start(m_principali, false, false);

    m_titoloAggiuntivi = &_intestazione("DATI AGGIUNTIVI");
    m_colonna.pack_start(*m_titoloAggiuntivi, false, false);
    m_aggiuntivi.set_spacing(10);
    m_colonna.pack_start(m_aggiuntivi, false, false);

    m_colonna.set_size_request(-1, -1);
    auto* limite = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    m_colonna.set_hexpand(true);
    limite->pack_start(m_colonna, true, true);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(*limite);
    // The keyboard's focus brings its field into view.
    limite->set_focus_vadjustment(m_scorri.get_vadjustment());
    m_scorri.show_all();
    scaffold().setBody(m_scorri);

    // The fee and loan sections show spinners first. The fields are then filled from memory, and
    // the photo, fees and loans load concurrently.
    _caricamento(m_quote);
    _caricamento(m_prestiti);
    _ricostruisci();
    spawn(_caricaFotoLocale(), "Errore caricamento foto esistente: ");
    spawn(_caricaQuote(), "Errore caricamento quote: ");
    spawn(_caricaPrestiti(), "Errore caricamento prestiti: ");
    // The listener reaches the page only through a weak pointer, so a rebuild queued before the
    // page went away does nothing; unmounted pages are skipped as well.
    m_ascoltoContatore = DatiGlobali::triggerAggiornamento.listen([this](const int&) {
        std::weak_ptr<Page> debole = weak_from_this();
        // After the frame that changed the counter, not inside its handler.
        Glib::signal_idle().connect_once([debole] {
            auto p = debole.lock();
            if (p && p->mounted()) static_cast<DatiPersonaliPage&>(*p)._ricostruisci();
        });
    });
}

Gtk::Label& DatiPersonaliPage::_intestazione(const char* testo) {
    auto& l = etichetta(testo, {"tirella-dp-intestazione"});
    return l;
}

void DatiPersonaliPage::_costruisciFoto() {
    classe(m_cartaFoto, "tirella-card");
    classe(m_cartaFoto, "tirella-dp-carta");
    m_cartaFoto.set_spacing(16);
    m_foto.set_size_request(96, 96);
    m_foto.set_valign(Gtk::ALIGN_CENTER);
    accessibile(m_foto, "Foto profilo");
    m_foto.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Clips to a circle on the smaller side. The photo is scaled to cover it (the larger of
        // the two ratios) and centred, so the longer side is cropped. For example, a 96 px area
        // and a 200×100 photo give s = max(0.48, 0.96) = 0.96; the photo is drawn at 192×96 and
        // shifted left by 48.
        double lato = std::min(m_foto.get_allocated_width(), m_foto.get_allocated_height());
        cr->arc(lato / 2, lato / 2, lato / 2, 0, 2 * G_PI);
        cr->clip();
        if (m_pixbuf) {
            double s = std::max(lato / m_pixbuf->get_width(), lato / m_pixbuf->get_height());
            cr->translate((lato - m_pixbuf->get_width() * s) / 2, (lato - m_pixbuf->get_height() * s) / 2);
            cr->scale(s, s);
            Gdk::Cairo::set_source_pixbuf(cr, m_pixbuf, 0, 0);
            cr->paint();
            return true;
        }
        // Without a photo: a faint grey disc under the placeholder figure.
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.25);
        cr->paint();
        // A person: head and shoulders.
        cr->set_source_rgba(0.45, 0.45, 0.45, 1);
        cr->arc(lato / 2, lato * 0.38, lato * 0.17, 0, 2 * G_PI);
        cr->fill();
        // The shoulders are the upper half of a circle centred near the bottom edge; the circular
        // clip trims the rest.
        cr->arc(lato / 2, lato * 0.95, lato * 0.33, G_PI, 2 * G_PI);
        cr->fill();
        return true;
    });
    m_titoloFoto.set_text("Modifica la foto profilo:");
    m_titoloFoto.set_xalign(0);
    classe(m_titoloFoto, "tirella-dp-titolo-foto");
    accessibile(m_cambiaFoto, "Cambia foto");
    m_cambiaFoto.signal_clicked().connect([this] { spawn(_cambiaFoto(), "Errore caricamento foto: "); });
    m_scattaFoto.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_scattaFoto.set_tooltip_text("Scatta foto");
    accessibile(m_scattaFoto, "Scatta foto");
    m_scattaFoto.signal_clicked().connect([this] { spawn(_scattaFoto(), "Errore caricamento foto: "); });
    m_pulsantiFoto.set_spacing(8);
    m_pulsantiFoto.pack_start(m_cambiaFoto, false, false);
    m_pulsantiFoto.pack_start(m_scattaFoto, false, false);
    m_testiFoto.set_spacing(8);
    m_testiFoto.set_valign(Gtk::ALIGN_CENTER);
    m_testiFoto.pack_start(m_titoloFoto, false, false);
    m_testiFoto.pack_start(m_pulsantiFoto, false, false);
    m_cartaFoto.pack_start(m_foto, false, false);
    m_cartaFoto.pack_start(m_testiFoto, true, true);
    m_colonna.pack_start(m_cartaFoto, false, false);
}

void DatiPersonaliPage::_costruisciCampo(Gtk::Box& dove, const std::string& id, const std::string& nome) {
    // show_all is called here because blocks added after build()'s own show_all, such as the
    // additional fields, would otherwise stay hidden.
    auto* blocco = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    blocco->pack_start(etichetta(nome, {"tirella-dp-etichetta"}), false, false);
    auto* campo = Gtk::make_managed<Gtk::Entry>();
    classe(*campo, "tirella-dp-campo");
    accessibile(*campo, nome);
    campo->signal_changed().connect([this, id] { _modificato(id); });
    blocco->pack_start(*campo, false, false);
    blocco->show_all();
    dove.pack_start(*blocco, false, false);
    // The entry is stored under its id, replacing any earlier entry with the same id; _modificato
    // later finds it by that id.
    m_campi[id] = campo;
}

void DatiPersonaliPage::_aggiornaCampo(const std::string& id, const std::string& valore) {
    auto it = m_campi.find(id);
    // Unchanged text is left alone, so the cursor does not jump while the member types.
    // m_aggiornando marks the set_text, so _modificato does not treat it as an edit and schedule a
    // save.
    if (it == m_campi.end() || it->second->get_text() == valore) return;
    m_aggiornando = true;
    it->second->set_text(valore);
    it->second->set_position(-1);
    m_aggiornando = false;
}

void DatiPersonaliPage::_ricostruisci() {
    const Json& a = DatiGlobali::arciere;
    if (tesseraCorrente.value_or("") != m_tessera) {
        // Another member's data (assistance started or ended): drop what belongs to the old one.
        m_timer.cancel();
        m_tessera = tesseraCorrente.value_or("");
        m_pixbuf.reset();
        m_foto.queue_draw();
        m_quoteInCaricamento = m_prestitiInCaricamento = true;
        _caricamento(m_quote);
        _caricamento(m_prestiti);
        spawn(_caricaFotoLocale(), "Errore caricamento foto esistente: ");
        spawn(_caricaQuote(), "Errore caricamento quote: ");
        spawn(_caricaPrestiti(), "Errore caricamento prestiti: ");
    }
    // Certificate, hand and birth date are refilled from the record on every rebuild, not only
    // when the member changes.
    m_valoreCertificato.set_text(testoScadenzaCertificato(a));
    _aggiornaCampo("mano", testoDelRecord(a, "mano"));
    std::string nascita = testoDelRecord(a, "data_di_nascita");
    m_valoreData.set_text(nascita);
    m_data.get_accessible()->set_description(nascita);
    _ricostruisciAggiuntivi();
}

void DatiPersonaliPage::_ricostruisciAggiuntivi() {
    const Json& a = DatiGlobali::arciere;
    auto chiavi = chiaviAggiuntive(a);
    // The section is rebuilt only when the set of keys differs. Otherwise the existing entries are
    // updated in place, which keeps focus and cursor.
    if (chiavi != m_chiaviAgg) {
        for (auto* figlio : m_aggiuntivi.get_children())
            m_aggiuntivi.remove(*figlio); // managed: removing destroys
        // Drops the stored pointers of the "agg_" entries just destroyed above, so m_campi keeps
        // no stale entry; "mano" stays.
        for (auto it = m_campi.begin(); it != m_campi.end();)
            it = it->first.rfind("agg_", 0) == 0 ? m_campi.erase(it) : std::next(it);
        for (const auto& k : chiavi)
            _costruisciCampo(m_aggiuntivi, "agg_" + k, k);
        m_chiaviAgg = chiavi;
    }
    for (const auto& k : chiavi)
        _aggiornaCampo("agg_" + k, valoreAggiuntivo(a, k));
    // Both the heading and the box are hidden when the record has no additional keys.
    m_titoloAggiuntivi->set_visible(!chiavi.empty());
    m_aggiuntivi.set_visible(!chiavi.empty());
}

void DatiPersonaliPage::_svuota(Gtk::Box& sezione) {
    for (auto* figlio : sezione.get_children())
        sezione.remove(*figlio);
}

void DatiPersonaliPage::_caricamento(Gtk::Box& sezione) {
    // Replaces a section's content with a spinning card, which stays until the load's result
    // replaces it.
    _svuota(sezione);
    auto* carta = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    classe(*carta, "tirella-card");
    classe(*carta, "tirella-dp-carta");
    auto* giro = Gtk::make_managed<Gtk::Spinner>();
    giro->start();
    accessibile(*giro, "Caricamento");
    carta->pack_start(*giro, true, false);
    carta->show_all();
    sezione.pack_start(*carta, false, false);
}

void DatiPersonaliPage::_vuoto(Gtk::Box& sezione, const char* testo) {
    _svuota(sezione);
    auto& l = etichetta(testo, {"tirella-dp-vuoto"});
    l.show();
    sezione.pack_start(l, false, false);
}

void DatiPersonaliPage::_mostraQuote(const std::vector<QuotaAnno>& quote) {
    // An empty list shows a message instead of cards. This also covers a failed load, because
    // _caricaQuote passes an empty vector in that case.
    if (quote.empty()) return _vuoto(m_quote, "Nessuna quota registrata a tuo nome.");
    _svuota(m_quote);
    for (const auto& q : quote) {
        bool saldata = q.saldata();
        std::string sottotitolo = sottotitoloQuota(q);
        // Each year becomes a collapsed card, green with a check when paid and orange with a
        // warning otherwise; its body lists the items and the totals due and paid.
        auto& titolo = titoloCarta(saldata ? "emblem-ok-symbolic" : "dialog-warning-symbolic",
                                   saldata ? "tirella-dp-verde" : "tirella-dp-arancio", q.nomeAnno, sottotitolo,
                                   saldata ? "tirella-dp-verde" : "tirella-dp-arancio");
        auto* corpo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        classe(*corpo, "tirella-dp-dettaglio");
        corpo->pack_start(etichetta("Dettaglio Voci:", {"tirella-dp-grassetto"}), false, false);
        for (const auto& v : q.dettagli)
            corpo->pack_start(riga("• " + v.nome, testoEuro(v.importo), {}), false, false);
        corpo->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
        corpo->pack_start(riga("Totale Dovuto:", testoEuro(q.dovuto), {"tirella-dp-grassetto"}), false, false);
        corpo->pack_start(riga("Totale Versato:", testoEuro(q.pagato), {"tirella-dp-grassetto", "tirella-dp-verde"}),
                          false, false);
        auto& carta = cartaEspandibile(titolo, *corpo, q.nomeAnno);
        carta.get_accessible()->set_description(sottotitolo);
        carta.show_all();
        m_quote.pack_start(carta, false, false);
    }
}

void DatiPersonaliPage::_mostraPrestiti(const std::vector<PrestitoSocio>& prestiti) {
    if (prestiti.empty()) return _vuoto(m_prestiti, "Nessun materiale in prestito.");
    _svuota(m_prestiti);
    for (const auto& p : prestiti) {
        std::string quantita = "Quantità: " + p.quantita;
        auto& titolo =
            titoloCarta("package-x-generic-symbolic", "tirella-dp-blu", p.nomeArticolo, quantita, "tirella-dp-blu");
        auto* corpo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        classe(*corpo, "tirella-dp-dettaglio");
        corpo->pack_start(riga("Codice Univoco:", p.codice, {"tirella-dp-grassetto"}), false, false);
        corpo->pack_start(riga("In prestito dal:", testoDataPrestito(p.dataPrestito), {}), false, false);
        // The expiry is grey when scadenzaSenzaTermine reports no term for it, and orange
        // otherwise.
        corpo->pack_start(riga("Scadenza:", testoDataPrestito(p.dataScadenza),
                               {"tirella-dp-grassetto",
                                scadenzaSenzaTermine(p.dataScadenza) ? "tirella-dp-grigio" : "tirella-dp-arancio"}),
                          false, false);
        auto& carta = cartaEspandibile(titolo, *corpo, p.nomeArticolo);
        carta.get_accessible()->set_description(quantita);
        carta.show_all();
        m_prestiti.pack_start(carta, false, false);
    }
}

// ---------------------------------------------------------------- loads

Task<void> DatiPersonaliPage::_caricaQuote() {
    auto self = _self();
    // The card is captured before the request. If the member changed or the page left while
    // waiting, the reply is dropped, because a newer load is already running for the member now
    // shown.
    std::string tessera = m_tessera;
    std::vector<QuotaAnno> quote;
    try {
        auto s = _salvataggio();
        // Without a send function, the failure follows the same road as a server error: it is
        // logged, then shown as the empty message.
        if (!s.invia) throw std::runtime_error("nessuna connessione al server");
        quote = leggiRiepilogoQuote(co_await s.invia("get_riepilogo_contabile_utente"));
    } catch (const std::exception& e) {
        log("Errore caricamento quote: ", e.what());
    }
    if (!mounted() || tessera != m_tessera) co_return;
    m_quoteInCaricamento = false;
    _mostraQuote(quote);
}

Task<void> DatiPersonaliPage::_caricaPrestiti() {
    auto self = _self();
    // Same pattern as the fees: the card is captured first, and a failure ends in the empty
    // message.
    std::string tessera = m_tessera;
    std::vector<PrestitoSocio> prestiti;
    try {
        auto s = _salvataggio();
        if (!s.invia) throw std::runtime_error("nessuna connessione al server");
        prestiti = leggiPrestiti(co_await s.invia("get_prestiti_utente"));
    } catch (const std::exception& e) {
        log("Errore caricamento prestiti: ", e.what());
    }
    if (!mounted() || tessera != m_tessera) co_return;
    m_prestitiInCaricamento = false;
    _mostraPrestiti(prestiti);
}

// Reads the member's photo file on a worker. A missing file gives no bytes and a null pixbuf,
// which callers treat as "no photo"; decoding runs on the caller's side.
Task<Glib::RefPtr<Gdk::Pixbuf>> fotoProfiloLocale(std::string tessera) {
    // Read fresh from the file: no cached image of an older photo.
    auto bytes = co_await runInWorker([percorso = percorsoFotoProfilo(tessera)]() -> std::vector<unsigned char> {
        if (!g_file_test(percorso.c_str(), G_FILE_TEST_EXISTS)) return {};
        std::ifstream f(percorso, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    });
    if (bytes.empty()) co_return Glib::RefPtr<Gdk::Pixbuf>();
    co_return decodificaImmagine(bytes);
}

Task<void> DatiPersonaliPage::_caricaFotoLocale() {
    auto self = _self();
    std::string tessera = m_tessera;
    try {
        auto foto = co_await fotoProfiloLocale(tessera);
        // Only a decoded photo replaces the one shown; a null result leaves the placeholder or the
        // current photo in place.
        if (!mounted() || tessera != m_tessera || !foto) co_return;
        m_pixbuf = foto;
        m_foto.queue_draw();
    } catch (const Glib::Error& e) {
        log("Errore caricamento foto esistente: ", e.what());
    } catch (const std::exception& e) {
        log("Errore caricamento foto esistente: ", e.what());
    }
}

// ---------------------------------------------------------------- edits and saves

void DatiPersonaliPage::_modificato(const std::string& id) {
    // Updates made by _aggiornaCampo set m_aggiornando, so they return here without writing or
    // scheduling anything.
    if (m_aggiornando) return;
    auto it = m_campi.find(id);
    if (it == m_campi.end()) return;
    // Typed for the member shown: once another member's record is loaded, it must not go there.
    if (tesseraCorrente.value_or("") != m_tessera) {
        log("Errore auto-salvataggio Dati Personali: modifica ignorata, il socio mostrato è cambiato");
        return;
    }
    std::string testo = it->second->get_text();
    // The text goes into the shared record at once. "agg_" ids drop that four-character prefix to
    // give the record key.
    if (id == "mano")
        scriviMano(DatiGlobali::arciere, testo);
    else
        scriviAggiuntivo(DatiGlobali::arciere, id.substr(4), testo);
    std::weak_ptr<Page> debole = weak_from_this();
    // The save runs 1.5 s later through a weak pointer, so a page already destroyed saves nothing
    // here; dispose sends a pending edit itself.
    m_timer.start(1500ms, [debole] {
        auto p = debole.lock();
        if (p && p->mounted()) spawn(static_cast<DatiPersonaliPage&>(*p)._salva(), "Errore auto-salvataggio: ");
    });
}

Task<void> DatiPersonaliPage::_salva() {
    auto self = _self();
    m_stato.mostra("Salvataggio...");
    // Sends the request richiestaSetDp builds from the record, tagged with the member fixed in
    // m_tessera. The outcome is shown only while the page is mounted.
    auto esito = co_await salvaParteRecord(_salvataggio(), richiestaSetDp(DatiGlobali::arciere), m_tessera,
                                           "Errore auto-salvataggio Dati Personali: ");
    if (!mounted()) co_return;
    m_stato.mostraEsito(esito);
}

Task<bool> DatiPersonaliPage::willPop() {
    auto self = _self();
    // A pending edit is saved before the page leaves, and the pop waits for that save; the pop is
    // never refused.
    if (m_timer.active()) {
        m_timer.cancel();
        co_await _salva();
    }
    co_return true;
}

void DatiPersonaliPage::dispose() {
    // Closed without the back action (a replaced stack): the pending edit still goes out, unless
    // the member shown changed (the save itself checks that).
    if (m_timer.active()) {
        m_timer.cancel();
        // The detached variant is used because the page is going away and has no screen left on
        // which to report the outcome.
        spawn(salvaParteRecordStaccato(_salvataggio(), richiestaSetDp(DatiGlobali::arciere), m_tessera,
                                       "Errore auto-salvataggio Dati Personali: "),
              "Errore auto-salvataggio Dati Personali: ");
    }
    m_ascoltoContatore.disconnect();
}

Task<void> DatiPersonaliPage::_scegliData() {
    auto self = _self();
    GDate oggi = oggiGDate();
    // The picker opens on the current birth date (or on what dataInizialeNascita chooses from it)
    // and is bounded from primoGiornoNascita() to today.
    GDate iniziale = dataInizialeNascita(testoDelRecord(DatiGlobali::arciere, "data_di_nascita"), oggi);
    auto comeGlib = [](const GDate& d) {
        return Glib::Date(Glib::Date::Day(g_date_get_day(&d)), Glib::Date::Month(g_date_get_month(&d)),
                          Glib::Date::Year(g_date_get_year(&d)));
    };
    Glib::Date primo = comeGlib(primoGiornoNascita()), ultimo = comeGlib(oggi), inizio = comeGlib(iniziale);
    std::optional<Glib::Date> scelta;
    if (m_servizi.scegliData)
        scelta = co_await m_servizi.scegliData(inizio, primo, ultimo);
    else
        scelta = co_await pickDate(inizio, primo, ultimo, "Data di Nascita");
    // A cancelled picker, an unmounted page or a changed member leaves the record untouched.
    if (!mounted() || !scelta) co_return;
    if (tesseraCorrente.value_or("") != m_tessera) co_return;
    GDate d;
    // g_date_clear makes the stack GDate valid before the chosen day, month and year are set on
    // it.
    g_date_clear(&d, 1);
    g_date_set_dmy(&d, GDateDay(scelta->get_day()), GDateMonth(scelta->get_month()), GDateYear(scelta->get_year()));
    DatiGlobali::arciere["data_di_nascita"] = testoDataNascita(d);
    m_valoreData.set_text(testoDataNascita(d));
    m_data.get_accessible()->set_description(testoDataNascita(d));
    // One save carries the date and any text still waiting for its timer.
    m_timer.cancel();
    co_await _salva();
}

Task<void> DatiPersonaliPage::_apriPass() {
    auto self = _self();
    co_await navigator().pushAny(std::make_shared<TirellaPassPage>());
}

Task<void> DatiPersonaliPage::_scattaFoto() {
    auto self = _self();
    // The camera bytes go on with an empty path; _inviaFoto tells the two sources apart by that
    // empty path.
    auto bytes = co_await scattaFoto(); // says itself when there is no camera
    if (!mounted() || !bytes) co_return;
    co_await _inviaFoto({}, std::move(*bytes));
}

Task<void> DatiPersonaliPage::_cambiaFoto() {
    auto self = _self();
    std::optional<std::string> percorso;
    // A missing file dialog service, or an error from it, is logged, and nothing is sent; a
    // cancelled dialog gives no path.
    try {
        auto& registro = PluginRegistry::instance();
        if (!registro.has<FileDialogService>()) throw std::runtime_error("nessuna finestra di scelta file");
        percorso = co_await registro.get<FileDialogService>()->openFile(
            "Scegli la foto profilo",
            {FileFilter{"Immagini",
                        {"*.jpg", "*.jpeg", "*.png", "*.JPG", "*.JPEG", "*.PNG", "*.webp", "*.gif", "*.bmp"}}});
    } catch (const std::exception& e) {
        log("Errore caricamento foto: ", e.what());
    }
    if (!mounted() || !percorso) co_return;
    co_await _inviaFoto(*percorso, {});
}

// The photo comes from a file (`percorso`) or from the camera (`scattata`); both take one road.
Task<void> DatiPersonaliPage::_inviaFoto(std::string percorso, std::vector<unsigned char> scattata) {
    auto self = _self();
    // The picture is turned into base64 on a worker, the member is checked, and
    // "set_foto_profilo||" is sent. Only an "Ok" reply writes the decoded bytes to the member's
    // file, shows them and bumps the change counter so other screens redraw. Any error ends in
    // "Errore Foto ❌" while the page is mounted.
    std::string tessera = m_tessera;
    try {
        m_stato.mostra("Elaborazione immagine...");
        auto prepara = m_servizi.preparaFoto;
        std::string b64 = co_await runInWorker([p = std::move(percorso), b = std::move(scattata), prepara] {
            if (p.empty()) return prepara(b);
            std::ifstream f(p, std::ios::binary);
            // Thrown inside the worker, the error comes out of the await into the catch below.
            if (!f) throw std::runtime_error("file non leggibile: " + p);
            std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
            return prepara(bytes);
        });
        if (!mounted()) co_return;
        // An empty result means the preparer could not handle the image.
        if (b64.empty()) throw std::runtime_error("Immagine non supportata");
        if (tesseraCorrente.value_or("") != tessera) throw std::runtime_error("il socio mostrato è cambiato");
        m_stato.mostra("Invio al server...");
        auto s = _salvataggio();
        if (!s.invia) throw std::runtime_error("nessuna connessione al server");
        std::string risposta = co_await s.invia("set_foto_profilo||" + b64);
        if (!mounted()) co_return;
        if (risposta != "Ok") {
            m_stato.mostra("Errore Server ❌");
            co_return;
        }
        // The file is named after the card captured at the start, so the photo is stored for the
        // member it was sent for.
        std::string file = percorsoFotoProfilo(tessera);
        auto jpeg = co_await runInWorker([b64, file] {
            auto bytes = decodificaBase64Immagine(b64);
            writeFileAtomically(file, std::string(bytes.begin(), bytes.end()));
            return bytes;
        });
        if (!mounted()) co_return;
        m_pixbuf = decodificaImmagine(jpeg);
        m_foto.queue_draw();
        m_stato.mostra("Foto Aggiornata ✓", true);
        DatiGlobali::incrementaTrigger();
    } catch (const Glib::Error& e) {
        log("Errore caricamento foto: ", e.what());
        if (mounted()) m_stato.mostra("Errore Foto ❌");
    } catch (const std::exception& e) {
        log("Errore caricamento foto: ", e.what());
        if (mounted()) m_stato.mostra("Errore Foto ❌");
    }
}

} // namespace tirella
