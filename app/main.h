// Application entry, theme and the shell's small building blocks.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"
#include "engine/ui/theme.h"

namespace tirella {

enum class ThemeMode { light, dark, system };

std::string themeModeName(ThemeMode m);

class ThemeManager {
public:
    static Notifier<ThemeMode>& themeModeNotifier();
    // Reads "tema_selezionato": "light", "dark", anything else or nothing → system.
    static Task<void> init();
    // Sets the mode at once, then stores its name.
    static Task<void> changeTheme(ThemeMode mode);
    // The palette a mode shows, given the desktop's dark preference.
    static Palette paletteFor(ThemeMode mode, bool systemDark);
};

// "Tema dell'applicazione" with the segments "Chiaro", "Scuro", "Sistema"; follows the notifier.
class SelettoreTema : public Gtk::Box {
public:
    SelettoreTema();

private:
    void aggiorna(ThemeMode mode);
    Gtk::Label m_titolo;
    Gtk::Box m_segmenti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ToggleButton m_chiaro{"Chiaro"}, m_scuro{"Scuro"}, m_sistema{"Sistema"};
    bool m_aggiornando = false;
    Connection m_ascolto;
};

// The root: applies the theme of the notifier (and of the desktop in "system") and shows the first screen.
class Tirella {
public:
    static void run();
    // The palette now in force, its colours gliding over `transizioneMs`.
    static void applicaTema(int transizioneMs = 200);
};

// Keep-alive wrappers for pages of a page view: the page view keeps every page it built, so the
// wrapper only hands the child through.
class MantieniStato : public Gtk::Bin {
public:
    explicit MantieniStato(Gtk::Widget& child) { add(child); }
};
using LiteMantieniStato = MantieniStato;

// Placeholder until a screen lands: an empty page with a title and the settings drawer (theme).
class PaginaVuota : public Page {
public:
    explicit PaginaVuota(std::string titolo = "") : m_titolo(std::move(titolo)) {}
    void build() override;
    Gtk::Button& pulsanteImpostazioni() { return m_impostazioni; }

private:
    std::string m_titolo;
    Gtk::Box m_corpo;
    Gtk::Button m_impostazioni;
    Gtk::Box m_cassetto{Gtk::ORIENTATION_VERTICAL};
    SelettoreTema m_selettoreTema;
};

}  // namespace tirella
