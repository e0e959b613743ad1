/*
 * Builds the small widgets the warehouse pages share, plus two coroutines that turn picked files
 * or a camera shot into prepared uploads. installaCssMagazzino hands one stylesheet to
 * addScreenCss, and the label, badge, loan-icon and photo-grid helpers attach its classes. The
 * factory helpers create widgets with make_managed and return references, so the container each
 * one is packed into becomes its owner. GrigliaFotoArticolo rebuilds all its cells on every
 * setFoto call and keeps parallel vectors of photo and cross buttons, whose index is what onApri
 * and onElimina receive. Both photo coroutines report the start and end of preparation through an
 * optional callback.
 */
#include "app/admin/magazzino_widget.h"

#include "app/admin/magazzino_regole.h"
#include "app/attachments/allegati_widget.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Side of a thumbnail in pixels: the grid sizes each image to it and each cell to it plus 24, and
// miniaturaDaBase64 passes it to miniaturaAllegato.
constexpr int kLatoMiniatura = 96;

// Colours are either theme variables (@t_primary, @t_on_surface) or fixed values; the -verde and
// -rosso badge classes are swapped by impostaBadgeDisponibilita, so a badge should carry only one
// of them at a time.
const char* const kCss = R"(
.tirella-mag-colonna { padding: 14px; }
.tirella-mag-carta { padding: 10px 12px; }
button.tirella-mag-apri { padding: 2px; }
.tirella-mag-titolo { font-weight: bold; }
.tirella-mag-grigio { color: alpha(@t_on_surface, 0.7); }
.tirella-mag-vuoto { font-style: italic; color: alpha(@t_on_surface, 0.7); padding: 12px; }
button.tirella-mag-tonale { background-image: none; background-color: alpha(@t_primary, 0.15); color: @t_primary;
                            border: none; border-radius: 18px; padding: 6px 16px; box-shadow: none; }
