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
#include <string_view>
#include <vector>

#include "app/frame_reader.h"
#include "engine/async.h"
#include "engine/storage.h"
#include "server/db.h"
#include "server/limitatore_accessi.h"
#include "server/pool_calcolo.h"

namespace tirella::server {

// What one server accepts and keeps; the defaults are the ones a club runs with.
struct OpzioniServer {
    // PBKDF2 iterations for new hashes; a stored hash with fewer is redone at the next login.
    int iterazioniPassword = 600000;
    size_t maxCollegamenti = 512;
    size_t maxPerIndirizzo = 32;
    std::chrono::milliseconds timeoutHandshake{10000};
    std::chrono::milliseconds timeoutSenzaLogin{60000};
    std::chrono::milliseconds timeoutInattivo{30 * 60 * 1000};
    size_t maxFramePrimaDelLogin = size_t(1) << 20;
    size_t maxFrameDopoLogin = size_t(32) << 20;
    // Unsent replies past this stop the reading of requests; past the second the link is closed.
    size_t uscitaPausa = size_t(1) << 20;
    size_t uscitaMassima = size_t(48) << 20;
    // Threads for password hashes (0: one per core) and hashes that may wait for one.
    size_t threadHash = 0;
    size_t codaHash = 64;
    LimitatoreAccessi::Regole tentativi;
};

// One client connection and its login state.
struct Collegamento {
    GSocketConnection* base = nullptr;
    GIOStream* tls = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::string indirizzoPeer;
    FrameReader reader;
    std::deque<std::string> richieste;
    size_t byteRichieste = 0;
    bool elaborando = false;
    std::deque<std::string> uscita;
    size_t byteInUscita = 0;
    bool scrivendo = false;
    bool chiuso = false;
    bool handshakeFatto = false;
    std::chrono::steady_clock::time_point aperto = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ultimaAttivita = aperto;
    // Set while reading waits for the replies to drain (back-pressure).
    std::optional<Completer<void>> ripresa;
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
    // Failed logins allowed per card number from one address inside the window.
    static constexpr int kMaxTentativi = 5;
    static constexpr const char* kRispostaTroppi = "Troppi tentativi di accesso: riprova tra qualche minuto.";
    // Payloads of the pushes that tell every member of a club-wide change.
    static constexpr const char* kPushBacheca = "Aggiornamento_bacheca";
    static constexpr const char* kPushContabilita = "Aggiornamento_contabilita";
    static constexpr size_t kMinimoPassword = 8;

    // Bounds of the texts a member stores: short fields (stamps, hand, birth date) and bulletin texts.
    static constexpr size_t kMassimoCampoBreve = 256;
    static constexpr size_t kMassimoTitolo = 1024;
    static constexpr size_t kMassimoTesto = size_t(1) << 20;
    // TLS 1.2 or later with forward secrecy only, unless the environment names its own priority.
    static constexpr const char* kPrioritaTls = "NORMAL:-VERS-TLS1.0:-VERS-TLS1.1:-RSA";

    explicit ClubServer(const std::string& percorsoDb, OpzioniServer opzioni = {});
    ~ClubServer();

    // Listens with TLS on address:port (port 0 picks a free one). Throws on failure.
    void start(const std::string& indirizzo, uint16_t porta, const std::string& certFile, const std::string& keyFile);
    void stop();
    uint16_t porta() const { return m_porta; }
    size_t collegamentiAperti() const { return m_collegamenti.size(); }
    const OpzioniServer& opzioni() const { return m_opz; }
    // Password hashes computed since the start (for tests and figures).
    size_t hashCalcolati() const { return m_pool.avviati(); }

    // The reply to one request that needs no slow work (everything but the password words):
    // the dispatch the connections use, open to the fuzz target.
    std::string eseguiComando(Collegamento& c, const std::string& testo);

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

    // Creates what is missing of the demo club; returns the accounts it created (with their
    // generated passwords): none on a database already seeded.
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
    // Replaces the pictures of a sheet (raw image bytes, in order).
    void scriviImmaginiAllegato(int64_t id, const std::vector<std::string>& immagini);
    // The coach's note about a member (plain text), kept apart from the record and copied into
    // position 3 of its "vet" by every write of the record.
    void salvaNotaIstruttore(const std::string& tessera, const std::string& nota);
    void applicaNotaIstruttore(const std::string& tessera, Json& record);

    // Stores a whole attachment (base64) of an owner ("bacheca", "movimenti", "magazzino") under a
    // path made from the owner and the name; a bulletin message lists it once. Returns the path.
    std::string salvaFileAllegato(const std::string& tipo, const std::string& idProprietario,
                                  const std::string& nome, const std::string& base64);
    // The base64 of a stored attachment, if the path is one.
    std::optional<std::string> contenutoAllegato(const std::string& path);

    // Warehouse: pieces of an article on open loans; a new article with its code (returns its id).
    int64_t pezziInPrestito(int64_t idArticolo);
    int64_t aggiungiArticolo(const std::string& nome, const std::string& descrizione, const std::string& categoria,
                             int64_t quantita);

