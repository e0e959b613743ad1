/*
 * Turns the support site's competitions reply into DatiGraficoGare, with the state Errore, Vuoto
 * or Dati, and gives every type a fixed palette colour taken from the CRC-32 of its label. The
 * widget code then uses messaggioGraficoGare for the non-data states and mostraConteggio to decide
 * which segments carry their count.
 */
#include "app/grafico_gare_regole.h"
#include "engine/json_sicuro.h"

#include <zlib.h>

#include "engine/storage.h"

namespace tirella {

const std::vector<uint32_t>& paletteGrafici() {
    static const std::vector<uint32_t> p = {0xFF607D8B, 0xFF8EC73E, 0xFFE91E63, 0xFF2196F3, 0xFFF44336,
                                            0xFF9C27B0, 0xFFFFEB3B, 0xFFCDDC39, 0xFFFF9800, 0xFF00BCD4,
                                            0xFF3F51B5, 0xFF009688, 0xFF795548, 0xFFFF5722, 0xFF673AB7};
    return p;
}

// The CRC depends only on the label, so a type keeps its colour across runs. Mapping "Indoor" to
// "18 m" gives both labels the same colour, and % 15 matches the 15 palette entries.
uint32_t coloreTipo(const std::string& tipo) {
    const std::string nome = tipo == "Indoor" ? "18 m" : tipo;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(nome.data()), uInt(nome.size()));
    return paletteGrafici()[uint32_t(crc) % 15];
}

// The result stays Errore on unreadable JSON, on a non-object reply, on an explicit success false,
// or on a missing or scalar "dati"; a missing "success" is accepted. Counts and "totale" may be
// numbers or numeric strings; std::stoll reads a leading number ("12abc" gives 12), and a string
// with no number gives 0.
DatiGraficoGare leggiGraficoGare(const std::string& testo) {
    DatiGraficoGare out;
    Json j;
    try {
        j = leggiJson(testo);
    } catch (const std::exception&) {
        return out;
    }
    if (!j.is_object()) return out;
    auto s = j.find("success");
    if (s != j.end() && s->is_boolean() && !s->get<bool>()) return out;
    auto d = j.find("dati");
    // Without "dati" the reply carries nothing to draw: treated as a failure.
    if (d == j.end() || !(d->is_object() || d->is_array())) return out;
    auto t = j.find("totale");
    if (t != j.end() && t->is_number()) out.totale = t->get<long long>();
    else if (t != j.end() && t->is_string()) {
        try {
            out.totale = std::stoll(t->get<std::string>());
        } catch (const std::exception&) {
            out.totale = 0;
        }
    }
    // A "dati" array passes the check above but adds no entries, so it ends as Vuoto.
    if (d->is_object()) {
        for (auto it = d->begin(); it != d->end(); ++it) {
            long long n = 0;
            if (it.value().is_number()) n = it.value().get<long long>();
            else if (it.value().is_string()) {
                try {
                    n = std::stoll(it.value().get<std::string>());
                } catch (const std::exception&) {
                    n = 0;
                }
            }
            out.voci.emplace_back(it.key(), n);
        }
    }
    // A total of 0 gives Vuoto even when the entries hold counts, and so does a reply with no
    // "totale" at all.
    out.stato = (out.totale == 0 || out.voci.empty()) ? DatiGraficoGare::Stato::Vuoto : DatiGraficoGare::Stato::Dati;
    return out;
}

std::string messaggioGraficoGare(DatiGraficoGare::Stato stato) {
    switch (stato) {
        case DatiGraficoGare::Stato::Errore: return "Nessuna gara trovata o errore di rete";
        case DatiGraficoGare::Stato::Vuoto: return "Ancora nessuna gara registrata.";
        case DatiGraficoGare::Stato::Dati: break;
    }
    return "";
}

// The count must be strictly more than 5 %: with a total of 100, a count of 5 gives 100, which is
// not greater, so it stays hidden, while 6 gives 120 and is shown.
bool mostraConteggio(long long conteggio, long long totale) { return totale > 0 && conteggio * 20 > totale; }

}  // namespace tirella
