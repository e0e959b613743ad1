// The warehouse's readers of the inventory, the loans and an article's history, and the loan-date
// rule: any reply either reads or throws a std::exception (the page keeps its lists), and what they
// read keeps its shape: available = total minus lent, every text shown is one the widgets accept,
// the filter keeps the order and a subset of the loans.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/admin/magazzino_regole.h"
#include "app/dati_personali_regole.h"
#include "tests/fuzz/testo_widget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string risposta(reinterpret_cast<const char*>(data), size);
    // A date text comes from a JSON text, never from raw bytes.
    if (g_utf8_validate(risposta.data(), gssize(risposta.size()), nullptr))
        testoValido(tirella::testoDataPrestito(risposta));
    try {
        for (const auto& a : tirella::leggiInventario(risposta)) {
            if (a.disponibili() != a.totale - a.inPrestito) std::abort();
            testoValido(tirella::titoloArticolo(a));
            testoValido(tirella::testoDisponibilita(a));
        }
    } catch (const std::exception&) {
    }
    try {
        auto prestiti = tirella::leggiPrestitiMagazzino(risposta);
        for (const auto& p : prestiti) {
            testoValido(p.nomeArciere);
            testoValido(p.nomeArticolo);
            testoValido(tirella::testoDataPrestito(p.dataPrestito));
            testoValido(tirella::testoDataPrestito(p.dataScadenza));
            if (p.dataRestituzione) testoValido(tirella::testoDataPrestito(*p.dataRestituzione));
        }
        auto scelti = tirella::prestitiFiltrati(prestiti, risposta.substr(0, 3), tirella::FiltroPrestiti::InCorso);
        for (std::size_t i = 1; i < scelti.size(); ++i)
            if (scelti[i] <= scelti[i - 1] || scelti[i] >= prestiti.size()) std::abort();
        for (auto i : scelti)
            if (!prestiti[i].aperto()) std::abort();
    } catch (const std::exception&) {
    }
    auto id = tirella::idArticoloCreato(risposta);
    if (id && *id < 1) std::abort();
    return 0;
}
