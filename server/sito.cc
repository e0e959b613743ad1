/*
 * Serves a fixed set of GET endpoints over HTTPS with demo data. SitoDemo::start loads the
 * certificate, installs _gestisci as the handler for every path, listens, and records the port
 * actually bound; stop and the destructor release the server. For each request, _gestisci first
 * writes the path and query to the log opened by registraRichiesteIn, then rejects any method but
 * GET, then dispatches on the path. The remote configuration is rebuilt on every request from
 * m_opz and the optional file, so edits to that file take effect without a restart. Competition
 * data comes from garaFederazione and calendarioFederazione.
 */
#include "server/sito.h"

#include <stdexcept>
#include <string_view>

#include "engine/json_sicuro.h"
#include "engine/storage.h"
#include "server/calendario_demo.h"

namespace tirella::server {

namespace {
// A 2x2 orange PNG: club logos and organiser pictures of the demo.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                              0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
                              0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                              0xdf, 0xc3, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x2f, 0x3e, 0x06, 0x2d, 0x98, 0xa3, 0x74,
                              0x29, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A request with no query string gives a null table, so a missing table, a missing key and an
// empty value all come back as "".
std::string parametro(GHashTable* q, const char* nome) {
    if (!q) return {};
    auto* v = static_cast<const char*>(g_hash_table_lookup(q, nome));
    return v ? v : "";
}

// An empty list means no filter and matches anything. Otherwise each comma-separated item must
// equal the value exactly: for "a,b" and "b", the first pass compares "a", then start moves past
// the comma and the last item "b" matches.
bool inLista(const std::string& lista, const std::string& valore) {
    if (lista.empty()) return true;
    size_t start = 0;
    while (true) {
        auto p = lista.find(',', start);
        if (lista.substr(start, p == std::string::npos ? std::string::npos : p - start) == valore) return true;
        if (p == std::string::npos) return false;
        start = p + 1;
    }
}

// SOUP_MEMORY_COPY is needed because corpo is often a temporary that is destroyed as soon as this
// call returns.
void rispondi(SoupServerMessage* msg, unsigned status, const char* tipo, const std::string& corpo) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, tipo, SOUP_MEMORY_COPY, corpo.data(), corpo.size());
}

