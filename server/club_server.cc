#include "server/club_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"
#include "server/password.h"

namespace tirella::server {

namespace {
// Each read takes at most this much; the buffer lives only while a read is pending on a socket that
// has data, so an idle connection holds none.
constexpr size_t kBloccoLettura = 16 * 1024;

const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS arcieri(
  tessera TEXT PRIMARY KEY,
  nome TEXT NOT NULL,
  cognome TEXT NOT NULL,
  sale TEXT, hash TEXT, iterazioni INTEGER,
  record TEXT NOT NULL,
  stamp TEXT NOT NULL,
  stamp_client TEXT,
  token TEXT);
CREATE TABLE IF NOT EXISTS impostazioni(chiave TEXT PRIMARY KEY, valore TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS messaggi(
  id_messaggio INTEGER PRIMARY KEY AUTOINCREMENT,
  titolo TEXT NOT NULL,
  testo TEXT NOT NULL,
  data_creazione TEXT NOT NULL,
  paths_allegati TEXT NOT NULL DEFAULT '[]');
CREATE TABLE IF NOT EXISTS foto_profilo(tessera TEXT PRIMARY KEY, hash TEXT NOT NULL, base64 TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS telegram(tessera TEXT PRIMARY KEY, id TEXT NOT NULL);
)";

std::string errore(GError* e) {
    std::string s = e ? e->message : "errore sconosciuto";
    g_clear_error(&e);
    return s;
}

// A failed login must cost the same whether or not the card exists.
HashPassword hashFittizio(int iterazioni) {
    static HashPassword h = calcolaHash(casualeHex(8), 1);
    HashPassword out = h;
    out.iterazioni = iterazioni;
    return out;
}

// Whether a finished handshake meets the server's floor: TLS 1.2 or later, key exchange with forward
// secrecy. The priority string already asks for it; this holds when the TLS library was set up
// before the server (a client in the same process).
bool tlsAccettabile(GTlsConnection* tls) {
    GTlsProtocolVersion v = g_tls_connection_get_protocol_version(tls);
    if (v != G_TLS_PROTOCOL_VERSION_TLS_1_2 && v != G_TLS_PROTOCOL_VERSION_TLS_1_3) return false;
    gchar* suite = g_tls_connection_get_ciphersuite_name(tls);
    std::string nome = suite ? suite : "";
    g_free(suite);
    return nome.rfind("TLS_RSA_", 0) != 0;
}
} // namespace

std::optional<Json> jsonDaRichiesta(std::string_view testo) {
    return leggiJsonSeValido(testo);
}

std::vector<std::string_view> dividiCampiVista(std::string_view testo, size_t massimo) {
    std::vector<std::string_view> out;
    while (!massimo || out.size() + 1 < massimo) {
        auto p = testo.find("||");
        if (p == std::string_view::npos) break;
        out.push_back(testo.substr(0, p));
        testo.remove_prefix(p + 2);
    }
    out.push_back(testo);
    return out;
}

std::vector<std::string> dividiCampi(const std::string& testo, size_t massimo) {
    auto campi = dividiCampiVista(testo, massimo);
    return {campi.begin(), campi.end()};
}

Collegamento::~Collegamento() {
    if (tls) g_object_unref(tls);
    if (base) g_object_unref(base);
    g_object_unref(cancel);
}

ClubServer::ClubServer(const std::string& percorsoDb, OpzioniServer opzioni)
    : m_opz(opzioni), m_db(percorsoDb), m_tentativi(opzioni.tentativi), m_pool(opzioni.threadHash, opzioni.codaHash) {
    m_db.script(kSchema);
    if (!m_db.testo("SELECT valore FROM impostazioni WHERE chiave = ?", {std::string("ruoli")}))
        salvaRuoli(Json{{"Admin", Json::array()},
                        {"Istruttori", Json::array()},
                        {"Gestore_gare", Json::array()},
                        {"Gestore_atleti", Json::array()},
                        {"Gestore_bacheca", Json::array()},
                        {"Gestore_magazzino", Json::array()},
                        {"Contabile", Json::array()}});
    _registraComandiBase();
    _registraComandiHome();
    _registraComandiAllenamenti();
    _registraComandiAllegati();
    _registraComandiAreaSocio();
    _registraComandiContabilita();
    _registraComandiSoci();
    _registraComandiMagazzino();
    _registraComandiGare();
}

ClubServer::~ClubServer() {
    *m_vivo = false;
    stop();
    if (m_logRichieste) fclose(m_logRichieste);
}

void ClubServer::registraRichiesteIn(const std::string& percorso) {
    if (m_logRichieste) fclose(m_logRichieste);
    m_logRichieste = fopen(percorso.c_str(), "a");
    if (!m_logRichieste) throw std::runtime_error("Registro richieste non apribile: " + percorso);
}

void ClubServer::_registraRichiesta(const Collegamento& c, const std::string& parola) {
    if (!m_logRichieste) return;
    // Only words the server knows: a request without "||" is all word, and could be anything typed.
    bool nota = m_comandi.count(parola) || parola == "login" || parola == "login_v2" || parola == "exit" ||
                parola == "change_pass";
    // The arrival time (ms, monotonic) shows where a client spends its time between requests.
    fprintf(m_logRichieste, "%u %s %.1f\n", c.numero, nota ? parola.c_str() : "?", g_get_monotonic_time() / 1000.0);
    fflush(m_logRichieste);
}

void ClubServer::start(const std::string& indirizzo, uint16_t porta, const std::string& certFile,
                       const std::string& keyFile) {
    // Read by the TLS backend when it sets up its first connection.
    g_setenv("G_TLS_GNUTLS_PRIORITY", kPrioritaTls, FALSE);
    GError* err = nullptr;
    m_cert = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &err);
    if (!m_cert) throw std::runtime_error("Certificato non leggibile: " + errore(err));
    GInetAddress* ia = g_inet_address_new_from_string(indirizzo.c_str());
    if (!ia) throw std::runtime_error("Indirizzo non valido: " + indirizzo);
    GSocketAddress* sa = g_inet_socket_address_new(ia, porta);
    g_object_unref(ia);
    m_service = g_socket_service_new();
    // Room for a burst of connections: with the default of 10, a crowd makes real handshakes wait.
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(m_service), 512);
    GSocketAddress* effettivo = nullptr;
    bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), sa, G_SOCKET_TYPE_STREAM,
                                            G_SOCKET_PROTOCOL_TCP, nullptr, &effettivo, &err);
    g_object_unref(sa);
    if (!ok) {
        g_object_unref(m_service);
        m_service = nullptr;
        throw std::runtime_error("Impossibile ascoltare su " + indirizzo + ": " + errore(err));
    }
    m_porta = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effettivo));
    g_object_unref(effettivo);
    g_signal_connect(m_service, "incoming", G_CALLBACK(&ClubServer::_onIncoming), this);
    g_socket_service_start(m_service);
    if (!m_sorveglianza) m_sorveglianza = g_timeout_add(500, &ClubServer::_onSorveglianza, this);
}

