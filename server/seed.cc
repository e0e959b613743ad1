// The demo club: a base account, officers of every role and members with trainings and bows.
#include <glib.h>

#include "server/club_server.h"
#include "server/foto_demo.h"
#include "server/password.h"

namespace tirella::server {

namespace {
Json modelloArco(const char* tipo) {
    return Json{{"tipo", tipo},         {"arco", ""},    {"riser", ""},   {"flettenti", ""}, {"libbre", ""},
                {"allungo", ""},        {"corda", ""},   {"tiller", ""},  {"brace", ""},     {"cocca_i", ""},
                {"rest", ""},           {"bottone", ""}, {"diottra", ""}, {"visete", ""},    {"patella", ""},
                {"sgancio", ""},        {"asta_i", ""},  {"punta_i", ""}, {"aletta_i", ""},  {"lunghezza_i", ""},
                {"agg", Json::object()}};
}

std::string dataRelativa(int giorni, const char* formato) {
    GDateTime* now = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_days(now, giorni);
    gchar* s = g_date_time_format(d, formato);
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(now);
    return out;
}

// A table score link as the score sheet writes it after saving.
std::string linkPunteggio(const std::string& sito, const std::string& nome, const std::string& tessera,
                          const std::string& giorno, int base) {
    Json frecce = Json::array();
    int tot = 0;
    for (int i = 0; i < 30; ++i) {
        int v = 10 - (i * 7 + base) % 4;
        tot += v;
        frecce.push_back(std::to_string(v));
    }
    std::string testo = frecce.dump();
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(testo.data()), testo.size());
    gchar* nomeEnc = g_uri_escape_string(nome.c_str(), nullptr, FALSE);
    std::string link = sito + "/score18.php?nome=" + nomeEnc + "&tessera=" + tessera + "&giorno=" + giorno +
                       "&data=" + b64 + "&tot=" + std::to_string(tot);
    g_free(b64);
    g_free(nomeEnc);
    return link;
}

Json recordArciere(const std::string& sito, const std::string& tessera, const std::string& nome,
                   const std::string& cognome, const std::string& scadenza, int allenamenti) {
    Json personali = Json::array();
    for (int i = 0; i < allenamenti; ++i) {
        std::string giorno = dataRelativa(-3 * (i + 1), "%d-%m-%Y");
        personali.push_back(
            Json{{"data", giorno},
                 {"cose_da_fare", "Lavoro sulla trazione"},
                 {"descrizione", "Sessione al chiuso, 18 m"},
                 {"tipo", "Indoor"},
                 {"tipo_gara_ufficiale", "18 m"},
                 {"allenamento_privato", i % 2 == 0},
                 {"score", Json::array({linkPunteggio(sito, cognome + " " + nome, tessera, giorno, i)})}});
    }
    Json arco = modelloArco("Olimpico");
    arco["arco"] = "Hoyt Formula Xi";
    arco["libbre"] = "34";
    Json r{{"tessera", tessera},
           {"nome", nome},
           {"cognome", cognome},
           {"data_di_nascita", "14/05/1990"},
           {"mano", "Destro"},
           {"Societa", "Arcieri Tirella"},
           {"classe", "Senior"},
           {"categoria", "Maschile"},
           {"agg", Json{{"Taglia maglia", "M"}}},
           {"Archi", Json::array({arco})},
           {"vet", Json::array({Json::array(), personali, Json::array(), ""})}};
    if (!scadenza.empty()) r["Scadenza_visita_media"] = scadenza;
    return r;
}
} // namespace

