#include "app/Contabilita/servizi_contabilita.h"

#include <stdexcept>

#include "app/connessione.h"
#include "app/dati_globali.h"

namespace tirella {

namespace {
Task<std::string> inviaConSessione(std::string testo) {
    // Held for the whole call: a wake-up may replace the session's link meanwhile.
    auto link = connessione;
    if (!link) throw std::runtime_error("nessuna connessione al server");
    co_return co_await link->send(std::move(testo));
}
} // namespace

ServiziContabilita serviziContabilitaSessione(ServiziContabilita s) {
    if (!s.invia) s.invia = [](std::string t) { return inviaConSessione(std::move(t)); };
    return s;
}

} // namespace tirella
