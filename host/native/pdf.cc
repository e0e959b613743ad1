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

Gtk::Window* parentWindow() {
    return EngineView::exists() ? EngineView::instance().window() : nullptr;
}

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

class GtkPrinting : public PrintService {
public:
    Task<bool> printPdf(std::string pdfBytes, std::string jobName) override {
        auto* doc = openPdf(pdfBytes);
        auto op = Gtk::PrintOperation::create();
        op->set_job_name(jobName);
        op->set_n_pages(poppler_document_get_n_pages(doc));
        op->set_embed_page_setup(true);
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

} // namespace

std::shared_ptr<PrintService> creaStampa() {
    return std::make_shared<GtkPrinting>();
}
std::shared_ptr<PdfRenderer> creaRendererPdf() {
    return std::make_shared<PopplerRenderer>();
}

} // namespace tirella::host
