/*
 * Loads one archer's profile record and photo through a request function, then lays them out as a
 * read-only scrolling page: an identity card with a round photo, an optional card of extra data,
 * and one collapsible card per bow. build() sets up the column, draws the loading state and spawns
 * _caricaProfilo. _caricaProfilo always ends by clearing m_caricamento and calling _mostra again,
 * whether the load worked or not. _mostra empties the column and rebuilds it from the current
 * state each time. m_carteArchi holds the expanders from the latest rebuild only.
 */
#include "app/admin/dettaglio_profilo_arciere_page.h"

#include "app/attachments/preparazione_immagini.h"
#include "app/foto_circolare.h"
#include "app/full_screen_image_viewer.h"
#include "app/invio_sessione.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// build() registers this through addScreenCss. The colours come from the theme's @t_on_surface and
// @t_primary.
const char* const kCss = R"(
.tirella-profilo-colonna { padding: 14px 16px; }
.tirella-profilo-carta { padding: 14px 16px; border-radius: 12px; }
.tirella-profilo-nome { font-size: 20px; font-weight: bold; }
.tirella-profilo-tessera { color: alpha(@t_on_surface, 0.7); }
.tirella-profilo-titolo-sezione { font-size: 17px; font-weight: bold; margin-top: 8px; }
.tirella-profilo-etichetta { font-weight: bold; }
.tirella-profilo-etichetta-lunga { font-size: 11px; font-weight: bold; color: alpha(@t_on_surface, 0.6); }
.tirella-profilo-blocco { font-size: 12px; font-weight: bold; color: @t_primary; margin-top: 8px; }
.tirella-profilo-arco > title { padding: 6px 4px; }
.tirella-profilo-arco-titolo { font-weight: bold; font-size: 16px; }
.tirella-profilo-arco-sottotitolo { color: alpha(@t_on_surface, 0.7); }
)";

// A value this long, or on several lines, reads better under its label than beside it.
bool rigaLunga(const std::string& valore) {
    // A 41-character value is long, while a 40-character one is not. "a\nb" is long because it
    // contains a newline.
    return valore.size() > 40 || valore.find('\n') != std::string::npos;
}

} // namespace

DettaglioProfiloArcierePage::DettaglioProfiloArcierePage(std::string tessera,
                                                         std::function<Task<std::string>(std::string)> invia)
    : m_tessera(std::move(tessera)), m_invia(std::move(invia)) {
    // The fallback is applied here rather than in the default argument, so an explicitly passed
    // empty function also gets the session link.
    if (!m_invia) m_invia = [](std::string t) { return inviaSessione(std::move(t)); };
}

void DettaglioProfiloArcierePage::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Profilo Atleta");
    m_colonna.set_spacing(10);
    classe(m_colonna, "tirella-profilo-colonna");
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    // With this, moving keyboard focus to a child scrolls the window to show that child.
    m_colonna.set_focus_vadjustment(m_scorri.get_vadjustment());
    scaffold().setBody(m_scorri);
    // m_caricamento is still true at this point, so this first pass shows only the spinner.
    _mostra();
    spawn(_caricaProfilo(), "Errore profilo: ");
}

Task<void> DettaglioProfiloArcierePage::_caricaProfilo() {
    // This holds a strong reference so the page outlives every await in the coroutine.
    auto self = shared_from_this();
    try {
        // The two requests run one after the other. After each await the page checks mounted(),
        // because it may have been popped meanwhile.
        std::string record = co_await m_invia("get_arciere||" + m_tessera);
        if (!mounted()) co_return;
        std::string foto = co_await m_invia("get_foto_profilo_arciere_for_admin||" + m_tessera);
        if (!mounted()) co_return;
        // The record is parsed before the photo is decoded, so a photo that fails to decode still
        // leaves the profile shown.
        m_record = leggiProfiloArciere(record);
        // An empty reply and "No" both mean there is no photo. m_foto then stays empty, and the
        // card shows the "Nessuna foto profilo" state.
        if (!foto.empty() && foto != "No") {
            // A photo is some tens of kilobytes of base64: decoded off the main loop.
            auto bytes = co_await runInWorker([foto = std::move(foto)] { return decodificaBase64Immagine(foto); });
            if (!mounted()) co_return;
            // Glib::Error is caught on its own here. A picture that can't be read is logged and
            // skipped without losing the record.
            try {
                m_foto = decodificaImmagine(bytes);
            } catch (const Glib::Error& e) {
                log("Errore profilo: foto non leggibile: ", e.what());
            }
        }
    } catch (const std::exception& e) {
        // A failed request or a failed parse lands here. The code then falls through, so the
        // loading state still ends.
        log("Errore profilo: ", e.what());
    }
    if (!mounted()) co_return;
    // The flag is cleared even on failure. With no record, _mostra then shows the error text
    // instead of spinning forever.
    m_caricamento = false;
    _mostra();
}

