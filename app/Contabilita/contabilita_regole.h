// Rules of the accounting pages, without widgets: the replies of the club server, the request
// texts, balances, the movement filters, the members' payment state, the import groups and the
// year summary. Every amount is whole cents (denaro.h); every date a calendar day.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Contabilita/denaro.h"
#include "app/giorno.h"
#include "app/tessere.h"

namespace tirella {

// "2024-03-05" or "2024-03-05 10:30": the part before the first blank; nothing when unreadable.
std::optional<Giorno> leggiGiorno(std::string_view testo);
// The day of a movement: unreadable dates count as 1 January 1970.
Giorno giornoMovimento(std::string_view dataMovimento);
// "05/03/2024".
std::string giornoDueCifre(const Giorno& g);
// Today in the local calendar.
Giorno oggi();

// One accounting year.
struct AnnoContabile {
    int64_t id = 0;
    std::string nome;
    std::optional<int64_t> precedente;
    Centesimi cassaIniziale = 0, bancaIniziale = 0;
};

// One movement; `record` is the object as it came.
struct Movimento {
    int64_t id = 0;
    std::string data; // data_movimento as sent, time part included
    std::string tipo, metodo;
    Centesimi importo = 0;
    std::string importoTesto; // as sent
    std::optional<std::string> categoria, descrizione, tessera;
    std::string pathsAllegati = "[]";
    nlohmann::ordered_json record;

