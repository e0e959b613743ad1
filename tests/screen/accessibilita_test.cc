// A screen reader walks the accessible tree at any moment, also while pages slide in and out and
// messages come and go. No accessible may hand out a broken state set or a reference it does not
// own then: GTK reports either as a CRITICAL, and a reader gets garbage or crashes.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/engine.h"
#include "tests/screen/screen_fixture.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// Counts CRITICAL and WARNING lines of the toolkit's libraries while it lives.
class Avvisi {
public:
    Avvisi() {
        for (const char* d : kDomini)
            m_id.push_back(
                g_log_set_handler(d, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), &conta, this));
    }
    ~Avvisi() {
        for (size_t i = 0; i < m_id.size(); ++i)
            g_log_remove_handler(kDomini[i], m_id[i]);
    }
    std::vector<std::string> righe;

private:
    static constexpr const char* kDomini[] = {"Atk", "GLib-GObject", "Gtk", "Gdk", "GLib", "atk-bridge"};
    static void conta(const gchar* dominio, GLogLevelFlags, const gchar* testo, gpointer p) {
        static_cast<Avvisi*>(p)->righe.push_back(std::string(dominio ? dominio : "") + ": " + testo);
    }
    std::vector<guint> m_id;
};

// What a reader asks of every node: name, role, states, children.
int leggi(AtkObject* o, int profondita = 0) {
    if (!o || profondita > 60) return 0;
    int n = 1;
    (void)atk_object_get_name(o);
    (void)atk_object_get_role(o);
    if (AtkStateSet* s = atk_object_ref_state_set(o)) {
        (void)atk_state_set_contains_state(s, ATK_STATE_SHOWING);
        g_object_unref(s);
    }
    if (AtkRelationSet* r = atk_object_ref_relation_set(o)) g_object_unref(r);
    int figli = atk_object_get_n_accessible_children(o);
    for (int i = 0; i < figli; ++i) {
        AtkObject* c = atk_object_ref_accessible_child(o, i);
        if (!c) continue;
        n += leggi(c, profondita + 1);
        g_object_unref(c);
    }
    return n;
}

class Ricca : public Page {
public:
    explicit Ricca(std::string t) : m_t(std::move(t)) {}
    void build() override {
        scaffold().setTitle(m_t);
        for (int i = 0; i < 20; ++i) {
            auto* riga = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
            riga->pack_start(*Gtk::make_managed<Gtk::Label>("Voce " + std::to_string(i)), false, false);
            riga->pack_start(*Gtk::make_managed<Gtk::Button>("Apri"), false, false);
            riga->pack_start(*Gtk::make_managed<Gtk::Entry>(), false, false);
            riga->pack_start(*Gtk::make_managed<Gtk::Switch>(), false, false);
            m_lista.pack_start(*riga, false, false);
        }
        m_scorri.add(m_lista);
        m_scorri.show_all();
        scaffold().setBody(m_scorri);
    }

private:
    std::string m_t;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_lista{Gtk::ORIENTATION_VERTICAL};
};

Task<void> chiedi(std::shared_ptr<SimpleDialog> d) {
    co_await EngineView::instance().overlay().showDialog(std::move(d));
}

Task<void> apri(std::shared_ptr<Page> pagina) {
    co_await EngineView::instance().navigator().pushAny(std::move(pagina));
}

class LetturaAccessibile : public ScreenTest {};

TEST_F(LetturaAccessibile, TheTreeReadDuringPageChangesAndMessagesGivesNoCritical) {
    view().runApp("Prova", std::make_shared<Ricca>("Radice"));
    settle();
    {
        Avvisi prova; // the watch hears the lines it is for
        (void)atk_object_ref_state_set(nullptr);
        ASSERT_EQ(prova.righe.size(), 1u);
    }
    Avvisi avvisi;
    AtkObject* radice = gtk_widget_get_accessible(GTK_WIDGET(window().gobj()));
    int nodi = 0;
    // A reader that never stops: the tree is walked every 3 ms while the window changes.
    auto lettore = Glib::signal_timeout().connect(
        [&] {
            nodi = std::max(nodi, leggi(radice));
            return true;
        },
        3);
    for (int giro = 0; giro < 3; ++giro) {
        auto pagina = std::make_shared<Ricca>("Dettaglio " + std::to_string(giro));
        spawn(apri(pagina));
        settle(120ms); // inside the slide
        overlay().showMessage("Salvato", MessageKind::Success, 300ms);
        settle(400ms);
        auto dialogo = std::make_shared<SimpleDialog>("Elimina", "Sei sicuro?", std::vector<std::string>{"No", "Sì"});
        spawn(chiedi(dialogo));
        settle(150ms);
        click(dialogo->button(0));
        settle(100ms);
        nav().pop();
        settle(120ms);
        nav().replace(std::make_shared<Ricca>("Radice " + std::to_string(giro)));
        settle(400ms);
    }
    lettore.disconnect();
    EXPECT_GT(nodi, 50) << "the walk did not reach the pages";
    std::string tutte;
    for (auto& r : avvisi.righe)
        tutte += r + "\n";
    EXPECT_TRUE(avvisi.righe.empty()) << tutte;
}

} // namespace
} // namespace tirella::test
