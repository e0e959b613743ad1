// The PDF services: pages drawn by poppler for the in-app viewer, and printing through
// GtkPrintOperation.
#include <gtkmm.h>
#include <poppler.h>

#include <algorithm>
#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/ui/engine.h"
#include "host/native/native.h"

namespace tirella::host {

namespace {

// The engine's window when an EngineView exists, so the print dialog can be made transient for it;
// null otherwise, and the dialog then opens without a parent.
Gtk::Window* parentWindow() {
    return EngineView::exists() ? EngineView::instance().window() : nullptr;
}

// Parses the whole byte string as a PDF with no password. The caller owns the returned document
// and must g_object_unref it; on failure the GError goes to throwGError and nothing is returned.
PopplerDocument* openPdf(const std::string& bytes) {
    GBytes* b = g_bytes_new(bytes.data(), bytes.size());
    GError* err = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(b, nullptr, &err);
    g_bytes_unref(b);
    if (!doc) throwGError(err);
    return doc;
}

// Every call reopens the document from the bytes, so nothing is cached between pageCount and
// renderPage: a viewer that draws ten pages parses the same PDF ten times.
class PopplerRenderer : public PdfRenderer {
public:
    int pageCount(const std::string& pdfBytes) override {
        PopplerDocument* doc = openPdf(pdfBytes);
        int n = poppler_document_get_n_pages(doc);
        g_object_unref(doc);
        return n;
    }
    // The index is zero-based, as in poppler. The surface is the page size in points times scale,
    // truncated: an A4 page of 595×842 points at scale 2 gives 1190×1684 pixels. White is painted
    // before scaling because an ARGB32 surface starts out transparent.
    Cairo::RefPtr<Cairo::ImageSurface> renderPage(const std::string& pdfBytes, int index, double scale) override {
        PopplerDocument* doc = openPdf(pdfBytes);
        PopplerPage* page = poppler_document_get_page(doc, index);
        // An out-of-range index yields no page; the document is released before the throw so that
        // it does not leak.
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
    // The window is a plain heap object, not managed by a parent; it is freed by the hide handler
    // below. It is modal and transient only when GTK passed a parent window.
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
    // Pages are drawn at scale 1, one pixel per point. A page poppler cannot return is skipped,
    // but the labels keep their positions: with 12 pages the seventh still reads "7 / 12".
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
    // Closing the window ends the preview, which GTK needs before it can continue. Deletion is
    // deferred to idle because the window is still emitting its own hide signal at this point; the
    // captured RefPtr keeps the preview object alive until then.
    finestra->signal_hide().connect([finestra, anteprima] {
        anteprima->end_preview();
        Glib::signal_idle().connect_once([finestra] { delete finestra; });
    });
    finestra->show_all();
}

// One print operation per call. The poppler document opened here is captured as a raw pointer by
// both the preview and draw_page handlers, so it is released only after the operation has
// finished.
class GtkPrinting : public PrintService {
public:
    Task<bool> printPdf(std::string pdfBytes, std::string jobName) override {
        auto* doc = openPdf(pdfBytes);
        auto op = Gtk::PrintOperation::create();
        op->set_job_name(jobName);
        // The page count comes from the PDF, so the page numbers GTK passes to draw_page are
        // poppler's zero-based indexes.
        op->set_n_pages(poppler_document_get_n_pages(doc));
        op->set_embed_page_setup(true);
        // "Print to file" offers the document's own name instead of "output.pdf".
        auto impostazioni = Gtk::PrintSettings::create();
        std::string base = jobName;
        // ".pdf" is stripped only when something precedes it: "Verbale.pdf" becomes "Verbale",
        // while a job named just ".pdf" (size 4) stays unchanged.
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pdf") == 0) base.resize(base.size() - 4);
        impostazioni->set(GTK_PRINT_SETTINGS_OUTPUT_BASENAME, base);
        impostazioni->set(GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        op->set_print_settings(impostazioni);
        // The preview is drawn here from the same pages: no external previewer is needed.
        op->signal_preview().connect(
            [doc, jobName](const Glib::RefPtr<Gtk::PrintOperationPreview>& anteprima, const Glib::RefPtr<Gtk::PrintContext>&,
                           Gtk::Window* genitore) {
                // Returning true tells GTK that this handler shows the preview itself.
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
            // One uniform scale fits the whole page into the printable area without distortion: a
            // 595×842 page on a 500×800 area gives min(0.840, 0.950) = 0.840.
            double s = std::min(ctx->get_width() / w, ctx->get_height() / h);
            cr->scale(s, s);
            poppler_page_render_for_printing(page, cr->cobj());
            g_object_unref(page);
        });
        Completer<bool> done;
        // With async allowed, run may return IN_PROGRESS and deliver the real outcome here
        // instead. Both APPLY and IN_PROGRESS count as printed; cancel and error do not.
        op->signal_done().connect([done](Gtk::PrintOperationResult r) mutable {
            done.complete(r == Gtk::PRINT_OPERATION_RESULT_APPLY || r == Gtk::PRINT_OPERATION_RESULT_IN_PROGRESS);
        });
        op->set_allow_async(true);
        Gtk::Window* parent = parentWindow();
        Gtk::PrintOperationResult r = parent ? op->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, *parent)
                                             : op->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG);
        // run's own result decides unless it is IN_PROGRESS, in which case the coroutine waits for
        // signal_done. Only then is doc unreferenced, because the handlers may use it until that
        // point.
        bool ok = false;
        if (r == Gtk::PRINT_OPERATION_RESULT_IN_PROGRESS)
            ok = co_await done.wait();
        else
            ok = r == Gtk::PRINT_OPERATION_RESULT_APPLY;
        g_object_unref(doc);
        co_return ok;
    }
};

} // namespace

// Factories that the module's exported function calls to fill NativeServices.
std::shared_ptr<PrintService> creaStampa() {
    return std::make_shared<GtkPrinting>();
}
std::shared_ptr<PdfRenderer> creaRendererPdf() {
    return std::make_shared<PopplerRenderer>();
}

} // namespace tirella::host