gboolean ClubServer::_onSorveglianza(gpointer self) {
    static_cast<ClubServer*>(self)->_sorveglia();
    return G_SOURCE_CONTINUE;
}

// Time-outs: a handshake that does not finish, a link that never logs in, a session left idle.
void ClubServer::_sorveglia() {
    auto ora = std::chrono::steady_clock::now();
    auto copia = m_collegamenti;
    for (auto& c : copia) {
        bool scaduto = !c->handshakeFatto ? ora - c->aperto > m_opz.timeoutHandshake
                       : !c->connesso()   ? ora - c->aperto > m_opz.timeoutSenzaLogin
                                          : ora - c->ultimaAttivita > m_opz.timeoutInattivo;
        // A request being answered (a login waiting for its hash) is not idleness.
        if (scaduto && !c->elaborando) _chiudi(c);
    }
    m_tentativi.pulisci(ora);
}

void ClubServer::stop() {
    if (m_sorveglianza) {
        g_source_remove(m_sorveglianza);
        m_sorveglianza = 0;
    }
    if (m_service) {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_signal_handlers_disconnect_by_data(m_service, this);
        g_object_unref(m_service);
        m_service = nullptr;
    }
    auto copia = m_collegamenti;
    for (auto& c : copia)
        _chiudi(c);
    if (m_cert) {
        g_object_unref(m_cert);
        m_cert = nullptr;
    }
}

