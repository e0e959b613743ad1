/*
 * Holds the rules of a member's own registration to a competition. It covers the choices offered
 * for a competition type, their starting values, the entry text, and the cards shown for each
 * turn. It also edits the member's record, whose "vet"[0] array lists that member's competitions.
 * garaLocale finds the member's copy of a competition, and garaMostrata prefers that copy over the
 * catalogue data. sezioneIscrizioni turns the chosen copy into cards. applicaIscrizione,
 * applicaDisiscrizione and pulisciGarePassate change the record in place, and the message builders
 * produce the notification sent afterward.
 */
#include "app/iscrizione_gare_regole.h"

#include <algorithm>

#include "app/testo_richiesta.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }
// rfind from position 0 can only match at the start, so this is a prefix test.
bool iniziaCon(std::string_view testo, std::string_view parte) { return testo.rfind(parte, 0) == 0; }
bool offerto(const std::vector<std::string>& v, std::string_view x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The list under `chiave` as texts, padded with "" up to n (longer lists are kept whole).
Json listaTesti(const Json& gara, const char* chiave, size_t n) {
    // Entries that are not strings are kept as they are, and only missing positions are filled.
    Json lista = Json::array();
    if (gara.is_object() && gara.contains(chiave) && gara[chiave].is_array()) lista = gara[chiave];
    while (lista.size() < n)
        lista.push_back("");
    return lista;
}

Json& listaGare(Json& arciere) {
    // Each level that is missing or of the wrong type is replaced: the record itself, "vet", and
    // vet[0]. The returned reference points into `arciere` and is tied to that object.
    if (!arciere.is_object()) arciere = Json::object();
    Json& vet = arciere["vet"];
    if (!vet.is_array()) vet = Json::array();
    if (vet.empty()) vet.push_back(Json::array());
    if (!vet[0].is_array()) vet[0] = Json::array();
    return vet[0];
}

} // namespace

// A code that is empty is never a youth competition.
bool garaGiovanile(std::string_view codice) { return !codice.empty() && (codice[0] == 'g' || codice[0] == 'G'); }

VocabolarioIscrizione vocabolarioIscrizione(std::string_view tipo, bool giovanile) {
    const std::vector<std::string> giovani{"Giovanissimo", "Ragazzo", "Allievo", "Juniores"};
    std::vector<std::string> tutte = giovani;
    tutte.push_back("Seniores");
    tutte.push_back("Master");
    VocabolarioIscrizione v{std::string(tipo), {}, giovanile ? giovani : tutte};
    // The tests run in order, so a type holding "18" or "25" takes the first set even if it also
    // holds "3D". Only "3D" replaces the age classes with "Under 20"/"Over 20", and youth
    // competitions get "Under 20" alone.
    if (contiene(tipo, "18") || contiene(tipo, "25")) {
        v.archi = {"Arco Olimpico", "Arco Compound", "Arco Nudo"};
    } else if (contiene(tipo, "12+12") || contiene(tipo, "24+24")) {
        v.archi = {"Arco Olimpico", "Arco Compound", "Arco Nudo", "Arco Longbow", "Arco Istintivo"};
    } else if (contiene(tipo, "3D")) {
        v.archi = {"Arco Compound", "Arco Nudo", "Arco Longbow", "Arco Istintivo"};
        v.divisioni = giovanile ? std::vector<std::string>{"Under 20"} : std::vector<std::string>{"Under 20", "Over 20"};
    } else {
        v.archi = {"Arco Olimpico", "Arco Compound", "Arco Nudo"};
    }
    return v;
}

std::vector<std::string> calcolaVisualeDinamica(std::string_view tipo, std::string_view divisione,
                                                std::string_view arco) {
    // Two target options exist only for "18"/"25" types, and never for Giovanissimo or the
    // compound bow. Every other case gets "Standard", so the list is never empty.
    if ((contiene(tipo, "18") || contiene(tipo, "25")) && divisione != "Giovanissimo" && arco != "Arco Compound")
        return {"Singola", "Tripla"};
    return {"Standard"};
}

SceltaIscrizione sceltaIniziale(const VocabolarioIscrizione& v, const SceltaIscrizione& ricordate, bool giovanile) {
    SceltaIscrizione s;
    // A remembered value is used only if it is still offered.
    s.arco = offerto(v.archi, ricordate.arco) ? ricordate.arco : (v.archi.empty() ? "" : v.archi[0]);
    // Example: a remembered "Over 20" in a youth 3D competition is not offered there, and neither
    // "Allievo" nor "Seniores" is, so the first division, "Under 20", is chosen.
    if (offerto(v.divisioni, ricordate.divisione))
        s.divisione = ricordate.divisione;
    else if (giovanile && offerto(v.divisioni, "Allievo"))
        s.divisione = "Allievo";
    else if (offerto(v.divisioni, "Seniores"))
        s.divisione = "Seniores";
    else
        s.divisione = v.divisioni.empty() ? "" : v.divisioni[0];
    // The target is computed after the bow and division, because its options depend on both.
    // visuali[0] always exists.
    auto visuali = calcolaVisualeDinamica(v.tipo, s.divisione, s.arco);
    s.visuale = offerto(visuali, ricordate.visuale) ? ricordate.visuale : visuali[0];
    return s;
}

