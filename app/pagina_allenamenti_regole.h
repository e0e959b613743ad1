// Rules of the training hub, the training lists, the new-training sheet and the training detail.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

// Moments in the local time zone, with no zone attached: trainings store local days.
using MomentoLocale = std::chrono::local_seconds;
MomentoLocale oraLocale();

// "dd-MM-yyyy" read as day, month and year (out-of-range days and months roll over to the next
// ones). Any other shape, slashes included, is `ora`, so such a training sorts and groups as today.
MomentoLocale leggiDataAllenamento(std::string_view data, MomentoLocale ora);
MomentoLocale dataAllenamento(const nlohmann::ordered_json& allenamento, MomentoLocale ora);

// "Gennaio" … "Dicembre" for 1 … 12.
std::string nomeMese(unsigned mese);
// "Gennaio 2025".
std::string intestazioneMese(MomentoLocale data);

// One row of a training list.
struct RigaAllenamento {
    size_t indice = 0;                      // position in the stored, unsorted list
    nlohmann::ordered_json allenamento;     // a copy of the record
    std::optional<std::string> intestazione; // month header shown before the row
};

// The trainings at position 1 or 2 of the archer's "vet", newest first, with a month header
// before the first row and wherever month or year changes.
std::vector<RigaAllenamento> righeListaAllenamenti(const nlohmann::ordered_json& arciere, size_t posizione,
                                                   MomentoLocale ora);

enum class IconaTipo { Casa, Foresta, Sole, Bersaglio };
IconaTipo iconaTipo(std::string_view tipo);

std::string titoloLista(std::string_view etichetta); // "Allenamenti " + label
std::string testoEliminaAllenamento(std::string_view data);

// One face option of the new-training sheet.
struct OpzioneVisuale {
    std::string titolo;
    std::string codice;   // variant code, "Score" for the table sheet
    std::string immagine; // relative to the assets folder's parent
    bool operator==(const OpzioneVisuale&) const = default;
};
const std::vector<OpzioneVisuale>& opzioniVisuale(std::string_view macro);
// The options of the macro category of an official round.
const std::vector<OpzioneVisuale>& opzioniPerGara(std::string_view garaUfficiale);

// Builds the new personal training (today, empty texts, not visible, no score) for a round and a
// variant code and puts it in front of position 1, creating that position when needed.
const nlohmann::ordered_json& creaAllenamento(nlohmann::ordered_json& arciere, const std::string& garaUfficiale,
                                              std::string_view codice, const std::string& oggi);

// The coach's note on the hub: position 3 without "*", "_" and "#", or the empty-note text.
std::string anteprimaNota(const nlohmann::ordered_json& arciere);
// Markdown keeps a line break only when the line ends with two blanks.
std::string notaPerMarkdown(std::string_view nota);
// Markdown (bold, italic, bullet and numbered lines, headings, code) as Pango markup for a label;
// anything else shows as its text. Every character of the note's own text is escaped.
std::string markdownInPango(std::string_view markdown);

// The detail's editable state of a record.
struct TestiDettaglio {
    std::string coseDaFare;            // without the attachment marker and ids
    std::string descrizione;
    bool visibile = false;             // "allenamento_privato"
    std::vector<std::string> allegati; // attachment ids
};
TestiDettaglio leggiDettaglio(const nlohmann::ordered_json& allenamento);
// Writes the edited texts and switch back, keeping the attachment ids stored before the edit.
void scriviDettaglio(nlohmann::ordered_json& allenamento, const TestiDettaglio& testi);

// The record's "score" links as texts (non-texts in their JSON form).
std::vector<std::string> linkScore(const nlohmann::ordered_json& allenamento);
int totaleAllenamento(const nlohmann::ordered_json& allenamento); // sum of the links' totals
std::string testoTotale(int totale);                               // "Tot: 580"
std::string testoStatoScore(std::string_view link);                // "In corso..." / "Punteggio: 287"

// Data in the gzip format at a zlib compression level (-1: zlib's default, which is 6).
std::string gzip(std::string_view dati, int livello = -1);

// gzip (default level), URL-safe base64 with padding, then percent-encoded as a URI component.
std::string codificaEsportazione(std::string_view testo);
// The support site's PDF export address of a training's score sheets; none without links.
std::optional<std::string> indirizzoEsportaPdf(const nlohmann::ordered_json& allenamento,
                                               std::string_view sitoSupporto);

} // namespace tirella
