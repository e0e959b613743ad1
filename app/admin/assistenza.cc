#include "app/admin/assistenza.h"

#include "app/connessione.h"
#include "app/dati_globali.h"
#include "engine/log.h"
#include "engine/ui/overlay.h"

namespace tirella {

namespace {

bool rifiuto(const std::string& r) {
    return r.empty() || r == "no" || r.find("Troppi") != std::string::npos;
}

std::function<Task<void>(Connessione*)> riloginPer(std::string tessera) {
    return [tessera](Connessione* c) { return riloginAssistenza(c, tessera); };
}

// The server acts for the officer again, or nobody: the default re-login in this turn; failing
// that the link is stopped, and the next request logs in anew.
Task<void> ridaiAllOperatore(std::shared_ptr<Connessione> link) {
    try {
        co_await Connessione::riloginPredefinito(link.get());
        co_return;
    } catch (const std::exception& e) {
        log("Errore accesso temporaneo: ", e.what());
    }
    try {
        co_await link->stop();
    } catch (...) {
    }
}

Task<void> terminaDopoRifiuto() {
    bool uscito = false;
    try {
        uscito = co_await esciDaAssistenza();
    } catch (const std::exception& e) {
        log("Errore uscita assistenza: ", e.what());
    }
    if (!uscito) log("Errore uscita assistenza: il server non ha riaccolto l'operatore");
    if (Overlay::exists()) Overlay::instance().showMessage("Impossibile accedere al profilo.", MessageKind::Error);
}

} // namespace

Task<bool> entraInAssistenza(std::string tessera) {
    auto link = connessione;
    if (!link) throw std::runtime_error("nessuna connessione al server");
    auto turno = co_await link->turnoEsclusivo();
    std::string ruoliSocio = co_await turno->invia("login_admin||" + tessera);
    if (ruoliSocio.empty() || ruoliSocio == "no") co_return false;
    // From here the server acts for the member: either his data arrive whole, or it goes back.
    std::string stamp;
    Json record;
    bool fallito = false;
    try {
        stamp = co_await turno->invia("get_data");
        std::string tutto = co_await turno->invia("get_all");
        if (stamp.empty() || stamp == "no" || tutto.empty() || tutto == "no")
            throw std::runtime_error("dati del socio non disponibili");
        // A record of somebody else (a recovery that logged in anew) is refused here.
        record = (co_await DatiGlobali::leggiRecordScaricato(std::move(tutto), tessera)).record;
    } catch (const std::exception& e) {
        log("Errore accesso temporaneo: ", e.what());
        fallito = true;
    }
    if (fallito) {
        co_await ridaiAllOperatore(link);
        co_return false;
    }
    tesseraOperatore = tesseraCorrente.value_or(link->username);
    tesseraCorrente = tessera;
    ruoli = ruoliSocio;
    DatiGlobali::arciere = std::move(record);
    ultimaModifica = stamp;
    link->rilogin = riloginPer(tessera);
    link->cambiaSessione();
    try {
        co_await turno->invia("set_ultimo_aggiornamento_del_client||" + stamp);
    } catch (const std::exception& e) {
        log("Errore accesso temporaneo: ", e.what());
    }
    turno.reset();
    DatiGlobali::incrementaTrigger();
    co_return true;
}

Task<bool> esciDaAssistenza() {
    auto link = connessione;
    if (!link) throw std::runtime_error("nessuna connessione");
    if (!tesseraOperatore) co_return true;
    auto turno = co_await link->turnoEsclusivo();
    std::string operatore = *tesseraOperatore;
    // A link stopped by a refused re-entry opens here without entering anybody.
    if (!link->connesso()) co_await link->start();
    std::string risposta = co_await turno->invia("login||" + operatore + "||" + link->password);
    if (rifiuto(risposta)) co_return false;
    std::string stamp;
    Json record;
    bool fallito = false;
    try {
        stamp = co_await turno->invia("get_data");
        std::string tutto = co_await turno->invia("get_all");
        if (tutto.empty() || tutto == "no") throw std::runtime_error("dati dell'operatore non disponibili dal server");
        record = (co_await DatiGlobali::leggiRecordScaricato(std::move(tutto), operatore)).record;
    } catch (const std::exception& e) {
        log("Errore uscita assistenza: ", e.what());
        fallito = true;
    }
    if (fallito) {
        // The server may now speak for the officer while the member's record is shown: dropping the
        // link makes the next request enter the member again.
        co_await link->stop();
        co_return false;
    }
    tesseraCorrente = operatore;
    ruoli = risposta;
    DatiGlobali::arciere = std::move(record);
    ultimaModifica = stamp;
    link->rilogin = &Connessione::riloginPredefinito;
    tesseraOperatore.reset();
    link->cambiaSessione();
    try {
        co_await turno->invia("set_ultimo_aggiornamento_del_client||" + stamp);
    } catch (const std::exception& e) {
        log("Errore uscita assistenza: ", e.what());
    }
    turno.reset();
    co_await DatiGlobali::salvaDatiLocale();
    DatiGlobali::incrementaTrigger();
    co_return true;
}

Task<void> riloginAssistenza(Connessione* link, std::string tessera) {
    co_await Connessione::riloginPredefinito(link);
    std::string r = co_await link->_tentaInvio("login_admin||" + tessera, 8s);
    if (r.empty() || r == "no") {
        // The server acts for the officer now: nothing of the member's may follow on this link.
        link->cambiaSessione();
        spawn(terminaDopoRifiuto(), "Errore uscita assistenza: ");
        throw ErroreCollegamento("Rientro in assistenza rifiutato", "accesso rifiutato dal server");
    }
}

Task<void> accediNuovoCollegamento(std::shared_ptr<Connessione> nuova, std::shared_ptr<Connessione> vecchia) {
    if (vecchia) nuova->rilogin = vecchia->rilogin;
    auto turno = co_await nuova->turnoEsclusivo();
    if (nuova->rilogin)
        co_await nuova->rilogin(nuova.get());
    else
        co_await Connessione::riloginPredefinito(nuova.get());
}

} // namespace tirella
