// The main screen after login: a frame of four pages (bows, home, competitions, trainings) with a
// bottom bar, the home page itself, the settings drawer, and the upkeep of the session while it lives
// (server pushes, wake-up checks, leaving assistance mode).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/grafico_gare.h"
#include "app/griglia_strumenti.h"
#include "app/main.h"
#include "engine/notifier.h"
#include "engine/storage.h"
#include "engine/ui/bottom_navigation.h"
#include "engine/ui/engine.h"
#include "engine/ui/page.h"
#include "engine/ui/page_view.h"

namespace tirella {

// State of the home screen, apart from its widgets.
struct _Home {
    int indicePagina = 1;
    bool connesso = false;
    std::string tesseraMostrata;                 // whose profile photo was last loaded
    std::optional<std::string> immagineProfilo;  // photo file shown, none: the person icon
    bool avvisoEspanso = false;
    std::vector<Json> ultimiMessaggi;
    std::optional<gint64> ultimoIndietro;        // monotonic time of the last refused back action
};

class AggiornamentoSessione;
class ArchiPage;
class GarePage;
class Connessione;

class Home : public Page {
public:
    Home();
    ~Home() override;
    void build() override;
    void dispose() override;
    Task<bool> willPop() override;

    const _Home& stato() const { return m_stato; }

    // Push handler installed on the club link while the screen lives.
    Task<void> _gestisciNotificheServer(std::string payload);
    // The session's upkeep (pushes, data checks, pending writes, the dropped link).
    AggiornamentoSessione& sessione() { return *m_sessione; }
    // The title bar's "Riconnessione…" indicator.
    Gtk::Widget& indicatoreRiconnessione() { return m_riconnessione; }
    // The wake-up check and its reconnection step.
    Task<void> _riapriConnessioneInSicurezza();
    Task<void> _riapriConnessione();
    Task<void> _esciAssistenza();
    void didChangeAppLifecycleState(LifecycleState stato);

    // Loads of the home page (also run after the first frame).
    Task<void> _caricaFotoProfilo();
    Task<void> _caricaUltimiMessaggi();

    // Drawer actions.
    Task<void> _mostraDialogCambioPassword();
    Task<void> _mostraDialogTelegram();
    Task<void> _apriCronologiaNotifiche();
    Task<void> _logout();

    // How the application closes after two back presses (tests replace it).
    static std::function<void()> chiudiApplicazione;
    // The pages this screen opens, until their screens land (tests and later screens replace them).
    static std::function<std::shared_ptr<Page>()> creaDatiPersonali;
    static std::function<std::shared_ptr<Page>()> creaBacheca;
    static std::function<std::shared_ptr<Page>()> creaAdmin;

    // Widgets the tests drive.
    PageView& pageView() { return m_pagine; }
    BottomNavigation& barraNavigazione() { return m_barra; }
    Gtk::Button& pulsanteMenu() { return m_menu; }
    Gtk::Button& pulsanteEsciAssistenza() { return m_esciAssistenza; }
    Gtk::Button& pulsanteAggiungi() { return m_aggiungi; }
    ArchiPage& archi() { return *m_archi; }
    Gtk::Box& colonnaHome() { return m_colonna; }
    Gtk::Widget& strumenti() { return m_strumenti->contenuto(); }
    GraficoMieGare& grafico() { return *m_grafico; }
    Gtk::Button* pulsanteStaff() { return m_staff; }
    Gtk::Button& voceCassetto(const std::string& nome);
    const Glib::RefPtr<Gdk::Pixbuf>& fotoMostrata() const { return m_pixbufFoto; }

private:
    std::shared_ptr<Home> _self() { return std::static_pointer_cast<Home>(shared_from_this()); }
    Task<void> _controlloDati(std::string motivo);
    Task<void> _dopoPrimoFrame();
    Task<void> _risveglio();
    Task<void> _apriDatiPersonali();
    Task<void> _apriBacheca();
    void _installaGestorePush();
    void _costruisciCassetto();
    void _ricostruisciHome();
    void _aggiornaCornice();
    void _mostraFoto();
    void _apriUrl(const std::string& url);
    void _premiIndietro();

    _Home m_stato;
    Connection m_ascoltoTrigger;
    Connection m_ascoltoCiclo;
    Connection m_ascoltoTema;

    // Frame.
    Gtk::Box m_titolo{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image m_logo;
    Gtk::Label m_testoTitolo;
    Gtk::Box m_riconnessione{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Spinner m_spinnerRiconnessione;
    Gtk::Label m_testoRiconnessione;
    std::shared_ptr<AggiornamentoSessione> m_sessione;
    Gtk::Button m_menu;
    Gtk::Button m_esciAssistenza;
    PageView m_pagine;
    BottomNavigation m_barra;
    Gtk::Button m_aggiungi;
    std::shared_ptr<ArchiPage> m_archi;
    std::shared_ptr<GarePage> m_gare;
    // The link the session logged in with: its credentials (changed by a password change) serve a
    // link that a wake-up has to open anew.
    std::shared_ptr<Connessione> m_linkSessione;
    Gtk::Box m_paginaGare{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_paginaAllenamenti{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<MantieniStato> m_mantieni[4];

    // Home page.
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<GrigliaStrumenti> m_strumenti;
    std::unique_ptr<GraficoMieGare> m_grafico;
    Gtk::DrawingArea* m_foto = nullptr;
    Glib::RefPtr<Gdk::Pixbuf> m_pixbufFoto;
    Gtk::Button* m_staff = nullptr;

    // Drawer.
    Gtk::Box m_cassetto{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Widget>> m_widgetCassetto;
    std::unique_ptr<SelettoreTema> m_selettoreTema;
};

}  // namespace tirella
