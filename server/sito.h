// HTTPS stand-in of the support site and the federation site, with demo data.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/storage.h"

namespace tirella::server {

struct OpzioniSito {
    std::string hostClub; // "host" of the remote configuration
    bool manutenzione = false;
    std::string versioneMinima = "1.0.0";
    std::string messaggio; // a notice for all users; empty: none
};

// The remote configuration the stand-in serves. `file`, when not empty, names a JSON object read
// at each request: its keys "host", "manutenzione", "versione_minima" and "messaggio" (text, or
// null for none) override the options, so a running stand-in can be put into maintenance or ask
// for a new minimum version.
Json configurazioneRemota(const OpzioniSito& o, const std::string& file = {});

class SitoDemo {
public:
    explicit SitoDemo(OpzioniSito opzioni) : m_opz(std::move(opzioni)) {}
    ~SitoDemo();
    // Listens with TLS on address:port (0 picks a free one). Throws on failure.
    void start(const std::string& indirizzo, uint16_t porta, const std::string& certFile, const std::string& keyFile);
    void stop();
    uint16_t porta() const { return m_porta; }
    OpzioniSito& opzioni() { return m_opz; }
    void leggiConfigurazioneDa(std::string file) { m_fileConfigurazione = std::move(file); }
    // Appends the path and query of each request to the file, one a line. Throws when it cannot open.
    void registraRichiesteIn(const std::string& percorso);

private:
    static void _gestisci(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer self);
    OpzioniSito m_opz;
    std::string m_fileConfigurazione;
    SoupServer* m_server = nullptr;
    FILE* m_log = nullptr;
    uint16_t m_porta = 0;
};

} // namespace tirella::server
