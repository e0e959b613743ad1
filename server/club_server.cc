#include "server/club_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/log.h"
#include "server/password.h"

namespace tirella::server {

namespace {
constexpr size_t kBloccoLettura = 64 * 1024;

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
const HashPassword& hashFittizio() {
    static HashPassword h = calcolaHash(casualeHex(8));
    return h;
}
} // namespace

std::vector<std::string> dividiCampi(const std::string& testo, size_t massimo) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        if (massimo && out.size() + 1 == massimo) {
            out.push_back(testo.substr(start));
            break;
        }
        auto p = testo.find("||", start);
        if (p == std::string::npos) {
            out.push_back(testo.substr(start));
            break;
        }
        out.push_back(testo.substr(start, p - start));
        start = p + 2;
    }
    return out;
}

Collegamento::~Collegamento() {
    if (tls) g_object_unref(tls);
    if (base) g_object_unref(base);
    g_object_unref(cancel);
}

ClubServer::ClubServer(const std::string& percorsoDb) : m_db(percorsoDb) {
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
    _registraComandiAreaSocio();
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
    GError* err = nullptr;
    m_cert = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &err);
    if (!m_cert) throw std::runtime_error("Certificato non leggibile: " + errore(err));
    GInetAddress* ia = g_inet_address_new_from_string(indirizzo.c_str());
    if (!ia) throw std::runtime_error("Indirizzo non valido: " + indirizzo);
    GSocketAddress* sa = g_inet_socket_address_new(ia, porta);
    g_object_unref(ia);
    m_service = g_socket_service_new();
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
}

void ClubServer::stop() {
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
    auto c = std::make_shared<Collegamento>();
    c->numero = me->m_prossimoNumero++;
    c->base = G_SOCKET_CONNECTION(g_object_ref(conn));
    // Replies and pushes leave at once instead of waiting for the client's delayed ACK.
    g_socket_set_option(g_socket_connection_get_socket(conn), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    if (GSocketAddress* pa = g_socket_connection_get_remote_address(conn, nullptr)) {
        if (G_IS_INET_SOCKET_ADDRESS(pa)) {
            gchar* s = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(pa)));
            c->indirizzoPeer = s;
            g_free(s);
        }
        g_object_unref(pa);
    }
    me->m_collegamenti.insert(c);
    spawn(me->_accogli(c), "Server, connessione: ");
    return TRUE;
}

Task<void> ClubServer::_accogli(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    GError* err = nullptr;
    c->tls = g_tls_server_connection_new(G_IO_STREAM(c->base), m_cert, &err);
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
    co_await _leggi(c);
}

Task<void> ClubServer::_leggi(std::shared_ptr<Collegamento> c) {
    auto vivo = m_vivo;
    std::vector<char> buf(kBloccoLettura);
    GInputStream* in = g_io_stream_get_input_stream(c->tls);
    while (true) {
        auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
            g_input_stream_read_async(in, buf.data(), buf.size(), G_PRIORITY_DEFAULT, c->cancel, cb, ud);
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
        c->reader.feed(buf.data(), size_t(n), [&](std::string_view p) { c->richieste.emplace_back(p); });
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
        std::string risposta;
        try {
            risposta = co_await _gestisci(c, std::move(testo));
        } catch (const std::exception& e) {
            log("Server: errore nella richiesta: ", e.what());
            risposta = "no";
        }
        if (!*vivo || c->chiuso) co_return;
        _invia(c, std::move(risposta));
    }
    c->elaborando = false;
}

void ClubServer::_invia(const std::shared_ptr<Collegamento>& c, std::string testo) {
    if (c->chiuso) return;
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
    }
    c->scrivendo = false;
}

void ClubServer::_chiudi(const std::shared_ptr<Collegamento>& c) {
    if (c->chiuso) return;
    c->chiuso = true;
    g_cancellable_cancel(c->cancel);
    // Shutting down the socket ends the link at once; the objects go when the last task lets go.
    if (c->base) g_socket_shutdown(g_socket_connection_get_socket(c->base), TRUE, TRUE, nullptr);
    m_collegamenti.erase(c);
}

void ClubServer::registra(const std::string& parola, std::vector<std::string> richiesti, Handler h) {
    m_comandi[parola] = Comando{std::move(richiesti), std::move(h)};
}

