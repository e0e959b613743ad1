// tirella-club-server: the reference club server and the stand-in of the support and federation sites.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "server/backup.h"
#include "server/club_server.h"
#include "server/configurazione.h"
#include "server/sito.h"

using namespace tirella::server;

namespace {
// Printed for --help, after a missing option value or an unknown option, and when --address,
// --cert or --key is missing.
const char* kUso =
    "Uso: tirella-club-server --address INDIRIZZO --cert CERT.pem --key CHIAVE.pem [opzioni]\n"
    "\n"
    "  --address INDIRIZZO     indirizzo IP su cui ascoltare (porta del club fissa: 9181)\n"
    "  --cert FILE             certificato del server (PEM)\n"
    "  --key FILE              chiave privata del server (PEM)\n"
    "  --db PERCORSO           database SQLite, oppure :memory: (predefinito)\n"
    "  --site-port PORTA       porta HTTPS dei siti (predefinita 9443; auto = una libera; 0 = nessun sito)\n"
    "  --site-address IND.     indirizzo del sito (predefinito: lo stesso di --address)\n"
    "  --club-host NOME        \"host\" annunciato in /app_config.json (predefinito: --address)\n"
    "  --seed demo             crea il club dimostrativo e stampa gli account: tessera password ruoli\n"
    "  --manutenzione          /app_config.json annuncia la manutenzione\n"
    "  --versione-minima V     versione minima annunciata (predefinita 1.0.0)\n"
    "  --messaggio TESTO       avviso per tutti gli utenti in /app_config.json\n"
    "  --config-sito FILE      JSON letto a ogni richiesta di /app_config.json: le sue chiavi \"host\",\n"
    "                          \"manutenzione\", \"versione_minima\", \"messaggio\" sostituiscono le opzioni\n"
    "  --log-richieste FILE    aggiunge al file la parola di comando di ogni richiesta (mai i campi),\n"
    "                          e a FILE.sito percorso e parametri di ogni richiesta al sito\n"
    "  --accounts-file FILE    con --seed demo: scrive gli account anche in questo file (modo 0600)\n"
    "  --port PORTA            porta del club diversa da 9181 (solo per prove)\n"
    "  --config FILE           file di chiavi: gruppo [server], chiavi address, cert, key, db, site-port,\n"
    "                          site-address, club-host, log-richieste; le opzioni della riga di comando\n"
    "                          prevalgono\n"
    "  --backup FILE           scrive in FILE una copia coerente del database --db, anche mentre il server\n"
    "                          lo usa, poi esce\n"
    "  --check FILE            verifica l'integrità del database FILE; esce con 1 se è danneggiato\n"
    "  --iterazioni-password N iterazioni PBKDF2 delle password nuove (predefinite 600000; meno solo per prove)\n"
    "  --inattivita-minuti N   chiude le sessioni inattive da N minuti (predefiniti 30)\n"
    "  --max-collegamenti N    connessioni aperte al massimo (predefinite 512; 32 per indirizzo)\n"
    "  --help                  questo elenco\n";

// An empty report from verificaDatabase means the file is intact and gives 0. A non-empty report
// is printed to stderr and gives 1. An exception also gives 1, so a file that cannot be opened
// counts as failed.
int verifica(const std::string& file) {
    try {
        std::string problemi = verificaDatabase(file);
        if (problemi.empty()) {
            std::cout << file << ": integro\n";
            return 0;
        }
        std::cerr << file << ": database danneggiato\n" << problemi;
    } catch (const std::exception& e) {
        std::cerr << "Errore: " << e.what() << "\n";
    }
    return 1;
}

// The default database is ":memory:", so --backup without --db (or the db key) exits with 2: there
// is no file to copy. A failed copy gives 1.
int backup(const std::string& db, const std::string& file) {
    if (db.empty() || db == ":memory:") {
        std::cerr << "--backup richiede il database del server (--db o la chiave db)\n";
        return 2;
    }
    try {
        copiaDatabase(db, file);
        std::cout << "Copia di " << db << " scritta in " << file << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Errore: copia non riuscita: " << e.what() << "\n";
        return 1;
    }
}

// Quitting the loop lets main stop both servers in order. G_SOURCE_REMOVE removes the signal
// source after its first delivery.
gboolean onSignal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}
} // namespace

