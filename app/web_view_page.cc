/*
 * Shows a centred spinner while a coroutine parses the address and passes only http and https
 * addresses to the registered UrlOpener. Anything refused or failing is logged rather than shown,
 * and the page then closes itself if it is still mounted and not the navigator's only page.
 */
#include "app/web_view_page.h"

#include <glib.h>

#include <stdexcept>

#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/services.h"

namespace tirella {

void GenericWebViewPage::build() {
    m_progresso.set_halign(Gtk::ALIGN_CENTER);
    m_progresso.set_valign(Gtk::ALIGN_CENTER);
    m_progresso.set_size_request(40, 40);
    m_progresso.get_accessible()->set_name("Apertura link");
    m_progresso.start();
    scaffold().setBody(m_progresso);
    spawn(_apriLink(), "Errore apertura link: ");
}

Task<void> GenericWebViewPage::_apriLink() {
    // Holds the page alive across the awaits below, so closing it meanwhile does not free members
    // the coroutine still reads.
    auto self = shared_from_this();
    try {
        GError* err = nullptr;
        GUri* uri = g_uri_parse(m_url.c_str(), G_URI_FLAGS_NONE, &err);
        if (!uri) {
            std::string msg = err ? err->message : "indirizzo non valido";
            g_clear_error(&err);
            throw std::runtime_error(msg);
        }
        std::string scheme = g_uri_get_scheme(uri);
        g_uri_unref(uri);
        // Addresses can come from other members' data: only web addresses reach the opener.
        auto opener = PluginRegistry::instance().get<UrlOpener>();
        bool web = scheme == "http" || scheme == "https";
        if (web && co_await opener->canLaunch(m_url)) {
            co_await opener->launch(m_url);
        } else {
            log("Impossibile aprire l'URL: ", m_url);
        }
    } catch (const std::exception& e) {
        log("Errore apertura link: ", e.what());
    }
    // Reached after success, refusal and error alike; skipped when the page is gone or nothing is
    // under it.
    if (mounted() && navigator().canPop()) close();
}

}  // namespace tirella
