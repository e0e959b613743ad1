#include "app/invio_sessione.h"

#include <stdexcept>

#include "app/connessione.h"
#include "app/dati_globali.h"

namespace tirella {

Task<std::string> inviaSessione(std::string testo) {
    // Held for the whole call: a logout or a wake-up may replace the session's link meanwhile.
    auto link = connessione;
    if (!link) throw std::runtime_error("nessuna connessione al server");
    co_return co_await link->send(std::move(testo));
}

} // namespace tirella
