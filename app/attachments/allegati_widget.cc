/*
 * GTK widgets and coroutines that show attachment transfers and open downloaded attachments.
 * ProgressoCircolare draws a ring that spins until a fraction above zero arrives.
 * DialogDownloadAllegato wraps that ring with an "Annulla" button, and GrigliaAllegati lays out
 * one tile per attachment and reports taps and removals by index. apriAllegato ties these
 * together: it downloads an ElencoAllegati entry when it is not yet marked downloaded and keeps
 * the bytes there. It then pushes an image, PDF or text viewer, offers the file for saving, or
 * writes it to a private file for the desktop's default application. The viewers decode or render
 * through runInWorker and check mounted() after each wait.
 */
#include "app/attachments/allegati_widget.h"

#include <cmath>

#include "app/attachments/preparazione_immagini.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/services.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// The style classes used by every widget below; "tirella-dialog" and "tirella-black" are not
// defined here.
const char* const kCss = R"(
.tirella-allegati-progresso-testo { font-size: 14px; }
.tirella-allegati-annulla { background-image: none; background-color: #d32f2f; border: none; }
.tirella-allegati-annulla label { color: white; font-weight: bold; }
.tirella-allegati-tessera { background: none; border: 1px solid alpha(@t_on_surface, 0.2); border-radius: 10px;
                            padding: 6px; box-shadow: none; }
.tirella-allegati-nome { font-size: 12px; }
.tirella-allegati-rimuovi { background-image: none; background-color: #d32f2f; border: none; border-radius: 12px;
                            min-width: 24px; min-height: 24px; padding: 0; margin: 2px; box-shadow: none; }
.tirella-allegati-rimuovi image { color: white; }
.tirella-allegati-pdf { color: #d32f2f; }
.tirella-allegati-file { color: #1976d2; }
.tirella-allegati-testo { font-size: 16pt; padding: 12px; }
.tirella-allegati-pagina { background-color: white; box-shadow: 0 1px 4px alpha(black, 0.3); margin: 8px; }
)";

// Every constructor and build() calls this, so whichever widget comes first adds the sheet, and
// the static flag stops later calls from adding it again.
void installaCss() {
    static bool fatto = false;
    if (fatto) return;
    fatto = true;
    addScreenCss(kCss);
}

// Size requested for each tile's picture, in pixels; also the longest side of thumbnails passed in
// by callers.
constexpr int kLatoMiniatura = 96;
// Pixels per PDF point: the A4 placeholder of 595 × 842 points becomes int(892.5) × int(1263) =
// 892 × 1263 pixels.
constexpr double kScalaPdf = 1.5;

// "Salva" in a viewer's title bar; the bytes are shared with the viewer, copied only when saved.
void preparaPulsanteSalva(Gtk::Button& b, std::string nome,
                          std::shared_ptr<const std::vector<unsigned char>> contenuto) {
    b.set_label("Salva");
    b.get_accessible()->set_name("Salva");
    // The lambda keeps the shared bytes alive as long as the button's handler exists; *contenuto
    // is copied into the by-value parameter only at the click.
    b.signal_clicked().connect([nome = std::move(nome), contenuto] {
        spawn(salvaAllegatoConDialogo(nome, *contenuto), "Errore salvataggio allegato: ");
    });
}

} // namespace

// A ring above a wrapped, centred text, exposed to accessibility as a progress bar whose name is
// the current text.
ProgressoCircolare::ProgressoCircolare() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    installaCss();
    set_spacing(12);
    m_anello.set_size_request(64, 64);
    m_anello.set_halign(Gtk::ALIGN_CENTER);
    m_anello.signal_draw().connect(sigc::mem_fun(*this, &ProgressoCircolare::onDisegna));
    m_testo.set_justify(Gtk::JUSTIFY_CENTER);
    m_testo.set_line_wrap(true);
    m_testo.get_style_context()->add_class("tirella-allegati-progresso-testo");
    pack_start(m_anello, false, false);
    pack_start(m_testo, false, false);
    get_accessible()->set_role(Atk::ROLE_PROGRESS_BAR);
    // Bound to the widget (trackable): the timer goes with it.
    m_animazione = Glib::signal_timeout().connect(sigc::mem_fun(*this, &ProgressoCircolare::onAnima), 50);
    signal_unrealize().connect([this] { m_animazione.disconnect(); });
}