// g_markup_escape_text returns newly allocated memory; it is copied into a std::string and then
// freed.
std::string escapeHtml(const std::string& s) {
    gchar* e = g_markup_escape_text(s.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
}

// The title is escaped in both <title> and <h1>, but corpo goes in as raw markup, so callers pass
// ready-made HTML.
std::string pagina(const std::string& titolo, const std::string& corpo) {
    return "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(titolo) +
           "</title></head><body><h1>" + escapeHtml(titolo) + "</h1>" + corpo + "</body></html>";
}

// The federation's athlete page for the demo athletes. Cards ending in 0 have no competitions in
// the chart data; any other number is not known to the federation.
void paginaAtleta(SoupServerMessage* msg, const std::string& codice) {
    // Labels and values go in unescaped, so character references such as &agrave; and raw bytes
    // reach the client exactly as written.
    auto tabella = [](const std::string& righe) { return "<table class=\"atleta\">\n" + righe + "</table>"; };
    auto riga = [](const std::string& etichetta, const std::string& valore) {
        return "<tr><td class=\"l\">" + etichetta + "</td>\n<td class=\"v\">" + valore + "</td></tr>\n";
    };
    if (codice == "1001") {
        // The name inside a link, as the federation's page has it for athletes with a profile.
        std::string corpo = tabella(riga("Atleta", "<a href=\"/arcieri/scheda.php?Codice=1001\"><b>ROSSI MARIO</b></a>") +
                                    riga("Societ&agrave;", "08/123 ARCIERI TIRELLA") + riga("Matricola", "1001"));
        rispondi(msg, 200, "text/html; charset=utf-8", pagina("Situazione atleta", corpo));
    } else if (codice == "1010") {
        // ISO-8859-1 bytes and character references, no charset in the header but in a <meta>.
        std::string corpo = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
                            "<title>Situazione atleta</title></head><body>" +
                            tabella(riga("ATLETA", "D&#39;ANGELO NICCOL\xd2") +
                                    riga("Societ&agrave;", "09/045 ARCIERI CITT\xc0 DI CASTELLO") +
                                    riga("MATRICOLA", " 1010 ")) +
                            "</body></html>";
        rispondi(msg, 200, "text/html", corpo);
    } else if (codice == "1003") {
        // A name row but no registration number: not a card of the federation.
        std::string corpo = tabella(riga("Atleta", "BIANCHI LUCA") + riga("Societ&agrave;", "08/123 ARCIERI TIRELLA"));
        rispondi(msg, 200, "text/html; charset=utf-8", pagina("Situazione atleta", corpo));
    } else if (codice == "1500") {
        // A server error status, for clients that have to handle a failing federation site.
        rispondi(msg, 500, "text/plain", "errore interno");
    } else if (codice == "1999") {
        // A site that does not answer in time: the reply comes after 20 seconds.
        soup_server_message_pause(msg);
        // The message is paused and gets an extra reference so it stays alive until the timer
        // fires. The callback answers, resumes the message and drops the reference. Returning
        // G_SOURCE_REMOVE makes the timer fire only once.
        g_object_ref(msg);
        g_timeout_add_seconds(20, [](gpointer m) -> gboolean {
            auto* mm = static_cast<SoupServerMessage*>(m);
            rispondi(mm, 200, "text/html; charset=utf-8", pagina("Situazione atleta", "<p>Troppo tardi.</p>"));
            soup_server_message_unpause(mm);
            g_object_unref(mm);
            return G_SOURCE_REMOVE;
        }, msg);
    } else {
        // Every other code, including cards ending in 0, gets a valid page with no athlete table.
        rispondi(msg, 200, "text/html; charset=utf-8", pagina("Situazione atleta", "<p>Nessun atleta trovato.</p>"));
    }
}
} // namespace

// Starts from a copy of the options and applies only the file keys whose JSON type matches.
// "messaggio" is different: any value that is not a string clears it. For example,
// {"manutenzione": true, "messaggio": null} turns on maintenance and removes a command-line
// notice. An unreadable or empty path leaves the options unchanged.
Json configurazioneRemota(const OpzioniSito& opzioni, const std::string& file) {
    OpzioniSito o = opzioni;
    gchar* contenuto = nullptr;
    gsize lunghezza = 0;
    // The file is read again on every call. When the read fails, nothing is allocated and nothing
    // is freed.
    if (!file.empty() && g_file_get_contents(file.c_str(), &contenuto, &lunghezza, nullptr)) {
        std::string testo(contenuto, lunghezza);
        g_free(contenuto);
        try {
            auto f = leggiJson(testo);
            if (f.contains("host") && f["host"].is_string()) o.hostClub = f["host"];
            if (f.contains("manutenzione") && f["manutenzione"].is_boolean()) o.manutenzione = f["manutenzione"];
            if (f.contains("versione_minima") && f["versione_minima"].is_string())
                o.versioneMinima = f["versione_minima"];
            if (f.contains("messaggio"))
                o.messaggio = f["messaggio"].is_string() ? f["messaggio"].get<std::string>() : std::string();
        } catch (const std::exception&) {
            // A file being rewritten or malformed: the command-line options stay in force.
        }
    }
    // host, versione_minima and manutenzione are always present. messaggio is added, wrapped in an
    // active "Avviso" object, only when its text is not empty.
    Json c{{"host", o.hostClub}, {"versione_minima", o.versioneMinima}, {"manutenzione", o.manutenzione}};
    if (!o.messaggio.empty()) c["messaggio"] = Json{{"attivo", true}, {"titolo", "Avviso"}, {"testo", o.messaggio}};
    return c;
}