    bool entrata() const { return tipo == "Entrata"; }
    bool contanti() const { return metodo == "Contanti"; }
    // The part of the date before the first blank.
    std::string giornoTesto() const;
};

// One fee of a member in a year.
struct Quota {
    std::string tessera;
    std::optional<int64_t> listino;
    std::optional<std::string> nome;
    Centesimi dovuto = 0, pagato = 0;
    std::string dovutoTesto;
    // "Personalizzato" when the fee has no name.
    std::string nomeMostrato() const { return nome.value_or("Personalizzato"); }
};

// One item of the price list.
struct VoceListino {
    int64_t id = 0;
    std::string nome;
    Centesimi base = 0;
    std::string baseTesto; // as sent
};

// Reply parsers: "no", "" and "[]" are an empty list; text that is not a JSON list is a failure
// (throws), so a broken reply never empties a page. Elements that are not objects are skipped.
std::vector<AnnoContabile> leggiAnni(const std::string& risposta);
std::vector<Movimento> leggiMovimenti(const std::string& risposta);
std::vector<Quota> leggiQuote(const std::string& risposta);
std::vector<VoceListino> leggiListino(const std::string& risposta);
std::vector<std::string> leggiCategorie(const std::string& risposta);
// The reply of aggiungi_movimento: the new id when it is a whole number of 1 or more.
std::optional<int64_t> leggiIdMovimento(std::string_view risposta);

// Newest first (by id).
void ordinaAnni(std::vector<AnnoContabile>& anni);
// Names containing the search, in any letter case.
std::vector<AnnoContabile> filtraAnni(const std::vector<AnnoContabile>& anni, std::string_view ricerca);
bool contiene(std::string_view testo, std::string_view cercato);

// Current cash and bank over all the year's movements.
struct Saldi {
    Centesimi cassa = 0, banca = 0;
};
Saldi calcolaSaldi(const AnnoContabile& anno, const std::vector<Movimento>& movimenti);

struct FiltriMovimenti {
    std::string ricerca;
    std::string tipo = "Tutti", metodo = "Tutti";
    bool recentiPrima = true;
    std::optional<Giorno> da, a;
    // "Resetta Filtri" is offered while something besides the search is set.
    bool attivi() const { return tipo != "Tutti" || metodo != "Tutti" || da || a; }
};
// Made once per load, so that a keystroke over ten thousand movements only compares: category
// and description of each movement in lower case, and the movements in date order both ways.
struct TestiRicerca {
    std::vector<std::pair<std::string, std::string>> minuscoli;
    std::vector<size_t> vecchiPrima, recentiPrima; // indices into the movements
};
TestiRicerca testiRicerca(const std::vector<Movimento>& movimenti);
// Filtered and sorted copy; the from and to days are included.
// `testi`, when given, is testiRicerca(movimenti).
std::vector<const Movimento*> filtraMovimenti(const std::vector<Movimento>& movimenti, const FiltriMovimenti& f,
                                              const TestiRicerca* testi = nullptr);

// Payment state of one member over his fees.
struct StatoPagamento {
    Centesimi dovuto = 0, pagato = 0;
    Centesimi resto() const { return dovuto - pagato; }
    bool saldato() const { return resto() <= 0; }
};
StatoPagamento statoPagamento(const std::vector<Quota>& quote, std::string_view tessera);
// "Pagato: €40,40 su €40,40\nStato: SALDATO".
std::string sottotitoloPagamento(const StatoPagamento& s);
// The import button: a carried-forward year whose fees are only carried-forward debts.
bool mostraImportaQuote(const AnnoContabile& anno, const std::vector<Quota>& quote);
// Archers whose "surname name card" contains the search.
std::vector<const VoceArciere*> filtraArcieriPerNome(const std::vector<VoceArciere>& arcieri, std::string_view ricerca);
// "Cognome Nome (tessera)".
std::string etichettaArciere(const VoceArciere& a);

// One group of the previous year's fees, offered for import.
struct GruppoImport {
    int64_t listino = 0;
    std::string nome;
    int conteggio = 0;
};
std::vector<GruppoImport> gruppiImport(const std::vector<Quota>& precedenti);
// "Assegnata a 1 arciere", "Assegnata a 3 arcieri".
std::string sottotitoloGruppo(int conteggio);

// Year summary.
using SommeCategorie = std::vector<std::pair<std::string, Centesimi>>;
using GruppiCategorie = std::vector<std::pair<std::string, std::vector<std::string>>>;
struct Resoconto {
    Centesimi cassaEntrate = 0, cassaUscite = 0, bancaEntrate = 0, bancaUscite = 0;
    SommeCategorie entrate, uscite;
    Centesimi totaleEntrate = 0, totaleUscite = 0;
    Centesimi utile() const { return totaleEntrate - totaleUscite; }
    Centesimi cassa = 0, banca = 0;
    Centesimi patrimonio() const { return cassa + banca; }
};
Resoconto calcolaResoconto(const AnnoContabile& anno, const std::vector<Movimento>& movimenti,
                           std::optional<Giorno> da, std::optional<Giorno> a, const GruppiCategorie& gruppi);
// The categories of all movements not yet in a group, sorted.
std::vector<std::string> categorieLibere(const std::vector<Movimento>& movimenti, const GruppiCategorie& gruppi);
// Stores a group, replacing one of the same name.
void impostaGruppo(GruppiCategorie& gruppi, const std::string& nome, std::vector<std::string> categorie);
bool eGruppo(const GruppiCategorie& gruppi, std::string_view nome);
// The map without the categories left out.
SommeCategorie senzaEsclusi(const SommeCategorie& somme, const std::set<std::string>& esclusi);
// "Tutto l'anno" or "Periodo analizzato: dal 1/2/2024 al Fine".
std::string testoPeriodo(std::optional<Giorno> da, std::optional<Giorno> a);

// Request texts; typed texts pass the "||" cleaner.
std::string richiestaCreaAnno(std::string_view nome, std::optional<int64_t> precedente, Centesimi cassa,
                              Centesimi banca);
std::string richiestaEliminaAnno(int64_t idAnno);
std::string richiestaMovimenti(int64_t idAnno);
std::string richiestaQuote(int64_t idAnno);
std::string richiestaEliminaMovimento(int64_t idMovimento);
std::string richiestaSaldiIniziali(int64_t idAnno, Centesimi cassa, Centesimi banca);
std::string richiestaImpostaQuota(int64_t idAnno, std::string_view tessera, int64_t idListino, Centesimi dovuto);
std::string richiestaModificaQuota(std::string_view tessera, int64_t idAnno, std::optional<int64_t> idListino,
                                   Centesimi dovuto);
std::string richiestaEliminaQuota(std::string_view tessera, int64_t idAnno, std::optional<int64_t> idListino);
std::string richiestaAggiungiVoce(std::string_view nome, Centesimi base);
std::string richiestaModificaVoce(int64_t idListino, std::string_view nome, Centesimi base, int64_t idAnno);
std::string richiestaEliminaVoce(int64_t idListino);
std::string richiestaImportaQuote(int64_t idAnno, int64_t idPrecedente, const std::vector<int64_t>& esclusi);

// The fields of a movement as the editor and the change dialog send them.
struct DatiMovimento {
    Giorno data;
    std::string categoria, descrizione;
    Centesimi importo = 0;
    std::string tipo = "Uscita", metodo = "Telematico";
    std::optional<std::string> tessera; // only kept for "Entrata"
};
std::string richiestaAggiungiMovimento(int64_t idAnno, const DatiMovimento& m);
std::string richiestaModificaMovimento(int64_t idMovimento, const DatiMovimento& m);

} // namespace tirella
