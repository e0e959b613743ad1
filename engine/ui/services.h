// Platform services the app calls, looked up in the plug-in registry. The host registers the real
// ones; tests may register their own.
#pragma once

#include <cairomm/cairomm.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/async.h"

namespace tirella {

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.png"
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Path of the chosen file, or nothing when cancelled.
    virtual Task<std::optional<std::string>> openFile(std::string title, std::vector<FileFilter> filters) = 0;
    virtual Task<std::optional<std::string>> saveFile(std::string title, std::string suggestedName) = 0;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual Task<std::optional<std::string>> read(std::string key) = 0;
    virtual Task<void> write(std::string key, std::string value) = 0;
    virtual Task<void> remove(std::string key) = 0;
};

class PrintService {
public:
    virtual ~PrintService() = default;
    // Shows the print dialog with preview for a PDF document; false when cancelled.
    virtual Task<bool> printPdf(std::string pdfBytes, std::string jobName) = 0;
};

class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    virtual int pageCount(const std::string& pdfBytes) = 0;
    // Renders a page at the given scale (1.0 = 72 dpi).
    virtual Cairo::RefPtr<Cairo::ImageSurface> renderPage(const std::string& pdfBytes, int page, double scale) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual Task<bool> canLaunch(std::string url) = 0;
    virtual Task<bool> launch(std::string url) = 0;
};

class PluginRegistry {
public:
    static PluginRegistry& instance();

    template <class I>
    void set(std::shared_ptr<I> impl) {
        m_order.push_back(typeid(I).name());
        m_services[typeid(I)] = std::static_pointer_cast<void>(impl);
    }
    template <class I>
    std::shared_ptr<I> get() const {
        auto it = m_services.find(typeid(I));
        if (it == m_services.end()) throw std::runtime_error(std::string("servizio non disponibile: ") + typeid(I).name());
        return std::static_pointer_cast<I>(it->second);
    }
    template <class I>
    bool has() const {
        return m_services.count(typeid(I)) > 0;
    }
    // Registration order, for checks.
    const std::vector<std::string>& order() const { return m_order; }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_services;
    std::vector<std::string> m_order;
};

}  // namespace tirella
