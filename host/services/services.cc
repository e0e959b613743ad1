#include "host/services/services.h"

#include <gtkmm.h>
#include <libsecret/secret.h>

#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/libreria_dinamica.h"
#include "engine/log.h"
#include "engine/ui/engine.h"
#include "host/native/native.h"

namespace tirella::host {

namespace {

Gtk::Window* parentWindow() {
    return EngineView::exists() ? EngineView::instance().window() : nullptr;
}

// Every public method reduces to run. The single-file variants return the first path, or nullopt
// when run returns no paths.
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
    // The parameters are taken by value because this coroutine suspends and must keep them after
    // the caller's arguments are gone. A save dialog asks before overwriting and preselects name
    // only when name is non-empty. Each filter becomes one GtkFileFilter whose patterns are first
    // passed through patternAnyCase.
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
        // The response handler is a plain C callback, so a heap copy of the completer travels as
        // its user data; the handler completes it and deletes it, while the local done is the one
        // awaited.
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
        // Only ACCEPT yields paths. Cancel, close or any other response gives an empty vector,
        // which the callers turn into nullopt. Each filename is copied into out before its GLib
        // string is freed.
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
            for (GSList* l = files; l; l = l->next) {
                out.emplace_back(static_cast<char*>(l->data));
                g_free(l->data);
            }
            g_slist_free(files);
        }
        // The dialog is released only after its filenames have been read.
        g_object_unref(dlg);
        co_return out;
    }
};

// Every secret is identified by a single string attribute, "chiave". The entry with a null name
// terminates the attribute list. The schema is static, so its address stays valid across the
// asynchronous calls.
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

// libsecret (with libgcrypt) is opened on the first use of the store, after the first frame: only
// the header is compiled in, for the schema's types.
struct Secret {
    // Pointer types are taken from the header declarations, so every call through them is checked
    // against libsecret's own signatures.
    decltype(&secret_password_lookup) lookup;
    decltype(&secret_password_lookup_finish) lookupFinish;
    decltype(&secret_password_free) free;
    decltype(&secret_password_store) store;
    decltype(&secret_password_store_finish) storeFinish;
    decltype(&secret_password_clear) clear;
    decltype(&secret_password_clear_finish) clearFinish;
};

// A library that cannot be opened fails that call (and the next one tries again).
const Secret& secret() {
    // Initialization runs at most once successfully per process, and concurrent first callers wait
    // for it, as C++ guarantees for function-local statics.
    static const Secret s = [] {
        LibreriaDinamica lib("libsecret-1.so.0", "Portachiavi non disponibile: ");
        Secret f{};
        lib.simbolo("secret_password_lookup", f.lookup);
        lib.simbolo("secret_password_lookup_finish", f.lookupFinish);
        lib.simbolo("secret_password_free", f.free);
        lib.simbolo("secret_password_store", f.store);
        lib.simbolo("secret_password_store_finish", f.storeFinish);
        lib.simbolo("secret_password_clear", f.clear);
        lib.simbolo("secret_password_clear_finish", f.clearFinish);
        return f;
    }();
    return s;
}

class LibsecretStore : public SecureStore {
public:
    // The lookup matches chiave = key in any collection; the trailing nullptr ends the variadic
    // attribute list. An error throws, no match gives nullopt, and a found value is copied before
    // it is freed with libsecret's own free function.
    Task<std::optional<std::string>> read(std::string key) override {
        const Secret& f = secret();
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            f.lookup(schema(), nullptr, cb, ud, "chiave", key.c_str(), nullptr);
        });
        GError* err = nullptr;
        gchar* v = f.lookupFinish(res.get(), &err);
        if (err) throwGError(err);
        if (!v) co_return std::nullopt;
        std::string out(v);
        f.free(v);
        co_return out;
    }
    // The secret goes into the default collection under the label "Tirella: <key>", for example
    // "Tirella: token" for the key "token".
    Task<void> write(std::string key, std::string value) override {
        const Secret& f = secret();
        std::string label = "Tirella: " + key;
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            f.store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, cb, ud, "chiave",
                    key.c_str(), nullptr);
        });
        GError* err = nullptr;
        if (!f.storeFinish(res.get(), &err)) throwGError(err);
    }
    // clearFinish's return value is ignored and only a set error throws, so removing a key that is
    // absent is not an error.
    Task<void> remove(std::string key) override {
        const Secret& f = secret();
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            f.clear(schema(), nullptr, cb, ud, "chiave", key.c_str(), nullptr);
        });
        GError* err = nullptr;
        f.clearFinish(res.get(), &err);
        if (err) throwGError(err);
    }
};

class GioUrlOpener : public UrlOpener {
public:
    // A synchronous check wrapped in a Task. Text with no parsable scheme, or a scheme no
    // installed application handles, gives false. The rest of the URL is not examined.
    Task<bool> canLaunch(std::string url) override {
        gchar* scheme = g_uri_parse_scheme(url.c_str());
        if (!scheme) co_return false;
        GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme);
        g_free(scheme);
        if (!info) co_return false;
        g_object_unref(info);
        co_return true;
    }
    // A failed launch throws rather than returning false, so a returned value is always true.
    Task<bool> launch(std::string url) override {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, cb, ud);
        });
        GError* err = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(res.get(), &err)) throwGError(err);
        co_return true;
    }
};

// The services of libtirella_native.so, opened on the first call of any of them. A module that
// cannot be opened fails that call (and the next one tries again).
NativeServices& nativeServices() {
    // The module is looked up in the project directory when an engine view exists, otherwise in
    // the current directory, for example "./libtirella_native.so".
    static NativeServices services = [] {
        std::string file = std::string(EngineView::exists() ? EngineView::instance().project().directory : ".") +
                           "/" + kNativeModuleFile;
        LibreriaDinamica modulo(file.c_str(), "Servizi nativi non disponibili: ");
        NativeServicesFn fill = nullptr;
        modulo.simbolo(kNativeServicesSymbol, fill);
        NativeServices s;
        // fill sets the three shared pointers; the filled struct is then kept in the static for
        // all later calls.
        fill(&s);
        return s;
    }();
    return services;
}

class LazyPrinting : public PrintService {
public:
    Task<bool> printPdf(std::string pdfBytes, std::string jobName) override {
        co_return co_await nativeServices().printing->printPdf(std::move(pdfBytes), std::move(jobName));
    }
};

class LazyPdfRenderer : public PdfRenderer {
public:
    int pageCount(const std::string& pdfBytes) override { return nativeServices().pdfRenderer->pageCount(pdfBytes); }
    Cairo::RefPtr<Cairo::ImageSurface> renderPage(const std::string& pdfBytes, int page, double scale) override {
        return nativeServices().pdfRenderer->renderPage(pdfBytes, page, scale);
    }
};

class LazyCamera : public CameraService {
public:
    Task<std::optional<std::vector<unsigned char>>> takePhoto() override {
        co_return co_await nativeServices().camera->takePhoto();
    }
};

} // namespace

// The order here is the one the header states.
void registerPlugins(PluginRegistry& registry) {
    registry.set<FileDialogService>(std::make_shared<NativeFileDialogs>());
    registry.set<SecureStore>(std::make_shared<LibsecretStore>());
    registry.set<PrintService>(std::make_shared<LazyPrinting>());
    registry.set<PdfRenderer>(std::make_shared<LazyPdfRenderer>());
    registry.set<UrlOpener>(std::make_shared<GioUrlOpener>());
    registry.set<CameraService>(std::make_shared<LazyCamera>());
}

} // namespace tirella::host
