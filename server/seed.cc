// The demo club: a base account, officers of every role and members with trainings and bows.
//
// Seeding runs at every start that asks for it, on a new or an existing database, and adds only
// what is missing: each demo row has a key (a member his card number, a role list entry the card in
// that list, a photo its member, a technical sheet its author and title, a bulletin message its
// title), and a row whose key is already there is left as it is, changed or not. A new kind of demo
// row follows the same rule: pick its natural key and insert it only when the key is absent
// (INSERT OR IGNORE where the table has it as primary key, a look-up first where the id is
// generated). Passwords are generated only for members created now; the others keep theirs.
#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>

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

// A small RGB PNG drawn by a function of the pixel: the demo sheets' pictures.
std::string png(int lato, const std::function<uint32_t(double x, double y)>& colore) {
    auto bigEndian = [](std::string& out, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out += char((v >> s) & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* tipo, const std::string& dati) {
        bigEndian(out, uint32_t(dati.size()));
        std::string corpo = std::string(tipo, 4) + dati;
        out += corpo;
        bigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(corpo.data()), uInt(corpo.size()))));
    };
    std::string righe;
    for (int y = 0; y < lato; ++y) {
        righe += '\0'; // no filter
        for (int x = 0; x < lato; ++x) {
            uint32_t c = colore((x + 0.5) / lato * 2 - 1, (y + 0.5) / lato * 2 - 1);
            righe += char(c >> 16 & 0xFF);
            righe += char(c >> 8 & 0xFF);
            righe += char(c & 0xFF);
        }
    }
    uLongf n = compressBound(uLong(righe.size()));
    std::string compressi(n, '\0');
    compress2(reinterpret_cast<Bytef*>(compressi.data()), &n, reinterpret_cast<const Bytef*>(righe.data()),
              uLong(righe.size()), Z_BEST_COMPRESSION);
    compressi.resize(n);
    std::string ihdr;
    bigEndian(ihdr, uint32_t(lato));
    bigEndian(ihdr, uint32_t(lato));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", compressi);
    chunk(out, "IEND", "");
    return out;
}

// A 10-ring face, with a group of arrows near the centre.
std::string immagineBersaglio() {
    const uint32_t anelli[] = {0xFFD700, 0xFFD700, 0xDC3545, 0xB71C2C, 0x3B9ED8,
                               0x2284BC, 0x222222, 0x222222, 0xF5F5F5, 0xF5F5F5};
    return png(160, [&](double x, double y) -> uint32_t {
        double r = std::hypot(x, y);
        if (std::hypot(x - 0.08, y + 0.05) < 0.04 || std::hypot(x + 0.06, y - 0.02) < 0.04) return 0x1B5E20;
        if (r > 0.98) return 0xFFFFFF;
        return anelli[std::min(9, int(r / 0.098))];
    });
}

// A stance diagram: the line of the feet, the body and the bow arm towards the target.
std::string immaginePostura() {
    return png(160, [](double x, double y) -> uint32_t {
        bool linea = (std::abs(y - 0.7) < 0.03 && std::abs(x) < 0.6) || (std::abs(x) < 0.03 && y > -0.6 && y < 0.7) ||
                     (std::abs(y + 0.4) < 0.03 && x > 0 && x < 0.8);
        if (linea) return 0x0D47A1;
        if (std::hypot(x, y + 0.75) < 0.12) return 0x0D47A1;
        return std::abs(x - 0.85) < 0.04 && std::abs(y + 0.4) < 0.2 ? 0xDC3545 : 0xFAFAFA;
    });
}

// A breathing rhythm: bars for inhale, hold and release.
std::string immagineRespirazione() {
    return png(160, [](double x, double y) -> uint32_t {
        const double alte[] = {0.3, 0.6, 0.9, 0.9, 0.4};
        int i = int((x + 1) / 0.4);
        double centro = -0.8 + 0.4 * i;
        if (i >= 0 && i < 5 && std::abs(x - centro) < 0.14 && y > 0.9 - alte[i] * 1.6 && y < 0.9) return 0x2284BC;
        return std::abs(y - 0.92) < 0.02 ? 0x424242 : 0xFFFFFF;
    });
}

