/*
 * Builds the training hub as a scrolling column of cards: two buttons that open the personal and
 * the assigned training lists, a card that hosts the training chart, and a two-line preview of the
 * coach's note with a link to its full page. The hub reads the current archer from
 * DatiGlobali::arciere. It redoes the chart and the preview each time
 * DatiGlobali::triggerAggiornamento notifies. The note page renders the full note through
 * notaPerMarkdown and then markdownInPango, and it adds the same screen CSS as the hub.
 */
#include "app/pagina_allenamenti.h"

#include "app/dati_globali.h"
#include "app/grafico_allenamenti.h"
#include "app/lista_allenamenti_page.h"
#include "app/pagina_allenamenti_regole.h"
#include "app/score_record.h"
#include "app/widget_comuni.h"
#include "engine/ui/engine.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

const char* const kCss = R"(
.tirella-allen-hub { padding: 12px 12px 24px 12px; }
.tirella-allen-titolo { font-size: 24px; font-weight: bold; margin: 8px 6px 4px 6px; }
.tirella-allen-carta { padding: 16px; }
.tirella-allen-carta-titolo { font-size: 17px; font-weight: bold; }
.tirella-allen-pulsante { padding: 12px; border-radius: 10px; text-shadow: none; -gtk-icon-shadow: none; }
.tirella-allen-pulsante label { font-weight: bold; }
.tirella-allen-pulsante image { color: white; }
.tirella-allen-nota { font-size: 15px; }
.tirella-allen-link { background: none; border: none; box-shadow: none; padding: 4px 8px; }
.tirella-allen-link label { color: @t_primary; font-weight: bold; }
.tirella-allen-nota-pagina { padding: 20px; font-size: 16pt; }
)";

