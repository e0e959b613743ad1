/*
 * Widget-free rules behind the home screen: reading the latest-messages reply and ISO dates,
 * picking the medical-certificate banner from the days left, the staff button label from role
 * codes, the tool grid layout from a width, the theme parameter on tool addresses, the fixed tool
 * list, and the checks on a new password. Each function takes plain values and returns a result,
 * an empty string or nullopt, with no shared state.
 */
#include "app/home_regole.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "engine/json_sicuro.h"

namespace tirella {

std::vector<Json> leggiUltimiMessaggi(const std::string& r) {
    std::vector<Json> out;
    // An empty reply, "no" and "[]" all mean no messages; any other reply that is not a JSON array
    // throws, and array items that are not objects are silently dropped.
    if (r.empty() || r == "no" || r == "[]") return out;
    Json j = leggiJson(r);
    if (!j.is_array()) throw std::runtime_error("risposta non è una lista");
    for (auto& m : j)
        if (m.is_object()) out.push_back(m);
    return out;
}

std::optional<GDate> leggiDataIso(const std::string& t) {
    auto digits = [&](size_t pos, size_t n, int& out) {
        if (pos + n > t.size()) return false;
        out = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    size_t end = 0;
    // Accepts "YYYY-MM-DD" or the compact "YYYYMMDD"; end marks where a time part may start.
    if (digits(0, 4, y) && t.size() >= 10 && t[4] == '-' && digits(5, 2, m) && t[7] == '-' && digits(8, 2, d)) {
        end = 10;
    } else if (digits(0, 4, y) && digits(4, 2, m) && digits(6, 2, d)) {
        end = 8;
    } else {
        return std::nullopt;
    }
    // After the date only a time part may follow.
    if (end < t.size() && t[end] != ' ' && t[end] != 'T' && t[end] != 't') return std::nullopt;
    // This also rejects out-of-range days, e.g. day 30 of month 2.
    if (!g_date_valid_dmy(GDateDay(d), GDateMonth(m), GDateYear(y))) return std::nullopt;
    GDate out;
    g_date_clear(&out, 1);
    g_date_set_dmy(&out, GDateDay(d), GDateMonth(m), GDateYear(y));
    return out;
}

std::optional<BannerCertificato> bannerCertificato(const std::string& scadenza, const GDate& oggi) {
    if (scadenza.empty() || scadenza == "null") return std::nullopt;
    auto data = leggiDataIso(scadenza);
    if (!data) return std::nullopt;
    // Positive when the expiry lies after today: 40 gives the orange "tra 40 giorni", 41 gives no
    // banner, and -3 gives the red "SCADUTO da 3 giorni!".
    int giorni = g_date_days_between(&oggi, &*data);
    if (giorni == 0) return BannerCertificato{"Il tuo Certificato Medico scade OGGI!", ColoreBanner::Rosso};
    if (giorni > 0 && giorni <= 40)
        return BannerCertificato{"Il tuo Certificato Medico scade tra " + std::to_string(giorni) + " giorni",
                                 ColoreBanner::Arancione};
    if (giorni < 0)
        return BannerCertificato{"Certificato Medico SCADUTO da " + std::to_string(-giorni) + " giorni!",
                                 ColoreBanner::Rosso};
    return std::nullopt;
}

std::string etichettaStaff(const std::string& ruoli) {
    auto ha = [&](const char* c) { return ruoli.find(c) != std::string::npos; };
    // A code is present when the role text contains it; no other code contains "A_".
    if (ha("A_")) return "Pannello Amministratore";
    if (ha("Am_")) return "Area Istruttore";
    if (ha("Gg_") || ha("Ga_") || ha("Gm_") || ha("Gb_")) return "Area Gestione";
    if (ha("C_")) return "Area Contabilità";
    return "";
}

LayoutStrumenti layoutStrumenti(double w) {
    // Each tile takes 110 px plus a 10 px gap. For w=600, n=floor(610/110)=5 and the side is
    // (600-40)/5=112, capped to 110. For w=500, n=4, so the first field is true and the side is 0.
    int n = int(std::floor((w + 10) / 110));
    if (n < 5) return {true, n, 0};
    double lato = (w - (n - 1) * 10) / n;
    return {false, n, std::min(lato, 110.0)};
}

std::string conParametroTema(const std::string& indirizzo, bool scuro) {
    // "&" is used when the address already has a query, e.g. "x.php?a=1" becomes
    // "x.php?a=1&mode=dark".
    return indirizzo + (indirizzo.find('?') != std::string::npos ? "&" : "?") + "mode=" + (scuro ? "dark" : "light");
}

const std::vector<Strumento>& strumentiHome() {
    // Built once on the first call, so the returned reference stays valid for the whole program.
    static const std::vector<Strumento> s = {
        {"Ranking", "/gare-e-risultati/ranking.html", true, false},
        {"Distanze HF", "/vari/distanzeHF.html", false, false},
        {"Semaforo", "/vari/Semaforo/index.html", false, false},
        {"Delay Cam", "/delay.html", false, false},
        {"Calcolatrice", "/vari/calcolatrice.html", false, true},
        {"Metronomo", "/vari/metronomo.html", false, true},
        {"Calcola F.O.C.", "/calcolo_FOC.html", false, true},
        {"Convertitore", "/vari/convertitore.html", false, true},
        {"Livella", "/vari/livella.html", false, true},
        {"Calendario", "/vari/Calendario.php", false, true},
    };
    return s;
}

std::optional<std::string> controllaNuovaPassword(const std::string& nuova, const std::string& conferma) {
    // Only the first failing check is reported, in this order: mismatch, forbidden sequences,
    // blank text, then length.
    if (nuova != conferma) return std::string("Errore, le password non corrispondono");
    if (nuova.find("||") != std::string::npos || nuova.find("&|&") != std::string::npos)
        return std::string("Errore, caratteri non accettati");
    bool vuota = true;
    for (char c : nuova)
        if (!std::isspace(static_cast<unsigned char>(c))) vuota = false;
    if (vuota) return std::string("Errore, completa i campi");
    // Counts UTF-8 characters rather than bytes, so "è" counts as one.
    if (g_utf8_strlen(nuova.c_str(), -1) < 8) return std::string("Errore, minimo 8 caratteri");
    return std::nullopt;
}

} // namespace tirella