// Without a local copy, notes are always asked. With one, notes are asked only when there is a
// single turn and its entry holds "Note".
bool chiedeNote(const Json* locale) {
    if (!locale) return true;
    return turniGara(*locale) == 1 && contiene(elementoTesto(*locale, "partecipi", 0), "Note");
}

// Example: bow "Arco Nudo", target "Tripla", division "Seniores" and note "x" give "Arco Nudo
// Tripla Seniores, Note: x, Stato:⏳".
std::string testoIscrizione(const SceltaIscrizione& s, bool conNote) {
    std::string t = s.arco;
    if (s.visuale != "Standard") t += " " + s.visuale;
    t += " " + s.divisione;
    if (conNote) t += ", Note: " + senzaSeparatore(s.note);
    return t + ", Stato:⏳";
}

// The record is reached through a non-const `arciere`, so the pointer returned by the const search
// may be written through.
Json* garaLocale(Json& arciere, std::string_view codice) {
    return const_cast<Json*>(garaLocale(static_cast<const Json&>(arciere), codice));
}

const Json* garaLocale(const Json& arciere, std::string_view codice) {
    if (!arciere.is_object()) return nullptr;
    auto vet = arciere.find("vet");
    if (vet == arciere.end() || !vet->is_array() || vet->empty() || !(*vet)[0].is_array()) return nullptr;
    // Returns the first competition whose "codice" matches. A record without a "vet"[0] array
    // yields null.
    for (const auto& g : (*vet)[0])
        if (g.is_object() && g.contains("codice") && g["codice"].is_string() && g["codice"] == codice) return &g;
    return nullptr;
}

Json garaMostrata(const Json& arciere, const Json& data) {
    const Json* locale = garaLocale(arciere, campoGara(data, "codice"));
    Json g = locale ? *locale : data;
    if (!g.is_object()) g = Json::object();
    // A missing "partecipi" becomes [""], so reading entry 0 always finds a string.
    if (!g.contains("partecipi") || !g["partecipi"].is_array()) g["partecipi"] = Json::array({""});
    return g;
}

SezioneIscrizioni sezioneIscrizioni(const Json& gara, bool passata) {
    SezioneIscrizioni s;
    int turni = turniGara(gara);
    std::string primo = elementoTesto(gara, "partecipi", 0);
    // A single-turn entry with notes is not manual; only a competition that now has several turns
    // is.
    bool manuale = contiene(primo, "Note") && turni > 1;
    // A manual entry that is still active keeps its single card and hides the turn cards.
    if (manuale && !iniziaCon(primo, "d:")) {
        s.avviso = "Gara aggiornata.\nLa tua iscrizione manuale è stata mantenuta. Se vuoi specificare il turno esatto "
                   "tra quelli disponibili, disiscriviti e iscriviti nuovamente, oppure lascia così se va bene.";
        CartaTurno c;
        c.turno = 1;
        c.tipo = TipoCarta::Manuale;
        c.titolo = "Iscritto (Manuale)";
        c.sottotitolo = primo;
        c.disiscriviti = !passata;
        c.voce = primo;
        s.carte.push_back(c);
        return s;
    }
    bool primoLibero = false;
    if (manuale) {
        s.avviso = "Gara aggiornata.\nSono stati definiti i turni ufficiali per questa gara. Seleziona il tuo turno "
                   "desiderato tra quelli elencati qui sotto per completare l'iscrizione.";
        std::string stato = elementoTesto(gara, "stato_disiscrizione", 0);
        // Here the entry surely starts with "d:", so substr(2) removes that mark before the text
        // is shown as the previous entry.
        s.precedente = std::string(senzaSpaziEsterni(std::string_view(primo).substr(2))) +
                       "\nStato disiscrizione: " + (stato.empty() ? "⏳" : stato);
        primoLibero = true;
    }
    for (int n = 1; n <= turni; ++n) {
        // After a cancelled manual entry, turn 1 is shown as free even though its old text is
        // still stored.
        std::string voce = (n == 1 && primoLibero) ? "" : elementoTesto(gara, "partecipi", size_t(n - 1));
        std::string stato = elementoTesto(gara, "stato_disiscrizione", size_t(n - 1));
        CartaTurno c;
        c.turno = n;
        c.voce = voce;
        std::string numero = std::to_string(n);
        // Card kinds in order: an active entry, a cancelled one ("d:"), a past competition with no
        // entry, or an open turn. Only open or cancelled turns of future competitions open the
        // sheet.
        if (!voce.empty() && !iniziaCon(voce, "d:")) {
            c.tipo = TipoCarta::Iscritto;
            c.titolo = turni == 1 ? "Iscritto" : "Turno " + numero + " - Iscritto";
            c.sottotitolo = voce;
            c.disiscriviti = !passata;
        } else if (iniziaCon(voce, "d:")) {
            c.tipo = TipoCarta::Disiscritto;
            c.titolo = "Turno " + numero + " - Disiscritto";
            c.sottotitolo = "Stato disiscrizione: " + (stato.empty() ? std::string("⏳") : stato) + "\n" +
                            (passata ? "Non puoi iscriverti a un evento passato" : "Clicca per iscriverti di nuovo");
            c.apreFoglio = !passata;
        } else if (passata) {
            c.tipo = TipoCarta::Chiusa;
            c.titolo = "Turno " + numero + " - Gara Chiusa";
            c.sottotitolo = "Non puoi iscriverti a un evento passato";
        } else {
            c.tipo = TipoCarta::Aperta;
            c.titolo = turni == 1 ? "Iscriviti" : "Turno " + numero;
            c.sottotitolo = "Clicca per iscriverti a questo turno";
            c.apreFoglio = true;
        }
        s.carte.push_back(c);
    }
    return s;
}

