/*
 * Holds the rules behind the coach's pages for one athlete. They cover filtering the athlete
 * pickers through a lower-cased index, reading the assigned trainings and sorting them newest
 * first, building month-headed rows, and choosing face options per macro category. They also edit
 * or remove one entry in a copy of the list, and format the coach's note. Lists are passed and
 * returned by value, so each edit yields a new list that the caller sends whole through
 * richiestaSetAllenamenti. Offsets in applicaFormato count UTF-8 characters and become byte
 * offsets only for splicing.
 */
#include "app/admin/allenamenti_admin_regole.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "app/allenamento_statistiche_helper.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/score_record.h"
#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {
// Gives empty text for a non-object, a missing key or a null value, so callers never handle a JSON
// null.
std::string testoChiave(const Json& o, const char* chiave) {
    if (!o.is_object()) return "";
    auto it = o.find(chiave);
    return it == o.end() || it->is_null() ? "" : testoDiJson(*it);
}

// Offset in bytes of character `n` of a valid UTF-8 text (the end when past it).
size_t byteDelCarattere(std::string_view s, int n) {
    // Each step skips a lead byte and then its continuation bytes (10xxxxxx). In "àb", character 1
    // starts at byte 2. A negative n gives 0.
    size_t i = 0;
    for (int c = 0; c < n && i < s.size(); ++c) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

int caratteri(std::string_view s) {
    // The explicit byte length means the view needs no terminating NUL.
    return int(g_utf8_strlen(s.data(), gssize(s.size())));
}
} // namespace

std::vector<VoceArciere> filtraArcieri(const std::vector<VoceArciere>& voci, std::string_view testo) {
    std::vector<VoceArciere> out;
    // Builds a throwaway index on every call; a picker that filters on each keystroke keeps one
    // IndiceArcieri instead.
    for (size_t i : IndiceArcieri(voci).filtra(testo))
        out.push_back(voci[i]);
    return out;
}

IndiceArcieri::IndiceArcieri(const std::vector<VoceArciere>& voci) {
    m_chiavi.reserve(voci.size());
    for (auto& v : voci)
        m_chiavi.push_back({minuscoloUtf8(v.tessera), minuscoloUtf8(v.nome), minuscoloUtf8(v.cognome)});
}

std::vector<size_t> IndiceArcieri::filtra(std::string_view testo) const {
    // The search is trimmed and lower-cased the same way as the keys. An empty search matches
    // every athlete.
    std::string cerca = minuscoloUtf8(rifila(testo));
    std::vector<size_t> out;
    // The full size is reserved when everything will match; otherwise 64 is a first guess that the
    // vector can grow past.
    out.reserve(cerca.empty() ? m_chiavi.size() : 64);
    for (size_t i = 0; i < m_chiavi.size(); ++i) {
        const auto& c = m_chiavi[i];
        if (cerca.empty() || c.tessera.find(cerca) != std::string::npos || c.nome.find(cerca) != std::string::npos ||
            c.cognome.find(cerca) != std::string::npos)
            out.push_back(i);
    }
    return out;
}

std::vector<VoceArciere> leggiArcieriPicker(const std::string& risposta) {
    if (risposta.empty() || risposta == "no") return {};
    auto voci = decodificaTessere(risposta);
    // No value from decodificaTessere means an unreadable reply, which throws, unlike "no".
    if (!voci) throw std::runtime_error("risposta non valida");
    return *voci;
}

std::string testoTipoAdmin(const Json& allenamento) {
    std::string tipo = testoChiave(allenamento, "tipo");
    // A record without "tipo_gara_ufficiale" keeps its plain type text. Otherwise the part after
    // the last ", " goes in brackets: round "18 m" with tipo "Indoor, V.40cmR." gives "18 m
    // (V.40cmR.)", and a tipo without ", " gives the round alone.
    if (!allenamento.is_object() || !allenamento.contains("tipo_gara_ufficiale")) return tipo;
    std::string gara = testoChiave(allenamento, "tipo_gara_ufficiale");
    auto pos = tipo.rfind(", ");
    if (pos == std::string::npos) return gara;
    return gara + " (" + tipo.substr(pos + 2) + ")";
}

std::optional<Json> leggiAllenamentiAssegnati(const std::string& risposta, MomentoLocale ora) {
    if (risposta.empty() || risposta == "no") return std::nullopt;
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_array()) throw std::runtime_error("risposta non valida");
    std::vector<std::pair<MomentoLocale, Json>> righe;
    for (auto& a : *j)
        righe.emplace_back(dataAllenamento(a, ora), a);
    // stable_sort with > puts the newest first and keeps the server's order among records that
    // share a date.
    std::stable_sort(righe.begin(), righe.end(), [](auto& a, auto& b) { return a.first > b.first; });
    Json out = Json::array();
    for (auto& r : righe)
        out.push_back(std::move(r.second));
    return out;
}

std::vector<RigaAssegnato> righeAssegnati(const Json& lista, MomentoLocale ora) {
    std::vector<RigaAssegnato> out;
    if (!lista.is_array()) return out;
    std::string meseprima;
    for (size_t i = 0; i < lista.size(); ++i) {
        RigaAssegnato r;
        r.indice = i;
        std::string mese = intestazioneMese(dataAllenamento(lista[i], ora));
        // The first row always gets a header, even when its month text equals the empty starting
        // value.
        if (i == 0 || mese != meseprima) r.intestazione = mese;
        meseprima = mese;
        r.data = testoChiave(lista[i], "data");
        r.tipo = testoTipoAdmin(lista[i]);
        out.push_back(std::move(r));
    }
    return out;
}

