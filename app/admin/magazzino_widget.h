// Widgets the warehouse pages share: their stylesheet, the availability badge, the loan-state
// icon, and the three-column photo grid with its red crosses.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/attachments/trasferimento_allegati.h"
#include "engine/async.h"

namespace tirella {

void installaCssMagazzino();

// A wrapping label aligned left with the stylesheet's classes; managed.
Gtk::Label& etichettaMagazzino(const std::string& testo, std::initializer_list<const char*> classi = {});

// A white check on green (available) or a white cross on red; managed.
Gtk::Widget& badgeDisponibilita(bool disponibile);
// The same badge on an image of one's own, set again as the article changes.
void impostaBadgeDisponibilita(Gtk::Image& img, bool disponibile);
// An orange timer (open) or a green double check (returned); managed.
Gtk::Widget& iconaStatoPrestito(bool aperto);

// Photos in three columns; each opens on a tap and, while the crosses are shown, has a red cross
// that removes it.
class GrigliaFotoArticolo : public Gtk::FlowBox {
public:
    GrigliaFotoArticolo();
    // One thumbnail per photo (null: a picture icon), with its name for the screen reader.
    void setFoto(const std::vector<Glib::RefPtr<Gdk::Pixbuf>>& miniature, const std::vector<std::string>& nomi,
                 bool conCroci);
    std::function<void(std::size_t)> onApri;
    std::function<void(std::size_t)> onElimina;
    std::size_t numeroFoto() const { return m_foto.size(); }
    Gtk::Button& foto(std::size_t i) { return *m_foto.at(i); }
    Gtk::Button* croce(std::size_t i) { return m_croci.at(i); }

private:
    std::vector<Gtk::Button*> m_foto;
    std::vector<Gtk::Button*> m_croci;
};

// The thumbnail of a base64 picture (null when it is none); widget-free, for runInWorker.
Glib::RefPtr<Gdk::Pixbuf> miniaturaDaBase64(const std::string& b64);

// What the article pages need from the session; empty members take the session's own.
struct ServiziFotoArticolo {
    InviaRichiesta invia;
    OrologioMillisecondi orologio; // default: millisecondiAdesso
};

// The images chosen in the picker, prepared, at most as many as fit beside `presenti` photos (the
// rest of the selection dropped); with none fitting, orange "Massimo 5 foto." and no picker.
// `onPreparazione` is told when the preparation starts and ends.
Task<std::vector<VoceCaricamento>> scegliFotoArticolo(std::size_t presenti, std::function<void(bool)> onPreparazione);
// One camera photo, prepared, sent under `nomeServer`; nothing when no photo was taken.
Task<std::optional<VoceCaricamento>> scattaFotoArticolo(std::string nomeServer,
                                                        std::function<void(bool)> onPreparazione);

} // namespace tirella
