/*
 * Sets the rules of the table score sheet. A link's path picks one of six kinds, and each kind has
 * its own ends, arrows per end, tie-break headers and key pad. apriLinkTabella decodes a link into
 * a SchedaTabella. premiTasto, cancellaCella and spostaCursore then edit its cells around a
 * cursor. figureVolee and totaleTabella compute end figures and the total.
 * linkTabellaDopoSalvataggio and aggiornaLiteTrainings write the result back as a link and, in
 * Lite mode, into the trainings file.
 */
#include "app/score_tabella.h"
#include "engine/json_sicuro.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <sstream>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"
#include "app/visuali.h"
#include "engine/log.h"
#include "engine/storage.h"

namespace tirella {

namespace {
constexpr uint32_t ambra = 0xFFFFC107;
constexpr uint32_t rosso = 0xFFF44336;
constexpr uint32_t azzurro = 0xFF03A9F4;
constexpr uint32_t grigio = 0xFFBDBDBD;
constexpr uint32_t nero = 0xFF000000;
constexpr uint32_t bianco = 0xFFFFFFFF;
std::string maiuscolo(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
} // namespace

// Checked in order on the lower-cased path. A path matching none of the five names, or an empty
// one, is an indoor sheet.
TipoTabella tipoTabellaDaPercorso(std::string_view percorso) {
    auto p = minuscolo(percorso);
    if (p.find("scoret.php") != std::string::npos) return TipoTabella::targa;
    if (p.find("scorehf.php") != std::string::npos) return TipoTabella::hf;
    if (p.find("score3d.php") != std::string::npos) return TipoTabella::treD;
    if (p.find("scorepinocchio.php") != std::string::npos) return TipoTabella::pinocchio;
    if (p.find("scoreconi.php") != std::string::npos) return TipoTabella::coni;
    return TipoTabella::indoor;
}

// Example: targa gives 6 ends × 6 arrows = 36 cells, and indoor gives 10 × 3 = 30. The fallback
// after the switch also covers any value outside the enum.
FormatoTabella formatoTabella(TipoTabella tipo) {
    switch (tipo) {
    case TipoTabella::targa:
        return {tipo, 6, 6, "X", "10+X"};
    case TipoTabella::hf:
        return {tipo, 12, 3, "6", "5"};
    case TipoTabella::treD:
        return {tipo, 12, 2, "11", "10"};
    case TipoTabella::pinocchio:
        return {tipo, 8, 3, "X", "10+X"};
    case TipoTabella::coni:
        return {tipo, 10, 3, "X", "10+X"};
    case TipoTabella::indoor:
        break;
    }
    return {TipoTabella::indoor, 10, 3, "10", "9"};
}

std::vector<TastoPad> tastiPad(TipoTabella tipo) {
    switch (tipo) {
    case TipoTabella::hf:
        return {{"6", ambra, nero},  {"5", ambra, nero},  {"4", nero, bianco}, {"3", nero, bianco},
                {"2", nero, bianco}, {"1", nero, bianco}, {"M", grigio, nero}};
    case TipoTabella::treD:
        return {
            {"11", ambra, nero}, {"10", ambra, nero}, {"8", nero, bianco}, {"5", nero, bianco}, {"M", grigio, nero}};
    default:
        break;
    }
    std::vector<TastoPad> tasti;
    // Indoor pads start at "10" with no "X" key, so they have 11 keys, while targa, pinocchio and
    // coni have 12.
    if (tipo != TipoTabella::indoor) tasti.push_back({"X", ambra, nero});
    for (TastoPad t : std::initializer_list<TastoPad>{{"10", ambra, nero},
                                                      {"9", ambra, nero},
                                                      {"8", rosso, bianco},
                                                      {"7", rosso, bianco},
                                                      {"6", azzurro, nero},
                                                      {"5", azzurro, nero},
                                                      {"4", nero, bianco},
                                                      {"3", nero, bianco},
                                                      {"2", bianco, nero, true},
                                                      {"1", bianco, nero, true},
                                                      {"M", grigio, nero}})
        tasti.push_back(t);
    return tasti;
}

int puntiCella(std::string_view cella) {
    return cella.empty() ? 0 : puntiValore(cella);
}

FigureVolee figureVolee(TipoTabella tipo, const std::vector<std::string>& celle, int volee, int freccePerVolee) {
    FigureVolee f;
    for (int k = 0; k < freccePerVolee; ++k) {
        // Cells are stored end after end. Example: targa end 2 with 6 arrows reads cells 12 to 17.
        // Cells past the vector or empty add nothing.
        size_t i = size_t(volee) * size_t(freccePerVolee) + size_t(k);
        if (i >= celle.size() || celle[i].empty()) continue;
        const auto& c = celle[i];
        int p = puntiCella(c);
        f.tot += p;
        switch (tipo) {
        case TipoTabella::targa:
        case TipoTabella::pinocchio:
        case TipoTabella::coni:
            // An "X" scores 10, so it counts in both columns, matching the "10+X" header of column
            // 2.
            f.s1 += c == "X";
            f.s2 += p == 10;
            break;
        case TipoTabella::indoor:
            f.s1 += p == 10;
            f.s2 += p == 9;
            break;
        case TipoTabella::hf:
            f.s1 += p == 6;
            f.s2 += p == 5;
            break;
        case TipoTabella::treD:
            f.s1 += p == 11;
            f.s2 += p == 10;
            break;
        }
    }
    return f;
}

int totaleTabella(TipoTabella tipo, const std::vector<std::string>& celle, int freccePerVolee) {
    if (freccePerVolee <= 0) return 0;
    // The end count is rounded up, so a partial last end still counts. Example: 31 cells with 3
    // per end give 11 ends. The guard above prevents a division by zero.
    int volee = int((celle.size() + size_t(freccePerVolee) - 1) / size_t(freccePerVolee));
    int tot = 0;
    for (int e = 0; e < volee; ++e)
        tot += figureVolee(tipo, celle, e, freccePerVolee).tot;
    return tot;
}

SchedaTabella apriLinkTabella(std::string_view link) {
    SchedaTabella s{formatoTabella(TipoTabella::indoor), {}, {}, {}, {}};
    try {
        auto indirizzo = IndirizzoScore::parse(link);
        s.formato = formatoTabella(tipoTabellaDaPercorso(indirizzo.percorso));
        s.celle.assign(size_t(s.formato.totaleFrecce()), "");
        auto p = ParametriScore::daIndirizzo(indirizzo);
        s.nome = p.valoreO("nome");
        s.tessera = p.valoreO("tessera");
        s.giorno = p.valoreO("giorno");
        if (auto data = p.valore("data")) {
            std::string b64 = *data;
            // The query-string decoding reads "+" as a blank; base64 never holds one.
            std::replace(b64.begin(), b64.end(), ' ', '+');
            auto arr = leggiJson(base64Decode(b64));
            if (!arr.is_array()) throw std::invalid_argument("data non è una lista");
            // Extra entries beyond the sheet are ignored. Null and empty entries leave their cell
            // "". Text is upper-cased so "x" and "m" match the pad keys, and "0X" is stored as
            // "X".
            for (size_t i = 0; i < arr.size() && i < s.celle.size(); ++i) {
                if (arr[i].is_null()) continue;
                auto t = testoDiJson(arr[i]);
                if (t.empty()) continue;
                t = maiuscolo(t);
                s.celle[i] = t == "0X" ? "X" : t;
            }
        }
    } catch (const std::exception& e) {
        log("Errore parsing data: ", e.what());
    }
    if (s.celle.empty()) s.celle.assign(size_t(s.formato.totaleFrecce()), "");
    return s;
}

int premiTasto(std::vector<std::string>& celle, int cursore, std::string_view valore) {
    if (cursore < 0 || size_t(cursore) >= celle.size()) return cursore;
    celle[size_t(cursore)] = std::string(valore);
    // The cursor stops on the last cell, so further keys overwrite that cell. Example: 30 cells,
    // cursor 29, stays 29. An out-of-range cursor changes nothing.
    return size_t(cursore) + 1 < celle.size() ? cursore + 1 : cursore;
}

int cancellaCella(std::vector<std::string>& celle, int cursore) {
    if (cursore < 0 || size_t(cursore) >= celle.size()) return cursore;
    // A filled cell is cleared in place. On an empty cell the cursor steps back and clears the
    // previous one. Example: cursor 5 on an empty cell goes to 4 and clears cell 4. At cell 0 an
    // empty cell leaves everything as is.
    if (!celle[size_t(cursore)].empty()) {
        celle[size_t(cursore)].clear();
        return cursore;
    }
    if (cursore > 0) {
        --cursore;
        celle[size_t(cursore)].clear();
    }
    return cursore;
}

int spostaCursore(int cursore, int passo, int totaleFrecce) {
    // The max keeps the upper bound at least 0, since std::clamp needs lo ≤ hi when there are no
    // cells. Example: cursor 29, step +1, 30 arrows gives 29.
    return std::clamp(cursore + passo, 0, std::max(totaleFrecce - 1, 0));
}

std::string linkTabellaDopoSalvataggio(std::string_view linkOriginale, const SchedaTabella& scheda) {
    IndirizzoScore base;
    try {
        base = IndirizzoScore::parse(linkOriginale);
    } catch (const std::exception&) {
        // The page opened this link already; an unreadable one keeps its text before any "?".
        base.percorso = std::string(linkOriginale.substr(0, linkOriginale.find_first_of("?#")));
    }
    // The total is recomputed from the cells, so the link's total always matches the cells it
    // carries.
    int tot = totaleTabella(scheda.formato.tipo, scheda.celle, scheda.formato.freccePerVolee);
    return linkTabellaSalvato(base, scheda.nome, scheda.tessera, scheda.giorno, scheda.celle, tot);
}

bool aggiornaLiteTrainings(const std::string& percorsoFile, size_t indice, const std::string& link, int totale) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    {
        std::ifstream in(percorsoFile, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            // Unreadable or non-array content leaves an empty list, so any index then fails the
            // check below and nothing is written.
            auto letto = leggiJsonSeValido(ss.str());
            if (letto && letto->is_array()) lista = std::move(*letto);
        }
    }
    if (indice >= lista.size() || !lista[indice].is_object()) return false;
    lista[indice]["link"] = link;
    // Stored as text, for example 287 becomes "287".
    lista[indice]["total"] = std::to_string(totale);
    writeFileAtomically(percorsoFile, scriviJson(lista));
    return true;
}

} // namespace tirella