// The ring spins only while the fraction is at most 0. Each tick adds 0.15 rad, wrapped at 2π, so
// one turn takes about 42 ticks, roughly 2.1 s at 50 ms.
bool ProgressoCircolare::onAnima() {
    if (m_progresso.frazione <= 0) {
        m_fase = std::fmod(m_fase + 0.15, 2 * M_PI);
        m_anello.queue_draw();
    }
    return true;
}

// The text doubles as the accessible name, so a screen reader hears the same progress that is
// shown.
void ProgressoCircolare::setProgresso(const Progresso& p) {
    m_progresso = p;
    m_testo.set_text(p.testo);
    get_accessible()->set_name(p.testo);
    m_anello.queue_draw();
}

// The radius leaves 5 px inside the allocation for the 5 px stroke; a 64 × 64 area gives r = 27. A
// faint full ring in the theme colour is drawn first, then an orange arc starting at the top.
// While spinning, the arc is a quarter turn shifted by the phase. Otherwise it spans the fraction,
// capped at 1, so 0.25 ends at angle 0, a quarter of the way round.
bool ProgressoCircolare::onDisegna(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = m_anello.get_allocated_width(), h = m_anello.get_allocated_height();
    double r = std::min(w, h) / 2 - 5;
    auto colore = get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
    cr->set_line_width(5);
    cr->set_source_rgba(colore.get_red(), colore.get_green(), colore.get_blue(), 0.15);
    cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
    cr->stroke();
    cr->set_source_rgb(0.96, 0.49, 0.0); // the program's orange
    double inizio = -M_PI / 2, fine;
    if (m_progresso.frazione <= 0) {
        inizio += m_fase;
        fine = inizio + M_PI / 2;
    } else {
        fine = inizio + 2 * M_PI * std::min(1.0, m_progresso.frazione);
    }
    cr->arc(w / 2, h / 2, r, inizio, fine);
    cr->stroke();
    return true;
}

// The ring starts at fraction 0, so it spins until the first setProgresso carries a real fraction.
DialogDownloadAllegato::DialogDownloadAllegato(std::function<void()> annulla) : m_onAnnulla(std::move(annulla)) {
    installaCss();
    m_frame.get_style_context()->add_class("tirella-dialog");
    m_frame.set_spacing(16);
    m_frame.set_size_request(280, -1);
    m_progresso.setProgresso(Progresso{"Calcolo dimensione...", 0});
    m_annulla.set_label("Annulla");
    m_annulla.get_accessible()->set_name("Annulla");
    m_annulla.get_style_context()->add_class("tirella-allegati-annulla");
    m_annulla.set_halign(Gtk::ALIGN_CENTER);
    m_annulla.signal_clicked().connect(sigc::mem_fun(*this, &DialogDownloadAllegato::onAnnulla));
    m_frame.pack_start(m_progresso, false, false);
    m_frame.pack_start(m_annulla, false, false);
    // The dialog ignores a tap outside, but Escape means "Annulla".
    m_frame.signal_key_press_event().connect(
        [this](GdkEventKey* e) {
            // The handler is connected with after = false, so it runs before the default key
            // handling; returning true stops Escape there, and other keys go on.
            if (e->keyval != GDK_KEY_Escape) return false;
            onAnnulla();
            return true;
        },
        false);
    m_frame.show_all();
    // Focus inside the dialog, so Escape reaches it and Return presses "Annulla".
    m_frame.signal_map().connect([this] { m_annulla.grab_focus(); });
}

// The callback runs first so the download is told to stop before the dialog goes; the isOpen check
// skips close() when the dialog has already been closed.
void DialogDownloadAllegato::onAnnulla() {
    if (m_onAnnulla) m_onAnnulla();
    if (isOpen()) close();
}

// The name is the last path segment of the entry's name. The third member is left empty when
// nomeServerFisso is set, and otherwise repeats the name.
TesseraAllegato tesseraDaInviare(const VoceCaricamento& v, Glib::RefPtr<Gdk::Pixbuf> miniatura) {
    std::string nome = nomeMemorizzato(v.nome);
    return {nome, std::move(miniatura), v.nomeServerFisso ? std::string() : nome};
}

