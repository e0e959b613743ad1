// Rules of the bows page, without widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

struct TipoArcoOfferto {
    const char* nomeVisualizzato;
    const char* chiaveIcona;
};
// The four types offered when adding, in template order (0 olympic .. 3 longbow).
const std::vector<TipoArcoOfferto>& tipiArcoOfferti();

// "Arco " + "tipo" (default "Sconosciuto").
std::string titoloArco(const Json& arco);
// The model: "arco", else "riser"; "Modello non specificato" when both are missing or blank.
std::string modelloArco(const Json& arco);
// The card's second line: "Modello: " + model, then " • " + weight + " lbs" when "libbre" is set.
std::string dettaglioArco(const Json& arco);
// Asset path of the type icon; the comparison ignores letter case.
std::string iconaTipoArco(const std::string& tipo);

// Moves the element at `da` to position `a`; false (nothing changed) when either is outside the list.
bool spostaArco(Json& archi, long da, long a);

// Where the bow confirmed for deletion is now: its old position when it still holds the same bow,
// else the first bow equal to it; none when the list no longer has it (a push changed or removed it).
std::optional<size_t> posizioneArcoConfermato(const Json& archi, size_t indice, const Json& arco);

// The template at the position of a display name of tipiArcoOfferti(); throws "Tipo arco non riconosciuto".
Json modelloDaBase(const Json& base, const std::string& nomeVisualizzato);

}  // namespace tirella
