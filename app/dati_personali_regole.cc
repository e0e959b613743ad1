/*
 * Turns the server's fee and loan replies into lists, formats record fields and dates for display,
 * builds the "set_dp" request from the archer record, picks the day the date-of-birth picker opens
 * on, and saves a part of the record. The two reply parsers share nessunElemento and listaDa: an
 * empty marker gives an empty list, and anything else must be a JSON array or they throw. Date
 * texts are parsed with leggiDataIso and shown through ggMMaaaa. salvaParteRecord checks
 * tesseraCorrente before sending, after the reply and before the local save, so a member switch
 * during an await stops the stamp and cache from reaching the wrong record.
 */
#include "app/dati_personali_regole.h"

#include <stdexcept>

#include "app/allenamento_statistiche_helper.h"
#include "app/dati_globali.h"
#include "app/dati_globali_chiavi.h"
#include "app/home_regole.h"
#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"

namespace tirella {

namespace {

// These replies mean "nothing" and are checked before parsing, so "no" gives an empty list instead
// of a parse error.
bool nessunElemento(const std::string& r) {
    return r.empty() || r == "no" || r == "[]";
}

Json listaDa(const std::string& risposta) {
    Json j = leggiJson(risposta);
    if (!j.is_array()) throw std::runtime_error("risposta non valida: non è una lista");
    return j;
}

std::string testoDi(const Json& o, const char* chiave) {
    auto it = o.find(chiave);
    return it == o.end() ? std::string() : testoDiJson(*it);
}

// Pads to two digits: 7 gives "07", 12 gives "12".
std::string dueCifre(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Example: 5 March 2001 gives "05/03/2001"; the year is not padded.
std::string ggMMaaaa(const GDate& d) {
    return dueCifre(g_date_get_day(&d)) + "/" + dueCifre(g_date_get_month(&d)) + "/" +
           std::to_string(g_date_get_year(&d));
}

} // namespace

std::vector<QuotaAnno> leggiRiepilogoQuote(const std::string& risposta) {
    std::vector<QuotaAnno> out;
    if (nessunElemento(risposta)) return out;
    for (const auto& e : listaDa(risposta)) {
        if (!e.is_object()) continue;
        QuotaAnno q;
        q.nomeAnno = testoDi(e, "nome_anno");
        q.dovuto = centesimiDi(e, "totale_dovuto");
        q.pagato = centesimiDi(e, "totale_pagato");
        // "dettagli" is optional: when it is absent or not a list the year has no detail lines,
        // and entries that are not objects are skipped.
        auto it = e.find("dettagli");
        if (it != e.end() && it->is_array())
            for (const auto& v : *it)
                if (v.is_object()) q.dettagli.push_back({testoDi(v, "nome_quota"), centesimiDi(v, "importo")});
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<PrestitoSocio> leggiPrestiti(const std::string& risposta) {
    std::vector<PrestitoSocio> out;
    if (nessunElemento(risposta)) return out;
    for (const auto& e : listaDa(risposta)) {
        if (!e.is_object()) continue;
        auto quantita = e.find("quantita_prestata");
        // A missing or JSON null quantity becomes "0"; otherwise its JSON text is kept, so the
        // number 2 gives "2".
        out.push_back({testoDi(e, "nome_articolo"),
                       quantita == e.end() || quantita->is_null() ? "0" : testoDiJson(*quantita),
                       testoDi(e, "codice_univoco"), testoDi(e, "data_prestito"), testoDi(e, "data_scadenza")});
    }
    return out;
}

std::string sottotitoloQuota(const QuotaAnno& q) {
    // saldo is dovuto minus pagato, so dovuto 5000 and pagato 2000 leave 3000 to pay; an
    // overpayment gives a negative saldo, which also counts as saldata.
    return q.saldata() ? "Quota saldata" : "Da saldare: " + testoEuro(q.saldo());
}

std::string testoDataPrestito(const std::string& data) {
    // Empty and null-like texts become "Nessuna" before parsing; a text leggiDataIso rejects is
    // shown unchanged.
    if (data.empty() || data == "None" || data == "null") return "Nessuna";
    auto d = leggiDataIso(data);
    return d ? ggMMaaaa(*d) : data;
}

bool scadenzaSenzaTermine(const std::string& data) {
    return data == "Nessuna scadenza fissa";
}

std::string testoDelRecord(const Json& arciere, const char* chiave) {
    return arciere.is_object() ? testoDi(arciere, chiave) : std::string();
}

std::string testoScadenzaCertificato(const Json& arciere) {
    std::string s = testoDelRecord(arciere, "Scadenza_visita_media");
    if (s.empty() || s == "null") return "Nessuna data registrata";
    auto d = leggiDataIso(s);
    return d ? ggMMaaaa(*d) : s;
}

std::vector<std::string> chiaviAggiuntive(const Json& arciere) {
    std::vector<std::string> out;
    if (!arciere.is_object()) return out;
    auto it = arciere.find("agg");
    if (it == arciere.end() || !it->is_object()) return out;
    for (const auto& [k, v] : it->items())
        out.push_back(k);
    return out;
}

std::string valoreAggiuntivo(const Json& arciere, const std::string& chiave) {
    if (!arciere.is_object()) return "";
    auto it = arciere.find("agg");
    if (it == arciere.end() || !it->is_object()) return "";
    auto v = it->find(chiave);
    return v == it->end() ? std::string() : testoDiJson(*v);
}

void scriviMano(Json& arciere, const std::string& testo) {
    // A record that is not an object is replaced by an empty object, dropping what it held, so the
    // write always lands.
    if (!arciere.is_object()) arciere = Json::object();
    arciere["mano"] = testo;
}

void scriviAggiuntivo(Json& arciere, const std::string& chiave, const std::string& testo) {
    if (!arciere.is_object()) arciere = Json::object();
    // An "agg" of any other type is overwritten with an empty object before the key is set.
    if (!arciere.contains("agg") || !arciere["agg"].is_object()) arciere["agg"] = Json::object();
    arciere["agg"][chiave] = testo;
}

// Example: mano "destra", no date and no "agg" give "set_dp||destra||||{}"; absent fields become
// empty parts.
std::string richiestaSetDp(const Json& arciere) {
    std::string agg = "{}";
    if (arciere.is_object()) {
        auto it = arciere.find("agg");
        if (it != arciere.end() && it->is_object()) agg = jsonSenzaSeparatore(*it);
    }
    return "set_dp||" + senzaSeparatore(testoDelRecord(arciere, "mano")) + "||" +
           senzaSeparatore(testoDelRecord(arciere, "data_di_nascita")) + "||" + agg;
}

GDate primoGiornoNascita() {
    GDate d;
    g_date_clear(&d, 1);
    g_date_set_dmy(&d, 1, G_DATE_JANUARY, 1900);
    return d;
}

// Splits on every "/" and keeps empty parts, so "1//2000" has three parts with an empty middle and
// falls back to today. Example: "15/06/1985" opens on 15 June 1985.
GDate dataInizialeNascita(const std::string& valore, const GDate& oggi) {
    std::vector<std::string> parti;
    size_t inizio = 0;
    while (true) {
        auto p = valore.find('/', inizio);
        parti.push_back(valore.substr(inizio, p == std::string::npos ? std::string::npos : p - inizio));
        if (p == std::string::npos) break;
        inizio = p + 1;
    }
    if (parti.size() != 3) return oggi;
    int numeri[3];
    for (int i = 0; i < 3; ++i) {
        const auto& t = parti[size_t(i)];
        // Each part must be one to four digits, which also keeps std::stoi from overflowing.
        if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos) return oggi;
        numeri[i] = std::stoi(t);
    }
    // Impossible days such as "31/02/2000" fail here and fall back to today.
    if (!g_date_valid_dmy(GDateDay(numeri[0]), GDateMonth(numeri[1]), GDateYear(numeri[2]))) return oggi;
    GDate d;
    g_date_clear(&d, 1);
    g_date_set_dmy(&d, GDateDay(numeri[0]), GDateMonth(numeri[1]), GDateYear(numeri[2]));
    GDate primo = primoGiornoNascita();
    // Dates before 1 January 1900 or after today also fall back to today, so the picker never
    // opens outside its own range.
    if (g_date_compare(&d, &primo) < 0 || g_date_compare(&d, &oggi) > 0) return oggi;
    return d;
}

std::string testoDataNascita(const GDate& d) {
    return ggMMaaaa(d);
}

GDate oggiGDate() {
    auto oggi = DatiGlobali::oggiLocale();
    GDate d;
    g_date_clear(&d, 1);
    g_date_set_dmy(&d, GDateDay(unsigned(oggi.day())), GDateMonth(unsigned(oggi.month())), GDateYear(int(oggi.year())));
    return d;
}

std::string percorsoFotoProfilo(const std::string& tessera) {
    // An empty card uses chiavi::tesseraFotoPredefinita in place of the card number.
    return supportDir() + "/" + chiavi::prefissoFotoProfilo +
           (tessera.empty() ? chiavi::tesseraFotoPredefinita : tessera) + chiavi::estensioneFotoProfilo;
}

Task<EsitoSalvataggio> salvaParteRecord(ServiziSalvataggioVet servizi, std::string richiesta, std::string tessera,
                                        std::string prefissoErrore) {
    // If the member shown changed since the edit, nothing is sent and nothing is cached.
    if (tesseraCorrente.value_or("") != tessera) {
        log(prefissoErrore, "salvataggio annullato, il socio mostrato è cambiato (tessera ", tessera, ")");
        co_return EsitoSalvataggio::Annullato;
    }
    // Stays Errore when the send throws, including when no sender is set.
    EsitoSalvataggio esito = EsitoSalvataggio::Errore;
    try {
        if (!servizi.invia) throw std::runtime_error("nessuna connessione al server");
        std::string stamp = co_await servizi.invia(std::move(richiesta));
        if (tesseraCorrente.value_or("") != tessera) {
            // The stamp is this member's: it must not become the stamp of the record now loaded.
            log(prefissoErrore, "risposta arrivata dopo il cambio di socio (tessera ", tessera, ")");
            co_return EsitoSalvataggio::Annullato;
        }
        if (servizi.impostaUltimaModifica) servizi.impostaUltimaModifica(std::move(stamp));
        esito = EsitoSalvataggio::Salvato;
    } catch (const std::exception& e) {
        log(prefissoErrore, e.what());
    }
    // The local cache runs after a failed send too, but only while the card is still current; its
    // own failure is only logged and leaves esito unchanged.
    if (servizi.salvaLocale && tesseraCorrente.value_or("") == tessera) {
        try {
            co_await servizi.salvaLocale();
        } catch (const std::exception& e) {
            log("Errore salvataggio locale: ", e.what());
        }
    }
    co_return esito;
}

Task<void> salvaParteRecordStaccato(ServiziSalvataggioVet servizi, std::string richiesta, std::string tessera,
                                    std::string prefissoErrore) {
    // Awaits the save and drops its result, giving a Task<void> that can run detached.
    co_await salvaParteRecord(std::move(servizi), std::move(richiesta), std::move(tessera), std::move(prefissoErrore));
}

} // namespace tirella
