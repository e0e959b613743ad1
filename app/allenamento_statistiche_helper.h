// Statistics of a training's score links: totals, arrows, ends and the distribution of values.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirella {

class DatiStatisticiAllenamento {
public:
    DatiStatisticiAllenamento();

    int punti = 0;
    int frecce = 0;
    int volee = 0;
    // Value text → count, "11", "X", "10" … "1", "M" first, other values in order of first appearance.
    std::vector<std::pair<std::string, int>> distribuzione;

    void aggiungiPunteggio(std::string_view valore);
    void aggiungiPunteggio(const std::string& valore) { aggiungiPunteggio(std::string_view(valore)); }
    void aggiungiPunteggio(const char* valore) { aggiungiPunteggio(std::string_view(valore)); }
    // A JSON element in its text form (a text as it is, anything else as JSON).
    void aggiungiPunteggio(const nlohmann::ordered_json& valore);

    int conteggio(std::string_view valore) const;
};

class CalcolatoreStatistiche {
public:
    // Links that cannot be read are skipped with a log line; what they counted before failing stays.
    static DatiStatisticiAllenamento calcola(const std::vector<std::string>& links);
    // The "score" array of a training; non-text elements are used in their JSON text form.
    static DatiStatisticiAllenamento calcola(const nlohmann::ordered_json& links);
};

// Text form of a JSON element: a string as it is, null as "", anything else as compact JSON.
std::string testoDiJson(const nlohmann::ordered_json& v);

} // namespace tirella
