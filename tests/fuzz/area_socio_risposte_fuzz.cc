// The personal data screen's readers of the fee summary and the loan list: any reply either reads
// or throws a std::exception (the section then shows its empty text), and what they read keeps its
// shape: the balance is due minus paid, every text shown is one the widgets accept.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/dati_personali_regole.h"
#include "tests/fuzz/testo_widget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string risposta(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& q : tirella::leggiRiepilogoQuote(risposta)) {
            if (q.saldo() != q.dovuto - q.pagato) std::abort();
            testoValido(q.nomeAnno);
            testoValido(tirella::sottotitoloQuota(q));
            for (const auto& v : q.dettagli)
                testoValido(v.nome);
        }
    } catch (const std::exception&) {
    }
    try {
        for (const auto& p : tirella::leggiPrestiti(risposta)) {
            testoValido(p.nomeArticolo);
            testoValido(p.quantita);
            testoValido(tirella::testoDataPrestito(p.dataPrestito));
            testoValido(tirella::testoDataPrestito(p.dataScadenza));
        }
    } catch (const std::exception&) {
    }
    return 0;
}
