/*
 * Turns the athlete record into the pass's texts and encodes the card number for drawing. datiPass
 * reads each field through testo, so a missing key, a null value or a record that is not an object
 * gives defaults instead of errors. Dates go through dataPass for display, while the raw expiry
 * text decides scaduto. codificaCodice asks zint for vector output without quiet zones and
 * rescales it to module units, leaving the zones and pixel sizes to the widget.
 */
#include "app/tirella_pass_regole.h"

#include <zint.h>

#include <memory>

#include "app/allenamento_statistiche_helper.h"
#include "app/home_regole.h"
#include "engine/log.h"

namespace tirella {

namespace {

std::string trim(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    // A text made only of blanks has already returned "", before find_last_not_of could give npos.
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::optional<std::string> testo(const Json& o, const char* chiave) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return std::nullopt;
    return testoDiJson(*it);
}

// A row with a value, else the same key inside "agg" with capital, else lower case.
std::optional<std::string> conAggiuntivi(const Json& a, const char* chiave, const char* maiuscola) {
    // Lookup order is the top-level key, then "agg" with the capitalised key, then "agg" with the
    // same key; e.g. {"agg": {"Classe": "SM"}} gives "SM".
    if (auto v = testo(a, chiave)) return v;
    if (!a.is_object() || !a.contains("agg") || !a["agg"].is_object()) return std::nullopt;
    if (auto v = testo(a["agg"], maiuscola)) return v;
    return testo(a["agg"], chiave);
}

std::string maiuscolo(const std::string& s) {
    // Works on UTF-8, so accented letters are upper-cased too; if GLib returns nothing, the text
    // stays as given.
    gchar* m = g_utf8_strup(s.c_str(), gssize(s.size()));
    std::string out = m ? m : s;
    g_free(m);
    return out;
}

std::string dueCifre(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

std::string dataPass(const std::string& t) {
    // The blank test trims, but the text used below is not trimmed.
    if (trim(t).empty() || t == "null" || t == "None") return "N/D";
    if (t.find('-') == std::string::npos) {
        // E.g. "12/03/1990" becomes "12-03-1990".
        std::string out = t;
        for (auto& c : out)
            if (c == '/') c = '-';
        return out;
    }
    auto d = leggiDataIso(t);
    if (!d) return t;
    // A text that leggiDataIso reads as 12 March 1990 is shown as "12-03-1990".
    return dueCifre(g_date_get_day(&*d)) + "-" + dueCifre(g_date_get_month(&*d)) + "-" +
           std::to_string(g_date_get_year(&*d));
}

bool certificatoScaduto(const std::string& scadenza, const GDate& oggi) {
    if (scadenza.empty() || scadenza == "null") return false;
    auto d = leggiDataIso(scadenza);
    // A date that cannot be read counts as not expired, and an expiry equal to today is still
    // valid.
    return d && g_date_compare(&*d, &oggi) < 0;
}

DatiPass datiPass(const Json& a, const std::optional<std::string>& tesseraCorrente, const GDate& oggi) {
    DatiPass p;
    std::string cognome = trim(maiuscolo(testo(a, "cognome").value_or("")));
    p.nome = cognome + " " + trim(testo(a, "nome").value_or(""));
    p.tessera = testo(a, "tessera").value_or(tesseraCorrente.value_or("000000"));
    p.natoIl = dataPass(testo(a, "data_di_nascita").value_or(""));
    p.classe = conAggiuntivi(a, "classe", "Classe");
    p.categoria = conAggiuntivi(a, "categoria", "Categoria");
    p.societa = testo(a, "Societa");
    // The raw text feeds the expiry test, because the formatted one may be "N/D" or already in
    // dd-MM-yyyy form.
    std::string scadenza = testo(a, "Scadenza_visita_media").value_or("");
    p.scadenza = dataPass(scadenza);
    p.scaduto = certificatoScaduto(scadenza, oggi);
    return p;
}

int zonaDiRispetto(TipoCodice tipo) {
    return tipo == TipoCodice::Qr ? 4 : 10;
}

std::optional<CodiceModuli> codificaCodice(TipoCodice tipo, const std::string& t) {
    // The deleter frees the symbol on every return path.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s) return std::nullopt;
    s->symbology = tipo == TipoCodice::Qr ? BARCODE_QRCODE : BARCODE_CODE128;
    s->input_mode = UNICODE_MODE;
    s->show_hrt = 0;
    // The pass draws its own quiet zones around the symbol.
    s->output_options |= BARCODE_NO_QUIET_ZONES;
    int esito =
        ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(t.data()), int(t.size()), 0);
    // Warnings below ZINT_ERROR still produce a code.
    if (esito >= ZINT_ERROR || !s->vector || s->width <= 0 || s->vector->width <= 0 || s->vector->height <= 0) {
        log("Errore generazione codice ", tipo == TipoCodice::Qr ? "QR" : "a barre", ": ", s->errtxt);
        return std::nullopt;
    }
    CodiceModuli c;
    c.larghezza = s->width;
    c.altezza = tipo == TipoCodice::Qr ? s->rows : 1;
    // These factors rescale zint's vector units to modules; e.g. 68 modules drawn 136 units wide
    // give sx = 0.5.
    double sx = c.larghezza / s->vector->width, sy = c.altezza / s->vector->height;
    for (auto* r = s->vector->rectangles; r; r = r->next)
        if (r->colour == -1 || r->colour == 7) c.barre.push_back({r->x * sx, r->y * sy, r->width * sx, r->height * sy});
    return c;
}

} // namespace tirella