gboolean ClubServer::_onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer self) {
    auto* me = static_cast<ClubServer*>(self);
    std::string peer;
    if (GSocketAddress* pa = g_socket_connection_get_remote_address(conn, nullptr)) {
        if (G_IS_INET_SOCKET_ADDRESS(pa)) {
            gchar* s = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(pa)));
            peer = s;
            g_free(s);
        }
        g_object_unref(pa);
    }
    // Over the caps the connection is closed at once: nothing of it is kept.
    if (me->m_collegamenti.size() >= me->m_opz.maxCollegamenti ||
        me->m_perIndirizzo[peer] >= me->m_opz.maxPerIndirizzo) {
        if (me->m_perIndirizzo[peer] == 0) me->m_perIndirizzo.erase(peer);
        g_socket_close(g_socket_connection_get_socket(conn), nullptr);
        return TRUE;
    }
    auto c = std::make_shared<Collegamento>();
    c->numero = me->m_prossimoNumero++;
    c->base = G_SOCKET_CONNECTION(g_object_ref(conn));
    c->indirizzoPeer = peer;
    // Replies and pushes leave at once instead of waiting for the client's delayed ACK.
    g_socket_set_option(g_socket_connection_get_socket(conn), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    ++me->m_perIndirizzo[peer];
    me->m_collegamenti.insert(c);
    spawn(me->_accogli(c), "Server, connessione: ");
    return TRUE;
}

namespace {
// Resumes when the socket has something to read (or the link is cancelled), holding nothing else.
Task<void> attendiDati(GSocket* sock, GCancellable* cancel) {
    Completer<void> pronto;
    GSource* src = g_socket_create_source(sock, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), cancel);
    g_source_set_callback(src, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer ud) -> gboolean {
                              static_cast<Completer<void>*>(ud)->complete();
                              return G_SOURCE_REMOVE;
                          }),
                          new Completer<void>(pronto), [](gpointer ud) {
                              auto* s = static_cast<Completer<void>*>(ud);
                              s->complete();
                              delete s;
                          });
    g_source_attach(src, nullptr);
    g_source_unref(src);
    co_await pronto.wait();
}
} // namespace

Task<void> ClubServer::_accogli(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    // The TLS library runs each handshake on a thread of its own: a client that connects and says
    // nothing would hold one until the time-out. The handshake starts when the client's first bytes
    // are there; until then the connection is a socket and a few bytes of state.
    co_await attendiDati(g_socket_connection_get_socket(c->base), c->cancel);
    if (!*vivo || c->chiuso) co_return;
    GError* err = nullptr;
    // No certificate database: the server asks no client certificate, and the default one puts a
    // copy of the system's trusted CAs into every connection (megabytes each, for as long as it lasts).
    GTlsBackend* backend = g_tls_backend_get_default();
    c->tls =
        G_IO_STREAM(g_initable_new(g_tls_backend_get_server_connection_type(backend), nullptr, &err, "base-io-stream",
                                   c->base, "certificate", m_cert, "database", nullptr, nullptr));
    if (!c->tls) {
        log("Server: TLS non avviabile: ", errore(err));
        _chiudi(c);
        co_return;
    }
    auto hs = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
        g_tls_connection_handshake_async(G_TLS_CONNECTION(c->tls), G_PRIORITY_DEFAULT, c->cancel, cb, ud);
    });
    bool ok = g_tls_connection_handshake_finish(G_TLS_CONNECTION(c->tls), hs.get(), &err);
    if (!*vivo || c->chiuso) {
        g_clear_error(&err);
        co_return;
    }
    if (!ok) {
        log("Server: handshake fallito da ", c->indirizzoPeer, ": ", errore(err));
        _chiudi(c);
        co_return;
    }
    if (!tlsAccettabile(G_TLS_CONNECTION(c->tls))) {
        log("Server: TLS troppo debole da ", c->indirizzoPeer);
        _chiudi(c);
        co_return;
    }
    c->handshakeFatto = true;
    c->ultimaAttivita = std::chrono::steady_clock::now();
    co_await _leggi(c);
}

