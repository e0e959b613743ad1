/*
 * Reads and edits the archer record's "vet" list, splits and rebuilds the "cose_da_fare" text with
 * its attachment tail, maps official competitions to sheet types and labels, and saves the list.
 * The readers posizioneVet, allenamentiIn and notaIstruttore return copies and change nothing.
 * assicuraLista and impostaLinkScore edit the record in place. salvaVet then sends and stores the
 * whole list in one pass.
 */
#include "app/score_record.h"
#include "engine/json_sicuro.h"

#include <ctime>
#include <exception>

#include "app/allenamento_statistiche_helper.h"
#include "app/dati_globali.h"
#include "app/testo_richiesta.h"
#include "engine/log.h"

namespace tirella {

using Json = nlohmann::ordered_json;

// contains is checked before indexing, because nlohmann's const operator[] on a missing key is not
// allowed. A too-short array also yields null, so callers never index past the end.
Json posizioneVet(const Json& arciere, size_t k) {
    if (!arciere.is_object() || !arciere.contains("vet")) return nullptr;
    const auto& vet = arciere["vet"];
    if (!vet.is_array() || vet.size() <= k) return nullptr;
    return vet[k];
}

Json allenamentiIn(const Json& arciere, size_t k) {
    auto p = posizioneVet(arciere, k);
    // Any non-array at position k counts as no trainings; a string there also gives an empty
    // array.
    return p.is_array() ? p : Json::array();
}

std::string notaIstruttore(const Json& arciere) {
    auto p = posizioneVet(arciere, vetNotaIstruttore);
    return p.is_string() ? p.get<std::string>() : std::string();
}

// A non-object record is replaced with an empty object, so everything it held is discarded before
// the list is built.
Json& assicuraLista(Json& arciere, size_t k) {
    if (!arciere.is_object()) arciere = Json::object();
    auto& vet = arciere["vet"];
    if (!vet.is_array()) vet = Json::array();
    while (vet.size() <= k)
        vet.push_back(Json::array());
    // Only positions below vetNotaIstruttore are forced to arrays, so the instructor note at
    // position 3 keeps its value even when null.
    for (size_t i = 0; i <= k && i < vetNotaIstruttore; ++i)
        if (vet[i].is_null()) vet[i] = Json::array();
    return vet[k];
}

// The whole path is checked with contains and size before the single write. The non-const
// operator[] is used only on keys known to exist, so a failed call adds no key to the record.
bool impostaLinkScore(Json& arciere, size_t k, size_t indiceAllenamento, size_t indiceScore, const std::string& link) {
    if (!arciere.is_object() || !arciere.contains("vet")) return false;
    auto& vet = arciere["vet"];
    if (!vet.is_array() || vet.size() <= k || !vet[k].is_array() || vet[k].size() <= indiceAllenamento) return false;
    auto& allenamento = vet[k][indiceAllenamento];
    if (!allenamento.is_object() || !allenamento.contains("score")) return false;
    auto& score = allenamento["score"];
    if (!score.is_array() || score.size() <= indiceScore) return false;
    score[indiceScore] = link;
    return true;
}

// Example: "abc" + marker + " a1, ,b2," gives testo "abc", allegati {"a1","b2"} and codaAllegati
// the marker plus " a1, ,b2,". Blank pieces and the empty piece after the final comma are dropped.
// Only the first marker splits.
CoseDaFare dividiCoseDaFare(std::string_view coseDaFare) {
    CoseDaFare r;
    auto pos = coseDaFare.find(marcatoreAllegati);
    if (pos == std::string_view::npos) {
        r.testo = std::string(coseDaFare);
        return r;
    }
    r.testo = std::string(coseDaFare.substr(0, pos));
    r.codaAllegati = std::string(coseDaFare.substr(pos));
    auto lista = coseDaFare.substr(pos + marcatoreAllegati.size());
    while (!lista.empty()) {
        auto virgola = lista.find(',');
        auto voce = lista.substr(0, virgola);
        lista = virgola == std::string_view::npos ? std::string_view{} : lista.substr(virgola + 1);
        auto inizio = voce.find_first_not_of(" \t\r\n");
        if (inizio == std::string_view::npos) continue;
        auto fine = voce.find_last_not_of(" \t\r\n");
        r.allegati.emplace_back(voce.substr(inizio, fine - inizio + 1));
    }
    return r;
}

// The stored tail is appended byte for byte, so an edit of the text never rewrites or reorders the
// attachment ids.
std::string ricomponiCoseDaFare(std::string_view testoModificato, const CoseDaFare& prima) {
    return std::string(testoModificato) + prima.codaAllegati;
}

std::string coseDaFareConAllegati(std::string_view testo, const std::vector<std::string>& ids) {
    std::string r(testo);
    // With no ids no marker is written, and dividiCoseDaFare of the result gives an empty
    // codaAllegati. Each id gets a trailing comma, so {"a","b"} adds "a,b,".
    if (ids.empty()) return r;
    r += marcatoreAllegati;
    for (const auto& id : ids)
        r += id + ",";
    return r;
}

// A function-local static, so it is built once and the returned reference stays valid for the
// whole program.
const std::vector<std::string>& gareUfficiali() {
    static const std::vector<std::string> gare{"18 m",
                                               "25 m",
                                               "25+18",
                                               "Outdoor 25 metri",
                                               "1440 Round (FITA)",
                                               "2x1440 Round",
                                               "70mt Round + O.R.",
                                               "1/2 FITA",
                                               "900 round",
                                               "50mt Match Round",
                                               "70/60mt Round - 50mt",
                                               "Clout",
                                               "Ski Archery",
                                               "Run Archery",
                                               "Coppa Italia Master",
                                               "Altro",
                                               "12+12",
                                               "24+24",
                                               "Fita Forest Round",
                                               "3D",
                                               "Trofeo Pinocchio Estivo",
                                               "Trofeo Pinocchio Invernale",
                                               "Trofeo Coni"};
    return gare;
}

std::string macroCategoria(std::string_view g) {
    if (g == "18 m" || g == "25 m" || g == "25+18" || g == "Outdoor 25 metri") return "Indoor";
    if (g == "12+12" || g == "24+24" || g == "Fita Forest Round") return "HF";
    if (g == "3D") return "3D";
    // A substring match, so both Pinocchio trophies map here. Every name not matched above,
    // "Altro" and "Clout" among them, falls to "Targa".
    if (g.find("Pinocchio") != std::string_view::npos) return "Trofeo Pinocchio";
    if (g.find("Coni") != std::string_view::npos) return "Trofeo Coni";
    return "Targa";
}

// Unknown macros get the Targa codes. The lists are static, so callers may keep the references.
const std::vector<std::string>& codiciVariante(std::string_view macro) {
    static const std::vector<std::string> indoor{"Score", "V.40cm", "V.40cmR."};
    static const std::vector<std::string> targa{"Score", "V.122cm", "V.80cmR."};
    static const std::vector<std::string> hf{"Score", "V.HF"};
    static const std::vector<std::string> treD{"Score"};
    static const std::vector<std::string> pinocchio{"Score", "V.80cm", "V.80cmR."};
    static const std::vector<std::string> coni{"Score", "V.80cm"};
    if (macro == "Indoor") return indoor;
    if (macro == "HF") return hf;
    if (macro == "3D") return treD;
    if (macro == "Trofeo Pinocchio") return pinocchio;
    if (macro == "Trofeo Coni") return coni;
    return targa;
}

std::string tipoDaScelta(std::string_view macro, std::string_view codice) {
    // Example: ("Indoor", "V.40cm") gives "Indoor, V.40cm", while ("Indoor", "Score") gives
    // "Indoor".
    if (codice == "Score" || codice.empty()) return std::string(macro);
    return std::string(macro) + ", " + std::string(codice);
}

std::string etichettaVisuale(std::string_view codice) {
    if (codice == "V.40cmR.") return "Visuale Ridotta (Tripla)";
    if (codice == "V.80cmR.") return "Visuale Ridotta";
    if (codice == "V.HF") return "Visuale HF";
    return "Visuale Intera";
}

std::string etichettaTipo(const Json& allenamento) {
    std::string tipo = allenamento.is_object() && allenamento.contains("tipo") ? testoDiJson(allenamento["tipo"]) : "";
    if (!allenamento.is_object() || !allenamento.contains("tipo_gara_ufficiale")) return tipo;
    std::string gara = testoDiJson(allenamento["tipo_gara_ufficiale"]);
    // rfind takes the last ", ". Example: tipo "Indoor, V.40cmR." with gara "18 m" gives "18 m
    // (Visuale Ridotta (Tripla))". A tipo without the separator shows the competition name alone.
    auto pos = tipo.rfind(", ");
    if (pos == std::string::npos) return gara;
    return gara + " (" + etichettaVisuale(std::string_view(tipo).substr(pos + 2)) + ")";
}

Json nuovoAllenamento(std::string data, std::string coseDaFare, std::string descrizione, std::string tipo,
                      std::string garaUfficiale, bool visibile) {
    Json r = Json::object();
    r["data"] = std::move(data);
    r["cose_da_fare"] = std::move(coseDaFare);
    r["descrizione"] = std::move(descrizione);
    r["tipo"] = std::move(tipo);
    r["tipo_gara_ufficiale"] = std::move(garaUfficiale);
    r["allenamento_privato"] = visibile;
    r["score"] = Json::array();
    return r;
}

std::string giornoOggi() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm instead of a shared static buffer. The 16-byte buffer
    // holds "dd-mm-yyyy" and its terminator.
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d-%m-%Y", &tm);
    return buf;
}

