// A system library opened on first use, so that start-up does not load it (and what it pulls in).
#pragma once

#include <gmodule.h>

#include <stdexcept>
#include <string>

namespace tirella {

class LibreriaDinamica {
public:
    // `errore` prefixes every failure ("HTTPS non disponibile: "): the caller's request fails, and
    // since the caller builds this in a function-local static, the next request tries again.
    LibreriaDinamica(const char* nome, std::string errore) : m_errore(std::move(errore)) {
        m_mod = g_module_open(nome, G_MODULE_BIND_LAZY);
        if (!m_mod) throw std::runtime_error(m_errore + g_module_error());
        g_module_make_resident(m_mod);
    }

    template <class F> void simbolo(const char* nome, F& out) const {
        gpointer sym = nullptr;
        if (!g_module_symbol(m_mod, nome, &sym) || !sym) throw std::runtime_error(m_errore + g_module_error());
        out = reinterpret_cast<F>(sym);
    }

private:
    GModule* m_mod = nullptr;
    std::string m_errore;
};

}  // namespace tirella
