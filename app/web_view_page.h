// Opens an address in the desktop's browser and closes itself.
#pragma once

#include <gtkmm.h>

#include <string>

#include "engine/ui/page.h"

namespace tirella {

class GenericWebViewPage : public Page {
public:
    explicit GenericWebViewPage(std::string url) : m_url(std::move(url)) {}
    void build() override;
    const std::string& url() const { return m_url; }

private:
    Task<void> _apriLink();
    std::string m_url;
    Gtk::Spinner m_progresso;
};

}  // namespace tirella