    // Appends the command word of every request to the file (never its fields: they carry passwords).
    void registraRichiesteIn(const std::string& percorso);

private:
    struct Comando {
        std::vector<std::string> richiesti;
        Handler h;
    };

    static gboolean _onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer self);
    Task<void> _accogli(std::shared_ptr<Collegamento> c);
    Task<void> _leggi(std::shared_ptr<Collegamento> c);
    Task<void> _elabora(std::shared_ptr<Collegamento> c);
    Task<void> _scrivi(std::shared_ptr<Collegamento> c);
    void _invia(const std::shared_ptr<Collegamento>& c, std::string testo);
    void _chiudi(const std::shared_ptr<Collegamento>& c);
    Task<std::string> _gestisci(std::shared_ptr<Collegamento> c, std::string testo);
    // eseguiComando for a request already checked as UTF-8, taken whole: its rest is moved, never
    // copied (a file's chunk is a quarter of a megabyte).
    std::string _esegui(Collegamento& c, std::string&& testo);
    Task<std::string> _login(std::shared_ptr<Collegamento> c, std::string resto);
    Task<std::string> _cambiaPassword(std::shared_ptr<Collegamento> c, std::string resto);
    // Checks `password` against the stored hash of `tessera` through the throttle and the hash
    // pool; empty when throttled or busy (the caller answers kRispostaTroppi).
    Task<std::optional<bool>> _verifica(std::shared_ptr<Collegamento> c, std::string tessera, std::string password);
    void _registraRichiesta(const Collegamento& c, const std::string& parola);
    void _sorveglia();
    void _chiudiSessioni(const std::string& tessera, const Collegamento* tranne);
    static gboolean _onSorveglianza(gpointer self);
    void _registraComandiBase();
    void _registraComandiHome();
    void _registraComandiAllenamenti();
    void _registraComandiIstruttore();
    void _registraComandiAllegati();
    void _seedAllegatiBacheca(int64_t idMessaggio, const std::string& titolo);
    void _seedArchivioBacheca();
    // "id||name||k||count||text", the text bound as it lies in the request.
    std::string _riceviChunk(Collegamento& c, const std::string& tipo, std::string_view resto);
    std::string _riceviChunk(Collegamento& c, const std::string& tipo, std::string_view idProprietario,
                             std::string_view resto);
    std::optional<std::string> _fileLeggibile(Collegamento& c, const std::string& path);
    void _registraComandiAreaSocio();
    void _registraComandiSoci();
    void _seedAreaSocio();
    void _registraComandiContabilita();
    void _seedContabilita();
    void _seedAllegatiMovimento(int64_t idMovimento);
    void _eliminaFileMovimenti(const std::string& colonna, int64_t valore);
    int64_t _saldoFinale(int64_t idAnno, bool contanti);
    void _registraComandiMagazzino();
    void _seedMagazzino();
    void _registraComandiGare();
    void _seedGare();
    std::string _nuovoStamp();

    OpzioniServer m_opz;
    Database m_db;
    GSocketService* m_service = nullptr;
    guint m_sorveglianza = 0;
    GTlsCertificate* m_cert = nullptr;
    uint16_t m_porta = 0;
    std::set<std::shared_ptr<Collegamento>> m_collegamenti;
    std::map<std::string, Comando> m_comandi;
    std::map<std::string, size_t> m_perIndirizzo;
    LimitatoreAccessi m_tentativi;
    PoolCalcolo m_pool;
    std::string m_ultimoStamp;
    // The last password generated for each officer (by his own card): what his next creation or
    // reset gives, also when it is sent again after a reconnect.
    std::map<std::string, std::string> m_passwordGenerate;
    unsigned m_prossimoNumero = 1;
    FILE* m_logRichieste = nullptr;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
};

// The JSON a request carries; empty (the command answers "no") when it is not JSON or nests too deep.
std::optional<Json> jsonDaRichiesta(std::string_view testo);
// A JPEG whose markers lead to a frame header of a sane size (the profile photo's check).
bool fotoJpegValida(const std::string& bytes);

// Splits a request at "||". `massimo` > 0 keeps the rest of the text in the last field (JSON).
// The views point into `testo`.
std::vector<std::string_view> dividiCampiVista(std::string_view testo, size_t massimo = 0);
std::vector<std::string> dividiCampi(const std::string& testo, size_t massimo = 0);

// A sheet's id as the client sends it: digits only, so it never reaches SQL as anything but a number.
std::optional<int64_t> idAllegato(const std::string& s);
// Whether one of the member's assigned trainings (position 2 of "vet" of his record) carries the sheet.
bool assegnatoAlSocio(const Json& record, int64_t id);

// Whether a member's role codes ("A_;Gb_") hold the given one.
bool haCodice(const std::string& codici, std::string_view codice);

} // namespace tirella::server
