// The desktop's webcam through GStreamer: a small dialog with a live preview and "Scatta" that gives
// one JPEG. TIRELLA_CAMERA_SOURCE may name a GStreamer source description used instead of the
// detected camera (a developer's test pattern: "videotestsrc").
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtkmm.h>

#include <memory>

#include "engine/log.h"
#include "engine/ui/engine.h"
#include "host/native/native.h"

namespace tirella::host {

namespace {

constexpr int kLarghezzaAnteprima = 640;
constexpr int kAltezzaAnteprima = 480;

// The first video source the device monitor sees, as an element; null when there is none.
GstElement* sorgenteRilevata() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstElement* sorgente = nullptr;
    if (gst_device_monitor_start(monitor)) {
        GList* dispositivi = gst_device_monitor_get_devices(monitor);
        // Only the first device listed is used, created as an element named "sorgente"; with no
        // device the result stays null.
        if (dispositivi) sorgente = gst_device_create_element(GST_DEVICE(dispositivi->data), "sorgente");
        g_list_free_full(dispositivi, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return sorgente;
}

class DialogoFotocamera {
public:
    // Takes over one reference each to the pipeline and the sink; the destructor drops both.
    DialogoFotocamera(GstElement* pipeline, GstElement* sink,
                      Completer<std::optional<std::vector<unsigned char>>> fatto)
        : m_pipeline(pipeline), m_sink(sink), m_fatto(std::move(fatto)) {
        // Without an engine view the dialog has no transient parent.
        Gtk::Window* padre = EngineView::exists() ? EngineView::instance().window() : nullptr;
        m_finestra.set_title("Fotocamera");
        m_finestra.set_modal(true);
        if (padre) m_finestra.set_transient_for(*padre);
        m_finestra.set_default_size(kLarghezzaAnteprima, kAltezzaAnteprima + 60);
        m_anteprima.set_size_request(kLarghezzaAnteprima / 2, kAltezzaAnteprima / 2);
        m_anteprima.set_hexpand(true);
        m_anteprima.set_vexpand(true);
        m_anteprima.get_accessible()->set_name("Anteprima fotocamera");
        m_scatta.set_label("Scatta");
        m_annulla.set_label("Annulla");
        // Stays insensitive until a first frame has been decoded into m_ultimo.
        m_scatta.set_sensitive(false);
        m_pulsanti.set_spacing(8);
        m_pulsanti.set_halign(Gtk::ALIGN_END);
        m_pulsanti.set_margin_top(8);
        m_pulsanti.set_margin_bottom(8);
        m_pulsanti.set_margin_end(8);
        m_pulsanti.pack_start(m_annulla, false, false);
        m_pulsanti.pack_start(m_scatta, false, false);
        m_scatola.pack_start(m_anteprima, true, true);
        m_scatola.pack_start(m_pulsanti, false, false);
        m_finestra.add(m_scatola);

        m_anteprima.signal_draw().connect(sigc::mem_fun(*this, &DialogoFotocamera::onDisegna));
        m_scatta.signal_clicked().connect(sigc::mem_fun(*this, &DialogoFotocamera::onScatta));
        m_annulla.signal_clicked().connect([this] { concludi(std::nullopt); });
        // Returning true keeps GTK from destroying the member window; it is only hidden, through
        // concludi.
        m_finestra.signal_delete_event().connect([this](GdkEventAny*) {
            concludi(std::nullopt);
            return true;
        });
        // Connected before the default handler (last argument false), so Escape cancels before the
        // window handles it.
        m_finestra.signal_key_press_event().connect(
            [this](GdkEventKey* e) {
                if (e->keyval != GDK_KEY_Escape) return false;
                concludi(std::nullopt);
                return true;
            },
            false);
        // Polls every 33 ms, about 30 times a second, for bus errors and the newest frame. It runs
        // on the main loop, so each sample is handled there.
        m_timer = Glib::signal_timeout().connect(sigc::mem_fun(*this, &DialogoFotocamera::onFotogramma), 33);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        m_finestra.show_all();
        m_scatta.grab_focus();
    }

    ~DialogoFotocamera() {
        m_timer.disconnect();
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_sink);
        gst_object_unref(m_pipeline);
    }

private:
    bool onFotogramma() {
        // An error on the bus (camera unplugged, busy) ends the dialog with NoCameraError.
        GstBus* bus = gst_element_get_bus(m_pipeline);
        // Takes only an error message, without waiting; other messages stay on the bus.
        GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (m) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            log("Errore fotocamera: ", e ? e->message : "sconosciuto");
            g_clear_error(&e);
            gst_message_unref(m);
            // Returning false afterwards also ends this timeout.
            m_fatto.fail(std::make_exception_ptr(NoCameraError()));
            chiudi();
            return false;
        }
        // Timeout 0: returns at once, null when no new frame is ready.
        GstSample* campione = gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 0);
        if (!campione) return true;
        GstCaps* caps = gst_sample_get_caps(campione);
        GstStructure* s = gst_caps_get_structure(caps, 0);
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        GstBuffer* buffer = gst_sample_get_buffer(campione);
        GstMapInfo map;
        if (w > 0 && h > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Example: w = 641 gives 1923 + 3 = 1926, masked to 1924; w = 640 stays 1920.
            int stride = (w * 3 + 3) & ~3; // RGB rows are padded to four bytes
            // A buffer shorter than stride × height is skipped, so the pixbuf never reads past the
            // map.
            if (map.size >= gsize(stride) * gsize(h)) {
                GdkPixbuf* vista =
                    gdk_pixbuf_new_from_data(map.data, GDK_COLORSPACE_RGB, FALSE, 8, w, h, stride, nullptr, nullptr);
                // `vista` only wraps the mapped memory, which is unmapped below, so the frame is
                // copied before it is kept.
                m_ultimo = Glib::wrap(gdk_pixbuf_copy(vista));
                g_object_unref(vista);
                m_scatta.set_sensitive(true);
                m_anteprima.queue_draw();
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(campione);
        return true;
    }

    bool onDisegna(const Cairo::RefPtr<Cairo::Context>& cr) {
        int w = m_anteprima.get_allocated_width(), h = m_anteprima.get_allocated_height();
        cr->set_source_rgb(0, 0, 0);
        cr->paint();
        if (!m_ultimo) return true;
        // Fits the frame inside the area, keeping its aspect ratio, and centres it. A 640×480
        // frame in an 800×480 area gives a scale of min(1.25, 1) = 1 and an x offset of 80.
        double scala = std::min(double(w) / m_ultimo->get_width(), double(h) / m_ultimo->get_height());
        cr->translate((w - m_ultimo->get_width() * scala) / 2, (h - m_ultimo->get_height() * scala) / 2);
        cr->scale(scala, scala);
        Gdk::Cairo::set_source_pixbuf(cr, m_ultimo, 0, 0);
        cr->paint();
        return true;
    }

    void onScatta() {
        if (!m_ultimo) return;
        gchar* buf = nullptr;
        gsize n = 0;
        // Encodes the last previewed frame, not a new capture, as a JPEG at quality 92.
        if (!gdk_pixbuf_save_to_buffer(m_ultimo->gobj(), &buf, &n, "jpeg", nullptr, "quality", "92", nullptr)) {
            m_fatto.fail(std::make_exception_ptr(std::runtime_error("Foto non codificata")));
            chiudi();
            return;
        }
        // Copied into a vector so the GLib buffer can be freed at once.
        std::vector<unsigned char> jpeg(reinterpret_cast<unsigned char*>(buf),
                                        reinterpret_cast<unsigned char*>(buf) + n);
        g_free(buf);
        concludi(std::move(jpeg));
    }

    void concludi(std::optional<std::vector<unsigned char>> foto) {
        // Cancel, Escape and closing can each arrive, so only the first of them completes the
        // result; the window is closed every time.
        if (!m_fatto.completed()) m_fatto.complete(std::move(foto));
        chiudi();
    }
    // Can run more than once; the destructor stops the pipeline again.
    void chiudi() {
        m_timer.disconnect();
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        m_finestra.hide();
    }

    GstElement* m_pipeline;
    GstElement* m_sink;
    Completer<std::optional<std::vector<unsigned char>>> m_fatto;
    Gtk::Window m_finestra;
    Gtk::Box m_scatola{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::DrawingArea m_anteprima;
    Gtk::Button m_scatta, m_annulla;
    Glib::RefPtr<Gdk::Pixbuf> m_ultimo;
    sigc::connection m_timer;
};

class GstCamera : public CameraService {
public:
    Task<std::optional<std::vector<unsigned char>>> takePhoto() override {
        GError* errore = nullptr;
        // Without GStreamer the call ends with NoCameraError instead of a photo.
        if (!gst_init_check(nullptr, nullptr, &errore)) {
            log("GStreamer non disponibile: ", errore ? errore->message : "");
            g_clear_error(&errore);
            throw NoCameraError();
        }
        const char* descrizione = g_getenv("TIRELLA_CAMERA_SOURCE");
        std::string sorgenteScelta = descrizione ? descrizione : "";
        // Probing the devices may take a moment: off the main loop.
        GstElement* sorgente = co_await runInWorker([sorgenteScelta]() -> GstElement* {
            // With TRUE, unlinked pads become ghost pads of the bin, so the bin can be linked like
            // a single source.
            if (!sorgenteScelta.empty()) return gst_parse_bin_from_description(sorgenteScelta.c_str(), TRUE, nullptr);
            return sorgenteRilevata();
        });
        if (!sorgente) throw NoCameraError();
        GstElement* pipeline = gst_pipeline_new("fotocamera");
        GstElement* converti = gst_element_factory_make("videoconvert", nullptr);
        GstElement* scala = gst_element_factory_make("videoscale", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", "uscita");
        // None is in the pipeline yet, so each created element and the source are released one by
        // one.
        if (!converti || !scala || !sink) {
            for (GstElement* e : {converti, scala, sink})
                if (e) gst_object_unref(e);
            gst_object_unref(sorgente);
            gst_object_unref(pipeline);
            log("Errore fotocamera: elementi GStreamer mancanti");
            throw NoCameraError();
        }
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGB");
        // Raw RGB only; one buffer kept, older ones dropped, and no clock sync, so the timer
        // always finds the newest frame.
        g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        // From here the pipeline owns the four elements.
        gst_bin_add_many(GST_BIN(pipeline), sorgente, converti, scala, sink, nullptr);
        if (!gst_element_link_many(sorgente, converti, scala, sink, nullptr)) {
            // Dropping the pipeline also releases the elements it holds.
            gst_object_unref(pipeline);
            throw NoCameraError();
        }
        // An extra reference on the sink, because the dialog unrefs the sink and the pipeline
        // separately.
        gst_object_ref(sink);
        Completer<std::optional<std::vector<unsigned char>>> fatto;
        // The dialog lives until the wait below returns; its destruction then stops and releases
        // the pipeline.
        auto dialogo = std::make_unique<DialogoFotocamera>(pipeline, sink, fatto);
        auto foto = co_await fatto.wait(std::chrono::hours(24));
        co_return foto;
    }
};

} // namespace

std::shared_ptr<CameraService> creaFotocamera() {
    return std::make_shared<GstCamera>();
}

} // namespace tirella::host