// Returns a null pixbuf for empty bytes, for bytes dimensioniImmagine rejects, and for any failure
// while decoding.
Glib::RefPtr<Gdk::Pixbuf> miniaturaAllegato(const std::vector<unsigned char>& bytes, int lato) {
    if (bytes.empty() || !dimensioniImmagine(bytes)) return {};
    try {
        auto loader = Gdk::PixbufLoader::create();
        // Shrinks to fit lato on the longer side but never enlarges: 4000 × 3000 with lato 96
        // gives s = 0.024 → 96 × 72. The max with 1 keeps a very thin image from reaching 0: 5000
        // × 10 → 96 × 1. Capturing loader by reference holds because the signal fires only inside
        // write and close below.
        loader->signal_size_prepared().connect([&loader, lato](int w, int h) {
            double s = std::min(1.0, double(lato) / std::max(w, h));
            loader->set_size(std::max(1, int(w * s)), std::max(1, int(h * s)));
        });
        loader->write(bytes.data(), bytes.size());
        loader->close();
        auto pb = loader->get_pixbuf();
        if (!pb) return {};
        // The orientation stored in the image is applied when the pixbuf yields an oriented copy;
        // otherwise the decoded pixbuf is used as it is.
        if (auto dritta = pb->apply_embedded_orientation()) return dritta;
        return pb;
    } catch (...) {
        return {};
    }
}

// Tiles are homogeneous and at most six per row; tapping a tile does not select it.
GrigliaAllegati::GrigliaAllegati() {
    installaCss();
    set_selection_mode(Gtk::SELECTION_NONE);
    set_homogeneous(true);
    set_max_children_per_line(6);
    set_row_spacing(8);
    set_column_spacing(8);
    get_accessible()->set_name("Allegati");
}

// Rebuilds every tile. The old children are removed from the box before their owners are cleared,
// so none is destroyed while still packed. Each handler captures the tile's index in tessere, so
// onApri and onRimuovi receive positions in the vector passed to this call.
void GrigliaAllegati::setTessere(const std::vector<TesseraAllegato>& tessere) {
    for (auto* c : get_children())
        remove(*c);
    m_pulsanti.clear();
    m_rimuovi.clear();
    m_figli.clear();
    for (std::size_t i = 0; i < tessere.size(); ++i) {
        const auto& t = tessere[i];
        // An empty label falls back to the stored name without its time prefix.
        std::string mostrato = t.etichetta.empty() ? nomeVisualizzato(t.nome) : t.etichetta;
        auto pulsante = std::make_unique<Gtk::Button>();
        pulsante->get_style_context()->add_class("tirella-allegati-tessera");
        pulsante->get_accessible()->set_name(mostrato);
        pulsante->set_tooltip_text(mostrato);
        auto colonna = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        std::unique_ptr<Gtk::Image> figura;
        if (t.miniatura) {
            figura = std::make_unique<Gtk::Image>(t.miniatura);
        } else {
            // Without a thumbnail, the icon and colour depend only on whether the shown name ends
            // in ".pdf", in any letter case.
            bool pdf = estensione(mostrato) == "pdf";
            figura = std::make_unique<Gtk::Image>();
            figura->set_from_icon_name(pdf ? "x-office-document-symbolic" : "text-x-generic-symbolic",
                                       Gtk::ICON_SIZE_DIALOG);
            figura->set_pixel_size(48);
            figura->get_style_context()->add_class(pdf ? "tirella-allegati-pdf" : "tirella-allegati-file");
        }
        figura->set_size_request(kLatoMiniatura, kLatoMiniatura);
        auto etichetta = std::make_unique<Gtk::Label>(mostrato);
        etichetta->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        etichetta->set_max_width_chars(14);
        etichetta->get_style_context()->add_class("tirella-allegati-nome");
        colonna->pack_start(*figura, false, false);
        colonna->pack_start(*etichetta, false, false);
        pulsante->add(*colonna);
        pulsante->signal_clicked().connect([this, i] {
            if (onApri) onApri(i);
        });
        auto sopra = std::make_unique<Gtk::Overlay>();
        sopra->add(*pulsante);
        auto via = std::make_unique<Gtk::Button>();
        via->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
        via->get_style_context()->add_class("tirella-allegati-rimuovi");
        via->get_accessible()->set_name("Rimuovi " + mostrato);
        via->set_tooltip_text("Rimuovi");
        via->set_halign(Gtk::ALIGN_END);
        via->set_valign(Gtk::ALIGN_START);
        via->signal_clicked().connect([this, i] {
            if (onRimuovi) onRimuovi(i);
        });
        sopra->add_overlay(*via);
        insert(*sopra, -1);
        // These widgets are not handed to GTK's ownership, so the vectors keep them alive for as
        // long as they stay packed.
        m_figli.push_back(std::move(figura));
        m_figli.push_back(std::move(etichetta));
        m_figli.push_back(std::move(colonna));
        m_pulsanti.push_back(std::move(pulsante));
        m_rimuovi.push_back(std::move(via));
        m_figli.push_back(std::move(sopra));
    }
    show_all();
    // show_all has just made every remove button visible, so the stored choice is applied again.
    setRimozione(m_rimozione);
}