void applicaIscrizione(Json& arciere, const Json& data, int turno, const std::string& voce) {
    // Turns start at 1, and a smaller value changes nothing.
    if (turno < 1) return;
    size_t i = size_t(turno - 1);
    Json* locale = garaLocale(arciere, campoGara(data, "codice"));
    // Without a local copy, the catalogue data is copied with both lists reset to n empty strings
    // and the entry placed at i. Example: turn 2 of a one-turn competition gives n=2 and partecipi
    // ["", voce].
    if (!locale) {
        Json copia = data.is_object() ? data : Json::object();
        size_t n = std::max(size_t(turniGara(copia)), i + 1);
        copia["partecipi"] = Json::array();
        copia["stato_disiscrizione"] = Json::array();
        for (size_t k = 0; k < n; ++k) {
            copia["partecipi"].push_back("");
            copia["stato_disiscrizione"].push_back("");
        }
        copia["partecipi"][i] = voce;
        listaGare(arciere).push_back(std::move(copia));
        return;
    }
    Json partecipi = listaTesti(*locale, "partecipi", std::max(size_t(turniGara(*locale)), i + 1));
    partecipi[i] = voce;
    (*locale)["partecipi"] = std::move(partecipi);
    // The cancellation state is cleared only where its list already reaches turn i, and it is
    // never lengthened here.
    if (locale->contains("stato_disiscrizione") && (*locale)["stato_disiscrizione"].is_array() &&
        (*locale)["stato_disiscrizione"].size() > i)
        (*locale)["stato_disiscrizione"][i] = "";
}

bool applicaDisiscrizione(Json& arciere, std::string_view codice, int turno) {
    Json* locale = garaLocale(arciere, codice);
    if (!locale || turno < 1) return false;
    size_t i = size_t(turno - 1);
    size_t n = std::max(size_t(turniGara(*locale)), i + 1);
    Json partecipi = listaTesti(*locale, "partecipi", n);
    std::string voce = partecipi[i].is_string() ? partecipi[i].get<std::string>() : "";
    // The old entry is kept after "d:", so an empty entry becomes just "d:". The cancellation
    // state restarts at "⏳".
    partecipi[i] = "d:" + voce;
    (*locale)["partecipi"] = std::move(partecipi);
    Json stati = listaTesti(*locale, "stato_disiscrizione", n);
    stati[i] = "⏳";
    (*locale)["stato_disiscrizione"] = std::move(stati);
    return true;
}

std::string messaggioIscrizione(const Json& data, int turno, const std::string& voce) {
    return "si e' iscritto/a a " + campoGara(data, "luogo") + " " + campoGara(data, "data") + ", al turno " +
           std::to_string(turno) + ", come " + voce;
}

std::string messaggioDisiscrizione(const Json& data, int turno) {
    return "si e' disiscritto/a da " + campoGara(data, "luogo") + " " + campoGara(data, "data") + ", al turno " +
           std::to_string(turno);
}

std::string richiestaNotifica(const Json& arciere, const std::string& messaggio) {
    // The notification starts with the surname, then the name, and ends with the message.
    return "notifi||" + senzaSeparatore(campoGara(arciere, "cognome") + " " + campoGara(arciere, "nome") + " " +
                                        messaggio);
}

size_t pulisciGarePassate(Json& arciere, MomentoLocale ora) {
    if (!arciere.is_object()) return 0;
    auto vet = arciere.find("vet");
    if (vet == arciere.end() || !vet->is_array() || vet->empty() || !(*vet)[0].is_array()) return 0;
    Json& gare = (*vet)[0];
    size_t tolte = 0;
    // The limit is 172800 seconds, two days, before `ora`.
    auto limite = ora - std::chrono::seconds(172800);
    // Walking backward lets an erase shift only the entries that have already been checked.
    for (size_t i = gare.size(); i-- > 0;) {
        const Json& g = gare[i];
        // Only past competitions whose first entry holds "Note" are removed; the others stay
        // however old they are.
        if (dataGara(g, ora, RegolaData::Lista) < limite && contiene(elementoTesto(g, "partecipi", 0), "Note")) {
            gare.erase(gare.begin() + std::ptrdiff_t(i));
            ++tolte;
        }
    }
    return tolte;
}

} // namespace tirella