Task<void> ClubServer::_leggi(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    GInputStream* in = g_io_stream_get_input_stream(c->tls);
    GPollableInputStream* pollabile =
        G_IS_POLLABLE_INPUT_STREAM(in) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(in))
            ? G_POLLABLE_INPUT_STREAM(in)
            : nullptr;
    std::unique_ptr<char[]> buf;
    while (true) {
        // Back-pressure: a client that does not read its replies, or piles up requests while a login
        // hashes, is not read from until they drain.
        while (c->byteInUscita > m_opz.uscitaPausa || c->byteRichieste > m_opz.maxFrameDopoLogin) {
            c->ripresa.emplace();
            co_await c->ripresa->wait();
            if (!*vivo || c->chiuso) co_return;
        }
        // An idle link waits for data without a buffer: the buffer exists only while bytes are there.
        if (pollabile && !g_pollable_input_stream_is_readable(pollabile)) {
            buf.reset();
            Completer<void> pronto;
            GSource* src = g_pollable_input_stream_create_source(pollabile, c->cancel);
            auto* slot = new Completer<void>(pronto);
            g_source_set_callback(src, G_SOURCE_FUNC(+[](GObject*, gpointer ud) -> gboolean {
                                      static_cast<Completer<void>*>(ud)->complete();
                                      return G_SOURCE_REMOVE;
                                  }),
                                  slot, [](gpointer ud) {
                                      auto* s = static_cast<Completer<void>*>(ud);
                                      s->complete(); // cancelled: the loop below sees the link closed
                                      delete s;
                                  });
            g_source_attach(src, nullptr);
            g_source_unref(src);
            co_await pronto.wait();
            if (!*vivo || c->chiuso) co_return;
        }
        if (!buf) buf = std::make_unique<char[]>(kBloccoLettura);
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_input_stream_read_async(in, buf.get(), kBloccoLettura, G_PRIORITY_DEFAULT, c->cancel, cb, ud);
        });
        GError* err = nullptr;
        gssize n = g_input_stream_read_finish(in, res.get(), &err);
        if (!*vivo || c->chiuso) {
            g_clear_error(&err);
            co_return;
        }
        if (n <= 0) {
            g_clear_error(&err);
            _chiudi(c);
            co_return;
        }
        c->ultimaAttivita = std::chrono::steady_clock::now();
        size_t limite = c->connesso() ? m_opz.maxFrameDopoLogin : m_opz.maxFramePrimaDelLogin;
        bool troppoGrande = false;
        c->reader.feed(buf.get(), size_t(n), [&](std::string_view p) {
            if (p.size() > limite) troppoGrande = true;
            if (troppoGrande) return;
            c->byteRichieste += p.size();
            c->richieste.emplace_back(p);
        });
        // The header announces the size: a frame over the limit is refused before its bytes arrive.
        if (troppoGrande || (c->reader.haveLength() && c->reader.expectedLength() > limite)) {
            log("Server: richiesta troppo grande da ", c->indirizzoPeer);
            _chiudi(c);
            co_return;
        }
        if (!c->elaborando && !c->richieste.empty()) {
            c->elaborando = true;
            spawn(_elabora(c), "Server, richiesta: ");
        }
    }
}

Task<void> ClubServer::_elabora(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    // One request at a time per connection: replies leave in the order of the requests.
    while (*vivo && !c->chiuso && !c->richieste.empty()) {
        std::string testo = std::move(c->richieste.front());
        c->richieste.pop_front();
        c->byteRichieste -= testo.size();
        std::string risposta;
        try {
            risposta = co_await _gestisci(c, std::move(testo));
        } catch (const std::exception& e) {
            log("Server: errore nella richiesta: ", e.what());
            risposta = "no";
        }
        if (!*vivo || c->chiuso) co_return;
        _invia(c, std::move(risposta));
        c->ultimaAttivita = std::chrono::steady_clock::now();
    }
    c->elaborando = false;
    if (c->ripresa && c->byteInUscita <= m_opz.uscitaPausa) c->ripresa->complete();
}

