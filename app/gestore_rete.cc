/*
 * Downloads text through a replaceable downloader and keeps each body that came back with status
 * 200 in a map, keyed by address, that lasts as long as the process. scaricaTesto looks in the map
 * first, then awaits the downloader and stores the body. Failed answers are logged and never
 * stored, so a later call for the same address tries the network again. sonoAttive loads the
 * preference store before it reads the notifications flag.
 */
#include "app/gestore_rete.h"

#include <stdexcept>

#include "app/dati_globali_chiavi.h"
#include "engine/log.h"
#include "engine/storage.h"

namespace tirella {

namespace {
std::map<std::string, std::string>& cache() {
    static std::map<std::string, std::string> c;
    return c;
}

Task<HttpResponse> scaricaDiDefault(std::string indirizzo) { co_return co_await httpGet(std::move(indirizzo)); }

GestoreRete::Scaricatore& scaricatore() {
    static GestoreRete::Scaricatore s = scaricaDiDefault;
    return s;
}
}  // namespace

// An empty downloader puts the default HTTP GET back, so the stored function is never empty when
// it is called.
void GestoreRete::impostaScaricatore(Scaricatore s) { scaricatore() = s ? std::move(s) : Scaricatore(scaricaDiDefault); }

void GestoreRete::svuotaCache() { cache().clear(); }

Task<std::string> GestoreRete::scaricaTesto(std::string indirizzo) {
    if (auto it = cache().find(indirizzo); it != cache().end()) co_return it->second;
    try {
        // The copy lives in the coroutine frame, so the awaited call keeps working even if
        // impostaScaricatore replaces the downloader while it is suspended.
        auto scarica = scaricatore();
        HttpResponse r = co_await scarica(indirizzo);
        if (r.status != 200) throw std::runtime_error("Errore HTTP: " + std::to_string(r.status));
        cache()[indirizzo] = r.body;
        co_return r.body;
    } catch (const std::exception& e) {
        log("Errore di rete: ", e.what());
    }
    co_return std::string();
}

Task<bool> GestoreNotifiche::sonoAttive() {
    auto& prefs = PreferenceStore::instance();
    co_await prefs.load();
    co_return prefs.getBool(chiavi::notificheAttive).value_or(false);
}

Task<bool> callbackBackgroundNotifiche() {
    try {
        // The one preparation step: nothing to prepare in this build.
        co_return true;
    } catch (const std::exception& e) {
        log("Errore nel worker background: ", e.what());
    }
    co_return false;
}

}  // namespace tirella
