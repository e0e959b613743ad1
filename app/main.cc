#include "app/main.h"

#include <clocale>

#include "app/attachments/trasferimento_allegati.h"
#include "app/dati_globali_chiavi.h"
#include "app/login_page.h"
#include "engine/log.h"
#include "engine/stages.h"
#include "engine/storage.h"
#include "engine/ui/font_warmup.h"
#include "engine/ui/engine.h"

namespace tirella {

std::string themeModeName(ThemeMode m) {
    switch (m) {
        case ThemeMode::light: return "light";
        case ThemeMode::dark: return "dark";
        case ThemeMode::system: break;
    }
    return "system";
}

Notifier<ThemeMode>& ThemeManager::themeModeNotifier() {
    static Notifier<ThemeMode> n(ThemeMode::system);
    return n;
}

Task<void> ThemeManager::init() {
    auto& prefs = PreferenceStore::instance();
    co_await prefs.load();
    auto v = prefs.getString(chiavi::temaSelezionato);
    ThemeMode m = ThemeMode::system;
    if (v == "light") m = ThemeMode::light;
    else if (v == "dark") m = ThemeMode::dark;
    themeModeNotifier().set(m);
}

Task<void> ThemeManager::changeTheme(ThemeMode mode) {
    themeModeNotifier().set(mode);
    co_await PreferenceStore::instance().setString(chiavi::temaSelezionato, themeModeName(mode));
}

Palette ThemeManager::paletteFor(ThemeMode mode, bool systemDark) {
    bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && systemDark);
    Palette p;
    p.dark = dark;
    p.primary = cssColor(0xFFFF7F2A);
    p.titleBarBackground = cssColor(0xFFFF7F2A);
    p.titleBarForeground = "#ffffff";
    if (dark) {
        p.pageBackground = cssColor(0xFF2C2C2C);
        p.surface = cssColor(0xFF3A3A3A);
        p.onSurface = cssColor(0xFFFCFCFC);
        p.card = cssColor(0xFF3A3A3A);
    } else {
        p.pageBackground = cssColor(0xFFEDEDED);
        p.surface = "#ffffff";
        p.onSurface = cssColor(0xFF020202);
        p.card = "#ffffff";
    }
    return p;
}

SelettoreTema::SelettoreTema() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    set_spacing(8);
    m_titolo.set_text("Tema dell'applicazione");
    m_titolo.set_xalign(0);
    pack_start(m_titolo, false, false);
    m_segmenti.get_style_context()->add_class("linked");
    m_segmenti.set_homogeneous(true);
    struct Seg {
        Gtk::ToggleButton* b;
        ThemeMode m;
    };
    for (Seg s : {Seg{&m_chiaro, ThemeMode::light}, Seg{&m_scuro, ThemeMode::dark}, Seg{&m_sistema, ThemeMode::system}}) {
        s.b->get_accessible()->set_name(s.b->get_label());
        m_segmenti.pack_start(*s.b, true, true);
        s.b->signal_toggled().connect([this, s] {
            if (m_aggiornando) return;
            if (!s.b->get_active()) {
                // A segment is never switched off by a click on itself.
                aggiorna(ThemeManager::themeModeNotifier().value());
                return;
            }
            spawn(ThemeManager::changeTheme(s.m), "Errore salvataggio tema: ");
        });
    }
    pack_start(m_segmenti, false, false);
    m_ascolto = ThemeManager::themeModeNotifier().listen([this](const ThemeMode& m) { aggiorna(m); });
    aggiorna(ThemeManager::themeModeNotifier().value());
}

void SelettoreTema::aggiorna(ThemeMode mode) {
    m_aggiornando = true;
    m_chiaro.set_active(mode == ThemeMode::light);
    m_scuro.set_active(mode == ThemeMode::dark);
    m_sistema.set_active(mode == ThemeMode::system);
    m_aggiornando = false;
}

void PaginaVuota::build() {
    scaffold().setTitle(m_titolo);
    scaffold().setBody(m_corpo);
    m_impostazioni.set_image_from_icon_name("preferences-system-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    m_impostazioni.set_relief(Gtk::RELIEF_NONE);
    m_impostazioni.get_accessible()->set_name("Impostazioni");
    m_impostazioni.set_tooltip_text("Impostazioni");
    m_impostazioni.signal_clicked().connect([this] { scaffold().openEndDrawer(); });
    scaffold().addAction(m_impostazioni);
    m_cassetto.set_spacing(16);
    m_cassetto.pack_start(m_selettoreTema, false, false);
    scaffold().setEndDrawer(m_cassetto, 0.85);
}

void Tirella::applicaTema(int transizioneMs) {
    applyPalette(ThemeManager::paletteFor(ThemeManager::themeModeNotifier().value(),
                                          SystemDarkWatcher::instance().prefersDark()),
                 transizioneMs);
}

void Tirella::run() {
    static Connection ascoltoTema;
    ascoltoTema = ThemeManager::themeModeNotifier().listen([](const ThemeMode&) { applicaTema(); });
    SystemDarkWatcher::instance().onChange([](bool) {
        if (ThemeManager::themeModeNotifier().value() == ThemeMode::system) applicaTema();
    });
    // At once: there is nothing on the screen yet to glide from. With the glide, the window's
    // first half second was redrawn whole at every frame (some 150 ms of the X server's time).
    applicaTema(0);
    adoptWarmFonts();
    EngineView::instance().runApp("Tirella", std::make_shared<LoginPage>(false));
}

namespace {
Task<void> avvia() {
    // Italian for the toolkit's own strings and dates; numbers stay in the C locale for JSON and I/O.
    std::setlocale(LC_MESSAGES, "it_IT.UTF-8");
    std::setlocale(LC_TIME, "it_IT.UTF-8");
    // The toolkit took the user's locale for everything; numbers in links, JSON and files stay "C".
    std::setlocale(LC_NUMERIC, "C");
    co_await SystemDarkWatcher::instance().init();
    co_await ThemeManager::init();
    benchStage("theme read");
    Tirella::run();
}
}  // namespace

}  // namespace tirella

// The engine runs the application through this symbol; the arguments are ignored.
extern "C" __attribute__((visibility("default"))) void tirella_app_main(int, const char* const*) {
    tirella::spawn(tirella::avvia(), "Errore avvio: ");
    // Files handed to the default application in an earlier run go at start-up.
    tirella::spawn(tirella::runInWorker([] { tirella::svuotaCartellaPrivataAllegati(); }), "Errore cartella allegati: ");
}

// The login screen's text, laid out ahead on a worker while the window is built.
extern "C" __attribute__((visibility("default"))) const char* tirella_app_first_text() {
    static const std::string testo = tirella::LoginPage::testiCampione();
    return testo.c_str();
}