button.tirella-mag-tonale label { color: @t_primary; font-weight: bold; }
button.tirella-mag-tonale:disabled { background-color: alpha(@t_on_surface, 0.08); }
button.tirella-mag-tonale:disabled label { color: alpha(@t_on_surface, 0.4); }
.tirella-mag-badge { border-radius: 20px; min-width: 40px; min-height: 40px; color: #ffffff; }
.tirella-mag-badge-verde { background-color: #2E7D32; }
.tirella-mag-badge-rosso { background-color: #C62828; }
.tirella-mag-badge image { color: #ffffff; }
.tirella-mag-aperto { color: #EF6C00; }
.tirella-mag-restituito { color: #2E7D32; }
.tirella-mag-chiuso { color: #2E7D32; font-weight: bold; }
.tirella-mag-rosso { color: #C62828; font-weight: bold; }
.tirella-mag-verde { color: #2E7D32; font-weight: bold; }
.tirella-mag-errore { color: #C62828; }
.tirella-mag-nome { font-size: 22px; font-weight: bold; }
.tirella-mag-sezione { font-weight: bold; margin-top: 8px; }
button.tirella-mag-croce { background-image: none; background-color: #C62828; border-radius: 12px; min-width: 20px;
                           min-height: 20px; padding: 2px; border: none; box-shadow: none; margin: 2px; }
button.tirella-mag-croce image { color: #ffffff; }
button.tirella-mag-elimina { background-image: none; background-color: #FFCDD2; border: none; box-shadow: none; }
button.tirella-mag-elimina image { color: #C62828; }
button.tirella-mag-elimina-conferma { background-image: none; background-color: #C62828; border: none; }
button.tirella-mag-elimina-conferma label { color: #ffffff; }
.tirella-mag-titolo-rosso { color: #C62828; }
)";

} // namespace

// None of the helpers in this file calls this, so a page that uses them has to install the
// stylesheet itself before the classes take effect.
void installaCssMagazzino() {
    addScreenCss(kCss);
}

// The label is managed and only a reference is returned, so it belongs to whatever container it is
// packed into; class names are added in list order, and an empty list leaves a plain left-aligned
// wrapping label.
Gtk::Label& etichettaMagazzino(const std::string& testo, std::initializer_list<const char*> classi) {
    auto* l = Gtk::make_managed<Gtk::Label>(testo);
    l->set_xalign(0);
    l->set_line_wrap(true);
    for (auto* c : classi)
        classe(*l, c);
    return *l;
}

// Creates a managed image and styles it through impostaBadgeDisponibilita, so a new badge and a
// re-styled one look the same.
Gtk::Widget& badgeDisponibilita(bool disponibile) {
    auto* img = Gtk::make_managed<Gtk::Image>();
    impostaBadgeDisponibilita(*img, disponibile);
    return *img;
}

void impostaBadgeDisponibilita(Gtk::Image& img, bool disponibile) {
    img.set_from_icon_name(disponibile ? "object-select-symbolic" : "window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
    // The fixed 40×40 request matches the min-width and min-height of the badge class, keeping the
    // round background a circle.
    img.set_size_request(40, 40);
    auto stile = img.get_style_context();
    stile->add_class("tirella-mag-badge");
    // Removing the opposite colour first lets one image be re-styled when availability flips:
    // going from true to false removes -verde and then adds -rosso, never leaving both classes
    // set.
    stile->remove_class(disponibile ? "tirella-mag-badge-rosso" : "tirella-mag-badge-verde");
    stile->add_class(disponibile ? "tirella-mag-badge-verde" : "tirella-mag-badge-rosso");
    img.set_valign(Gtk::ALIGN_CENTER);
    // The accessible name follows the state, so a screen reader hears the change even though only
    // the icon and colour differ.
    accessibile(img, disponibile ? "Disponibile" : "Esaurito");
}

// Unlike the badge, this icon has no re-style counterpart: its colour class is added once, so a
// changed loan state needs a fresh icon.
Gtk::Widget& iconaStatoPrestito(bool aperto) {
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(aperto ? "alarm-symbolic" : "emblem-ok-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    classe(*img, aperto ? "tirella-mag-aperto" : "tirella-mag-restituito");
    img->set_valign(Gtk::ALIGN_CENTER);
    accessibile(*img, aperto ? "In corso" : "Restituito");
    return *img;
}

// Setting both the minimum and maximum children per line to 3 fixes the grid at three columns;
// homogeneous makes every cell as large as the largest.
GrigliaFotoArticolo::GrigliaFotoArticolo() {
    set_selection_mode(Gtk::SELECTION_NONE);
    set_homogeneous(true);
    set_min_children_per_line(3);
    set_max_children_per_line(3);
    set_row_spacing(8);
    set_column_spacing(8);
    set_halign(Gtk::ALIGN_START); // three thumbnails wide, not three thirds of the page
}

void GrigliaFotoArticolo::setFoto(const std::vector<Glib::RefPtr<Gdk::Pixbuf>>& miniature,
                                  const std::vector<std::string>& nomi, bool conCroci) {
    // Deleting every child destroys the previous cells together with their managed buttons, which
    // is why m_foto and m_croci are cleared before any old pointer could be read.
    for (auto* figlio : get_children())
        delete figlio;
    m_foto.clear();
    m_croci.clear();
    for (std::size_t i = 0; i < miniature.size(); ++i) {
        // Missing names fall back to a 1-based label: with three thumbnails and one name, the
        // second and third become "Foto 2" and "Foto 3".
        std::string nome = i < nomi.size() ? nomi[i] : "Foto " + std::to_string(i + 1);
        auto* sovrapposto = Gtk::make_managed<Gtk::Overlay>();
        sovrapposto->set_size_request(kLatoMiniatura + 24, kLatoMiniatura + 24);
        auto* pulsante = Gtk::make_managed<Gtk::Button>();
        pulsante->set_relief(Gtk::RELIEF_NONE);
        auto* img = Gtk::make_managed<Gtk::Image>();
        // A null thumbnail, such as one miniaturaDaBase64 could not decode, shows the generic
        // picture icon instead.
        if (miniature[i])
            img->set(miniature[i]);
        else
            img->set_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_DIALOG);
        img->set_size_request(kLatoMiniatura, kLatoMiniatura);
        pulsante->add(*img);
        accessibile(*pulsante, nome);
        // The lambda captures the index, not the button, and reads onApri at click time, so a
        // callback assigned after setFoto still receives the position in this call's `miniature`.
        pulsante->signal_clicked().connect([this, i] {
            if (onApri) onApri(i);
        });
        sovrapposto->add(*pulsante);
        // Stays null when crosses are off but is still pushed, keeping m_croci as long as m_foto
        // so croce(i) returns nullptr instead of throwing.
        Gtk::Button* croce = nullptr;
        if (conCroci) {
            croce = Gtk::make_managed<Gtk::Button>();
            croce->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
            classe(*croce, "tirella-mag-croce");
            croce->set_halign(Gtk::ALIGN_END);
            croce->set_valign(Gtk::ALIGN_START);
            accessibile(*croce, "Rimuovi " + nome);
            croce->signal_clicked().connect([this, i] {
                if (onElimina) onElimina(i);
            });
            sovrapposto->add_overlay(*croce);
        }
        // Position -1 appends, so the cells keep the same order as the vectors and the indices
        // given to the callbacks.
        insert(*sovrapposto, -1);
        m_foto.push_back(pulsante);
        m_croci.push_back(croce);
    }
    // Newly added GTK3 children start hidden, so the rebuilt cells appear only after this call.
    show_all();
}

// Any std::exception from decoding or scaling becomes an empty pointer, which setFoto draws as the
// picture icon.
Glib::RefPtr<Gdk::Pixbuf> miniaturaDaBase64(const std::string& b64) {
    try {
        return miniaturaAllegato(decodificaBase64Immagine(b64), kLatoMiniatura);
    } catch (const std::exception&) {
        return {};
    }
}

// Asks fotoAccettabili whether even one more photo fits beside `presenti`; a result of zero means
// the limit is already reached, so the warning is shown and the picker is never opened.
Task<std::vector<VoceCaricamento>> scegliFotoArticolo(std::size_t presenti, std::function<void(bool)> onPreparazione) {
    std::vector<VoceCaricamento> out;
    if (fotoAccettabili(presenti, 1) == 0) {
        Overlay::instance().showMessage("Massimo 5 foto.", MessageKind::Warning);
        co_return out;
    }
    auto scelti = co_await scegliFileAllegati(true);
    // Trims the selection to what fits: if three files are picked and fotoAccettabili(presenti, 3)
    // returns 2, the third is dropped. The min keeps resize from growing the vector.
    scelti.resize(std::min(scelti.size(), fotoAccettabili(presenti, scelti.size())));
    if (scelti.empty()) co_return out;
    // The preparation signal is sent only once there is something to prepare, and the matching
    // false follows after the loop.
    if (onPreparazione) onPreparazione(true);
    for (auto& percorso : scelti) {
        try {
            // A file that throws or reads as anything other than Pronta is skipped, so the result
            // can be shorter than the trimmed selection.
            auto letta = co_await preparaVoceDaFile(percorso, false, true);
            if (letta.esito == EsitoLettura::Pronta) out.push_back(std::move(letta.voce));
        } catch (const std::exception& e) {
            log("Errore preparazione foto: ", e.what());
        }
    }
    if (onPreparazione) onPreparazione(false);
    co_return out;
}

Task<std::optional<VoceCaricamento>> scattaFotoArticolo(std::string nomeServer,
                                                        std::function<void(bool)> onPreparazione) {
    // An empty result means no photo was taken; in that case onPreparazione is never called.
    auto jpeg = co_await scattaFoto();
    if (!jpeg) co_return std::nullopt;
    if (onPreparazione) onPreparazione(true);
    // An exception from preparaVoceDaFoto is not caught here and reaches whoever awaits this task.
    auto voce = co_await preparaVoceDaFoto(std::move(*jpeg), std::move(nomeServer));
    if (onPreparazione) onPreparazione(false);
    co_return voce;
}

} // namespace tirella