void ClubServer::_invia(const std::shared_ptr<Collegamento>& c, std::string testo) {
    if (c->chiuso) return;
    // A client that lets replies and pushes pile up past the second bound is cut off.
    if (c->byteInUscita + testo.size() > m_opz.uscitaMassima) {
        log("Server: risposte non lette, connessione chiusa: ", c->indirizzoPeer);
        _chiudi(c);
        return;
    }
    c->byteInUscita += testo.size() + 4;
    c->uscita.push_back(encodeFrame(testo));
    if (!c->scrivendo) {
        c->scrivendo = true;
        spawn(_scrivi(c), "Server, scrittura: ");
    }
}

Task<void> ClubServer::_scrivi(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    GOutputStream* out = g_io_stream_get_output_stream(c->tls);
    while (!c->uscita.empty()) {
        std::string dati = std::move(c->uscita.front());
        c->uscita.pop_front();
        size_t quanti = dati.size();
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_output_stream_write_all_async(out, dati.data(), dati.size(), G_PRIORITY_DEFAULT, c->cancel, cb, ud);
        });
        GError* err = nullptr;
        bool ok = g_output_stream_write_all_finish(out, res.get(), nullptr, &err);
        if (!*vivo || c->chiuso) {
            g_clear_error(&err);
            co_return;
        }
        if (!ok) {
            g_clear_error(&err);
            _chiudi(c);
            co_return;
        }
        c->byteInUscita -= quanti;
        if (c->ripresa && c->byteInUscita <= m_opz.uscitaPausa) c->ripresa->complete();
    }
    c->scrivendo = false;
}

void ClubServer::_chiudi(const std::shared_ptr<Collegamento>& c) {
    if (c->chiuso) return;
    c->chiuso = true;
    g_cancellable_cancel(c->cancel);
    // Shutting down the socket ends the link at once; the objects go when the last task lets go.
    if (c->base) g_socket_shutdown(g_socket_connection_get_socket(c->base), TRUE, TRUE, nullptr);
    if (c->ripresa) c->ripresa->complete();
    // What is queued goes now, not when the last task lets go.
    c->uscita.clear();
    c->richieste.clear();
    c->byteInUscita = c->byteRichieste = 0;
    c->reader.reset();
    if (m_collegamenti.erase(c)) {
        auto it = m_perIndirizzo.find(c->indirizzoPeer);
        if (it != m_perIndirizzo.end() && --it->second == 0) m_perIndirizzo.erase(it);
    }
}

void ClubServer::_chiudiSessioni(const std::string& tessera, const Collegamento* tranne) {
    auto copia = m_collegamenti;
    for (auto& c : copia)
        if (c.get() != tranne && (c->tessera == tessera || c->tesseraAutenticata == tessera)) _chiudi(c);
}

void ClubServer::registra(const std::string& parola, std::vector<std::string> richiesti, Handler h) {
    m_comandi[parola] = Comando{std::move(richiesti), std::move(h)};
}

Task<std::string> ClubServer::_gestisci(std::shared_ptr<Collegamento> c, std::string testo) {
    if (!isValidUtf8(testo)) co_return "no";
    auto p = testo.find("||");
    std::string parola = testo.substr(0, p);
    _registraRichiesta(*c, parola);
    auto resto = [&] { return p == std::string::npos ? std::string() : testo.substr(p + 2); };
    if (parola == "login" || parola == "login_v2") co_return co_await _login(c, resto());
    if (parola == "change_pass") co_return co_await _cambiaPassword(c, resto());
    co_return _esegui(*c, std::move(testo));
}

std::string ClubServer::eseguiComando(Collegamento& c, const std::string& testo) {
    if (!isValidUtf8(testo)) return "no";
    return _esegui(c, std::string(testo));
}

std::string ClubServer::_esegui(Collegamento& c, std::string&& testo) {
    auto p = testo.find("||");
    std::string parola = testo.substr(0, p);
    // The rest is the request's own buffer, its head dropped in place.
    std::string resto = std::move(testo);
    if (p == std::string::npos)
        resto.clear();
    else
        resto.erase(0, p + 2);
    if (parola == "exit") {
        c.tessera.clear();
        c.tesseraAutenticata.clear();
        return "ok";
    }
    auto it = m_comandi.find(parola);
    if (it == m_comandi.end() || !c.connesso()) return "no";
    if (!it->second.richiesti.empty()) {
        // Roles are read afresh at each request: a role taken away takes effect at once.
        std::string codici = codiciRuolo(c.tessera);
        bool ammesso = false;
        size_t start = 0;
        while (start <= codici.size()) {
            auto fine = codici.find(';', start);
            std::string codice = codici.substr(start, fine == std::string::npos ? std::string::npos : fine - start);
            for (auto& r : it->second.richiesti)
                if (codice == r) ammesso = true;
            if (fine == std::string::npos) break;
            start = fine + 1;
        }
        if (!ammesso) return "no";
    }
    try {
        return it->second.h(c, resto);
    } catch (const std::exception& e) {
        log("Server: errore nella richiesta: ", e.what());
        return "no";
    }
}

