/*
 * Reads the club's registration data and edits a member's competition list. leggiIscrittiGare
 * scans the members' HTML report with plain string searches: it splits the report into "<hr>"
 * blocks, takes each title from the first "<h3>" element, and pairs names with details across
 * "<br>" pieces. leggiIscrittiAdmin walks the officers' JSON object in key order, turning each row
 * into a RigaIscrizione through leggiRigaIscrizione. applicaCambioStato changes one turn's state
 * in a copy of the member's list, and the request builders put texts and lists into "||"-separated
 * commands.
 */
#include "app/iscritti_gare_regole.h"

#include <algorithm>

#include "app/gare_regole.h"
#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

// The search resumes after the inserted text, so a replacement is never rescanned. Example:
// sostituisci("a:b:", ":", "") gives "ab".
std::string sostituisci(std::string s, std::string_view da, std::string_view a) {
    for (size_t p = 0; (p = s.find(da, p)) != std::string::npos; p += a.size())
        s.replace(p, da.size(), a);
    return s;
}

// Everything from a "<" up to the next ">" is dropped, and a "<" with no ">" after it is kept with
// the rest of the text. Example: "<b>Rossi:</b>" becomes "Rossi:".
std::string senzaTag(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    // Text runs are copied whole, up to the next "<".
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            auto fine = s.find('>', i + 1);
            if (fine == std::string_view::npos) {
                r.append(s.substr(i));
                break;
            }
            i = fine + 1;
        } else {
            auto tag = std::min(s.find('<', i), s.size());
            r.append(s.substr(i, tag - i));
            i = tag;
        }
    }
    return r;
}

// The entities the club server writes for typed text, in one pass ("&amp;lt;" stays "&lt;").
std::string decodificaEntita(std::string_view s) {
    static const std::pair<std::string_view, char> entita[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string r;
    r.reserve(s.size());
    // Any "&" that starts none of the listed entities is copied as is. "&nbsp;" therefore passes
    // through unchanged.
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            auto e = std::min(s.find('&', i), s.size());
            r.append(s.substr(i, e - i));
            i = e;
            continue;
        }
        bool fatto = false;
        for (auto [nome, c] : entita)
            if (s.compare(i, nome.size(), nome) == 0) {
                r += c;
                i += nome.size();
                fatto = true;
                break;
            }
        if (!fatto) r += s[i++];
    }
    return r;
}

std::string trim(std::string_view s) { return std::string(senzaSpaziEsterni(s)); }

// Splits at every separator and keeps empty pieces, so the result always has at least one part.
// Example: "a<hr><hr>b" gives "a", "", "b".
std::vector<std::string_view> dividi(std::string_view testo, std::string_view sep) {
    std::vector<std::string_view> parti;
    for (size_t inizio = 0;;) {
        auto p = testo.find(sep, inizio);
        if (p == std::string_view::npos) {
            parti.push_back(testo.substr(inizio));
            return parti;
        }
        parti.push_back(testo.substr(inizio, p - inizio));
        inizio = p + sep.size();
    }
}

// "<h3 …>…</h3>" from `da`: the start, the content's range and the end; none when there is none.
struct ElementoH3 {
    size_t inizio, contenuto, fineContenuto, fine;
};
// The first "<h3" at or after `da` decides the result. If its ">" or a later "</h3>" is missing,
// the result is none. `fine` points just past the five characters of "</h3>".
std::optional<ElementoH3> trovaH3(std::string_view s, size_t da) {
    for (size_t p = s.find("<h3", da); p != std::string_view::npos; p = s.find("<h3", p + 1)) {
        auto chiusa = s.find('>', p + 3);
        if (chiusa == std::string_view::npos) return std::nullopt;
        auto fine = s.find("</h3>", chiusa + 1);
        if (fine == std::string_view::npos) return std::nullopt;
        return ElementoH3{p, chiusa + 1, fine, fine + 5};
    }
    return std::nullopt;
}

// A numeric cell, such as a card number sent as a number, becomes its JSON text. Any other kind
// becomes "".
std::string testoDi(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return scriviJson(v);
    return "";
}

