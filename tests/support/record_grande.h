// A member with years of trainings: about 5 MB, 14,000 trainings with a saved table sheet each.
#pragma once

#include <string>

#include "engine/storage.h"

namespace tirella::test {

inline Json recordGrande() {
    Json vet = Json::array({Json::array(), Json::array(), Json::array()});
    for (int i = 0; i < 14000; ++i) {
        std::string link = "https://sito.example/scoreT.php?nome=Rossi%20Giulia&tessera=1001&giorno=14-12-2026&data=" +
                           std::string(200, char('A' + i % 26)) + "&tot=" + std::to_string(300 + i % 60);
        vet[1].push_back(
            {{"data", "14-12-2026"}, {"tipo", "Targa"}, {"descrizione", "Vento forte"}, {"score", {link}}});
    }
    return {{"tessera", "1001"}, {"nome", "Giulia"}, {"cognome", "Rossi"}, {"vet", vet}};
}

}  // namespace tirella::test