// Rebuilds the argument list, parses options, and runs --check or --backup on their own. Only the
// server mode needs address, certificate and key.
int main(int argc, char** argv) {
    std::vector<std::string> argomenti;
    try {
        // An error while building the argument list is printed and ends the program with 2, before
        // any option is read.
        argomenti = argomentiConConfigurazione(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    // The pointers point into the strings held by argomenti, which must not change while argv is
    // in use. The trailing nullptr follows the usual argv convention.
    std::vector<char*> puntatori;
    for (auto& a : argomenti)
        puntatori.push_back(a.data());
    puntatori.push_back(nullptr);
    argc = int(argomenti.size());
    argv = puntatori.data();

    std::string fileBackup, fileVerifica;
    // Before anything sets up TLS (the sites' server too): TLS 1.2+ with forward secrecy only.
    g_setenv("G_TLS_GNUTLS_PRIORITY", ClubServer::kPrioritaTls, FALSE);
    std::string address, cert, key, db = ":memory:", seed, clubHost, siteAddress, logRichieste, fileAccount,
                                    fileConfigSito;
    // Defaults used when neither the command line nor the configuration gives a value. A site port
    // of 0 means no site.
    int sitePort = 9443, port = 9181;
    OpzioniSito sito;
    OpzioniServer opzioniServer;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and advances i past it. When none is left, the usage is printed
        // and the program exits with 2.
        auto valore = [&](const char* nome) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "Manca il valore di " << nome << "\n" << kUso;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUso;
            return 0;
        } else if (a == "--address") {
            address = valore("--address");
        } else if (a == "--cert") {
            cert = valore("--cert");
        } else if (a == "--key") {
            key = valore("--key");
        } else if (a == "--db") {
            db = valore("--db");
        } else if (a == "--site-port") {
            std::string v = valore("--site-port");
            // "auto" is stored as -1, which start later turns into port 0 so the system picks a
            // free port.
            sitePort = v == "auto" ? -1 : std::stoi(v);
        } else if (a == "--site-address") {
            siteAddress = valore("--site-address");
        } else if (a == "--club-host") {
            clubHost = valore("--club-host");
        } else if (a == "--seed") {
            seed = valore("--seed");
        } else if (a == "--manutenzione") {
            sito.manutenzione = true;
        } else if (a == "--versione-minima") {
            sito.versioneMinima = valore("--versione-minima");
        } else if (a == "--messaggio") {
            sito.messaggio = valore("--messaggio");
        } else if (a == "--config-sito") {
            fileConfigSito = valore("--config-sito");
        } else if (a == "--log-richieste") {
            logRichieste = valore("--log-richieste");
        } else if (a == "--accounts-file") {
            fileAccount = valore("--accounts-file");
        } else if (a == "--port") {
            port = std::stoi(valore("--port"));
        } else if (a == "--backup") {
            fileBackup = valore("--backup");
        } else if (a == "--check") {
            fileVerifica = valore("--check");
        } else if (a == "--iterazioni-password") {
            // The std::max calls here and below clamp to at least 1, so 0 or -5 becomes 1.
            opzioniServer.iterazioniPassword = std::max(1, std::stoi(valore("--iterazioni-password")));
        } else if (a == "--max-collegamenti") {
            opzioniServer.maxCollegamenti = size_t(std::max(1, std::stoi(valore("--max-collegamenti"))));
        } else if (a == "--inattivita-minuti") {
            opzioniServer.timeoutInattivo = std::chrono::minutes(std::max(1, std::stoi(valore("--inattivita-minuti"))));
        } else {
            std::cerr << "Opzione sconosciuta: " << a << "\n" << kUso;
            return 2;
        }
    }
    // --check is checked before --backup, and both run without address, certificate or key.
    if (!fileVerifica.empty()) return verifica(fileVerifica);
    if (!fileBackup.empty()) return backup(db, fileBackup);
    if (address.empty() || cert.empty() || key.empty()) {
        std::cerr << kUso;
        return 2;
    }
    // "demo" is the only seed accepted. An empty seed means no seeding.
    if (!seed.empty() && seed != "demo") {
        std::cerr << "Seed sconosciuto: " << seed << "\n";
        return 2;
    }
    // The announced host and the site address default to the listening address.
    if (clubHost.empty()) clubHost = address;
    if (siteAddress.empty()) siteAddress = address;
    sito.hostClub = clubHost;

    // Any exception from here on, such as a certificate that cannot be read or a busy port, is
    // printed and gives exit code 1.
    try {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        ClubServer server(db, opzioniServer);
        SitoDemo sitoDemo(sito);
        sitoDemo.leggiConfigurazioneDa(fileConfigSito);
        if (!logRichieste.empty()) server.registraRichiesteIn(logRichieste);
        if (!logRichieste.empty()) sitoDemo.registraRichiesteIn(logRichieste + ".sito");
        // The club server starts before the site. If the site then fails, the exception still
        // reaches the handler below.
        server.start(address, uint16_t(port), cert, key);
        // The URL is rebuilt after the site starts so it shows the port actually bound. With
        // "auto", sitePort is -1 but sitoDemo.porta() gives the real port. With port 0, this first
        // URL is kept and still passed to seedDemo.
        std::string base = "https://" + siteAddress + ":" + std::to_string(sitePort);
        if (sitePort != 0) {
            sitoDemo.start(siteAddress, uint16_t(sitePort < 0 ? 0 : sitePort), cert, key);
            base = "https://" + siteAddress + ":" + std::to_string(sitoDemo.porta());
        }
        if (seed == "demo") {
            // Read before seedDemo: true when the arcieri table is still empty. It later decides
            // whether the accounts file is truncated or appended to.
            bool nuovo = !server.db().testo("SELECT 1 FROM arcieri LIMIT 1");
            auto account = server.seedDemo(base);
            std::string righe;
            // One line per new account: card, password and codes, separated by spaces.
            for (auto& a : account)
                righe += a.tessera + " " + a.password + " " + a.codici + "\n";
            std::cout << righe << std::flush;
            if (account.empty()) std::cerr << "Club dimostrativo già presente: nessun account nuovo" << std::endl;
            if (!fileAccount.empty() && !account.empty()) {
                // The generated passwords are shown again at each demo start, so only the user reads them.
                // On a database seeded before, the accounts created now join those already listed.
                int fd = open(fileAccount.c_str(), O_WRONLY | O_CREAT | (nuovo ? O_TRUNC : O_APPEND), 0600);
                // A short write counts as a failure, the same as a failed open.
                if (fd < 0 || write(fd, righe.data(), righe.size()) != ssize_t(righe.size()))
                    std::cerr << "Impossibile scrivere " << fileAccount << "\n";
                if (fd >= 0) close(fd);
            }
        }
        std::cerr << "Server del club su " << address << ":" << server.porta();
        if (sitePort != 0) std::cerr << ", sito su " << base;
        std::cerr << std::endl;
        // SIGINT and SIGTERM both just end the loop.
        g_unix_signal_add(SIGINT, onSignal, loop);
        g_unix_signal_add(SIGTERM, onSignal, loop);
        g_main_loop_run(loop);
        // Both servers stop before the loop is released. Destructors run when the try block ends.
        server.stop();
        sitoDemo.stop();
        g_main_loop_unref(loop);
    } catch (const std::exception& e) {
        std::cerr << "Errore: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
