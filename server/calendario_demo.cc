/*
 * Builds a fixed demo calendar of fifteen federation competitions dated relative to the server's
 * local today, and offers lookup by code plus a fresh JSON registration record for each
 * competition. giorno turns a day offset into formatted text. gara uses it for both the ISO start
 * date and the Italian display date, then fills a GaraFederazione in its member order.
 * calendarioFederazione builds the list once per run, garaFederazione searches it, and recordGara
 * creates the empty per-turn arrays.
 */
#include "server/calendario_demo.h"

#include <glib.h>

namespace tirella::server {

namespace {

// The current local time is shifted by whole days and then formatted: an offset of -5 with
// "%Y-%m-%d" gives the date five days ago in ISO form.
std::string giorno(int giorni, const char* formato) {
    GDateTime* t = g_date_time_new_now_local();
    GDateTime* d = g_date_time_add_days(t, giorni);
    gchar* s = g_date_time_format(d, formato);
    std::string out = s;
    g_free(s);
    g_date_time_unref(d);
    g_date_time_unref(t);
    return out;
}

GaraFederazione gara(int giorni, int durata, const char* localita, const char* tipologia, const char* idTipo,
                     const char* regione, const char* classe, const char* codice, const char* societa) {
    // With durata > 0 the display date is a range from the start day to durata days later ("Dal …
    // al …"); otherwise it is just the start day. The first field is always the ISO start date.
    std::string data = durata > 0 ? "Dal " + giorno(giorni, "%d/%m/%Y") + " al " + giorno(giorni + durata, "%d/%m/%Y")
                                  : giorno(giorni, "%d/%m/%Y");
    return {giorno(giorni, "%Y-%m-%d"), data, localita, tipologia, idTipo, regione, classe, codice, societa};
}

} // namespace

const std::vector<GaraFederazione>& calendarioFederazione() {
    // Built once per run: "today" is the day the server started.
    static const std::vector<GaraFederazione> v{
        gara(-75, 0, "Milano (MI) Palazzetto dello Sport", "18 m", "12", "4", "R", "026001", "04/012 - Arcieri Ambrosiani"),
        gara(-40, 0, "Bologna (BO)", "18 m", "12", "8", "R", "026002", "08/003 - Arcieri Felsinei"),
        gara(-20, 0, "Bergamo (BG) Campo Comunale", "Fita Forest Round", "23", "4", "N", "026003",
             "04/020 - Compagnia Orobica"),
        gara(-5, 0, "Brescia (BS)", "25 m", "11", "4", "R", "026004", "04/031 - Arcieri Leonessa"),
        gara(3, 0, "Monza (MB) Palestra Comunale", "18 m", "12", "4", "R", "026005", "04/044 - Arcieri della Villa"),
        gara(12, 0, "Firenze (FI)", "25+18", "13", "9", "N", "026006", "09/002 - Compagnia Arcieri Fiorentini"),
        gara(20, 0, "Como (CO) Palazzetto", "18 m", "12", "4", "R", "026007", "04/050 - Arcieri Lariani"),
        gara(30, 0, "Varese (VA)", "18 m", "12", "4", "G", "G26008", "04/061 - Arcieri Varesini"),
        gara(45, 1, "Lecco (LC) Campo Sportivo", "70mt Round + O.R.", "3", "4", "N", "026009", "04/072 - Arcieri del Lago"),
        gara(60, 0, "Roma (RM)", "70mt Round + O.R.", "3", "12", "N", "026010", "12/001 - Arcieri Capitolini"),
        gara(75, 0, "Cremona (CR)", "3D", "40", "4", "R", "026011", "04/083 - Arcieri del Po"),
        gara(90, 0, "Padova (PD)", "18 m", "12", "6", "G", "G26012", "06/010 - Arcieri Patavini"),
        gara(110, 0, "Pavia (PV)", "24+24", "22", "4", "R", "026013", "04/094 - Arcieri Ticinesi"),
        gara(130, 0, "Innsbruck (Austria)", "1440 Round (FITA)", "1", "100", "E", "026014", "EST/001 - Bogenschützen Tirol"),
        gara(150, 0, "Napoli (NA)", "1440 Round (FITA)", "1", "15", "I", "026015", "15/004 - Arcieri Partenopei"),
    };
    return v;
}

// A linear search returning the first competition whose code matches exactly, or nullopt for an
// unknown code.
std::optional<GaraFederazione> garaFederazione(const std::string& codice) {
    for (const auto& g : calendarioFederazione())
        if (g.codice == codice) return g;
    return std::nullopt;
}

// partecipi and stato_disiscrizione each get one empty string per turn: turni 3 gives ["", "",
// ""], and 0 or a negative value gives empty arrays. ordered_json keeps the keys in the order
// written, and "data" is the display text, not the ISO date.
nlohmann::ordered_json recordGara(const GaraFederazione& g, int turni) {
    nlohmann::ordered_json r{{"codice", g.codice}, {"data", g.data},   {"luogo", g.localita},
                             {"tipo", g.tipologia}, {"societa", g.societa}, {"turni", turni}};
    r["partecipi"] = nlohmann::ordered_json::array();
    r["stato_disiscrizione"] = nlohmann::ordered_json::array();
    for (int i = 0; i < turni; ++i) {
        r["partecipi"].push_back("");
        r["stato_disiscrizione"].push_back("");
    }
    return r;
}

} // namespace tirella::server
