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
    std::vector<std::string> patterns; // "*.png"; matched in any letter case
};

// A glob pattern that matches in any letter case: "*.jpg" becomes "*.[jJ][pP][gG]", so a camera's
// IMG_0001.JPG passes the filter.
inline std::string patternAnyCase(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (lower != upper) {
            out += '[';
            out += lower;
            out += upper;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Path of the chosen file, or nothing when cancelled.
    virtual Task<std::optional<std::string>> openFile(std::string title, std::vector<FileFilter> filters) = 0;
    // Paths of the chosen files in the dialog's order; empty when cancelled.
    virtual Task<std::vector<std::string>> openFiles(std::string title, std::vector<FileFilter> filters) {
        auto one = co_await openFile(std::move(title), std::move(filters));
        co_return one ? std::vector<std::string>{*one} : std::vector<std::string>{};
    }
    virtual Task<std::optional<std::string>> saveFile(std::string title, std::string suggestedName) = 0;
};

// Thrown by CameraService::takePhoto when the desktop has no camera.
class NoCameraError : public std::runtime_error {
public:
    NoCameraError() : std::runtime_error("nessuna fotocamera") {}
};

class CameraService {
public:
    virtual ~CameraService() = default;
    // Shows a live preview and returns one picture as JPEG bytes; nothing when the user closes the
    // dialog. Throws NoCameraError when there is no camera.
    virtual Task<std::optional<std::vector<unsigned char>>> takePhoto() = 0;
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

    template <class I> void set(std::shared_ptr<I> impl) {
        m_order.push_back(typeid(I).name());
        m_services[typeid(I)] = std::static_pointer_cast<void>(impl);
    }
    template <class I> std::shared_ptr<I> get() const {
        auto it = m_services.find(typeid(I));
        if (it == m_services.end())
            throw std::runtime_error(std::string("servizio non disponibile: ") + typeid(I).name());
        return std::static_pointer_cast<I>(it->second);
    }
    template <class I> bool has() const { return m_services.count(typeid(I)) > 0; }
    // Registration order, for checks.
    const std::vector<std::string>& order() const { return m_order; }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_services;
    std::vector<std::string> m_order;
};

} // namespace tirella
