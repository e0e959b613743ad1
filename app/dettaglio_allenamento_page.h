// The detail of one training: notes, visibility, attachments, statistics and its score sheets.
#pragma once

#include <cstddef>

#include "engine/ui/page.h"

namespace tirella {

class DettaglioAllenamentoPage : public Page {
public:
    // `indice`: the training's index in the stored (unsorted) list at `posizione` (1 or 2).
    DettaglioAllenamentoPage(size_t indice, size_t posizione);
    void build() override;

private:
    size_t m_indice;
    size_t m_posizione;
};

}  // namespace tirella
