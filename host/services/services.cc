#include "host/services/services.h"

#include <gtkmm.h>
#include <libsecret/secret.h>
#include <poppler.h>

#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/log.h"
#include "engine/ui/engine.h"

namespace tirella::host {

namespace {

Gtk::Window* parentWindow() {
    return EngineView::exists() ? EngineView::instance().window() : nullptr;
}

class NativeFileDialogs : public FileDialogService {
public:
    Task<std::optional<std::string>> openFile(std::string title, std::vector<FileFilter> filters) override {
        auto paths = co_await run(GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filters, false);
        co_return paths.empty() ? std::nullopt : std::optional<std::string>(paths.front());
    }
    Task<std::vector<std::string>> openFiles(std::string title, std::vector<FileFilter> filters) override {
        co_return co_await run(GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filters, true);
    }
    Task<std::optional<std::string>> saveFile(std::string title, std::string suggestedName) override {
        auto paths = co_await run(GTK_FILE_CHOOSER_ACTION_SAVE, title, suggestedName, {}, false);
        co_return paths.empty() ? std::nullopt : std::optional<std::string>(paths.front());
    }

private:
    static Task<std::vector<std::string>> run(GtkFileChooserAction action, std::string title, std::string name,
                                              std::vector<FileFilter> filters, bool multiple) {
        Gtk::Window* parent = parentWindow();
        GtkFileChooserNative* dlg =
            gtk_file_chooser_native_new(title.c_str(), parent ? parent->gobj() : nullptr, action,
                                        action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Salva" : "_Apri", "_Annulla");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dlg), multiple);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), TRUE);
            if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), name.c_str());
        }
        for (auto& f : filters) {
            GtkFileFilter* ff = gtk_file_filter_new();
            gtk_file_filter_set_name(ff, f.name.c_str());
            for (auto& p : f.patterns)
                gtk_file_filter_add_pattern(ff, patternAnyCase(p).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), ff);
        }
        Completer<int> done;
        auto* box = new Completer<int>(done);
        g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer p) {
                             auto* c = static_cast<Completer<int>*>(p);
                             c->complete(response);
                             delete c;
                         }),
                         box);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
        int response = co_await done.wait();
        std::vector<std::string> out;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
            for (GSList* l = files; l; l = l->next) {
                out.emplace_back(static_cast<char*>(l->data));
                g_free(l->data);
            }
            g_slist_free(files);
        }
        g_object_unref(dlg);
        co_return out;
    }
};

const SecretSchema* schema() {
    static const SecretSchema s = {
        "it.tirella.app.credenziali",
        SECRET_SCHEMA_NONE,
        {{"chiave", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

class LibsecretStore : public SecureStore {
public:
    Task<std::optional<std::string>> read(std::string key) override {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            secret_password_lookup(schema(), nullptr, cb, ud, "chiave", key.c_str(), nullptr);
        });
        GError* err = nullptr;
        gchar* v = secret_password_lookup_finish(res.get(), &err);
        if (err) throwGError(err);
        if (!v) co_return std::nullopt;
        std::string out(v);
        secret_password_free(v);
        co_return out;
    }
    Task<void> write(std::string key, std::string value) override {
        std::string label = "Tirella: " + key;
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, cb, ud,
                                  "chiave", key.c_str(), nullptr);
        });
        GError* err = nullptr;
        if (!secret_password_store_finish(res.get(), &err)) throwGError(err);
    }
    Task<void> remove(std::string key) override {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            secret_password_clear(schema(), nullptr, cb, ud, "chiave", key.c_str(), nullptr);
        });
        GError* err = nullptr;
        secret_password_clear_finish(res.get(), &err);
        if (err) throwGError(err);
    }
};

PopplerDocument* openPdf(const std::string& bytes) {
    GBytes* b = g_bytes_new(bytes.data(), bytes.size());
    GError* err = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(b, nullptr, &err);
    g_bytes_unref(b);
    if (!doc) throwGError(err);
    return doc;
}

class PopplerRenderer : public PdfRenderer {
public:
    int pageCount(const std::string& pdfBytes) override {
        PopplerDocument* doc = openPdf(pdfBytes);
        int n = poppler_document_get_n_pages(doc);
        g_object_unref(doc);
        return n;
    }
    Cairo::RefPtr<Cairo::ImageSurface> renderPage(const std::string& pdfBytes, int index, double scale) override {
        PopplerDocument* doc = openPdf(pdfBytes);
        PopplerPage* page = poppler_document_get_page(doc, index);
        if (!page) {
            g_object_unref(doc);
            throw std::runtime_error("pagina inesistente");
        }
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(w * scale), int(h * scale));
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        cr->scale(scale, scale);
        poppler_page_render(page, cr->cobj());
        g_object_unref(page);
        g_object_unref(doc);
        return surface;
    }
};