// The box is managed, so it is owned by whatever container it gets packed into. The reference is
// returned only so the caller can pack it.
Gtk::Box& DettaglioProfiloArcierePage::_carta() {
    auto* c = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    classe(*c, "tirella-card");
    classe(*c, "tirella-profilo-carta");
    return *c;
}

Gtk::Widget& DettaglioProfiloArcierePage::_intestazione(const std::string& testo, const char* stile) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    classe(*l, stile);
    return *l;
}

// Short values sit on one row as "Label: value", with the value taking the spare width. Long ones
// stack a small label above the value. The value can be selected but not focused, so Tab skips it,
// and its accessible name joins label and value.
Gtk::Widget& DettaglioProfiloArcierePage::_riga(const RigaProfilo& r, bool lunga) {
    auto* valore = Gtk::make_managed<Gtk::Label>(r.valore);
    valore->set_xalign(0);
    valore->set_line_wrap(true);
    valore->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    valore->set_selectable(true);
    valore->set_can_focus(false);
    accessibile(*valore, r.etichetta + ": " + r.valore);
    // Passing `lunga` forces the stacked layout whatever the value's length.
    if (lunga || rigaLunga(r.valore)) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        box->pack_start(_intestazione(r.etichetta, "tirella-profilo-etichetta-lunga"), false, false);
        box->pack_start(*valore, false, false);
        return *box;
    }
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* et = Gtk::make_managed<Gtk::Label>(r.etichetta + ": ");
    // Top alignment keeps the label level with the first line when the value wraps.
    et->set_valign(Gtk::ALIGN_START);
    classe(*et, "tirella-profilo-etichetta");
    box->pack_start(*et, false, false);
    box->pack_start(*valore, true, true);
    return *box;
}

// Each bow becomes an expander whose title widget stacks the title and subtitle. The technical
// data goes in its body.
Gtk::Widget& DettaglioProfiloArcierePage::_cartaArco(const SchedaArcoProfilo& s) {
    auto* exp = Gtk::make_managed<Gtk::Expander>();
    classe(*exp, "tirella-card");
    classe(*exp, "tirella-profilo-carta");
    classe(*exp, "tirella-profilo-arco");
    auto* testa = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    testa->pack_start(_intestazione(s.titolo, "tirella-profilo-arco-titolo"), false, false);
    testa->pack_start(_intestazione(s.sottotitolo, "tirella-profilo-arco-sottotitolo"), false, false);
    exp->set_label_widget(*testa);
    accessibile(*exp, s.titolo + ", " + s.sottotitolo);
    auto* corpo = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    corpo->set_margin_top(8);
    // The specifications heading is added even when the list has no rows. The blocks below are
    // added only when they have rows.
    corpo->pack_start(_intestazione("SPECIFICHE TECNICHE", "tirella-profilo-blocco"), false, false);
    for (const auto& r : s.specifiche)
        corpo->pack_start(_riga(r), false, false);
    auto blocco = [&](const char* titolo, const std::vector<RigaProfilo>& righe) {
        if (righe.empty()) return;
        corpo->pack_start(_intestazione(titolo, "tirella-profilo-blocco"), false, false);
        for (const auto& r : righe)
            corpo->pack_start(_riga(r), false, false);
    };
    blocco("FRECCE INDOOR", s.frecceIndoor);
    blocco("FRECCE OUTDOOR", s.frecceOutdoor);
    // The shooting sequence always uses the stacked layout, and is left out when it is empty.
    if (!s.sequenzaDiTiro.empty()) corpo->pack_start(_riga({"Sequenza di tiro", s.sequenzaDiTiro}, true), false, false);
    blocco("DATI AGGIUNTIVI", s.aggiuntivi);
    exp->add(*corpo);
    // This is a raw pointer into the column, valid only until the next _mostra removes the widget.
    m_carteArchi.push_back(exp);
    return *exp;
}