Task<std::string> ClubServer::_gestisci(std::shared_ptr<Collegamento> c, std::string testo) {
    if (!isValidUtf8(testo)) co_return "no";
    auto p = testo.find("||");
    std::string parola = testo.substr(0, p);
    std::string resto = p == std::string::npos ? std::string() : testo.substr(p + 2);
    _registraRichiesta(*c, parola);
    if (parola == "login" || parola == "login_v2") co_return co_await _login(c, std::move(resto));
    if (parola == "change_pass") co_return co_await _cambiaPassword(c, std::move(resto));
    if (parola == "exit") {
        c->tessera.clear();
        c->tesseraAutenticata.clear();
        co_return "ok";
    }
    auto it = m_comandi.find(parola);
    if (it == m_comandi.end() || !c->connesso()) co_return "no";
    if (!it->second.richiesti.empty()) {
        // Roles are read afresh at each request: a role taken away takes effect at once.
        std::string codici = codiciRuolo(c->tessera);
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
        if (!ammesso) co_return "no";
    }
    co_return it->second.h(*c, resto);
}

bool ClubServer::_bloccato(const std::string& chiave) {
    auto it = m_tentativi.find(chiave);
    if (it == m_tentativi.end()) return false;
    if (std::chrono::steady_clock::now() - it->second.inizio > kFinestraTentativi) {
        m_tentativi.erase(it);
        return false;
    }
    return it->second.falliti >= kMaxTentativi;
}

void ClubServer::_registraFallimento(const std::string& chiave) {
    auto now = std::chrono::steady_clock::now();
    auto& t = m_tentativi[chiave];
    if (t.falliti == 0 || now - t.inizio > kFinestraTentativi) {
        t.falliti = 0;
        t.inizio = now;
    }
    ++t.falliti;
}

Task<std::string> ClubServer::_login(std::shared_ptr<Collegamento> c, std::string resto) {
    auto vivo = m_vivo;
    auto campi = dividiCampi(resto, 2);
    if (campi.size() < 2) co_return "no";
    std::string tessera = campi[0], password = campi[1];
    std::string chiaveTessera = "t:" + tessera, chiavePeer = "p:" + c->indirizzoPeer;
    if (_bloccato(chiaveTessera) || _bloccato(chiavePeer)) co_return kRispostaTroppi;

    HashPassword h = hashFittizio();
    bool esiste = false;
    auto righe =
        m_db.interroga("SELECT sale, hash, iterazioni FROM arcieri WHERE tessera = ? AND hash IS NOT NULL", {tessera});
    if (!righe.empty()) {
        h = {comeTesto(righe[0][0]), comeTesto(righe[0][1]), int(std::get<int64_t>(righe[0][2]))};
        esiste = true;
    }
    // The slow hash runs on a worker: other connections keep being served meanwhile.
    bool ok = co_await runInWorker([password, h] { return verificaPassword(password, h); });
    if (!*vivo || c->chiuso) co_return "no";
    if (!ok || !esiste) {
        _registraFallimento(chiaveTessera);
        _registraFallimento(chiavePeer);
        co_return "no";
    }
    m_tentativi.erase(chiaveTessera);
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
    if (!password.empty()) h = calcolaHash(password);
    m_db.esegui("INSERT INTO arcieri(tessera, nome, cognome, sale, hash, iterazioni, record, stamp, token) "
                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {tessera, nome, cognome, h ? Valore(h->saleHex) : Valore(), h ? Valore(h->hashHex) : Valore(),
                 h ? Valore(int64_t(h->iterazioni)) : Valore(), record.dump(), _nuovoStamp(), casualeHex(16)});
}

std::optional<Json> ClubServer::record(const std::string& tessera) {
    auto t = m_db.testo("SELECT record FROM arcieri WHERE tessera = ?", {tessera});
    if (!t) return std::nullopt;
    return Json::parse(*t);
}

std::string ClubServer::salvaRecord(const std::string& tessera, const Json& rec, const Collegamento* autore) {
    std::string stamp = _nuovoStamp();
    m_db.esegui("UPDATE arcieri SET record = ?, stamp = ? WHERE tessera = ?", {rec.dump(), stamp, tessera});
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
    return Json::parse(*t);
}

void ClubServer::salvaRuoli(const Json& r) {
    m_db.esegui("INSERT INTO impostazioni(chiave, valore) VALUES(?, ?) "
                "ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore",
                {std::string("ruoli"), r.dump()});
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