// The choice is stored so that the next setTessere keeps it.
void GrigliaAllegati::setRimozione(bool attiva) {
    m_rimozione = attiva;
    for (auto& b : m_rimuovi) b->set_visible(attiva);
}

// The suggested name goes through nomeFileLocale first. Cancelling the dialog ends the task
// quietly. The bytes move into the worker, and only a std::exception from writing is turned into a
// log line and an error message.
Task<void> salvaAllegatoConDialogo(std::string nome, std::vector<unsigned char> contenuto) {
    auto dialoghi = PluginRegistry::instance().get<FileDialogService>();
    auto percorso = co_await dialoghi->saveFile("Salva allegato", nomeFileLocale(nome));
    if (!percorso) co_return;
    try {
        co_await runInWorker([p = *percorso, c = std::move(contenuto)] { salvaAllegatoIn(p, c); });
        if (Overlay::exists()) Overlay::instance().showMessage("Allegato salvato.", MessageKind::Success);
    } catch (const std::exception& e) {
        log("Errore salvataggio allegato: ", e.what());
        if (Overlay::exists()) Overlay::instance().showMessage("Errore durante il salvataggio.", MessageKind::Error);
    }
}

// Without a FileDialogService the result is an empty list, as if nothing was chosen. The filter
// always admits the three image patterns; PDF, Word and plain text are added unless soloImmagini
// is set.
Task<std::vector<std::string>> scegliFileAllegati(bool soloImmagini) {
    auto& registro = PluginRegistry::instance();
    if (!registro.has<FileDialogService>()) co_return std::vector<std::string>{};
    std::vector<std::string> estensioni{"*.jpg", "*.jpeg", "*.png"};
    if (!soloImmagini)
        for (const char* e : {"*.pdf", "*.doc", "*.docx", "*.txt"})
            estensioni.push_back(e);
    co_return co_await registro.get<FileDialogService>()->openFiles(
        soloImmagini ? "Scegli le immagini" : "Scegli i file",
        {FileFilter{soloImmagini ? "Immagini supportate" : "File supportati", std::move(estensioni)}});
}

// A missing camera service is handled like a NoCameraError: a warning, then nullopt. Any other
// exception from takePhoto propagates to the caller.
Task<std::optional<std::vector<unsigned char>>> scattaFoto() {
    auto& registro = PluginRegistry::instance();
    try {
        if (!registro.has<CameraService>()) throw NoCameraError();
        co_return co_await registro.get<CameraService>()->takePhoto();
    } catch (const NoCameraError&) {
        if (Overlay::exists()) Overlay::instance().showMessage("Nessuna fotocamera disponibile.", MessageKind::Warning);
    }
    co_return std::nullopt;
}

VisualizzatoreImmagine::VisualizzatoreImmagine(std::string nome, std::vector<unsigned char> contenuto)
    : m_nome(std::move(nome)), m_contenuto(std::move(contenuto)) {}

// The Salva button gets its own shared copy of the bytes; decoding is spawned so the page shows at
// once and the picture arrives later.
void VisualizzatoreImmagine::build() {
    installaCss();
    scaffold().setTitleBarColors("#000000", "#ffffff");
    scaffold().setTitle("");
    m_corpo.get_style_context()->add_class("tirella-black");
    m_vista.setMaxZoom(5.0);
    m_vista.get_accessible()->set_name(m_nome);
    m_corpo.pack_start(m_vista, true, true);
    preparaPulsanteSalva(m_salva, m_nome, std::make_shared<const std::vector<unsigned char>>(m_contenuto));
    scaffold().addAction(m_salva);
    scaffold().setBody(m_corpo);
    spawn(_decodifica(), "Errore apertura immagine: ");
}

