// Rules of the member management pages, without widgets: the certificate status, the search, the
// counts, the role lists, the delete check and the request texts.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/tessere.h"
#include "engine/storage.h"

namespace tirella {

enum class ColoreStato { Grigio, Rosso, Verde, Arancio };

struct StatoCertificato {
    std::string testo;
    ColoreStato colore;
};

// A "year-month-day" text (a time after it is ignored) as a real calendar day.
std::optional<std::chrono::year_month_day> leggiDataServer(const std::string& testo);
// "2025-03-07": four, two and two digits.
std::string testoDataServer(std::chrono::year_month_day d);

// The expiry read against today's date. Days count between calendar dates, so a daylight-saving
// change in between never moves the count.
StatoCertificato statoCertificato(const std::string& scadenza, std::chrono::year_month_day oggi);

// The search over the full list: each row's card, first name and surname in lower case, made once
// per load so a keystroke only compares.
class RicercaArcieri {
public:
    void imposta(const std::vector<VoceArciere>& voci);
    // Positions of the rows whose card, first name or surname holds the trimmed text, any case.
    std::vector<size_t> filtra(const std::string& testo) const;

private:
    std::vector<std::array<std::string, 3>> m_chiavi;
};

// "Arcieri totali: " with the rows of the full list plus one, as the club has always counted.
std::string testoTotaleAdmin(size_t righe);
// "Trovati: " with the rows shown; empty while no search text is typed.
std::string testoTrovati(const std::string& ricerca, size_t mostrate);
// The athletes page: the rows it shows, without the manager's own.
std::vector<VoceArciere> righeAtleti(std::vector<VoceArciere> voci, const std::string& tesseraPropria);
std::string testoTotaleAtleti(size_t mostrate);

// The delete dialog's button: only for the exact card number, blanks around it allowed.
bool eliminaAbilitato(const std::string& digitato, const std::string& tessera);

// The grantable roles, in the roles dialog's order.
struct RuoloConcedibile {
    const char* lista;
    const char* titolo;
    const char* descrizione;
    const char* codice;
};
const std::array<RuoloConcedibile, 6>& ruoliConcedibili();

// The reply to "get_ruoli": "Contabile", "Gestore_bacheca" and "Gestore_magazzino" are added empty
// when missing; nullopt when it is no JSON object or lacks any of the other three lists.
std::optional<Json> leggiRuoli(const std::string& risposta);
// In the administrators' list ("Admin", or "Amministratori" when there is no "Admin").
bool eAmministratore(const Json& ruoli, const std::string& tessera);
// Which of the six roles the member holds.
std::array<bool, 6> ruoliDelSocio(const Json& ruoli, const std::string& tessera);
// The member added to each list switched on (when absent) and removed from each switched off; the
// administrators' and any other list untouched.
Json applicaRuoli(Json ruoli, const std::string& tessera, const std::array<bool, 6>& attivi);
std::string richiestaSetRuoli(const Json& ruoli);

// "new_arciere||" with the three trimmed values, "||" in them made blanks; nullopt when one is empty.
std::optional<std::string> richiestaNuovoArciere(const std::string& nome, const std::string& cognome,
                                                 const std::string& tessera);
// A reply that is the server's refusal ("no", "No").
bool rispostaRifiuto(const std::string& risposta);

} // namespace tirella
