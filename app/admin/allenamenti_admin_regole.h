// Rules of the coach's pages around one athlete: the athlete pickers' filter, the assigned list as
// the server gives it and as the coach sends it back, the assigned record, the shared trainings
// and the coach's note with its formatting buttons.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pagina_allenamenti_regole.h"
#include "app/tessere.h"

namespace tirella {

// The athletes whose card, first name or surname holds the trimmed text, in any letter case.
std::vector<VoceArciere> filtraArcieri(const std::vector<VoceArciere>& voci, std::string_view testo);

// The same filter for a picker: each athlete's keys are lower-cased once, when the list is loaded,
// so a keystroke only compares.
class IndiceArcieri {
public:
    IndiceArcieri() = default;
    explicit IndiceArcieri(const std::vector<VoceArciere>& voci);
    // Positions in the loaded list of the athletes the text finds, in order.
    std::vector<size_t> filtra(std::string_view testo) const;

private:
    struct Chiavi {
        std::string tessera, nome, cognome;
    };
    std::vector<Chiavi> m_chiavi;
};
// "get_tessere" for the pickers: "" or "no" is an empty list; throws on a reply that cannot be read.
std::vector<VoceArciere> leggiArcieriPicker(const std::string& risposta);

// How the coach's pages show a training's type: the round, with the variant code itself in
// brackets ("18 m (V.40cmR.)"); "tipo" alone for a record without a round.
std::string testoTipoAdmin(const nlohmann::ordered_json& allenamento);

// "get_allenamenti": nothing for "" or "no" (the list stays as it was); else the list sorted newest
// first. Throws when the reply is not a JSON list.
std::optional<nlohmann::ordered_json> leggiAllenamentiAssegnati(const std::string& risposta, MomentoLocale ora);

// One row of the hub: the training's index in the list, its month header when it opens a month.
struct RigaAssegnato {
    size_t indice = 0;
    std::optional<std::string> intestazione;
    std::string data, tipo;
};
// The list must already be sorted newest first.
std::vector<RigaAssegnato> righeAssegnati(const nlohmann::ordered_json& lista, MomentoLocale ora);

// The face options of the assigning page per macro category: label and code ("Score" for the table).
struct OpzioneAssegnazione {
    std::string etichetta, codice;
};
const std::vector<OpzioneAssegnazione>& opzioniAssegnazione(std::string_view macro);

// The assigned record in the stored key order.
nlohmann::ordered_json allenamentoAssegnato(const std::string& data, const std::string& garaUfficiale,
                                            std::string_view codiceOpzione, std::string_view istruzioni,
                                            const std::vector<std::string>& allegati);
// A copy of the list with the training's instructions replaced, its attachment marker kept.
nlohmann::ordered_json conIstruzioni(nlohmann::ordered_json lista, size_t indice, std::string_view testo);
// A copy of the list without the training at `indice`.
nlohmann::ordered_json senzaAllenamento(nlohmann::ordered_json lista, size_t indice);
std::string richiestaSetAllenamenti(std::string_view tessera, const nlohmann::ordered_json& lista);

// "get_allenamenti_publici": "" or "no" is an empty list; throws when the reply is not a list.
nlohmann::ordered_json leggiAllenamentiCondivisi(const std::string& risposta);

// The note travels as standard base64 of its UTF-8 text.
std::string codificaNota(std::string_view testo);
// "" for "" or "no"; throws when the reply is not base64 of UTF-8 text.
std::string decodificaNota(const std::string& risposta);

// A formatting button on the editor's text. Offsets count characters, as the editor's do.
struct TestoConCursore {
    std::string testo;
    int cursore = 0;
};
struct Selezione {
    int inizio = 0, fine = 0;
};
// Without a selection (or an empty one) prefix + suffix go at the cursor (at the end when there is
// no cursor) and the cursor after the prefix; a selection is wrapped and the cursor goes after it.
TestoConCursore applicaFormato(std::string_view testo, std::optional<Selezione> selezione,
                               std::optional<int> cursore, std::string_view prefisso, std::string_view suffisso);

} // namespace tirella