// stop() runs before the log is closed, so no handler can write to a closed file.
SitoDemo::~SitoDemo() {
    stop();
    if (m_log) fclose(m_log);
}

// Calling this again closes the previous file first. Append mode keeps the lines from earlier
// runs.
void SitoDemo::registraRichiesteIn(const std::string& percorso) {
    if (m_log) fclose(m_log);
    m_log = fopen(percorso.c_str(), "a");
    if (!m_log) throw std::runtime_error("Registro richieste del sito non apribile: " + percorso);
}

void SitoDemo::start(const std::string& indirizzo, uint16_t porta, const std::string& certFile,
                     const std::string& keyFile) {
    GError* err = nullptr;
    // The certificate and the private key come from separate PEM files. On failure, err carries
    // the message used in the exception.
    GTlsCertificate* cert = g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &err);
    if (!cert) {
        std::string m = err->message;
        g_error_free(err);
        throw std::runtime_error("Certificato non leggibile: " + m);
    }
    // The server holds its own reference to the certificate, so the local one is released right
    // away.
    m_server = soup_server_new("tls-certificate", cert, nullptr);
    g_object_unref(cert);
    // A null path registers the handler for every path. this is the user data, so the object must
    // outlive the server; stop() in the destructor ensures that.
    soup_server_add_handler(m_server, nullptr, &SitoDemo::_gestisci, this, nullptr);
    GInetAddress* ia = g_inet_address_new_from_string(indirizzo.c_str());
    // If this throws, m_server stays set and is released later by stop() or the destructor.
    if (!ia) throw std::runtime_error("Indirizzo non valido: " + indirizzo);
    GSocketAddress* sa = g_inet_socket_address_new(ia, porta);
    g_object_unref(ia);
    bool ok = soup_server_listen(m_server, sa, SOUP_SERVER_LISTEN_HTTPS, &err);
    g_object_unref(sa);
    if (!ok) {
        std::string m = err->message;
        g_error_free(err);
        // Resetting m_server to null turns a later stop() into a no-op.
        g_object_unref(m_server);
        m_server = nullptr;
        throw std::runtime_error("Impossibile ascoltare su " + indirizzo + ": " + m);
    }
    // When the requested port is 0, the port the system chose is read from the first listening
    // URI. The requested port is used only if no URI comes back.
    GSList* uris = soup_server_get_uris(m_server);
    m_porta = uris ? uint16_t(g_uri_get_port(static_cast<GUri*>(uris->data))) : porta;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

// Safe to call more than once: after the first call m_server is null.
void SitoDemo::stop() {
    if (!m_server) return;
    soup_server_disconnect(m_server);
    g_object_unref(m_server);
    m_server = nullptr;
}