// Returns the current archer's card as text. It gives "" when there is no archer object or when
// "tessera" is missing or null, and writes a number with dump(). It is used only to tell whether
// the chart belongs to another archer.
std::string tesseraArciere() {
    const Json& a = DatiGlobali::arciere;
    if (!a.is_object()) return "";
    auto it = a.find("tessera");
    if (it == a.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void preparaPulsante(Gtk::Button& b, const std::string& testo, const char* icona) {
    // The icon and the label sit in a centred row that the button owns through make_managed. The
    // button's text also becomes its accessible name.
    auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    riga->set_halign(Gtk::ALIGN_CENTER);
    riga->pack_start(*Gtk::make_managed<Gtk::Image>(icona, Gtk::ICON_SIZE_BUTTON), false, false);
    riga->pack_start(*Gtk::make_managed<Gtk::Label>(testo), false, false);
    b.add(*riga);
    b.get_style_context()->add_class("tirella-primary-button");
    b.get_style_context()->add_class("tirella-allen-pulsante");
    accessibile(b, testo);
}

// The title is packed first, so anything packed into the card later appears below it.
void preparaCarta(Gtk::Box& carta, Gtk::Label& titolo, const std::string& testo) {
    carta.set_spacing(12);
    carta.get_style_context()->add_class("tirella-card");
    carta.get_style_context()->add_class("tirella-allen-carta");
    titolo.set_text(testo);
    titolo.set_xalign(0);
    titolo.get_style_context()->add_class("tirella-allen-carta-titolo");
    carta.pack_start(titolo, false, false);
}

} // namespace

PaginaAllenamenti::PaginaAllenamenti() {
    addScreenCss(kCss);
    // The page never scrolls sideways; it scrolls vertically only when the column is taller than
    // the window.
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_colonna.set_spacing(6);
    m_colonna.get_style_context()->add_class("tirella-allen-hub");

    m_titolo.set_text("Hub Allenamenti");
    m_titolo.set_xalign(0);
    m_titolo.get_style_context()->add_class("tirella-allen-titolo");
    m_colonna.pack_start(m_titolo, false, false);

    preparaCarta(m_cartaListe, m_titoloListe, "I tuoi Allenamenti:");
    preparaPulsante(m_personali, "Allenamenti Personali", "avatar-default-symbolic");
    preparaPulsante(m_assegnati, "Allenamenti Assegnati", "view-list-bullet-symbolic");
    m_personali.signal_clicked().connect([this] { _apriLista(vetPersonali, "Personale"); });
    m_assegnati.signal_clicked().connect([this] { _apriLista(vetAssegnati, "Assegnati"); });
    m_cartaListe.pack_start(m_personali, false, false);
    m_cartaListe.pack_start(m_assegnati, false, false);
    m_colonna.pack_start(m_cartaListe, false, false);

    preparaCarta(m_cartaGrafico, m_titoloGrafico, "Grafico Allenamenti:");
    m_colonna.pack_start(m_cartaGrafico, false, false);

    preparaCarta(m_cartaNota, m_titoloNota, "Note dall'istruttore");
    m_anteprima.set_xalign(0);
    m_anteprima.set_line_wrap(true);
    m_anteprima.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    m_anteprima.set_lines(2);
    m_anteprima.set_ellipsize(Pango::ELLIPSIZE_END);
    m_anteprima.get_style_context()->add_class("tirella-allen-nota");
    m_continua.set_label("Continua a leggere");
    m_continua.set_halign(Gtk::ALIGN_END);
    m_continua.get_style_context()->add_class("tirella-allen-link");
    accessibile(m_continua, "Continua a leggere");
    m_continua.signal_clicked().connect([this] { _apriNota(); });
    m_cartaNota.pack_start(m_anteprima, false, false);
    m_cartaNota.pack_start(m_continua, false, false);
    m_colonna.pack_start(m_cartaNota, false, false);

    add(m_colonna);
    // The listener is set up before the first rebuild, which is called directly. Every later
    // notification rebuilds the page, whatever its value.
    m_ascoltoTrigger = DatiGlobali::triggerAggiornamento.listen([this](const int&) { _ricostruisci(); });
    _ricostruisci();
    // show_all also reveals the chart that the first rebuild created.
    show_all();
}

// The destructor is defined here because GraficoAllenamentiWidget is only forward-declared in the
// header, and unique_ptr's deleter needs the complete type.
PaginaAllenamenti::~PaginaAllenamenti() = default;

void PaginaAllenamenti::_ricostruisci() {
    // The chart reads the record itself; a new one only when the record is another archer's.
    std::string tessera = tesseraArciere();
    // The first rebuild always creates a chart, even for the card "", because m_graficoCreato
    // starts false. Later rebuilds replace the chart only when the card changes.
    if (!m_graficoCreato || tessera != m_tesseraGrafico) {
        // The old widget is removed from the box before the unique_ptr destroys it, so the box
        // never holds a destroyed child.
        if (m_grafico) m_cartaGrafico.remove(*m_grafico);
        m_grafico = std::make_unique<GraficoAllenamentiWidget>();
        m_cartaGrafico.pack_start(*m_grafico, false, false);
        m_grafico->show_all();
        m_tesseraGrafico = tessera;
        m_graficoCreato = true;
    }
    std::string anteprima = tirella::anteprimaNota(DatiGlobali::arciere);
    // Two lines in all, whatever the note's line breaks: Pango would allow two per paragraph, so the
    // first two lines are joined by line separators into one paragraph, with an ellipsis when more follow
    // (a long line still wraps and ends in Pango's own ellipsis).
    std::string riga;
    // righe counts the line being written, starting at 1. Example: "a\r\nb\nc" gives "a", a line
    // separator, then "b". The second newline makes righe 3, so an ellipsis is added and "c" is
    // not shown.
    int righe = 1;
    for (char c : anteprima) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (++righe > 2) {
                riga += "\u2026";
                break;
            }
            riga += "\u2028";
        } else {
            riga += c;
        }
    }
    m_anteprima.set_text(riga);
    // The accessible name gets the whole preview with all its lines, not the two-line text on
    // screen.
    accessibile(m_anteprima, anteprima);
}

void PaginaAllenamenti::_apriLista(size_t posizione, const std::string& etichetta) {
    // Does nothing when no engine view exists, so a click before the application runs has no
    // effect.
    if (!EngineView::exists()) return;
    EngineView::instance().navigator().show(std::make_shared<ListaAllenamentiPage>(posizione, etichetta));
}

void PaginaAllenamenti::_apriNota() {
    if (!EngineView::exists()) return;
    // The page gets the full note, unlike the preview, which has '*', '_' and '#' removed.
    EngineView::instance().navigator().show(
        std::make_shared<PaginaNotaIstruttore>(notaIstruttore(DatiGlobali::arciere)));
}

PaginaNotaIstruttore::PaginaNotaIstruttore(std::string nota) : m_nota(std::move(nota)) {}

void PaginaNotaIstruttore::build() {
    addScreenCss(kCss);
    scaffold().setTitle("Note dall'istruttore");
    // notaPerMarkdown turns each line break into a markdown hard break before the text is
    // converted to Pango markup.
    m_testo.set_markup(markdownInPango(notaPerMarkdown(m_nota)));
    m_testo.set_xalign(0);
    m_testo.set_yalign(0);
    m_testo.set_valign(Gtk::ALIGN_START);
    m_testo.set_line_wrap(true);
    m_testo.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    m_testo.get_style_context()->add_class("tirella-allen-nota-pagina");
    // get_text returns the label's text without the markup tags, so the accessible name is plain
    // text.
    accessibile(m_testo, m_testo.get_text());
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_testo);
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
}

} // namespace tirella