Task<void> VisualizzatoreImmagine::_decodifica() {
    // self keeps the page alive across the wait, and the worker receives a copy of the bytes
    // rather than the member. Decoding with side 4096 reduces larger images so that their longer
    // side is 4096.
    auto self = shared_from_this();
    auto pb = co_await runInWorker([bytes = m_contenuto] { return miniaturaAllegato(bytes, 4096); });
    if (!mounted()) co_return;
    if (pb)
        m_vista.setImage(pb);
    else if (Overlay::exists())
        Overlay::instance().showMessage("Immagine non supportata", MessageKind::Error);
}

VisualizzatorePdf::VisualizzatorePdf(std::string nome, std::vector<unsigned char> contenuto)
    : m_nome(std::move(nome)), m_pdf(std::make_shared<const std::string>(contenuto.begin(), contenuto.end())) {}

void VisualizzatorePdf::build() {
    installaCss();
    scaffold().setTitle(m_nome);
    m_salva.set_label("Salva");
    m_salva.get_accessible()->set_name("Salva");
    m_salva.signal_clicked().connect([pdf = m_pdf, nome = m_nome] {
        spawn(salvaAllegatoConDialogo(nome, std::vector<unsigned char>(pdf->begin(), pdf->end())),
              "Errore salvataggio allegato: ");
    });
    scaffold().addAction(m_salva);
    m_colonna.set_halign(Gtk::ALIGN_CENTER);
    m_scorrimento.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_scorrimento.add(m_colonna);
    m_scorrimento.get_accessible()->set_name(m_nome);
    scaffold().setBody(m_scorrimento);
    // An exception from pageCount leaves n at 0, which shows the error text instead of pages.
    int n = 0;
    try {
        n = PluginRegistry::instance().get<PdfRenderer>()->pageCount(*m_pdf);
    } catch (const std::exception& e) {
        log("Errore apertura PDF: ", e.what());
    }
    if (n <= 0) {
        m_errore.set_text("Impossibile mostrare il documento.");
        m_colonna.pack_start(m_errore, false, false);
    }
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<PaginaPdf>();
        // A4 until the page is drawn and its size known.
        p->area.set_size_request(int(595 * kScalaPdf), int(842 * kScalaPdf));
        p->area.get_style_context()->add_class("tirella-allegati-pagina");
        p->area.get_accessible()->set_name("Pagina " + std::to_string(i + 1));
        p->area.signal_draw().connect(
            [this, i](const Cairo::RefPtr<Cairo::Context>& cr) { return _disegnaPagina(cr, i); });
        m_colonna.pack_start(p->area, false, false);
        m_pagine.push_back(std::move(p));
    }
    // Neither handler keeps the page alive, since both capture a raw this; dispose and the
    // destructor disconnect them.
    m_scorre = m_scorrimento.get_vadjustment()->signal_value_changed().connect([this] { _aggiornaVisibili(); });
    // The first pages once laid out; later ones as the view scrolls.
    m_primoDisegno = Glib::signal_timeout().connect(
        [this] {
            _aggiornaVisibili();
            return false;
        },
        50);
    m_scorrimento.show_all();
}

// Also done in the destructor, since a handler firing after teardown would reach a freed page.
void VisualizzatorePdf::dispose() {
    m_scorre.disconnect();
    m_primoDisegno.disconnect();
}

VisualizzatorePdf::~VisualizzatorePdf() {
    m_scorre.disconnect();
    m_primoDisegno.disconnect();
}

// Counts the pages whose rendering has arrived; pages that failed are not counted.
int VisualizzatorePdf::pagineDisegnate() const {
    int n = 0;
    for (auto& p : m_pagine)
        n += bool(p->immagine);
    return n;
}

// A page is marked once its span in the column overlaps the visible window [value, value + page
// size]. For value 1000 and page size 600, any page ending at or after 1000 and starting at or
// before 1600 is marked. A marked page is never unmarked, and pages not yet placed are skipped
// until the next scroll.
void VisualizzatorePdf::_aggiornaVisibili() {
    auto adj = m_scorrimento.get_vadjustment();
    double alto = adj->get_value(), basso = alto + adj->get_page_size();
    for (std::size_t i = 0; i < m_pagine.size(); ++i) {
        auto& p = *m_pagine[i];
        if (p.richiesta) continue;
        int x = 0, y = 0;
        if (!p.area.translate_coordinates(m_colonna, 0, 0, x, y)) continue;
        double fine = y + p.area.get_allocated_height();
        if (fine >= alto && y <= basso) p.richiesta = true;
    }
    // m_disegnando keeps a single drawing loop running; pages marked while it runs are found by
    // its next scan.
    if (!m_disegnando) {
        m_disegnando = true;
        spawn(_disegnaRichieste(), "Errore pagina PDF: ");
    }
}