void SitoDemo::_gestisci(SoupServer*, SoupServerMessage* msg, const char* pathC, GHashTable* q, gpointer self) {
    auto* me = static_cast<SitoDemo*>(self);
    std::string path = pathC;
    // Each line is "path?query", or just the path when there is no query. The flush after every
    // line lets the file be read while the site is running.
    if (me->m_log) {
        const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
        fprintf(me->m_log, "%s%s%s\n", path.c_str(), query ? "?" : "", query ? query : "");
        fflush(me->m_log);
    }
    // The request is logged before this check, so rejected methods still show up in the log.
    if (std::string_view(soup_server_message_get_method(msg)) != "GET") {
        rispondi(msg, 405, "text/plain", "metodo non ammesso");
        return;
    }
    const auto& o = me->m_opz;
    if (path == "/app_config.json") {
        rispondi(msg, 200, "application/json", scriviJson(configurazioneRemota(o, me->m_fileConfigurazione)));
    } else if (path == "/GraficoMieGareJson.php") {
        std::string t = parametro(q, "tessera");
        // success is false when the tessera parameter is missing or empty. For example, tessera
        // 1010 (ends in 0) gives totale 0 with an empty dati, and 1001 gives totale 12 split
        // 6/4/2.
        Json r{{"success", !t.empty()}};
        if (!t.empty()) {
            // A member with card ending in 0 has no competitions yet.
            if (t.back() == '0') {
                r["totale"] = 0;
                r["dati"] = Json::array();
            } else {
                r["totale"] = 12;
                r["dati"] = Json{{"Indoor", 6}, {"Targa", 4}, {"3D", 2}};
            }
        }
        rispondi(msg, 200, "application/json", scriviJson(r));
    } else if (path == "/codiceSocietaDaGara.php") {
        // The organiser's name; unknown codes get an empty text.
        auto g = garaFederazione(parametro(q, "CodGara"));
        // Keeps the text after the first " - " in societa, so "X - Y" yields "Y". An unknown code
        // gives an empty 200 body, not a 404.
        std::string nome = g ? g->societa.substr(g->societa.find(" - ") + 3) : "";
        rispondi(msg, 200, "text/plain; charset=utf-8", nome);
    } else if (path == "/fotoSocietaDaGara.php" || path.rfind("/LogoSocieta/", 0) == 0) {
        bool nota = false;
        if (path == "/fotoSocietaDaGara.php") {
            nota = garaFederazione(parametro(q, "CodGara")).has_value();
        } else {
            // 13 is the length of "/LogoSocieta/". The rest of the path must be the organiser code
            // (the part of societa before " - ") followed by ".png".
            std::string club = path.substr(13);
            for (auto& g : calendarioFederazione()) {
                std::string codice = g.societa.substr(0, g.societa.find(" - "));
                if (club == codice + ".png") nota = true;
            }
        }
        // Every known organiser gets the same image; anything unknown gets a 404.
        if (nota)
            rispondi(msg, 200, "image/png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
        else
            rispondi(msg, 404, "text/plain", "non trovato");
    } else if (path == "/get_gare_italia.php") {
        // Every parameter is optional, and an empty one skips its filter. dal and al are inclusive
        // bounds compared as strings against g.iso. regione and idsTipoGare accept comma-separated
        // lists. idClasseEvento must match exactly.
        std::string dal = parametro(q, "dal"), al = parametro(q, "al"), regione = parametro(q, "regione"),
                    tipi = parametro(q, "idsTipoGare"), classe = parametro(q, "idClasseEvento");
        Json gare = Json::array();
        for (auto& g : calendarioFederazione()) {
            if (!dal.empty() && g.iso < dal) continue;
            if (!al.empty() && g.iso > al) continue;
            if (!inLista(regione, g.regione) || !inLista(tipi, g.idTipo)) continue;
            if (!classe.empty() && classe != g.classe) continue;
            gare.push_back(Json{{"data", g.data},
                                {"localita", g.localita},
                                {"tipologia", g.tipologia},
                                {"codice", g.codice},
                                {"societa", g.societa}});
        }
        // The reply is an object whose "gare" array keeps calendar order, with five fields per
        // competition.
        rispondi(msg, 200, "application/json", scriviJson(Json{{"gare", gare}}));
    } else if (path == "/arcieri/situazione.php") {
        paginaAtleta(msg, parametro(q, "Codice"));
    } else {
        // Pages the client only opens in the browser: privacy, tools, score sheets, charts, history.
        std::string titolo = "Tirella demo: " + path;
        std::string corpo = "<p>Pagina dimostrativa del sito di supporto.</p>";
        if (path.find("privacy") != std::string::npos)
            corpo = "<p>Informativa sulla privacy del club dimostrativo: i dati restano su questo computer.</p>";
        else if (path.find("score") != std::string::npos || path.find("Score") != std::string::npos)
            corpo = "<p>Foglio punteggi dimostrativo.</p>";
        rispondi(msg, 200, "text/html; charset=utf-8", pagina(titolo, corpo));
    }
}

} // namespace tirella::server
