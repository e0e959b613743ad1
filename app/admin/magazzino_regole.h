// Rules of the warehouse pages, without widgets: the inventory, loan and history replies,
// availability, the loan filter, the member suggestions, the checks of typed quantities and article
// fields, the request texts, the creation reply and the photo limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/giorno.h"
#include "app/tessere.h"

namespace tirella {

inline constexpr int kMassimoFotoArticolo = 5;

// One article of "get_inventario". The record itself is kept as received, so the detail page
// shows and changes the same object.
struct ArticoloMagazzino {
    int64_t id = 0;
    std::string nome;
    std::string codice;
    std::optional<std::string> categoria; // null or absent
    std::optional<std::string> descrizione;
    long long totale = 0;
    long long inPrestito = 0; // 0 when absent
    long long disponibili() const { return totale - inPrestito; }
    bool prestabile() const { return disponibili() >= 1; }
};

// One loan of "get_prestiti_magazzino" or "get_storico_articolo".
struct PrestitoMagazzino {
    int64_t id = 0;
    std::string nomeArciere;
    std::string nomeArticolo;
    std::string codice;
    long long quantita = 0;
    std::string dataPrestito;
    std::string dataScadenza;                    // "" when null
    std::optional<std::string> dataRestituzione; // empty while the loan is open
    bool aperto() const { return !dataRestituzione.has_value(); }
};

// "no" or "": none. Anything that is not a JSON list throws (the page keeps its old lists);
// elements that are not objects, or lack an integer id, are skipped.
std::vector<ArticoloMagazzino> leggiInventario(const std::string& risposta);
std::vector<PrestitoMagazzino> leggiPrestitiMagazzino(const std::string& risposta);

// "Categoria: Archi\nDisponibili: 2 su 6"; "N/A" for no category.
std::string testoDisponibilita(const ArticoloMagazzino& a);
// "Arco (Cod: ARC-001)".
std::string titoloArticolo(const ArticoloMagazzino& a);

enum class FiltroPrestiti { Tutti, InCorso, Restituiti };
inline constexpr const char* kNomiFiltro[] = {"Tutti", "In Corso", "Restituiti"};
// The member or the article contains the text, in any case; and the state matches.
bool passaFiltro(const PrestitoMagazzino& p, std::string_view testo, FiltroPrestiti filtro);
std::vector<std::size_t> prestitiFiltrati(const std::vector<PrestitoMagazzino>& prestiti, std::string_view testo,
                                          FiltroPrestiti filtro);

// The same filter for the page: member and article lower-cased once, when the loans are read, so a
// keystroke over thousands of loans only compares.
class IndicePrestiti {
public:
    IndicePrestiti() = default;
    explicit IndicePrestiti(const std::vector<PrestitoMagazzino>& prestiti);
    // Positions of the loans that pass, in order.
    std::vector<std::size_t> filtra(std::string_view testo, FiltroPrestiti filtro) const;

private:
    struct Chiavi {
        std::string arciere, articolo;
        bool aperto = true;
    };
    std::vector<Chiavi> m_chiavi;
};


// "Cognome Nome (tessera)".
std::string testoSuggerimento(const VoceArciere& a);
// Members whose "cognome nome tessera" contains the typed text in any case; none for an empty text.
std::vector<VoceArciere> suggerimentiArcieri(const std::vector<VoceArciere>& arcieri, std::string_view testo);

// A typed quantity read as a whole number from 1 to `massimo`; nothing otherwise.
std::optional<long long> quantitaValida(std::string_view testo, long long massimo);


std::string richiestaCreaPrestito(int64_t idArticolo, const std::string& tessera, long long quantita,
                                  const std::optional<Giorno>& scadenza);
std::string richiestaChiudiPrestito(int64_t idPrestito, long long quantita);

// The fields of an article as they are sent: trimmed, "||" blanked, the description on one line,
// an empty category as "Varie", the quantity read (unreadable: 1).
struct CampiArticolo {
    std::string nome, categoria, descrizione;
    long long quantita = 1;
};
// Nothing when the cleaned name is empty or the quantity below 1 ("Nome e quantità > 0 obbligatori.").
std::optional<CampiArticolo> campiArticolo(std::string_view nome, std::string_view categoria, std::string_view quantita,
                                           std::string_view descrizione);
inline constexpr const char* kCampiObbligatori = "Nome e quantità > 0 obbligatori.";
// A typed quantity as a whole number; 1 when it cannot be read.
long long quantitaLetta(std::string_view testo);

std::string richiestaAggiungiArticolo(const CampiArticolo& c);
std::string richiestaModificaArticolo(int64_t idArticolo, const CampiArticolo& c);
// The reply of "aggiungi_articolo_magazzino": the new id when it is a whole number of 1 or more.
std::optional<int64_t> idArticoloCreato(std::string_view risposta);
// The server's refusal to lower the total below the pieces lent.
bool quantitaRifiutata(std::string_view risposta);

// How many of `scelte` new photos fit beside `presenti` ones.
std::size_t fotoAccettabili(std::size_t presenti, std::size_t scelte);

} // namespace tirella
