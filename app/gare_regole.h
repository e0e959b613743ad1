// Rules of the competitions list and of the national calendar, without widgets: dates, icons,
// month headers, the calendar's search addresses and its reply.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/giorno.h"
#include "app/pagina_allenamenti_regole.h"

namespace tirella {

// Blanks, tabs and line breaks removed at both ends.
std::string_view senzaSpaziEsterni(std::string_view s);

// A text field of a record ("" when missing or null; numbers in their JSON form).
std::string campoGara(const nlohmann::ordered_json& gara, const char* chiave);

// How "data" becomes a day. The list splits a range only when the text holds "Dal" and "al"; the
// detail and the calendar split whenever it holds "al" (so "05/10/2025 al 07/10/2025" reads the end).
enum class RegolaData { Lista, DettaglioCalendario };
// Local midnight of "dd/mm/yyyy" (days and months roll over); any other shape is `ora`.
MomentoLocale leggiDataGara(std::string_view data, MomentoLocale ora, RegolaData regola);
MomentoLocale dataGara(const nlohmann::ordered_json& gara, MomentoLocale ora, RegolaData regola);
// Past: its day lies before today's midnight.
bool garaPassata(const nlohmann::ordered_json& gara, MomentoLocale ora, RegolaData regola);

enum class IconaGara { Foresta, Casa, Sole, Trofeo };
IconaGara iconaGara(std::string_view tipo);

// "luogo" up to and including its first ")", else all of it.
std::string luogoMostrato(std::string_view luogo);

// One card of a competitions list, in the order shown.
struct RigaGara {
    nlohmann::ordered_json gara;
    std::optional<std::string> intestazione; // "Ottobre 2025" before the first card of a month
    MomentoLocale data{};
};
// Sorted by date (stable), with a header wherever month or year changes.
std::vector<RigaGara> righeGare(std::vector<nlohmann::ordered_json> gare, MomentoLocale ora, RegolaData regola);
// The first card whose month is not before the current one (the calendar scrolls to its header).
std::optional<size_t> rigaMeseCorrente(const std::vector<RigaGara>& righe, MomentoLocale ora);

// "turni" as a positive integer; anything else (missing, 0, text) counts as 1.
int turniGara(const nlohmann::ordered_json& gara);
// Element i of the list under `chiave` as text; "" when missing or not a text.
std::string elementoTesto(const nlohmann::ordered_json& gara, const char* chiave, size_t i);

// The member's list: element 0 of "vet" without the hidden records (a cancelled manual
// registration to a single-turn competition).
std::vector<nlohmann::ordered_json> gareDelSocio(const nlohmann::ordered_json& arciere);

// ---- National calendar -------------------------------------------------------------------------

struct VoceScelta {
    std::string chiave;    // what the query sends
    std::string etichetta; // what the page shows
};
// (name, code) in display order.
const std::vector<VoceScelta>& regioniGare();
// The region chooser's entries: the names are both key and label.
std::vector<VoceScelta> vociRegioni();
const std::vector<VoceScelta>& tipiGare();   // (code, label)
const std::vector<VoceScelta>& classiEvento(); // (letter, label)
std::optional<std::string> codiceRegione(std::string_view nome);

// The picture name under assets/icone/regioni/ ("emilia_romagna"); none for "Estero" (a globe).
std::optional<std::string> immagineRegione(std::string_view nome);
// 1 column below 350 units of width, 2 below 700, else 4.
int colonneRegioni(int larghezza);
// The entries whose label holds the filter, both in lower case.
std::vector<VoceScelta> filtraVoci(const std::vector<VoceScelta>& voci, std::string_view filtro);

struct Periodo {
    Giorno dal, al;
};
// "/get_gare_italia.php?regione=4&dal=2025-01-01&al=2025-12-31" (from October: to 31 March next year).
std::string percorsoRicercaRapida(std::string_view regione, MomentoLocale ora);
// "/get_gare_italia.php?" and the parameters that are set; regions by name, in the order ticked.
std::string percorsoRicercaAvanzata(const std::optional<Periodo>& periodo, const std::vector<std::string>& regioni,
                                    const std::vector<std::string>& tipi, const std::optional<std::string>& classe);
// "Dal 3/3/2025 al 9/4/2025", or "Seleziona periodo (Opzionale)".
std::string testoPeriodo(const std::optional<Periodo>& periodo);
// The labels of the chosen keys joined by ", ", in the order chosen.
std::string etichetteScelte(const std::vector<VoceScelta>& voci, const std::vector<std::string>& chiavi);

// The calendar reply as competition records; anything unreadable gives none.
std::vector<nlohmann::ordered_json> leggiCalendario(std::string_view testo);

} // namespace tirella