void DettaglioProfiloArcierePage::_mostra() {
    // Every child is removed, so each call rebuilds the page from nothing.
    for (auto* w : m_colonna.get_children())
        m_colonna.remove(*w); // managed: removing destroys
    // The expanders were just destroyed with the column's children, so their pointers are dropped
    // too.
    m_carteArchi.clear();
    // There are three states. While loading, a spinner shows. When loading has finished without a
    // record, an error line shows. Otherwise the full profile is drawn.
    if (m_caricamento || !m_record) {
        scaffold().setTitle("Profilo Atleta");
        if (m_caricamento) {
            auto* s = Gtk::make_managed<Gtk::Spinner>();
            s->set_size_request(32, 32);
            s->set_margin_top(40);
            s->start();
            accessibile(*s, "Caricamento profilo");
            m_colonna.pack_start(*s, false, false);
        } else {
            auto* l = Gtk::make_managed<Gtk::Label>("Impossibile caricare il profilo.");
            l->set_margin_top(40);
            m_colonna.pack_start(*l, false, false);
        }
        m_colonna.show_all();
        return;
    }
    const Json& rec = *m_record;
    scaffold().setTitle(titoloProfilo(rec));

    auto& anagrafica = _carta();
    // The photo widget is given the address of m_foto rather than a copy, so it reads the member
    // itself.
    auto* foto = creaFotoCircolare(96, &m_foto);
    accessibile(*foto, m_foto ? "Foto profilo" : "Nessuna foto profilo");
    anagrafica.pack_start(*foto, false, false);
    auto* nome = Gtk::make_managed<Gtk::Label>(titoloProfilo(rec));
    nome->set_line_wrap(true);
    classe(*nome, "tirella-profilo-nome");
    anagrafica.pack_start(*nome, false, false);
    auto* tessera = Gtk::make_managed<Gtk::Label>("Tessera: " + valoreProfilo(rec, "tessera"));
    classe(*tessera, "tirella-profilo-tessera");
    anagrafica.pack_start(*tessera, false, false);
    for (const auto& r : righeAnagrafiche(rec))
        anagrafica.pack_start(_riga(r), false, false);
    m_colonna.pack_start(anagrafica, false, false);

    // The "Dati Aggiuntivi" heading and its card appear only when there is at least one extra row.
    auto agg = datiAggiuntiviProfilo(rec);
    if (!agg.empty()) {
        m_colonna.pack_start(_intestazione("Dati Aggiuntivi", "tirella-profilo-titolo-sezione"), false, false);
        auto& carta = _carta();
        for (const auto& r : agg)
            carta.pack_start(_riga(r), false, false);
        m_colonna.pack_start(carta, false, false);
    }

    m_colonna.pack_start(_intestazione("Equipaggiamento", "tirella-profilo-titolo-sezione"), false, false);
    auto archi = schedeArchiProfilo(rec);
    // The "Equipaggiamento" heading always shows. With no bows, a single line says so.
    if (archi.empty()) {
        auto* l = Gtk::make_managed<Gtk::Label>("Nessun arco registrato.");
        l->set_xalign(0);
        m_colonna.pack_start(*l, false, false);
    }
    for (const auto& s : archi)
        m_colonna.pack_start(_cartaArco(s), false, false);
    // New children start hidden in GTK 3, so show_all is needed after each rebuild.
    m_colonna.show_all();
}

} // namespace tirella