bool simboloValido(std::string_view s) {
    const auto& v = simboliStato();
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

std::vector<GaraIscritti> leggiIscrittiGare(std::string_view html) {
    std::vector<GaraIscritti> gare;
    // Text from the legend marker onward is dropped, so legend lines are never read as archers.
    if (auto p = html.find("<b>Legenda:</b>"); p != std::string_view::npos) html = html.substr(0, p);
    for (std::string_view blocco : dividi(html, "<hr>")) {
        if (senzaSpaziEsterni(blocco).empty()) continue;
        GaraIscritti g;
        std::string resto;
        // The title comes from the first h3 with ", Iscritti:" removed. The loop below then takes
        // out every h3, so titles never reach the name and details scan.
        if (auto h3 = trovaH3(blocco, 0)) {
            std::string titolo = senzaTag(blocco.substr(h3->contenuto, h3->fineContenuto - h3->contenuto));
            g.titolo = trim(decodificaEntita(sostituisci(titolo, ", Iscritti:", "")));
        }
        for (size_t da = 0;;) {
            auto h3 = trovaH3(blocco, da);
            if (!h3) {
                resto.append(blocco.substr(da));
                break;
            }
            resto.append(blocco.substr(da, h3->inizio - da));
            da = h3->fine;
        }
        std::optional<std::pair<std::string, bool>> nome;
        // A piece with "<b>" holds a pending name, and the next piece with "&nbsp;" gives that
        // name's details and clears it. Details with no pending name are dropped, and a second
        // name before any details replaces the first. A strike on either piece marks the archer as
        // cancelled. Example: "<b>Rossi:</b><br>&nbsp;Olimpico" gives {"Rossi", "Olimpico",
        // false}.
        for (std::string_view pezzo : dividi(resto, "<br>")) {
            pezzo = senzaSpaziEsterni(pezzo);
            if (pezzo.empty()) continue;
            bool barrato = contiene(pezzo, "<s>");
            if (contiene(pezzo, "<b>")) {
                nome = {trim(decodificaEntita(sostituisci(senzaTag(pezzo), ":", ""))), barrato};
            } else if (contiene(pezzo, "&nbsp;")) {
                std::string dettagli = trim(decodificaEntita(sostituisci(senzaTag(pezzo), "&nbsp;", "")));
                if (nome) g.arcieri.push_back({nome->first, dettagli, nome->second || barrato});
                nome.reset();
            }
        }
        // Blocks with neither a title nor archers, such as the text between two "<hr>", are left
        // out.
        if (!g.titolo.empty() || !g.arcieri.empty()) gare.push_back(std::move(g));
    }
    return gare;
}

std::pair<std::string, std::string> dividiDettagliAnnullati(std::string_view d) {
    // ", Stato:" is searched first so that its comma ends up in the unstruck part. With neither
    // marker, the whole text is struck.
    auto p = d.rfind(", Stato:");
    if (p == std::string_view::npos) p = d.rfind("Stato:");
    if (p == std::string_view::npos) return {std::string(d), ""};
    return {std::string(d.substr(0, p)), std::string(d.substr(p))};
}

const std::vector<std::string>& simboliStato() {
    static const std::vector<std::string> v{"⏳", "🟢", "🟠", "🔴"};
    return v;
}

std::string etichettaStato(std::string_view s) {
    if (s == "🟢") return "Confermato";
    if (s == "🟠") return "Lista d'attesa";
    if (s == "🔴") return "Annullato";
    // Any text that is not one of the three symbols listed, "⏳" included, gets "Attesa".
    return "Attesa";
}

std::string RigaIscrizione::testoSotto() const {
    return dettagli.empty() ? "Tessera: " + tessera : dettagli + "\nTessera: " + tessera;
}

// A row is [text, card, cancellation state]. A row that is not an array, or is empty, keeps every
// default. The text splits at ":\n" into name and entry; dividi always returns a part, so parti[0]
// exists. Example: "d:Rossi:\nArco Nudo, Stato:🟢" gives name "Rossi", annullata true, stato "🟢"
// and dettagli "Arco Nudo".
RigaIscrizione leggiRigaIscrizione(const Json& riga) {
    RigaIscrizione r;
    if (!riga.is_array() || riga.empty()) return r;
    std::string testo = testoDi(riga[0]);
    r.tessera = riga.size() > 1 ? testoDi(riga[1]) : "";
    auto parti = dividi(testo, ":\n");
    // The cancellation mark is "d:" in front of the name or the entry, never inside them.
    auto senzaMarca = [&r](std::string_view s) {
        s = senzaSpaziEsterni(s);
        if (s.substr(0, 2) == "d:") {
            r.annullata = true;
            s = senzaSpaziEsterni(s.substr(2));
        }
        return std::string(s);
    };
    r.nome = senzaMarca(parti[0]);
    std::string voce = parti.size() > 1 ? senzaMarca(parti[1]) : "";
    if (auto p = testo.rfind("Stato:"); p != std::string::npos) r.stato = trim(std::string_view(testo).substr(p + 6));
    // The entry's state is read from the last "Stato:" of the whole text, and anything that is not
    // one of the four symbols falls back to "⏳".
    if (!simboloValido(r.stato)) r.stato = "⏳";
    if (riga.size() > 2) {
        std::string s = testoDi(riga[2]);
        if (simboloValido(s)) r.statoDisiscrizione = s;
    }
    // The details drop the state suffix from the last "Stato:" (with its comma and blanks).
    if (auto p = voce.rfind("Stato:"); p != std::string::npos) {
        while (p > 0 && std::isspace(static_cast<unsigned char>(voce[p - 1])))
            --p;
        if (p > 0 && voce[p - 1] == ',') --p;
        voce.erase(p);
    }
    r.dettagli = trim(voce);
    return r;
}

std::vector<GaraAdmin> leggiIscrittiAdmin(std::string_view testo) {
    std::vector<GaraAdmin> gare;
    auto j = leggiJsonSeValido(testo);
    if (!j || !j->is_object()) return gare;
    // Values that are not arrays are skipped. A turn that is not an array still adds an empty
    // turn, so turn positions match the server's. Rows are kept only when they are arrays whose
    // first cell is a string.
    for (const auto& [codice, valore] : j->items()) {
        GaraAdmin g;
        g.codice = codice;
        if (!valore.is_array()) continue;
        if (!valore.empty()) g.descrizione = testoDi(valore[0]);
        if (valore.size() > 1 && valore[1].is_array())
            for (const auto& turno : valore[1]) {
                std::vector<RigaIscrizione> righe;
                if (turno.is_array())
                    for (const auto& riga : turno)
                        if (riga.is_array() && !riga.empty() && riga[0].is_string())
                            righe.push_back(leggiRigaIscrizione(riga));
                g.turni.push_back(std::move(righe));
            }
        gare.push_back(std::move(g));
    }
    return gare;
}

std::optional<Json> applicaCambioStato(Json lista, std::string_view codice, size_t turno, const std::string& simbolo,
                                       bool disiscrizione) {
    if (!lista.is_array()) return std::nullopt;
    // Only the first object whose "codice" matches is changed, and the others are returned
    // untouched in the copy.
    for (auto& g : lista) {
        if (!g.is_object() || !g.contains("codice") || !g["codice"].is_string() || g["codice"] != codice) continue;
        // Lists may be shorter than the turn: padded, or the officer could never set it.
        size_t n = std::max(size_t(turniGara(g)), turno + 1);
        const char* chiave = disiscrizione ? "stato_disiscrizione" : "partecipi";
        Json v = g.contains(chiave) && g[chiave].is_array() ? g[chiave] : Json::array();
        while (v.size() < n)
            v.push_back("");
        if (disiscrizione) {
            v[turno] = simbolo;
        } else {
            std::string voce = v[turno].is_string() ? v[turno].get<std::string>() : "";
            // An entry without "Stato:" first gets ", Stato:⏳", so that the erase below always
            // finds a marker. Example: "" becomes ", Stato:🟢", and "Arco Nudo, Stato:⏳" becomes
            // "Arco Nudo, Stato:🟢".
            if (!contiene(voce, "Stato:")) voce += ", Stato:⏳";
            voce.erase(voce.rfind("Stato:"));
            v[turno] = voce + "Stato:" + simbolo;
        }
        g[chiave] = std::move(v);
        return lista;
    }
    return std::nullopt;
}

std::string richiestaSetGareArciere(const std::string& tessera, const Json& lista) {
    // Each field goes through senzaSeparatore or jsonSenzaSeparatore before it is joined with
    // "||".
    return "set_gare_from_arciere||" + senzaSeparatore(tessera) + "||" + jsonSenzaSeparatore(lista);
}

std::string richiestaAggiungiGara(std::string_view codice, int turni) {
    // The code is trimmed before it is cleaned, so blanks around it never reach the command.
    return "aggiungi_gara||" + senzaSeparatore(senzaSpaziEsterni(codice)) + "||" + std::to_string(turni);
}

} // namespace tirella
