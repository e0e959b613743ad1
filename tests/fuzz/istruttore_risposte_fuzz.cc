// The coach's pages' readers of the club server's replies: the sheet library and one sheet, a
// picture, the athlete list, the assigned and the shared trainings and the note. Any reply either
// reads or throws a std::exception (the page then shows its error), and what reads keeps its shape.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/admin/allenamenti_admin_regole.h"
#include "tests/fuzz/testo_widget.h"

namespace {
template <class F>
void prova(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string r(reinterpret_cast<const char*>(data), size);
    bool utf8 = g_utf8_validate(r.data(), gssize(r.size()), nullptr);
    prova([&] {
        for (auto& a : tirella::leggiAllegatiPropri(r)) {
            testoValido(a.titolo);
            testoValido(a.id);
            tirella::baseCacheAllegato(a.id, 0);
        }
    });
    prova([&] {
        if (auto a = tirella::leggiDatiAllegato(r))
            for (auto& h : a->immagini)
                testoValido(h);
    });
    prova([&] {
        auto t = tirella::leggiImmagineAllegato(r);
        if (t && (t->empty() || *t == "no")) std::abort();
    });
    prova([&] {
        for (auto& v : tirella::leggiArcieriPicker(r))
            if (v.nome == "base") std::abort();
    });
    prova([&] {
        auto ora = tirella::oraLocale();
        if (auto l = tirella::leggiAllenamentiAssegnati(r, ora)) {
            auto righe = tirella::righeAssegnati(*l, ora);
            if (righe.size() != l->size()) std::abort();
            for (auto& riga : righe) {
                testoValido(riga.tipo);
                if (riga.indice >= l->size()) std::abort();
            }
        }
    });
    prova([&] { tirella::leggiAllenamentiCondivisi(r); });
    prova([&] {
        std::string nota = tirella::decodificaNota(r);
        testoValido(nota);
        if (tirella::decodificaNota(tirella::codificaNota(nota)) != nota) std::abort();
    });
    if (utf8) {
        auto f = tirella::applicaFormato(r, tirella::Selezione{1, 3}, 2, "**", "**");
        testoValido(f.testo);
    }
    return 0;
}
