#include "app/dettaglio_allenamento_page.h"

namespace tirella {

DettaglioAllenamentoPage::DettaglioAllenamentoPage(size_t indice, size_t posizione)
    : m_indice(indice), m_posizione(posizione) {}

void DettaglioAllenamentoPage::build() { scaffold().setTitle("Dettaglio Allenamento"); }

}  // namespace tirella
