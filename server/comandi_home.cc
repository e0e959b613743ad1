// The command words of the home screen: bulletin preview, profile photo, password, Telegram link;
// and the bulletin board's writes, which tell every member.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine/json_sicuro.h"
#include "server/club_server.h"
#include "server/password.h"

namespace tirella::server {

namespace {
// Cap on how many bulletin messages one request may ask for.
constexpr int64_t kMassimoMessaggi = 500;

// A whole number in [0, massimo]; anything else is refused.
int64_t numeroCampo(const std::string& s, int64_t massimo) {
    // At most nine digits keeps stoll in range. A value above massimo is clamped, so "999" with a
    // cap of 500 gives 500; anything else throws.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("campo numerico non valido");
    return std::min<int64_t>(std::stoll(s), massimo);
}

// LIKE pattern matching the text anywhere, with its own wildcards taken literally.
std::string modelloLike(const std::string& testo) {
    // Backslash marks the escaped characters, matching ESCAPE '\' in the query. For example, "50%"
    // becomes "%50\%%".
    std::string out = "%";
    for (char ch : testo) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "%";
}

std::string adesso() {
    // Local time as "dd-mm-YYYY HH:MM". Both glib objects are freed before returning.
    GDateTime* now = g_date_time_new_now_local();
    gchar* s = g_date_time_format(now, "%d-%m-%Y %H:%M");
    std::string out = s;
    g_free(s);
    g_date_time_unref(now);
    return out;
}

bool passwordAccettabile(const std::string& p) {
    if (p.size() < ClubServer::kMinimoPassword) return false;
    // Text containing "||" or "&|&" is refused, as is text made only of blanks, tabs and line
    // breaks.
    if (p.find("||") != std::string::npos || p.find("&|&") != std::string::npos) return false;
    return p.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool idTelegramValido(const std::string& id) {
    // An optional leading minus, then 1 to 20 digits: "-100123" passes, while "-" and "" fail.
    std::string cifre = !id.empty() && id[0] == '-' ? id.substr(1) : id;
    return !cifre.empty() && cifre.size() <= 20 && cifre.find_first_not_of("0123456789") == std::string::npos;
}
} // namespace

int64_t ClubServer::aggiungiMessaggio(const std::string& titolo, const std::string& testo, const Json& paths,
                                      const Collegamento* autore) {
    m_db.esegui("INSERT INTO messaggi(titolo, testo, data_creazione, paths_allegati) VALUES(?, ?, ?, ?)",
                {titolo, testo, adesso(), paths.is_array() ? scriviJson(paths) : std::string("[]")});
    // The new row's id is read back on the same connection; every member is then told that the
    // bulletin changed.
    int64_t id = std::stoll(m_db.testo("SELECT last_insert_rowid()").value_or("0"));
    notificaTutti(kPushBacheca, autore);
    return id;
}

void ClubServer::salvaFoto(const std::string& tessera, const std::string& jpeg) {
    // The SHA-256 hex digest lets a client compare with get_hash_foto_profilo before fetching the
    // base64 image. The upsert replaces any earlier photo for the card.
    gchar* hash =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    std::string h = hash, b = b64;
    g_free(hash);
    g_free(b64);
    m_db.esegui("INSERT INTO foto_profilo(tessera, hash, base64) VALUES(?, ?, ?) "
                "ON CONFLICT(tessera) DO UPDATE SET hash = excluded.hash, base64 = excluded.base64",
                {tessera, h, b});
}

Task<std::string> ClubServer::_cambiaPassword(std::shared_ptr<Collegamento> c, std::string resto) {
    // The copied flag outlives the server, so after each co_await it tells whether the server
    // still exists.
    auto vivo = m_vivo;
    // Only the member who logged in with a password changes it: an officer in assistance cannot.
    if (!c->connesso() || c->tessera != c->tesseraAutenticata) co_return "no";
    auto campi = dividiCampi(resto, 2);
    // Fields: the old password, then the new one, which must pass passwordAccettabile and fit
    // kMassimoCampoBreve.
    if (campi.size() < 2 || !passwordAccettabile(campi[1]) || campi[1].size() > kMassimoCampoBreve) co_return "no";
    std::string tessera = c->tessera, nuova = campi[1];
    // Guessing the old password here is throttled like a login.
    auto ok = co_await _verifica(c, tessera, std::move(campi[0]));
    if (!*vivo || c->chiuso) co_return "no";
    // An empty result means the attempt was throttled; false means the old password was wrong.
    if (!ok) co_return kRispostaTroppi;
    if (!*ok) co_return "no";
    int iterazioni = m_opz.iterazioniPassword;
    // Hashing runs on the pool with the iteration count read now. A refused queue gets the same
    // throttled reply.
    auto lavoro = m_pool.accoda<HashPassword>([nuova, iterazioni] { return calcolaHash(nuova, iterazioni); });
    if (!lavoro) co_return kRispostaTroppi;
    HashPassword n = co_await std::move(*lavoro);
    if (!*vivo) co_return "no";
    // A new salt, hash and iteration count are stored together, keyed by the card captured before
    // the awaits.
    m_db.esegui("UPDATE arcieri SET sale = ?, hash = ?, iterazioni = ? WHERE tessera = ?",
                {n.saleHex, n.hashHex, int64_t(n.iterazioni), tessera});
    // Whoever knew the old password is out: the member's other sessions end.
    _chiudiSessioni(tessera, c.get());
    co_return "ok";
}

void ClubServer::_registraComandiHome() {
    // limit||offset||search ("None": no search); newest first.
    registra("get_messaggi_bacheca", {}, [this](Collegamento&, const std::string& resto) -> std::string {
        // The limit is capped at kMassimoMessaggi and the offset at 1000000000; a malformed number
        // throws.
        auto campi = dividiCampi(resto, 3);
        if (campi.size() < 3) return "no";
        int64_t limite = numeroCampo(campi[0], kMassimoMessaggi);
        int64_t scarto = numeroCampo(campi[1], 1000000000);
        std::vector<Riga> righe;
        const char* colonne = "SELECT id_messaggio, titolo, testo, data_creazione, paths_allegati FROM messaggi ";
        if (campi[2] == "None" || campi[2].empty()) {
            righe = m_db.interroga((std::string(colonne) + "ORDER BY id_messaggio DESC LIMIT ? OFFSET ?").c_str(),
                                   {limite, scarto});
        } else {
            // The search matches the text anywhere in either the title or the body, with its % and
            // _ taken literally.
            std::string modello = modelloLike(campi[2]);
            righe =
                m_db.interroga((std::string(colonne) + "WHERE titolo LIKE ? ESCAPE '\\' OR testo LIKE ? ESCAPE '\\' "
                                                       "ORDER BY id_messaggio DESC LIMIT ? OFFSET ?")
                                   .c_str(),
                               {modello, modello, limite, scarto});
        }
        Json out = Json::array();
        for (auto& r : righe)
            out.push_back(Json{{"id_messaggio", std::get<int64_t>(r[0])},
                               {"titolo", comeTesto(r[1])},
                               {"testo", comeTesto(r[2])},
                               {"data_creazione", comeTesto(r[3])},
                               {"paths_allegati", comeTesto(r[4])}});
        return scriviJson(out);
    });

    registra("aggiungi_messaggio_bacheca", {"A_", "Gb_"}, [this](Collegamento& c, const std::string& resto) {
        // Fields: title, text, and an optional JSON of attachment paths. The reply is the new
        // message id as text.
        auto campi = dividiCampi(resto, 3);
        if (campi.size() < 2) return std::string("no");
        if (campi[0].size() > kMassimoTitolo || campi[1].size() > kMassimoTesto) return std::string("no");
        Json paths = Json::array();
        if (campi.size() == 3) {
            auto letti = jsonDaRichiesta(campi[2]);
            if (!letti || campi[2].size() > kMassimoTesto) return std::string("no");
            paths = std::move(*letti);
        }
        return std::to_string(aggiungiMessaggio(campi[0], campi[1], paths, &c));
    });

    registra("modifica_messaggio_bacheca", {"A_", "Gb_"}, [this](Collegamento& c, const std::string& resto) {
        auto campi = dividiCampi(resto, 3);
        // Fields: message id, new title, new text.
        if (campi.size() < 3 || campi[1].size() > kMassimoTitolo || campi[2].size() > kMassimoTesto)
            return std::string("no");
        m_db.esegui("UPDATE messaggi SET titolo = ?, testo = ? WHERE id_messaggio = ?",
                    {campi[1], campi[2], numeroCampo(campi[0], INT64_MAX)});
        // No changed row means no message has that id; nothing is pushed then.
        if (m_db.modificate() == 0) return std::string("no");
        notificaTutti(kPushBacheca, &c);
        return std::string("ok");
    });

    registra("elimina_messaggio_bacheca", {"A_", "Gb_"}, [this](Collegamento& c, const std::string& resto) {
        // The rest is the message id; an unknown id answers "no" without a push.
        m_db.esegui("DELETE FROM messaggi WHERE id_messaggio = ?", {numeroCampo(resto, INT64_MAX)});
        if (m_db.modificate() == 0) return std::string("no");
        notificaTutti(kPushBacheca, &c);
        return std::string("ok");
    });

    registra("get_hash_foto_profilo", {}, [this](Collegamento& c, const std::string&) {
        // "No" means the member has no stored photo.
        return m_db.testo("SELECT hash FROM foto_profilo WHERE tessera = ?", {c.tessera}).value_or("No");
    });

    registra("get_foto_profilo", {}, [this](Collegamento& c, const std::string&) {
        return m_db.testo("SELECT base64 FROM foto_profilo WHERE tessera = ?", {c.tessera}).value_or("No");
    });

    registra("get_idTelegram", {}, [this](Collegamento& c, const std::string&) {
        return m_db.testo("SELECT id FROM telegram WHERE tessera = ?", {c.tessera}).value_or("No");
    });

    registra("set_idTelegram", {}, [this](Collegamento& c, const std::string& resto) {
        // "NULL" removes the link; any other value must pass idTelegramValido and replaces the
        // stored id.
        if (resto == "NULL") {
            m_db.esegui("DELETE FROM telegram WHERE tessera = ?", {c.tessera});
            return std::string("ok");
        }
        if (!idTelegramValido(resto)) return std::string("no");
        m_db.esegui("INSERT INTO telegram(tessera, id) VALUES(?, ?) "
                    "ON CONFLICT(tessera) DO UPDATE SET id = excluded.id",
                    {c.tessera, resto});
        return std::string("ok");
    });
}

} // namespace tirella::server