// A window with every page rendered once, top to bottom; closing it ends the preview.
void mostraAnteprima(PopplerDocument* doc, const std::string& titolo, Glib::RefPtr<Gtk::PrintOperationPreview> anteprima,
                     Gtk::Window* genitore) {
    auto* finestra = new Gtk::Window();
    finestra->set_title(titolo);
    finestra->set_default_size(680, 820);
    if (genitore) {
        finestra->set_transient_for(*genitore);
        finestra->set_modal(true);
    }
    auto* scorri = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* colonna = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    colonna->set_border_width(12);
    int n = poppler_document_get_n_pages(doc);
    for (int i = 0; i < n; ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        if (!page) continue;
        double w = 0, h = 0;
        poppler_page_get_size(page, &w, &h);
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(w), int(h));
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        poppler_page_render(page, cr->cobj());
        g_object_unref(page);
        auto* img = Gtk::make_managed<Gtk::Image>(Gdk::Pixbuf::create(surface, 0, 0, int(w), int(h)));
        img->get_accessible()->set_name(std::to_string(i + 1) + " / " + std::to_string(n));
        colonna->pack_start(*img, false, false);
    }
    scorri->add(*colonna);
    finestra->add(*scorri);
    finestra->signal_hide().connect([finestra, anteprima] {
        anteprima->end_preview();
        Glib::signal_idle().connect_once([finestra] { delete finestra; });
    });
    finestra->show_all();
}

class GtkPrinting : public PrintService {
public:
    Task<bool> printPdf(std::string pdfBytes, std::string jobName) override {
        auto* doc = openPdf(pdfBytes);
        auto op = Gtk::PrintOperation::create();
        op->set_job_name(jobName);
        op->set_n_pages(poppler_document_get_n_pages(doc));
        op->set_embed_page_setup(true);
        // "Print to file" offers the document's own name instead of "output.pdf".
        auto impostazioni = Gtk::PrintSettings::create();
        std::string base = jobName;
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pdf") == 0) base.resize(base.size() - 4);
        impostazioni->set(GTK_PRINT_SETTINGS_OUTPUT_BASENAME, base);
        impostazioni->set(GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        op->set_print_settings(impostazioni);
        // The preview is drawn here from the same pages: no external previewer is needed.
        op->signal_preview().connect(
            [doc, jobName](const Glib::RefPtr<Gtk::PrintOperationPreview>& anteprima, const Glib::RefPtr<Gtk::PrintContext>&,
                           Gtk::Window* genitore) {
                mostraAnteprima(doc, jobName, anteprima, genitore);
                return true;
            },
            false);
        op->signal_draw_page().connect([doc](const Glib::RefPtr<Gtk::PrintContext>& ctx, int nr) {
            PopplerPage* page = poppler_document_get_page(doc, nr);
            if (!page) return;
            double w = 0, h = 0;
            poppler_page_get_size(page, &w, &h);
            auto cr = ctx->get_cairo_context();
            double s = std::min(ctx->get_width() / w, ctx->get_height() / h);
            cr->scale(s, s);
            poppler_page_render_for_printing(page, cr->cobj());
            g_object_unref(page);
        });
        Completer<bool> done;
        op->signal_done().connect([done](Gtk::PrintOperationResult r) mutable {
            done.complete(r == Gtk::PRINT_OPERATION_RESULT_APPLY || r == Gtk::PRINT_OPERATION_RESULT_IN_PROGRESS);
        });
        op->set_allow_async(true);
        Gtk::Window* parent = parentWindow();
        Gtk::PrintOperationResult r = parent ? op->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, *parent)
                                             : op->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG);
        bool ok = false;
        if (r == Gtk::PRINT_OPERATION_RESULT_IN_PROGRESS)
            ok = co_await done.wait();
        else
            ok = r == Gtk::PRINT_OPERATION_RESULT_APPLY;
        g_object_unref(doc);
        co_return ok;
    }
};

class GioUrlOpener : public UrlOpener {
public:
    Task<bool> canLaunch(std::string url) override {
        gchar* scheme = g_uri_parse_scheme(url.c_str());
        if (!scheme) co_return false;
        GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme);
        g_free(scheme);
        if (!info) co_return false;
        g_object_unref(info);
        co_return true;
    }
    Task<bool> launch(std::string url) override {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, cb, ud);
        });
        GError* err = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(res.get(), &err)) throwGError(err);
        co_return true;
    }
};

} // namespace

void registerPlugins(PluginRegistry& registry) {
    registry.set<FileDialogService>(std::make_shared<NativeFileDialogs>());
    registry.set<SecureStore>(std::make_shared<LibsecretStore>());
    registry.set<PrintService>(std::make_shared<GtkPrinting>());
    registry.set<PdfRenderer>(std::make_shared<PopplerRenderer>());
    registry.set<UrlOpener>(std::make_shared<GioUrlOpener>());
    registry.set<CameraService>(creaFotocamera());
}

} // namespace tirella::host