std::vector<AccountDemo> ClubServer::seedDemo(const std::string& sito) {
    std::vector<AccountDemo> out;
    Database::Transazione tx(m_db);

    Json base{{"tessera", "000000"},
              {"nome", "base"},
              {"cognome", "base"},
              {"agg", Json{{"Taglia maglia", ""}, {"Società", ""}}},
              {"Archi", Json::array({modelloArco("Olimpico"), modelloArco("Compound"), modelloArco("Nudo"),
                                     modelloArco("Longbow")})},
              {"vet", Json::array({Json::array(), Json::array(), Json::array(), ""})}};
    for (int i = 0; i < 4; ++i)
        base["Archi"][i]["agg"] = Json{{"Marca stabilizzatore", ""}};
    // The base account holds templates only: it has no password and cannot log in.
    creaArciere("000000", "base", "base", "", base);

    Json ruoli{{"Admin", Json::array()},           {"Istruttori", Json::array()},
               {"Gestore_gare", Json::array()},    {"Gestore_atleti", Json::array()},
               {"Gestore_bacheca", Json::array()}, {"Gestore_magazzino", Json::array()},
               {"Contabile", Json::array()}};
    struct Persona {
        const char* tessera;
        const char* nome;
        const char* cognome;
        const char* lista;
        int scadenzaGiorni; // relative expiry; 9999: none
        const char* descrizione;
    };
    const Persona persone[] = {
        {"100001", "Mario", "Rossi", "Admin", 200, "amministratore"},
        {"100002", "Giulia", "Bianchi", "Istruttori", 120, "istruttore"},
        {"100003", "Paolo", "Verdi", "Gestore_gare", 90, "gestore gare"},
        {"100004", "Anna", "Neri", "Gestore_atleti", 90, "gestore atleti"},
        {"100005", "Luca", "Gallo", "Gestore_bacheca", 90, "gestore bacheca"},
        {"100006", "Sara", "Costa", "Gestore_magazzino", 90, "gestore magazzino"},
        {"100007", "Marco", "Fontana", "Contabile", 90, "contabile"},
        {"100010", "Elena", "Ricci", nullptr, -10, "socio, certificato scaduto"},
        {"100011", "Davide", "Marino", nullptr, 0, "socio, certificato in scadenza oggi"},
        {"100012", "Chiara", "Greco", nullptr, 20, "socio, certificato in scadenza tra 20 giorni"},
        {"100013", "Luigi", "Bruno", nullptr, 60, "socio, certificato valido"},
        {"100014", "Francesca", "Conti", nullptr, 9999, "socio, nessuna scadenza"},
    };
    for (auto& p : persone) {
        std::string pw = generaPassword();
        std::string scadenza = p.scadenzaGiorni == 9999 ? "" : dataRelativa(p.scadenzaGiorni, "%Y-%m-%d");
        creaArciere(p.tessera, p.nome, p.cognome, pw,
                    recordArciere(sito, p.tessera, p.nome, p.cognome, scadenza, p.lista ? 2 : 5));
        if (p.lista) ruoli[p.lista].push_back(p.tessera);
        out.push_back({p.tessera, pw, "", p.descrizione});
    }
    salvaRuoli(ruoli);

    // Two members have a profile photo.
    salvaFoto("100001", std::string(reinterpret_cast<const char*>(kFotoDemo1), kFotoDemo1_len));
    salvaFoto("100012", std::string(reinterpret_cast<const char*>(kFotoDemo2), kFotoDemo2_len));

    // The bulletin board, oldest first: the newest two are the home page's preview.
    struct Messaggio {
        const char* titolo;
        const char* testo;
        Json allegati;
    };
    const Messaggio messaggi[] = {
        {"Benvenuti nella bacheca", "Qui trovate le comunicazioni del consiglio direttivo.", Json::array()},
        {"Orari palestra invernali",
         "Da novembre la palestra è aperta il martedì e il giovedì dalle 18:30 alle 21:30.\nIl sabato mattina "
         "su prenotazione.",
         Json::array()},
        {"Regolamento del campo", "In allegato il regolamento aggiornato del campo di tiro: leggetelo tutti.",
         Json::array({"bacheca/regolamento_campo.pdf"})},
        {"Gara sociale di primavera",
         "La gara sociale si terrà domenica 22 marzo al campo esterno. Iscrizioni entro il 15 marzo presso la "
         "segreteria. Seguirà il pranzo sociale.",
         Json::array({"bacheca/locandina_gara_sociale.jpg", "bacheca/modulo_iscrizione.pdf"})},
        {"Rinnovo quote associative",
         "Ricordiamo che le quote per il nuovo anno vanno versate entro il 31 gennaio. Il certificato medico deve "
         "essere in corso di validità.",
         Json::array()},
    };
    for (auto& m : messaggi)
        aggiungiMessaggio(m.titolo, m.testo, m.allegati);
    tx.commit();
    for (auto& a : out)
        if (a.codici.empty()) a.codici = codiciRuolo(a.tessera);
    return out;
}

} // namespace tirella::server