Task<std::optional<bool>> ClubServer::_verifica(std::shared_ptr<Collegamento> c, std::string tessera,
                                                std::string password) {
    auto vivo = m_vivo;
    // Counted before any slow work, so guesses sent in parallel cannot all pass the check.
    auto permesso = m_tentativi.inizia(c->indirizzoPeer, tessera, std::chrono::steady_clock::now());
    if (!permesso.ammesso) co_return std::nullopt;
    if (permesso.attesa.count() > 0) {
        co_await delay(permesso.attesa);
        if (!*vivo || c->chiuso) co_return false;
    }
    HashPassword h = hashFittizio(m_opz.iterazioniPassword);
    bool esiste = false;
    auto righe =
        m_db.interroga("SELECT sale, hash, iterazioni FROM arcieri WHERE tessera = ? AND hash IS NOT NULL", {tessera});
    if (!righe.empty()) {
        h = {comeTesto(righe[0][0]), comeTesto(righe[0][1]), int(std::get<int64_t>(righe[0][2]))};
        esiste = true;
    }
    int iterazioni = m_opz.iterazioniPassword;
    // One slow hash per attempt on the pool; a stored hash weaker than today's is redone with the
    // password just proven, in the same job.
    auto lavoro = m_pool.accoda<std::pair<bool, std::optional<HashPassword>>>([password, h, esiste, iterazioni] {
        bool ok = verificaPassword(password, h) && esiste;
        std::optional<HashPassword> nuovo;
        if (ok && h.iterazioni < iterazioni) nuovo = calcolaHash(password, iterazioni);
        return std::pair{ok, nuovo};
    });
    if (!lavoro) {
        // The pool is full: the attempt did not happen, so it does not count.
        m_tentativi.annulla(c->indirizzoPeer, tessera);
        co_return std::nullopt;
    }
    std::pair<bool, std::optional<HashPassword>> esito{false, std::nullopt};
    try {
        esito = co_await std::move(*lavoro);
    } catch (const std::exception& e) {
        log("Server: verifica password non riuscita: ", e.what());
    }
    if (!*vivo) co_return false;
    m_tentativi.concludi(c->indirizzoPeer, tessera, esito.first, std::chrono::steady_clock::now());
    if (esito.second)
        m_db.esegui(
            "UPDATE arcieri SET sale = ?, hash = ?, iterazioni = ? WHERE tessera = ? AND hash = ?",
            {esito.second->saleHex, esito.second->hashHex, int64_t(esito.second->iterazioni), tessera, h.hashHex});
    co_return esito.first;
}

Task<std::string> ClubServer::_login(std::shared_ptr<Collegamento> c, std::string resto) {
    auto vivo = m_vivo;
    // Whatever the outcome, a login attempt ends the login this link had.
    c->tessera.clear();
    c->tesseraAutenticata.clear();
    auto campi = dividiCampi(resto, 2);
    if (campi.size() < 2 || !tesseraBenFormata(campi[0])) co_return "no";
    std::string tessera = campi[0];
    auto ok = co_await _verifica(c, tessera, std::move(campi[1]));
    if (!*vivo || c->chiuso) co_return "no";
    if (!ok) co_return kRispostaTroppi;
    if (!*ok) co_return "no";
    c->tesseraAutenticata = tessera;
    c->tessera = tessera;
    co_return codiciRuolo(tessera);
}