std::string base64(const std::string& s) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out = b;
    g_free(b);
    return out;
}

// The value of a position on the 10-ring face (line cutter: the arrow's radius counts).
int puntiSulla40(double r) {
    double d = std::max(0.0, r - 0.035);
    if (d > 1.0) return 0;
    const double limiti[] = {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    int valori[] = {10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 11; ++i)
        if (d <= limiti[i]) return valori[i];
    return 0;
}

// A visual score link as the visual sheet writes it after saving: 3 ends of 6 arrows on the
// 10-ring face, positions in thousandths of the face radius.
std::string linkVisuale(const std::string& sito, const std::string& nome, const std::string& tessera,
                        const std::string& giorno, int base) {
    Json volee = Json::array();
    int tot = 0;
    for (int v = 0; v < 3; ++v) {
        Json frecce = Json::array();
        for (int f = 0; f < 6; ++f) {
            int k = v * 6 + f + base;
            double r = 0.03 + 0.07 * ((k * 5) % 7);
            double a = k * 2.1;
            int x = int(std::lround(r * std::cos(a) * 1000)), y = int(std::lround(r * std::sin(a) * 1000));
            tot += puntiSulla40(std::hypot(x / 1000.0, y / 1000.0));
            frecce.push_back(Json::array({f + 1, x, y}));
        }
        volee.push_back(Json::array({frecce}));
    }
    gchar* d = g_uri_escape_string(base64(volee.dump()).c_str(), nullptr, FALSE);
    gchar* nomeEnc = g_uri_escape_string(nome.c_str(), nullptr, FALSE);
    std::string link = sito + "/ScoreVisuale/ScoreVisuale80.php?nome=" + nomeEnc + "&tessera=" + tessera +
                       "&giorno=" + giorno + "#frecce=6&bersagli=1&d=" + d + "&tot=" + std::to_string(tot);
    g_free(d);
    g_free(nomeEnc);
    return link;
}

Json recordArciere(const std::string& sito, const std::string& tessera, const std::string& nome,
                   const std::string& cognome, const std::string& scadenza, int allenamenti, bool allAperto) {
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
    // Outdoor archers also shoot on the face, and share it with the coach.
    if (allAperto) {
        std::string giorno = dataRelativa(-10, "%d-%m-%Y");
        std::string chi = cognome + " " + nome;
        personali.push_back(Json{{"data", giorno},
                                 {"cose_da_fare", "Distanza lunga, controllo del rilascio"},
                                 {"descrizione", "Vento leggero da sinistra"},
                                 {"tipo", "Targa, V.122cm"},
                                 {"tipo_gara_ufficiale", "70mt Round + O.R."},
                                 {"allenamento_privato", true},
                                 {"score", Json::array({linkVisuale(sito, chi, tessera, giorno, 0),
                                                        linkVisuale(sito, chi, tessera, giorno, 3)})}});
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

// A bow of each type; the compound's draw weight is a number, as older clients stored it.
Json archiDiOgniTipo() {
    Json olimpico = modelloArco("Olimpico");
    olimpico["riser"] = "Hoyt Formula Xi";
    olimpico["flettenti"] = "68\" / 34 lbs";
    olimpico["libbre"] = "34";
    Json compound = modelloArco("Compound");
    compound["arco"] = "Mathews TRX 38";
    compound["libbre"] = 55;
    compound["allungo"] = "28,5";
    compound["sgancio"] = "Carter Evolution";
    compound["agg"] = Json{{"Marca stabilizzatore", "Doinker Platinum"}, {"Peso stabilizzatore", 12}};
    Json nudo = modelloArco("Nudo");
    nudo["riser"] = "Gillo G1";
    nudo["libbre"] = "32";
    nudo["peso"] = "Pesi frontali 2 x 100 g";
    Json longbow = modelloArco("Longbow");
    longbow["arco"] = "Bearpaw Longbow";
    longbow["libbre"] = "40";
    return Json::array({olimpico, compound, nudo, longbow});
}
} // namespace

std::vector<AccountDemo> ClubServer::seedDemo(const std::string& sito) {
    std::vector<AccountDemo> out;
    Database::Transazione tx(m_db);
    auto esiste = [&](const char* sql, const std::vector<Valore>& chiave) {
        return !m_db.interroga(sql, chiave).empty();
    };
    auto nuovoArciere = [&](const std::string& tessera) {
        return !esiste("SELECT 1 FROM arcieri WHERE tessera = ?", {tessera});
    };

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
    if (nuovoArciere("000000")) creaArciere("000000", "base", "base", "", base);

    Json ruoli = ruoliJson();
    for (const char* lista :
         {"Admin", "Istruttori", "Gestore_gare", "Gestore_atleti", "Gestore_bacheca", "Gestore_magazzino", "Contabile"})
        if (!ruoli.contains(lista) || !ruoli[lista].is_array()) ruoli[lista] = Json::array();
    struct Persona {
        const char* tessera;
        const char* nome;
        const char* cognome;
        const char* lista;
        int scadenzaGiorni; // relative expiry; 9999: none
        bool allAperto;     // also trains outdoors
        const char* descrizione;
    };
    const Persona persone[] = {
        {"100001", "Mario", "Rossi", "Admin", 200, false, "amministratore"},
        {"100002", "Giulia", "Bianchi", "Istruttori", 120, false, "istruttore"},
        {"100003", "Paolo", "Verdi", "Gestore_gare", 90, false, "gestore gare"},
        {"100004", "Anna", "Neri", "Gestore_atleti", 90, false, "gestore atleti"},
        {"100005", "Luca", "Gallo", "Gestore_bacheca", 90, false, "gestore bacheca"},
        {"100006", "Sara", "Costa", "Gestore_magazzino", 90, false, "gestore magazzino"},
        {"100007", "Marco", "Fontana", "Contabile", 90, false, "contabile"},
        {"100010", "Elena", "Ricci", nullptr, -10, true, "socio, certificato scaduto"},
        {"100011", "Davide", "Marino", nullptr, 0, true, "socio, certificato in scadenza oggi"},
        {"100012", "Chiara", "Greco", nullptr, 20, true, "socio, certificato in scadenza tra 20 giorni"},
        {"100013", "Luigi", "Bruno", nullptr, 60, true, "socio, certificato valido"},
        {"100014", "Francesca", "Conti", nullptr, 9999, false, "socio, nessuna scadenza"},
    };
    // The coach's library of technical sheets.
    const std::string istruttore = "100002";
    // A sheet is found again by its author and title.
    auto allegato = [&](const std::string& titolo, const std::string& descrizione,
                        const std::function<std::vector<std::string>()>& immagini) -> int64_t {
        auto r = m_db.interroga("SELECT id FROM allegati_allenamento WHERE tessera_autore = ? AND titolo = ? "
                                "ORDER BY id LIMIT 1",
                                {istruttore, titolo});
        if (!r.empty()) return std::get<int64_t>(r[0][0]);
        return aggiungiAllegato(istruttore, titolo, descrizione, immagini());
    };
    int64_t postura = allegato("Postura e allineamento",
                               "Piedi alla larghezza delle spalle, linea dei piedi verso il bersaglio.\n"
                               "Spalle basse, braccio dell'arco disteso senza bloccare il gomito.",
                               [] {
                                   return std::vector{immaginePostura(), immagineBersaglio()};
                               });
    int64_t respirazione = allegato("Respirazione e tempi di mira",
                                    "Inspira in trazione, espira metà all'ancoraggio, trattieni durante la mira: "
                                    "rilascia entro 4 secondi.",
                                    [] { return std::vector{immagineRespirazione()}; });
    allegato("Riscaldamento pre-tiro", "", [] { return std::vector{immagineBersaglio()}; });

    // The assigned trainings of a plain member: the newest carries two sheets, the older one has
    // the athlete's feedback and a score.
    const std::string allievo = "100014";
    auto assegnati = [&](const std::string& nome, const std::string& cognome) {
        std::string vecchio = dataRelativa(-20, "%d-%m-%Y");
        return Json::array(
            {Json{{"data", dataRelativa(-2, "%d-%m-%Y")},
                  {"cose_da_fare", "Riscaldamento completo, poi 6 volée da 3 frecce a 18 m.\n"
                                   "Concentrati sull'ancoraggio e sulla respirazione.\n\nAllegat_ijd87:" +
                                       std::to_string(postura) + "," + std::to_string(respirazione) + ","},
                  {"descrizione", ""},
                  {"tipo", "Indoor, V.40cmR."},
                  {"tipo_gara_ufficiale", "18 m"},
                  {"allenamento_privato", true},
                  {"score", Json::array()}},
             Json{{"data", vecchio},
                  {"cose_da_fare", "Tecnica: 40 frecce a 5 m sul battifreccia, poi 30 frecce a 18 m."},
                  {"descrizione", "Fatto, spalla un po' stanca alla fine."},
                  {"tipo", "Indoor"},
                  {"tipo_gara_ufficiale", "18 m"},
                  {"allenamento_privato", true},
                  {"score", Json::array({linkPunteggio(sito, cognome + " " + nome, allievo, vecchio, 2)})}},
             // A year earlier: the coach's hub groups two years.
             Json{{"data", dataRelativa(-400, "%d-%m-%Y")},
                  {"cose_da_fare", "Prima lezione: postura e sicurezza in linea."},
                  {"descrizione", ""},
                  {"tipo", "Targa, V.122cm"},
                  {"tipo_gara_ufficiale", "Clout"},
                  {"allenamento_privato", true},
                  {"score", Json::array()}}});
    };

    for (auto& p : persone) {
        if (p.lista) {
            auto& l = ruoli[p.lista];
            if (std::find(l.begin(), l.end(), Json(p.tessera)) == l.end()) l.push_back(p.tessera);
        }
        if (!nuovoArciere(p.tessera)) continue;
        std::string pw = generaPassword();
        std::string scadenza = p.scadenzaGiorni == 9999 ? "" : dataRelativa(p.scadenzaGiorni, "%Y-%m-%d");
        Json rec = recordArciere(sito, p.tessera, p.nome, p.cognome, scadenza, p.lista ? 2 : 5, p.allAperto);
        if (p.tessera == allievo) rec["vet"][2] = assegnati(p.nome, p.cognome);
        // One member has a note from the coach on his training hub.
        if (p.tessera == std::string("100013")) {
            rec["vet"][3] = "**Ottimi progressi** sull'ancoraggio.\n- Lavorare sul *rilascio*\n"
                            "- Tenere il diario degli allenamenti";
            rec["Archi"] = archiDiOgniTipo();  // with the record, so a restart keeps his edits
        }
        if (p.tessera == allievo) {
            salvaNotaIstruttore(allievo, "**Attenzione** all'allineamento: è migliorato.\n- Più *calma* al rilascio");
            applicaNotaIstruttore(allievo, rec);
        }
        creaArciere(p.tessera, p.nome, p.cognome, pw, rec);
        out.push_back({p.tessera, pw, "", p.descrizione});
    }
    salvaRuoli(ruoli);

    // Two members have a profile photo.
    if (!esiste("SELECT 1 FROM foto_profilo WHERE tessera = ?", {std::string("100001")}))
        salvaFoto("100001", std::string(reinterpret_cast<const char*>(kFotoDemo1), kFotoDemo1_len));
    if (!esiste("SELECT 1 FROM foto_profilo WHERE tessera = ?", {std::string("100012")}))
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
         Json::array()},
        {"Gara sociale di primavera",
         "La gara sociale si terrà domenica 22 marzo al campo esterno. Iscrizioni entro il 15 marzo presso la "
         "segreteria. Seguirà il pranzo sociale.",
         Json::array()},
        {"Rinnovo quote associative",
         "Ricordiamo che le quote per il nuovo anno vanno versate entro il 31 gennaio. Il certificato medico deve "
         "essere in corso di validità.",
         Json::array()},
    };
    _seedArchivioBacheca();
    for (auto& m : messaggi)
        if (!esiste("SELECT 1 FROM messaggi WHERE titolo = ?", {std::string(m.titolo)})) {
            int64_t id = aggiungiMessaggio(m.titolo, m.testo, m.allegati);
            // Attachments as real files (server/seed_allegati.cc).
            _seedAllegatiBacheca(id, m.titolo);
        }
    _seedAreaSocio();
    _seedContabilita();
    _seedMagazzino();
    _seedGare();
    tx.commit();
    for (auto& a : out)
        if (a.codici.empty()) a.codici = codiciRuolo(a.tessera);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Member area: fees of two accounting years (one settled, one to pay), club equipment on loan (one
// with a due date, one without), and a member with a bow of each type. Fixed ids: seeding twice
// adds nothing.

void ClubServer::_seedAreaSocio() {
    const std::string socio = "100013";
    int anno = std::stoi(dataRelativa(0, "%Y"));
    m_db.esegui(
        "INSERT OR IGNORE INTO anni_contabili(id_anno, nome_anno, id_anno_precedente, saldo_iniziale_cassa_cent, "
        "saldo_iniziale_telematico_cent) VALUES(1, ?, NULL, 35000, 120000), (2, ?, 1, 0, 0)",
        {"Anno " + std::to_string(anno - 1), "Anno " + std::to_string(anno)});
    m_db.esegui("INSERT OR IGNORE INTO listino_quote(id_listino, nome_quota, importo_base_cent) VALUES "
                "(1, 'Quota associativa', 12000), (2, 'Tesseramento FITARCO', 4550), (3, 'Uso campo esterno', 3000)");
    // Last year: 165,50 due and paid in two movements; this year: 195,50 due, 100,00 paid.
    const struct {
        int64_t id, anno, listino, cent;
    } quote[] = {{1, 1, 1, 12000}, {2, 1, 2, 4550}, {3, 2, 1, 12000}, {4, 2, 2, 4550}, {5, 2, 3, 3000}};
    for (auto& q : quote)
        m_db.esegui("INSERT OR IGNORE INTO quote_arcieri(id_quota, id_anno, tessera, id_listino, importo_dovuto_cent) "
                    "VALUES(?, ?, ?, ?, ?)",
                    {q.id, q.anno, socio, q.listino, q.cent});
    const struct {
        int64_t id, anno;
        const char* data;
        const char* tipo;
        const char* metodo;
        int64_t cent;
        const char* categoria;
        const char* descrizione;
        bool delSocio;
    } movimenti[] = {
        {1, 1, "-01-20", "Entrata", "Telematico", 12000, "Quote associative", "Quota associativa", true},
        {2, 1, "-02-03", "Entrata", "Contanti", 4550, "Quote associative", "Tesseramento", true},
        {3, 1, "-03-15", "Uscita", "Telematico", 8990, "Materiale", "Paglioni nuovi", false},
        {4, 2, "-01-18", "Entrata", "Contanti", 10000, "Quote associative", "Acconto quota", true},
        {5, 2, "-02-10", "Uscita", "Contanti", 2500, "Utenze", "Luce palestra", false},
    };
    for (auto& m : movimenti)
        m_db.esegui("INSERT OR IGNORE INTO movimenti_contabili(id_movimento, id_anno, data_movimento, tipo_movimento, "
                    "metodo_pagamento, importo_cent, nome_categoria, descrizione, tessera_arciere) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {m.id, m.anno, std::to_string(anno - (m.anno == 1 ? 1 : 0)) + m.data, std::string(m.tipo),
                     std::string(m.metodo), m.cent, std::string(m.categoria), std::string(m.descrizione),
                     m.delSocio ? Valore(socio) : Valore()});

    m_db.esegui(
        "INSERT OR IGNORE INTO articoli_magazzino(id_articolo, nome, codice_univoco, nome_categoria, descrizione, "
        "quantita_totale) VALUES "
        "(1, 'Arco scuola Olimpico 24 lbs', 'ARC-001', 'Archi', 'Riser in legno, flettenti 66\"', 6), "
        "(2, 'Faretra da campo', 'FAR-002', 'Accessori', NULL, 10), "
        "(3, 'Paglione 120x120', 'PAG-003', 'Paglioni', 'Per il campo esterno', 4)");
    m_db.esegui("INSERT OR IGNORE INTO prestiti_magazzino(id_prestito, id_articolo, tessera, quantita_prestata, "
                "data_prestito, data_scadenza, data_restituzione) VALUES "
                "(1, 1, ?, 1, ?, ?, NULL), (2, 2, ?, 2, ?, NULL, NULL), (3, 3, '100010', 1, ?, NULL, ?)",
                {socio, dataRelativa(-30, "%Y-%m-%d"), dataRelativa(60, "%Y-%m-%d"), socio,
                 dataRelativa(-12, "%Y-%m-%d"), dataRelativa(-90, "%Y-%m-%d"), dataRelativa(-40, "%Y-%m-%d")});
}

// The rest of the warehouse: categories, one article without category, one all lent, one never
// lent, two with photos; open loans with and without due date, one past due, returned loans.
void ClubServer::_seedMagazzino() {
    m_db.esegui(
        "INSERT OR IGNORE INTO articoli_magazzino(id_articolo, nome, codice_univoco, nome_categoria, descrizione, "
        "quantita_totale) VALUES "
        "(4, 'Divisa sociale taglia M', 'DIV-004', 'Divise', 'Maglia e pantaloni con lo stemma', 5), "
        "(5, 'Mirino da gara', 'ACC-005', 'Accessori', NULL, 2), "
        "(6, 'Battifreccia portatile', 'ART-006', NULL, 'Per le dimostrazioni nelle scuole', 1), "
        "(7, 'Arco compound scuola', 'ARC-007', 'Archi', '30-40 lbs, allungo regolabile', 2), "
        "(8, 'Cavalletto per arco', 'ACC-008', 'Accessori', NULL, 8), "
        "(9, 'Parabraccio', 'PRO-009', 'Protezioni', NULL, 12), "
        "(10, 'Telemetro', 'VAR-010', 'Varie', NULL, 2)");
    const std::string d = "%Y-%m-%d";
    m_db.esegui("INSERT OR IGNORE INTO prestiti_magazzino(id_prestito, id_articolo, tessera, quantita_prestata, "
                "data_prestito, data_scadenza, data_restituzione) VALUES "
                "(4, 5, '100012', 2, ?, ?, NULL), (5, 4, '100014', 1, ?, NULL, NULL), "
                "(6, 9, '100011', 3, ?, ?, ?), (7, 1, '100014', 2, ?, ?, NULL)",
                {dataRelativa(-60, d.c_str()), dataRelativa(-5, d.c_str()), dataRelativa(-20, d.c_str()),
                 dataRelativa(-120, d.c_str()), dataRelativa(-60, d.c_str()), dataRelativa(-70, d.c_str()),
                 dataRelativa(-3, d.c_str()), dataRelativa(30, d.c_str())});
    const std::string foto1 = base64(std::string(reinterpret_cast<const char*>(kFotoDemo1), kFotoDemo1_len));
    const std::string foto2 = base64(std::string(reinterpret_cast<const char*>(kFotoDemo2), kFotoDemo2_len));
    salvaFileAllegato("magazzino", "1", "1767261600000_arco_fronte.jpg", foto1);
    salvaFileAllegato("magazzino", "7", "1767261600000_compound.jpg", foto2);
    salvaFileAllegato("magazzino", "7", "1767261600001_compound_dettaglio.jpg", foto1);
}

} // namespace tirella::server
