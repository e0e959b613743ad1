// The reference club server: club protocol over TLS, data in SQLite, one GLib main loop.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frame_reader.h"
#include "engine/async.h"
#include "engine/storage.h"
#include "server/db.h"

namespace tirella::server {

// One client connection and its login state.
struct Collegamento {
    GSocketConnection* base = nullptr;
    GIOStream* tls = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::string indirizzoPeer;
    FrameReader reader;
    std::deque<std::string> richieste;
    bool elaborando = false;
    std::deque<std::string> uscita;
    bool scrivendo = false;
    bool chiuso = false;
    // Who authenticated with a password, and whose data the requests act on (differs in assistance).
    std::string tesseraAutenticata;
    std::string tessera;
    unsigned numero = 0; // order of arrival, for the request log
    bool connesso() const { return !tessera.empty(); }
    ~Collegamento();
};

struct AccountDemo {
    std::string tessera, password, codici, descrizione;
};

class ClubServer {
public:
    // Failed logins allowed per card number (and per peer address) inside the window.
    static constexpr int kMaxTentativi = 5;
    static constexpr std::chrono::seconds kFinestraTentativi{300};
    static constexpr const char* kRispostaTroppi = "Troppi tentativi di accesso: riprova tra qualche minuto.";
    // Payloads of the pushes that tell every member of a club-wide change.
    static constexpr const char* kPushBacheca = "Aggiornamento_bacheca";
    static constexpr const char* kPushContabilita = "Aggiornamento_contabilita";
    static constexpr size_t kMinimoPassword = 8;

    explicit ClubServer(const std::string& percorsoDb);
    ~ClubServer();

    // Listens with TLS on address:port (port 0 picks a free one). Throws on failure.
    void start(const std::string& indirizzo, uint16_t porta, const std::string& certFile, const std::string& keyFile);
    void stop();
    uint16_t porta() const { return m_porta; }
    size_t collegamentiAperti() const { return m_collegamenti.size(); }

    Database& db() { return m_db; }

    // Members.
    void creaArciere(const std::string& tessera, const std::string& nome, const std::string& cognome,
                     const std::string& password, Json record);
    std::optional<Json> record(const std::string& tessera);
    // Replaces the record, sets a new stamp, tells the member's other connections; returns the stamp.
    std::string salvaRecord(const std::string& tessera, const Json& record, const Collegamento* autore);
    Json ruoliJson();
    void salvaRuoli(const Json& ruoli);
    // Role codes of a member from the role lists, e.g. "A_;Am_"; "U_" for a plain member.
    std::string codiciRuolo(const std::string& tessera);
    static std::string codiciDaRuoli(const Json& ruoli, const std::string& tessera);
    bool eAmministratore(const std::string& tessera);

    // Creates the demo club; returns its accounts (with their generated passwords).
    std::vector<AccountDemo> seedDemo(const std::string& sitoSupporto);

    // Command handlers: the reply to one request, given the text after "word||". `richiesti` are
    // role codes of which the session must hold one (empty: any logged-in member).
    using Handler = std::function<std::string(Collegamento&, const std::string& resto)>;
    void registra(const std::string& parola, std::vector<std::string> richiesti, Handler h);

    // Sends a push to every open connection acting for the member, except `tranne`.
    void notifica(const std::string& tessera, const std::string& payload, const Collegamento* tranne = nullptr);
    // Sends a push to every logged-in connection, except `tranne`.
    void notificaTutti(const std::string& payload, const Collegamento* tranne = nullptr);

    // Bulletin board: each change tells every member.
    int64_t aggiungiMessaggio(const std::string& titolo, const std::string& testo, const Json& pathsAllegati,
                              const Collegamento* autore = nullptr);
    // Profile photo (JPEG bytes); its hash changes with the photo.
    void salvaFoto(const std::string& tessera, const std::string& jpeg);
    // A coach's technical sheet with its pictures (raw image bytes, in order); returns its id.
    int64_t aggiungiAllegato(const std::string& autore, const std::string& titolo, const std::string& descrizione,
                             const std::vector<std::string>& immagini);

    // Appends the command word of every request to the file (never its fields: they carry passwords).
    void registraRichiesteIn(const std::string& percorso);

private:
    struct Comando {
        std::vector<std::string> richiesti;
        Handler h;
    };
    struct Tentativi {
        int falliti = 0;
        std::chrono::steady_clock::time_point inizio;
    };

    static gboolean _onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer self);
    Task<void> _accogli(std::shared_ptr<Collegamento> c);
    Task<void> _leggi(std::shared_ptr<Collegamento> c);
    Task<void> _elabora(std::shared_ptr<Collegamento> c);
    Task<void> _scrivi(std::shared_ptr<Collegamento> c);
    void _invia(const std::shared_ptr<Collegamento>& c, std::string testo);
    void _chiudi(const std::shared_ptr<Collegamento>& c);
    Task<std::string> _gestisci(std::shared_ptr<Collegamento> c, std::string testo);
    Task<std::string> _login(std::shared_ptr<Collegamento> c, std::string resto);
    Task<std::string> _cambiaPassword(std::shared_ptr<Collegamento> c, std::string resto);
    void _registraRichiesta(const Collegamento& c, const std::string& parola);
    bool _bloccato(const std::string& chiave);
    void _registraFallimento(const std::string& chiave);
    void _registraComandiBase();
    void _registraComandiHome();
    void _registraComandiAllenamenti();
    void _registraComandiAreaSocio();
    void _seedAreaSocio();
    std::string _nuovoStamp();

    Database m_db;
    GSocketService* m_service = nullptr;
    GTlsCertificate* m_cert = nullptr;
    uint16_t m_porta = 0;
    std::set<std::shared_ptr<Collegamento>> m_collegamenti;
    std::map<std::string, Comando> m_comandi;
    std::map<std::string, Tentativi> m_tentativi;
    std::string m_ultimoStamp;
    unsigned m_prossimoNumero = 1;
    FILE* m_logRichieste = nullptr;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
};

// A JPEG whose markers lead to a frame header of a sane size (the profile photo's check).
bool fotoJpegValida(const std::string& bytes);

// Splits a request at "||". `massimo` > 0 keeps the rest of the text in the last field (JSON).
std::vector<std::string> dividiCampi(const std::string& testo, size_t massimo = 0);

} // namespace tirella::server
