// The accounting pages' readers of the club server's replies and of typed amounts: any input reads or
// throws a std::exception, and what is read keeps its shape. A typed amount that reads goes to the
// server and back unchanged; texts shown are valid UTF-8.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/Contabilita/contabilita_regole.h"
#include "tests/fuzz/testo_widget.h"

using namespace tirella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string t(reinterpret_cast<const char*>(data), size);
    if (auto c = leggiImporto(t)) {
        if (leggiImporto(importoPerServer(*c)) != c) std::abort();
        testoValido(testoEuroSpaziato(*c));
    }
    if (auto id = leggiIdMovimento(t); id && *id < 1) std::abort();
    if (auto g = leggiGiorno(t)) {
        if (leggiGiorno(giornoIso(*g)) != g) std::abort();
    }
    try {
        auto anni = leggiAnni(t);
        ordinaAnni(anni);
        for (size_t i = 1; i < anni.size(); ++i)
            if (anni[i - 1].id < anni[i].id) std::abort();
        for (auto& a : anni) testoValido(a.nome);
    } catch (const std::exception&) {
    }
    try {
        auto mov = leggiMovimenti(t);
        AnnoContabile anno;
        calcolaSaldi(anno, mov);
        FiltriMovimenti f;
        f.da = Giorno{2024, 3, 1};
        if (filtraMovimenti(mov, f).size() > mov.size()) std::abort();
        auto r = calcolaResoconto(anno, mov, std::nullopt, std::nullopt, {{"G", {"Varie"}}});
        if (r.cassa + r.banca != r.patrimonio()) std::abort();
        for (auto& m : mov) {
            testoValido(m.giornoTesto());
            testoValido(m.importoTesto);
        }
    } catch (const std::exception&) {
    }
    try {
        auto quote = leggiQuote(t);
        for (auto& q : quote) {
            auto s = statoPagamento(quote, q.tessera);
            testoValido(sottotitoloPagamento(s));
        }
        gruppiImport(quote);
    } catch (const std::exception&) {
    }
    try {
        for (auto& v : leggiListino(t)) testoValido(v.baseTesto);
        leggiCategorie(t);
    } catch (const std::exception&) {
    }
    return 0;
}
