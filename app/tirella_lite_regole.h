// Rules of the Lite screen, without widgets: the federation's athlete page, the profile, new
// trainings, the tools' layout and the texts of the list.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/home_regole.h"
#include "engine/storage.h"

namespace tirella {

inline constexpr const char* kAtletaSconosciuto = "Atleta Sconosciuto";
inline constexpr const char* kTesseraSconosciuta = "Tessera Sconosciuta";
inline constexpr const char* kSocietaNonDefinita = "Società non definita";
inline constexpr const char* kSocietaNonSpecificata = "Società non specificata";

struct ProfiloLite {
    std::string tessera, nome, societa;
    bool operator==(const ProfiloLite&) const = default;
};

// ---- federation lookup

// Only the first part of a longer page is read: the rows sought are at its top.
inline constexpr size_t kMaxPaginaFederazione = 2 * 1024 * 1024;

// The card number actually looked up and kept (the alias table ships empty).
std::string applicaAlias(const std::string& tessera);

// Keeps the digits of a typed card number.
std::string soloCifre(std::string_view testo);

// The page as UTF-8: the charset of the Content-Type, else of a <meta>, else UTF-8 when the text
// is valid UTF-8, else Windows-1252. Cut at kMaxPaginaFederazione first.
std::string paginaInUtf8(std::string_view corpo, std::string_view contentType);

// "&agrave;", "&#39;", "&#x27;" and the like to their characters; unknown ones stay as written.
std::string decodificaRiferimenti(std::string_view testo);

// The profile the page describes, or nothing when it has no registration number (the card is not
// known there). html is UTF-8 (paginaInUtf8).
std::optional<ProfiloLite> leggiPaginaAtleta(std::string_view html, const std::string& tessera);
// The lookup's reply read as one step: the same profile as leggiPaginaAtleta(paginaInUtf8(corpo,
// contentType), tessera), with only the matched cells converted.
std::optional<ProfiloLite> leggiPaginaFederazione(std::string_view corpo, std::string_view contentType,
                                                  const std::string& tessera);

// The manual data dialog: a field that is blank once spaces are removed gets its default; the
// others stay exactly as typed.
ProfiloLite profiloManuale(const std::string& nome, const std::string& tessera, const std::string& societa);

// ---- trainings

struct TipoLite {
    const char* etichetta;
    const char* codice;
    int numeroTabella;
};
const std::vector<TipoLite>& tipiLite();
// The table type number of Part of the score sheet for a type code; unknown codes give 0.
int numeroTabellaPerTipo(std::string_view codice);

// "dd/mm/yyyy".
std::string dataLite(const GDate& giorno);
// A new training's sheet address on the support site.
std::string nuovoLinkLite(std::string_view sitoSupporto, std::string_view tipo, std::string_view nome,
                          std::string_view tessera, std::string_view data);
// The new entry: link, type, date, empty total.
Json nuovoAllenamentoLite(std::string_view sitoSupporto, std::string_view tipo, const ProfiloLite& p,
                          const GDate& oggi);

// Texts of a row: date + " - " + type; "Totale: " + total or "In corso...".
std::string titoloRigaLite(const Json& voce);
std::string sottotitoloRigaLite(const Json& voce);

// "/Fitarco/MieGare.php?tessera=…" (+ "&mode=dark").
std::string indirizzoMieGare(std::string_view sitoSupporto, std::string_view tessera, bool scuro);

// ---- tools

// Below 380 the two-row grid; then 4, 5 or 7 a row, side at most 110.
LayoutStrumenti layoutStrumentiLite(double larghezza);
// The home screen's tools, with Lite's own F.O.C. address.
const std::vector<Strumento>& strumentiLite();

} // namespace tirella