std::string ClubServer::_nuovoStamp() {
    GDateTime* now = g_date_time_new_now_local();
    gchar* s = g_date_time_format(now, "%Y-%m-%d %H:%M:%S.%f");
    std::string stamp = s;
    g_free(s);
    g_date_time_unref(now);
    // Two writes in the same microsecond still get different stamps.
    if (stamp <= m_ultimoStamp) {
        stamp = m_ultimoStamp;
        stamp += "1";
    }
    m_ultimoStamp = stamp;
    return stamp;
}

void ClubServer::creaArciere(const std::string& tessera, const std::string& nome, const std::string& cognome,
                             const std::string& password, Json record) {
    std::optional<HashPassword> h;
    if (!password.empty()) h = calcolaHash(password, m_opz.iterazioniPassword);
    m_db.esegui("INSERT INTO arcieri(tessera, nome, cognome, sale, hash, iterazioni, record, stamp, token) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {tessera, nome, cognome, h ? Valore(h->saleHex) : Valore(), h ? Valore(h->hashHex) : Valore(),
                 h ? Valore(int64_t(h->iterazioni)) : Valore(), scriviJson(record), _nuovoStamp(), casualeHex(16)});
}

std::optional<Json> ClubServer::record(const std::string& tessera) {
    auto t = m_db.testo("SELECT record FROM arcieri WHERE tessera = ?", {tessera});
    if (!t) return std::nullopt;
    return leggiJson(*t);
}

std::string ClubServer::salvaRecord(const std::string& tessera, const Json& rec, const Collegamento* autore) {
    std::string stamp = _nuovoStamp();
    m_db.esegui("UPDATE arcieri SET record = ?, stamp = ? WHERE tessera = ?", {scriviJson(rec), stamp, tessera});
    if (m_db.modificate() == 0) throw std::runtime_error("arciere inesistente");
    notifica(tessera, "Aggiornamento_dati_arciere", autore);
    return stamp;
}

void ClubServer::notifica(const std::string& tessera, const std::string& payload, const Collegamento* tranne) {
    auto copia = m_collegamenti;
    for (auto& c : copia)
        if (c.get() != tranne && !c->chiuso && c->tessera == tessera) _invia(c, "modifica_dati||" + payload);
}

void ClubServer::notificaTutti(const std::string& payload, const Collegamento* tranne) {
    auto copia = m_collegamenti;
    for (auto& c : copia)
        if (c.get() != tranne && !c->chiuso && c->connesso()) _invia(c, "modifica_dati||" + payload);
}

Json ClubServer::ruoliJson() {
    auto t = m_db.testo("SELECT valore FROM impostazioni WHERE chiave = ?", {std::string("ruoli")});
    if (!t) return Json::object();
    return leggiJson(*t);
}

void ClubServer::salvaRuoli(const Json& r) {
    m_db.esegui("INSERT INTO impostazioni(chiave, valore) VALUES(?, ?) "
                "ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore",
                {std::string("ruoli"), scriviJson(r)});
}

std::string ClubServer::codiciDaRuoli(const Json& ruoli, const std::string& tessera) {
    auto contiene = [&](const char* lista) {
        auto it = ruoli.find(lista);
        if (it == ruoli.end() || !it->is_array()) return false;
        for (auto& v : *it)
            if (v.is_string() && v.get<std::string>() == tessera) return true;
        return false;
    };
    std::string out;
    auto aggiungi = [&](const char* codice) {
        if (!out.empty()) out += ";";
        out += codice;
    };
    bool admin = ruoli.contains("Admin") ? contiene("Admin") : contiene("Amministratori");
    if (admin) aggiungi("A_");
    if (contiene("Istruttori")) aggiungi("Am_");
    if (contiene("Gestore_gare")) aggiungi("Gg_");
    if (contiene("Gestore_atleti")) aggiungi("Ga_");
    if (contiene("Gestore_bacheca")) aggiungi("Gb_");
    if (contiene("Gestore_magazzino")) aggiungi("Gm_");
    if (contiene("Contabile")) aggiungi("C_");
    return out.empty() ? "U_" : out;
}

std::string ClubServer::codiciRuolo(const std::string& tessera) {
    return codiciDaRuoli(ruoliJson(), tessera);
}

bool ClubServer::eAmministratore(const std::string& tessera) {
    return codiciRuolo(tessera).find("A_") != std::string::npos;
}

} // namespace tirella::server