// One page at a time, in order: the worker never holds more than one rendering.
Task<void> VisualizzatorePdf::_disegnaRichieste() {
    // Each round scans from the first page and takes the lowest-index page that is marked, not
    // drawn and not failed. The loop ends when none is left or the page is unmounted. A failure
    // marks the page, so it is not retried forever.
    auto self = shared_from_this();
    while (mounted()) {
        int prossima = -1;
        for (std::size_t i = 0; i < m_pagine.size(); ++i)
            if (m_pagine[i]->richiesta && !m_pagine[i]->immagine && !m_pagine[i]->fallita) {
                prossima = int(i);
                break;
            }
        if (prossima < 0) break;
        try {
            co_await _disegna(prossima);
        } catch (const std::exception& e) {
            log("Errore pagina PDF: ", e.what());
            if (prossima < int(m_pagine.size())) m_pagine[std::size_t(prossima)]->fallita = true;
        }
    }
    m_disegnando = false;
}

Task<void> VisualizzatorePdf::_disegna(int indice) {
    auto self = shared_from_this();
    // The renderer is taken on the main thread and captured with the shared PDF, so the worker
    // touches no member.
    auto renderer = PluginRegistry::instance().get<PdfRenderer>();
    auto immagine =
        co_await runInWorker([renderer, pdf = m_pdf, indice] { return renderer->renderPage(*pdf, indice, kScalaPdf); });
    if (!mounted()) co_return;
    // The rendered size replaces the A4 placeholder, which can shift the pages below; .at throws
    // for a bad index, and the drawing loop catches that.
    auto& p = *m_pagine.at(std::size_t(indice));
    p.immagine = immagine;
    p.area.set_size_request(immagine->get_width(), immagine->get_height());
    p.area.queue_draw();
}

// White first, so a page that is not yet rendered shows as a blank sheet; returning true stops
// further draw handlers.
bool VisualizzatorePdf::_disegnaPagina(const Cairo::RefPtr<Cairo::Context>& cr, int indice) {
    auto& p = *m_pagine.at(std::size_t(indice));
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    if (p.immagine) {
        cr->set_source(p.immagine, 0, 0);
        cr->paint();
    }
    return true;
}

VisualizzatoreTesto::VisualizzatoreTesto(std::string nome, std::vector<unsigned char> contenuto)
    : m_nome(std::move(nome)), m_contenuto(std::move(contenuto)) {}

void VisualizzatoreTesto::build() {
    installaCss();
    scaffold().setTitle(m_nome);
    preparaPulsanteSalva(m_salva, m_nome, std::make_shared<const std::vector<unsigned char>>(m_contenuto));
    scaffold().addAction(m_salva);
    // GTK labels need valid UTF-8, so broken byte sequences are replaced before display; the
    // length is passed because the bytes carry no terminating NUL.
    gchar* valido = g_utf8_make_valid(reinterpret_cast<const char*>(m_contenuto.data()), gssize(m_contenuto.size()));
    m_testo.set_text(valido);
    g_free(valido);
    m_testo.set_selectable(true);
    m_testo.set_line_wrap(true);
    // WRAP_WORD_CHAR also breaks long unbroken words, which together with the missing horizontal
    // scrollbar keeps every line within the width.
    m_testo.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    m_testo.set_xalign(0);
    m_testo.set_yalign(0);
    m_testo.get_style_context()->add_class("tirella-allegati-testo");
    m_testo.get_accessible()->set_name(m_nome);
    m_scorrimento.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorrimento.add(m_testo);
    scaffold().setBody(m_scorrimento);
    m_scorrimento.show_all();
}