// Any macro not matched below gets the targa options. The vectors are function statics, so the
// returned reference stays valid.
const std::vector<OpzioneAssegnazione>& opzioniAssegnazione(std::string_view macro) {
    static const std::vector<OpzioneAssegnazione> indoor{
        {"Score", "Score"}, {"Visuale 40cm", "V.40cm"}, {"Visuale 40cm Ridotta", "V.40cmR."}};
    static const std::vector<OpzioneAssegnazione> targa{
        {"Score", "Score"}, {"Visuale 122cm", "V.122cm"}, {"Visuale 80cm Ridotta", "V.80cmR."}};
    static const std::vector<OpzioneAssegnazione> hf{{"Score", "Score"}, {"Visuale HF", "V.HF"}};
    static const std::vector<OpzioneAssegnazione> treD{{"Score", "Score"}};
    static const std::vector<OpzioneAssegnazione> pinocchio{
        {"Score", "Score"}, {"Visuale 80cm", "V.80cm"}, {"Visuale 80cm Ridotta", "V.80cmR."}};
    static const std::vector<OpzioneAssegnazione> coni{{"Score", "Score"}, {"Visuale 80cm", "V.80cm"}};
    if (macro == "Indoor") return indoor;
    if (macro == "HF") return hf;
    if (macro == "3D") return treD;
    if (macro == "Trofeo Pinocchio") return pinocchio;
    if (macro == "Trofeo Coni") return coni;
    return targa;
}

Json allenamentoAssegnato(const std::string& data, const std::string& garaUfficiale, std::string_view codiceOpzione,
                          std::string_view istruzioni, const std::vector<std::string>& allegati) {
    // The stored type joins the round's macro category with the chosen code; the instructions are
    // trimmed before the attachment ids are added to them.
    std::string tipo = tipoDaScelta(macroCategoria(garaUfficiale), codiceOpzione);
    return nuovoAllenamento(data, coseDaFareConAllegati(rifila(istruzioni), allegati), "", tipo, garaUfficiale, true);
}

Json conIstruzioni(Json lista, size_t indice, std::string_view testo) {
    // An index past the end, or one pointing at a non-object, throws instead of creating an entry.
    if (!lista.is_array() || indice >= lista.size() || !lista[indice].is_object())
        throw std::out_of_range("allenamento non trovato");
    // The old text is split so that its attachment part can be carried into the new text.
    auto prima = dividiCoseDaFare(testoChiave(lista[indice], "cose_da_fare"));
    // Only "cose_da_fare" changes; the record's other keys keep their values and order.
    lista[indice]["cose_da_fare"] = ricomponiCoseDaFare(testo, prima);
    return lista;
}

Json senzaAllenamento(Json lista, size_t indice) {
    if (!lista.is_array() || indice >= lista.size()) throw std::out_of_range("allenamento non trovato");
    // Erasing shifts later entries down, so any index taken from the old list no longer matches.
    lista.erase(indice);
    return lista;
}

std::string richiestaSetAllenamenti(std::string_view tessera, const Json& lista) {
    return "set_allenamenti||" + senzaSeparatore(tessera) + "||" + jsonSenzaSeparatore(lista);
}

Json leggiAllenamentiCondivisi(const std::string& risposta) {
    // Unlike leggiAllenamentiAssegnati, this gives an empty list rather than nothing for "no".
    if (risposta.empty() || risposta == "no") return Json::array();
    auto j = leggiJsonSeValido(risposta);
    if (!j || !j->is_array()) throw std::runtime_error("risposta non valida");
    return *j;
}

std::string codificaNota(std::string_view testo) {
    return codificaBase64(testo);
}

std::string decodificaNota(const std::string& risposta) {
    std::string t = rifila(risposta);
    if (t.empty() || t == "no") return "";
    std::string out;
    decodificaBase64In(t, out);
    // The decoded bytes are checked so the note's text view never receives invalid UTF-8.
    if (!g_utf8_validate(out.data(), gssize(out.size()), nullptr)) throw std::runtime_error("nota non in UTF-8");
    return out;
}

TestoConCursore applicaFormato(std::string_view testo, std::optional<Selezione> selezione, std::optional<int> cursore,
                               std::string_view prefisso, std::string_view suffisso) {
    int lunghezza = caratteri(testo);
    std::string t(testo);
    // The selection may run either way, so its ends are ordered and then clamped to the text's
    // character count.
    if (selezione && selezione->inizio != selezione->fine) {
        int a = std::clamp(std::min(selezione->inizio, selezione->fine), 0, lunghezza);
        int b = std::clamp(std::max(selezione->inizio, selezione->fine), 0, lunghezza);
        // Wrapping "ciao" with "**" over characters 1 to 3 gives ba 1 and bb 3, then "c**ia**o"
        // with the cursor at 1+2+2+2 = 7, just after the suffix.
        size_t ba = byteDelCarattere(t, a), bb = byteDelCarattere(t, b);
        std::string scelto = t.substr(ba, bb - ba);
        t = t.substr(0, ba) + std::string(prefisso) + scelto + std::string(suffisso) + t.substr(bb);
        return {t, a + caratteri(prefisso) + caratteri(scelto) + caratteri(suffisso)};
    }
    // A missing or out-of-range cursor puts the insertion at the end of the text.
    int c = cursore && *cursore >= 0 && *cursore <= lunghezza ? *cursore : lunghezza;
    size_t bc = byteDelCarattere(t, c);
    t = t.substr(0, bc) + std::string(prefisso) + std::string(suffisso) + t.substr(bc);
    // The cursor lands between prefix and suffix: "ab" with the cursor at 1 and "**" on both sides
    // gives "a****b" with the cursor at 3.
    return {t, c + caratteri(prefisso)};
}

} // namespace tirella