std::string richiestaSetVet(const Json& vet) {
    return "set_vet||" + jsonSenzaSeparatore(vet);
}

// Both arguments are taken by value, so they live in the coroutine frame across the awaits below.
Task<bool> salvaVet(ServiziSalvataggioVet servizi, Json vet) {
    bool inviato = false;
    if (!DatiGlobali::recordDelSocio()) {
        // Neither the server nor the cache may take a list that is not the member's own.
        log("Errore salvataggio score: ", kRecordNonDelSocio);
        co_return false;
    }
    if (servizi.invia) {
        try {
            // The server's reply is the new data stamp. It is stored only after a send that did
            // not throw.
            std::string stamp = co_await servizi.invia(richiestaSetVet(vet));
            if (servizi.impostaUltimaModifica) servizi.impostaUltimaModifica(std::move(stamp));
            inviato = true;
        } catch (const std::exception& e) {
            // The list stays in the local cache and reaches the server with the next full save.
            log("Errore salvataggio score: ", e.what());
        }
    }
    // Runs whether or not the send failed, so an offline change is still kept locally.
    if (servizi.salvaLocale) {
        try {
            co_await servizi.salvaLocale();
        } catch (const std::exception& e) {
            log("Errore salvataggio locale: ", e.what());
        }
    }
    // Bumped after both steps whatever their outcome. The return value reports only the server
    // send.
    if (servizi.incrementaContatore) servizi.incrementaContatore();
    co_return inviato;
}

} // namespace tirella