Task<void> apriAllegato(std::shared_ptr<Page> pagina, std::shared_ptr<ElencoAllegati> elenco, std::size_t indice,
                        InviaRichiesta invia, MessaggiApertura messaggi) {
    // path and nome are copied because the list may be rebuilt during any wait below; stessaVoce
    // then checks that the index still points to an entry with the same path.
    if (indice >= elenco->voci.size()) co_return;
    const std::string path = elenco->voci[indice].path;
    const std::string nome = elenco->voci[indice].nome;
    auto stessaVoce = [&] { return indice < elenco->voci.size() && elenco->voci[indice].path == path; };
    if (!elenco->voci[indice].scaricato) {
        auto scaricamento = std::make_shared<ScaricamentoAllegato>(std::move(invia));
        auto dialogo = std::make_shared<DialogDownloadAllegato>([scaricamento] { scaricamento->annulla(); });
        scaricamento->onProgresso = [dialogo](const Progresso& p) { dialogo->setProgresso(p); };
        // The dialog's own task is awaited by a separate spawned task, so this coroutine can run
        // the download while the dialog stays open.
        auto chiuso = Overlay::instance().showDialog(dialogo, false);
        spawn([](Task<std::any> t) -> Task<void> { co_await std::move(t); }(std::move(chiuso)), "Dialogo download: ");
        EsitoDownload esito = co_await scaricamento->scarica(path);
        // The dialog is closed whatever the outcome; nothing is shown if the page left meanwhile.
        if (dialogo->isOpen()) dialogo->close();
        if (!pagina->mounted()) co_return;
        if (esito == EsitoDownload::Annullato) {
            Overlay::instance().showMessage("Download annullato.", MessageKind::Warning);
            co_return;
        }
        if (esito == EsitoDownload::Errore) {
            log("Errore download allegato: ", scaricamento->errore);
            Overlay::instance().showMessage("Errore durante il download.", MessageKind::Error);
            co_return;
        }
        if (!stessaVoce()) co_return; // the list was rebuilt meanwhile
        // The bytes are stored in the entry and it is marked downloaded, so a later open skips the
        // download.
        elenco->voci[indice].contenuto = std::move(scaricamento->contenuto);
        elenco->voci[indice].scaricato = true;
    }
    const std::string mostrato = nomeVisualizzato(nome);
    // A copy is passed on, so the entry keeps its bytes for the next open while the viewer owns
    // its own.
    std::vector<unsigned char> contenuto = elenco->voci[indice].contenuto;
    // The choice is made on the stored name, while viewers and the save dialog get the name
    // without its prefix.
    switch (tipoApertura(nome)) {
    case TipoApertura::Immagine:
        co_await pagina->navigator().pushAny(std::make_shared<VisualizzatoreImmagine>(mostrato, std::move(contenuto)));
        co_return;
    case TipoApertura::Pdf:
        co_await pagina->navigator().pushAny(std::make_shared<VisualizzatorePdf>(mostrato, std::move(contenuto)));
        co_return;
    case TipoApertura::Testo:
        co_await pagina->navigator().pushAny(std::make_shared<VisualizzatoreTesto>(mostrato, std::move(contenuto)));
        co_return;
    case TipoApertura::DaSalvare:
        co_await salvaAllegatoConDialogo(mostrato, std::move(contenuto));
        co_return;
    case TipoApertura::Documento:
        break;
    }
    // The Documento case writes the bytes to a private file in a worker and hands its file URI to
    // the desktop. A failed or refused launch leaves aperto false, which leads to the warning
    // naming the extension. A failed write shows erroreApertura only when that message is not
    // empty.
    std::string ext = estensione(mostrato);
    bool aperto = false;
    try {
        std::string file =
            co_await runInWorker([mostrato, c = std::move(contenuto)] { return scriviFilePrivato(mostrato, c); });
        if (!pagina->mounted()) co_return;
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        std::string indirizzo = uri ? uri : "";
        g_free(uri);
        try {
            aperto = co_await PluginRegistry::instance().get<UrlOpener>()->launch(indirizzo);
        } catch (const std::exception& e) {
            log("Apertura allegato non riuscita: ", e.what());
        }
        if (!pagina->mounted()) co_return;
    } catch (const std::exception& e) {
        log("Errore apertura allegato: ", e.what());
        if (pagina->mounted() && !messaggi.erroreApertura.empty())
            Overlay::instance().showMessage(messaggi.erroreApertura, MessageKind::Error);
        co_return;
    }
    if (!aperto) Overlay::instance().showMessage(messaggi.nessunaApp + ext, MessageKind::Warning);
}

} // namespace tirella
