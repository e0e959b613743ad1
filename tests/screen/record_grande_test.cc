// A member with years of trainings: a 5 MB record downloaded, cached and saved again while the
// window keeps drawing. The decoding and the serialising run on a worker; what stays on the main
// loop (hand-over copies, the write's bookkeeping) must never hold a frame for 100 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/record_grande.h"

namespace tirella::test {
namespace {

using namespace std::chrono_literals;

// The longest time between two frames of the window while it is watched, and how many it drew.
struct Fotogrammi {
    gint64 ultimo = 0, gapMassimo = 0;
    int contati = 0;
    static gboolean tick(GtkWidget*, GdkFrameClock* orologio, gpointer p) {
        auto* f = static_cast<Fotogrammi*>(p);
        gint64 ora = gdk_frame_clock_get_frame_time(orologio);
        if (f->ultimo) f->gapMassimo = std::max(f->gapMassimo, ora - f->ultimo);
        f->ultimo = ora;
        ++f->contati;
        return G_SOURCE_CONTINUE;
    }
    double gapMs() const { return double(gapMassimo) / 1000.0; }
};

Task<void> scaricaESalva(std::string testo) {
    auto scaricato = co_await DatiGlobali::leggiRecordScaricato(std::move(testo), "1001");
    DatiGlobali::sostituisciRecord(std::move(scaricato.record));
    ultimaModifica = "stamp-1";
    co_await DatiGlobali::salvaDatiLocale(std::move(scaricato.testo));
    // A training changed: the whole record is serialised and cached again.
    DatiGlobali::arciere["vet"][1][0]["descrizione"] = "Senza vento";
    ultimaModifica = "stamp-2";
    co_await DatiGlobali::salvaDatiLocale();
}

class RecordGrande : public ScreenTest {};

TEST_F(RecordGrande, TheWindowKeepsDrawingWhileA5MBRecordIsReadAndSaved) {
    runTask(PreferenceStore::instance().load());
    std::string testo = scriviJson(recordGrande());
    ASSERT_GT(testo.size(), 5'000'000u);

    Gtk::Box colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner spinner;
    spinner.set_size_request(48, 48);
    colonna.pack_start(spinner, false, false);
    nav().show(std::make_shared<PaginaOspite>(colonna, "Dati", 300));
    spinner.start();
    settle();

    Fotogrammi f;
    guint id = gtk_widget_add_tick_callback(GTK_WIDGET(spinner.gobj()), &Fotogrammi::tick, &f, nullptr);
    settle(200ms); // frames are running before the work starts
    runTask(scaricaESalva(std::move(testo)), 60s);
    settle(100ms);
    gtk_widget_remove_tick_callback(GTK_WIDGET(spinner.gobj()), id);

    auto& store = PreferenceStore::instance();
    ASSERT_EQ(store.getString(chiavi::ultimaModifica).value_or(""), "stamp-2");
    EXPECT_NE(store.getString(chiavi::arciereJson).value_or("").find("Senza vento"), std::string::npos);
    EXPECT_GT(f.contati, 10) << "the window did not draw while it was watched";
    EXPECT_LT(f.gapMs(), 100.0) << "a frame waited " << f.gapMs() << " ms";
    RecordProperty("gap_max_ms", std::to_string(f.gapMs()));
    RecordProperty("frames", f.contati);
}

} // namespace
} // namespace tirella::test
