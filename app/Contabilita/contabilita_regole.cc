/*
 * Turns the club server's text replies into accounting structures, builds the "||"-separated
 * request texts, and computes balances, filters, payment states, import groups and year summaries.
 * Replies go through lista, which maps "none" replies to empty and throws on anything that is not
 * a JSON array, then the field readers testoOpzionale and intero tolerate strings or numbers for
 * each key. testiRicerca precomputes lower-cased texts and two sorted index orders that
 * filtraMovimenti walks, falling back to building them itself when they do not match the
 * movements. Amounts stay in whole cents throughout, and typed texts pass through pulito or
 * senzaSeparatore before entering a request.
 */
#include "app/Contabilita/contabilita_regole.h"

#include <glib.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "app/testo_richiesta.h"
#include "engine/json_sicuro.h"

namespace tirella {

using Json = nlohmann::ordered_json;

namespace {

// Missing and null keys give nothing; integers become their decimal text, other numbers their JSON
// text, and booleans, arrays or objects give nothing.
std::optional<std::string> testoOpzionale(const Json& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

std::string testo(const Json& o, const char* chiave) { return testoOpzionale(o, chiave).value_or(""); }

// An id: a whole JSON number or a text of digits.
std::optional<int64_t> intero(const Json& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Only whole floats within ±1e15 count, so 42.0 gives 42 while 42.5 gives nothing.
        if (d == double(int64_t(d)) && d > -1e15 && d < 1e15) return int64_t(d);
        return std::nullopt;
    }
    if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        // At most 15 digits keeps stoll inside int64_t; signs, blanks and empty texts are refused.
        if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

// The list of a reply, or nothing for the replies that mean "none".
std::optional<Json> lista(const std::string& risposta) {
    // These four replies are exact matches only; a reply such as " []" goes to the JSON reader.
    if (risposta.empty() || risposta == "no" || risposta == "No" || risposta == "[]") return std::nullopt;
    Json j = leggiJson(risposta);
    if (!j.is_array()) throw std::runtime_error("risposta non valida");
    return j;
}

std::string numero(int64_t n) { return std::to_string(n); }

std::string pulito(std::string_view t) {
    // Trimmed, then cleaned of the separator.
    size_t i = 0, j = t.size();
    while (i < j && g_ascii_isspace(t[i])) ++i;
    while (j > i && g_ascii_isspace(t[j - 1])) --j;
    return senzaSeparatore(t.substr(i, j - i));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Days.

std::optional<Giorno> leggiGiorno(std::string_view t) {
    // Everything from the first blank on is dropped, so "2024-03-05 10:30" is read as
    // "2024-03-05".
    t = t.substr(0, t.find(' '));
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    auto cifre = [&](size_t da, size_t n) -> int {
        int v = 0;
        for (size_t i = da; i < da + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    int a = cifre(0, 4), m = cifre(5, 2), g = cifre(8, 2);
    // cifre returns -1 on a non-digit, which the < 1 checks reject; g_date_valid_dmy then refuses
    // impossible days, such as 2023-02-29.
    if (a < 1 || m < 1 || g < 1 || !g_date_valid_dmy(GDateDay(g), GDateMonth(m), GDateYear(a))) return std::nullopt;
    return Giorno{a, m, g};
}

Giorno giornoMovimento(std::string_view d) { return leggiGiorno(d).value_or(Giorno{1970, 1, 1}); }

std::string giornoDueCifre(const Giorno& g) {
    char b[16];
    g_snprintf(b, sizeof b, "%02d/%02d/%04d", g.giorno, g.mese, g.anno);
    return b;
}

Giorno oggi() {
    GDateTime* now = g_date_time_new_now_local();
    Giorno g{g_date_time_get_year(now), g_date_time_get_month(now), g_date_time_get_day_of_month(now)};
    g_date_time_unref(now);
    return g;
}

std::string Movimento::giornoTesto() const { return data.substr(0, data.find(' ')); }

// ---------------------------------------------------------------------------------------------
// Replies.

std::vector<AnnoContabile> leggiAnni(const std::string& risposta) {
    std::vector<AnnoContabile> out;
    auto j = lista(risposta);
    if (!j) return out;
    for (const auto& e : *j) {
        if (!e.is_object()) continue;
        auto id = intero(e, "id_anno");
        if (!id) continue;
        // Years without a readable id_anno are dropped; a missing or unreadable id_anno_precedente
        // leaves the year without a predecessor.
        out.push_back({*id, testo(e, "nome_anno"), intero(e, "id_anno_precedente"),
                       centesimiDi(e, "saldo_iniziale_cassa"), centesimiDi(e, "saldo_iniziale_telematico")});
    }
    return out;
}

std::vector<Movimento> leggiMovimenti(const std::string& risposta) {
    std::vector<Movimento> out;
    auto j = lista(risposta);
    if (!j) return out;
    for (const auto& e : *j) {
        if (!e.is_object()) continue;
        Movimento m;
        // A missing or unreadable id becomes 0 rather than dropping the movement.
        m.id = intero(e, "id_movimento").value_or(0);
        m.data = testo(e, "data_movimento");
        m.tipo = testo(e, "tipo_movimento");
        m.metodo = testo(e, "metodo_pagamento");
        m.importo = centesimiDi(e, "importo");
        m.importoTesto = e.contains("importo") ? testoComeInviato(e["importo"]) : "0";
        m.categoria = testoOpzionale(e, "nome_categoria");
        m.descrizione = testoOpzionale(e, "descrizione");
        m.tessera = testoOpzionale(e, "tessera_arciere");
        // An empty card text counts as no card at all.
        if (m.tessera && m.tessera->empty()) m.tessera.reset();
        auto p = e.find("paths_allegati");
        // Attachment paths arrive either as a JSON text or as JSON itself; the latter is
        // re-serialised so pathsAllegati is always text, and stays "[]" when the key is absent.
        if (p != e.end()) m.pathsAllegati = p->is_string() ? p->get<std::string>() : scriviJson(*p);
        m.record = e;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<Quota> leggiQuote(const std::string& risposta) {
    std::vector<Quota> out;
    auto j = lista(risposta);
    if (!j) return out;
    for (const auto& e : *j) {
        if (!e.is_object()) continue;
        Quota q;
        q.tessera = testo(e, "tessera");
        q.listino = intero(e, "id_listino");
        q.nome = testoOpzionale(e, "nome_quota");
        q.dovuto = centesimiDi(e, "importo_dovuto");
        q.pagato = centesimiDi(e, "totale_pagato");
        q.dovutoTesto = e.contains("importo_dovuto") ? testoComeInviato(e["importo_dovuto"]) : "0";
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<VoceListino> leggiListino(const std::string& risposta) {
    std::vector<VoceListino> out;
    auto j = lista(risposta);
    if (!j) return out;
    for (const auto& e : *j) {
        if (!e.is_object()) continue;
        auto id = intero(e, "id_listino");
        if (!id) continue;
        out.push_back({*id, testo(e, "nome_quota"), centesimiDi(e, "importo_base"),
                       e.contains("importo_base") ? testoComeInviato(e["importo_base"]) : "0"});
    }
    return out;
}

std::vector<std::string> leggiCategorie(const std::string& risposta) {
    std::vector<std::string> out;
    auto j = lista(risposta);
    if (!j) return out;
    for (const auto& e : *j)
        if (e.is_object())
            if (auto n = testoOpzionale(e, "nome_categoria"); n && !n->empty()) out.push_back(*n);
    return out;
}

std::optional<int64_t> leggiIdMovimento(std::string_view r) {
    while (!r.empty() && g_ascii_isspace(r.back())) r.remove_suffix(1);
    if (r.empty() || r.size() > 15 || r.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int64_t id = std::stoll(std::string(r));
    if (id < 1) return std::nullopt;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Years and movements.

void ordinaAnni(std::vector<AnnoContabile>& anni) {
    // Stable, so years with equal ids keep the reply's order.
    std::stable_sort(anni.begin(), anni.end(), [](const auto& a, const auto& b) { return a.id > b.id; });
}

bool contiene(std::string_view testo, std::string_view cercato) {
    return minuscoloUtf8(testo).find(minuscoloUtf8(cercato)) != std::string::npos;
}

std::vector<AnnoContabile> filtraAnni(const std::vector<AnnoContabile>& anni, std::string_view ricerca) {
    std::vector<AnnoContabile> out;
    for (const auto& a : anni)
        if (ricerca.empty() || contiene(a.nome, ricerca)) out.push_back(a);
    return out;
}

Saldi calcolaSaldi(const AnnoContabile& anno, const std::vector<Movimento>& movimenti) {
    Saldi s{anno.cassaIniziale, anno.bancaIniziale};
    for (const auto& m : movimenti) {
        // Exits subtract; every method other than "Contanti" goes to the bank balance.
        Centesimi v = m.entrata() ? m.importo : -m.importo;
        (m.contanti() ? s.cassa : s.banca) += v;
    }
    return s;
}

TestiRicerca testiRicerca(const std::vector<Movimento>& movimenti) {
    TestiRicerca t;
    t.minuscoli.reserve(movimenti.size());
    for (const auto& m : movimenti)
        t.minuscoli.emplace_back(minuscoloUtf8(m.categoria.value_or("")), minuscoloUtf8(m.descrizione.value_or("")));
    // By the whole date text (time part included), ties by id; equal keys keep the reply's order
    // both ways.
    auto chiave = [&](size_t i) { return std::tie(movimenti[i].data, movimenti[i].id); };
    t.vecchiPrima.resize(movimenti.size());
    std::iota(t.vecchiPrima.begin(), t.vecchiPrima.end(), size_t(0));
    t.recentiPrima = t.vecchiPrima;
    std::stable_sort(t.vecchiPrima.begin(), t.vecchiPrima.end(),
                     [&](size_t x, size_t y) { return chiave(x) < chiave(y); });
    std::stable_sort(t.recentiPrima.begin(), t.recentiPrima.end(),
                     [&](size_t x, size_t y) { return chiave(y) < chiave(x); });
    return t;
}

std::vector<const Movimento*> filtraMovimenti(const std::vector<Movimento>& movimenti, const FiltriMovimenti& f,
                                              const TestiRicerca* testi) {
    std::vector<const Movimento*> out;
    out.reserve(movimenti.size());
    std::string cercato = minuscoloUtf8(f.ricerca);
    TestiRicerca propri;
    // Precomputed texts whose sizes differ from the movements are treated as stale and rebuilt
    // locally, so indices never run past the vector.
    if (!testi || testi->minuscoli.size() != movimenti.size() || testi->vecchiPrima.size() != movimenti.size() ||
        testi->recentiPrima.size() != movimenti.size()) {
        propri = testiRicerca(movimenti);
        testi = &propri;
    }
    // Walking the order made at load: the matches come out sorted.
    for (size_t i : f.recentiPrima ? testi->recentiPrima : testi->vecchiPrima) {
        const Movimento& m = movimenti[i];
        // The search looks only at category and description; an empty search matches everything.
        if (!cercato.empty() && testi->minuscoli[i].first.find(cercato) == std::string::npos &&
            testi->minuscoli[i].second.find(cercato) == std::string::npos)
            continue;
        if (f.tipo != "Tutti" && m.tipo != f.tipo) continue;
        if (f.metodo != "Tutti" && m.metodo != f.metodo) continue;
        if (f.da || f.a) {
            // Unreadable dates count as 1970-01-01, so they fall out of any from-filter later than
            // that.
            Giorno g = giornoMovimento(m.data);
            if (f.da && g < *f.da) continue;
            if (f.a && g > *f.a) continue;
        }
        out.push_back(&m);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fees.

StatoPagamento statoPagamento(const std::vector<Quota>& quote, std::string_view tessera) {
    StatoPagamento s;
    bool primo = true;
    for (const auto& q : quote) {
        if (q.tessera != tessera) continue;
        s.dovuto += q.dovuto;
        // dovuto sums every matching fee, while pagato comes only from the first matching fee, not
        // a sum.
        if (primo) s.pagato = q.pagato;
        primo = false;
    }
    return s;
}

std::string sottotitoloPagamento(const StatoPagamento& s) {
    return "Pagato: €" + testoImporto(s.pagato) + " su €" + testoImporto(s.dovuto) + "\n" +
           (s.saldato() ? std::string("Stato: SALDATO") : "Stato: Resta €" + testoImporto(s.resto()));
}

bool mostraImportaQuote(const AnnoContabile& anno, const std::vector<Quota>& quote) {
    if (!anno.precedente) return false;
    // True only for a year with a predecessor whose fees are all "Riporto Contabile", including no
    // fees; an unnamed fee counts as not carried forward.
    return std::none_of(quote.begin(), quote.end(),
                        [](const Quota& q) { return q.nome.value_or("") != "Riporto Contabile"; });
}

std::string etichettaArciere(const VoceArciere& a) { return a.nomeCompleto() + " (" + a.tessera + ")"; }

std::vector<const VoceArciere*> filtraArcieriPerNome(const std::vector<VoceArciere>& arcieri, std::string_view ricerca) {
    std::vector<const VoceArciere*> out;
    std::string cercato = minuscoloUtf8(ricerca);
    for (const auto& a : arcieri)
        if (cercato.empty() || minuscoloUtf8(a.nomeCompleto() + " " + a.tessera).find(cercato) != std::string::npos)
            out.push_back(&a);
    return out;
}

std::vector<GruppoImport> gruppiImport(const std::vector<Quota>& precedenti) {
    std::vector<GruppoImport> out;
    for (const auto& q : precedenti) {
        if (q.nome && *q.nome == "Riporto Contabile") continue;
        // Carried-forward debts and fees without a price-list item (missing or 0) are never
        // offered.
        if (!q.listino || *q.listino == 0) continue;
        // Groups keep the order in which their item first appears, and take the name of that first
        // fee.
        auto it = std::find_if(out.begin(), out.end(), [&](const GruppoImport& g) { return g.listino == *q.listino; });
        if (it == out.end())
            out.push_back({*q.listino, q.nome.value_or("Quota senza nome"), 1});
        else
            ++it->conteggio;
    }
    return out;
}

std::string sottotitoloGruppo(int n) {
    // Only exactly 1 takes the singular; 0 reads "Assegnata a 0 arcieri".
    return "Assegnata a " + std::to_string(n) + " arcier" + (n == 1 ? "e" : "i");
}

// ---------------------------------------------------------------------------------------------
// Summary.

namespace {
void aggiungi(SommeCategorie& somme, const std::string& chiave, Centesimi v) {
    // Linear search keeps categories in the order they were first met, not sorted.
    for (auto& [k, s] : somme)
        if (k == chiave) {
            s += v;
            return;
        }
    somme.emplace_back(chiave, v);
}
} // namespace

Resoconto calcolaResoconto(const AnnoContabile& anno, const std::vector<Movimento>& movimenti,
                           std::optional<Giorno> da, std::optional<Giorno> a, const GruppiCategorie& gruppi) {
    Resoconto r;
    for (const auto& m : movimenti) {
        Giorno g = giornoMovimento(m.data);
        // Movements after the end day are ignored entirely.
        if (a && g > *a) continue;
        if (m.contanti())
            (m.entrata() ? r.cassaEntrate : r.cassaUscite) += m.importo;
        else
            (m.entrata() ? r.bancaEntrate : r.bancaUscite) += m.importo;
        // Movements before the start day still count toward the cash and bank totals, so the
        // closing balances cover everything up to the end day, but they stay out of the category
        // sums.
        if (da && g < *da) continue;
        std::string categoria = m.categoria.value_or("Varie");
        // A category in several groups goes to the first group that lists it; one in none keeps
        // its own name.
        for (const auto& [nome, membri] : gruppi)
            if (std::find(membri.begin(), membri.end(), categoria) != membri.end()) {
                categoria = nome;
                break;
            }
        if (m.entrata()) {
            aggiungi(r.entrate, categoria, m.importo);
            r.totaleEntrate += m.importo;
        } else {
            aggiungi(r.uscite, categoria, m.importo);
            r.totaleUscite += m.importo;
        }
    }
    // Starting balances plus in-period flows, e.g. cash 100,00 + 30,00 in − 10,00 out gives
    // 120,00.
    r.cassa = anno.cassaIniziale + r.cassaEntrate - r.cassaUscite;
    r.banca = anno.bancaIniziale + r.bancaEntrate - r.bancaUscite;
    return r;
}

std::vector<std::string> categorieLibere(const std::vector<Movimento>& movimenti, const GruppiCategorie& gruppi) {
    std::set<std::string> tutte;
    // A set removes duplicates and sorts; movements without a category count under "Varie".
    for (const auto& m : movimenti) tutte.insert(m.categoria.value_or("Varie"));
    for (const auto& [nome, membri] : gruppi)
        for (const auto& c : membri) tutte.erase(c);
    return {tutte.begin(), tutte.end()};
}

void impostaGruppo(GruppiCategorie& gruppi, const std::string& nome, std::vector<std::string> categorie) {
    // Replacing in place keeps a renamed group's position in the list.
    for (auto& [k, v] : gruppi)
        if (k == nome) {
            v = std::move(categorie);
            return;
        }
    gruppi.emplace_back(nome, std::move(categorie));
}

bool eGruppo(const GruppiCategorie& gruppi, std::string_view nome) {
    return std::any_of(gruppi.begin(), gruppi.end(), [&](const auto& g) { return g.first == nome; });
}

SommeCategorie senzaEsclusi(const SommeCategorie& somme, const std::set<std::string>& esclusi) {
    SommeCategorie out;
    for (const auto& s : somme)
        if (!esclusi.count(s.first)) out.push_back(s);
    return out;
}

std::string testoPeriodo(std::optional<Giorno> da, std::optional<Giorno> a) {
    // Either end alone still gives the long form, with "Inizio" or "Fine" standing in for the open
    // end.
    if (!da && !a) return "Tutto l'anno";
    return "Periodo analizzato: dal " + (da ? giornoBreve(*da) : std::string("Inizio")) + " al " +
           (a ? giornoBreve(*a) : std::string("Fine"));
}

// ---------------------------------------------------------------------------------------------
// Requests.

std::string richiestaCreaAnno(std::string_view nome, std::optional<int64_t> precedente, Centesimi cassa,
                              Centesimi banca) {
    // A carried-forward year takes its balances from the server.
    if (precedente) cassa = banca = 0;
    // Without a predecessor the third field is the literal "None".
    return "crea_anno_contabile||" + pulito(nome) + "||" + (precedente ? numero(*precedente) : "None") + "||" +
           importoPerServer(cassa) + "||" + importoPerServer(banca);
}

std::string richiestaEliminaAnno(int64_t id) { return "elimina_anno_contabile||" + numero(id); }
std::string richiestaMovimenti(int64_t id) { return "get_movimenti_contabili||" + numero(id); }
std::string richiestaQuote(int64_t id) { return "get_quote_arcieri||" + numero(id); }
std::string richiestaEliminaMovimento(int64_t id) { return "elimina_movimento||" + numero(id); }

std::string richiestaSaldiIniziali(int64_t id, Centesimi cassa, Centesimi banca) {
    return "modifica_saldi_iniziali||" + numero(id) + "||" + importoPerServer(cassa) + "||" + importoPerServer(banca);
}

std::string richiestaImpostaQuota(int64_t idAnno, std::string_view tessera, int64_t idListino, Centesimi dovuto) {
    return "imposta_quota_arciere||" + numero(idAnno) + "||" + senzaSeparatore(tessera) + "||" + numero(idListino) +
           "||" + importoPerServer(dovuto);
}

std::string richiestaModificaQuota(std::string_view tessera, int64_t idAnno, std::optional<int64_t> idListino,
                                   Centesimi dovuto) {
    return "modifica_quota_assegnata||" + senzaSeparatore(tessera) + "||" + numero(idAnno) + "||" +
           numero(idListino.value_or(0)) + "||" + importoPerServer(dovuto);
}

std::string richiestaEliminaQuota(std::string_view tessera, int64_t idAnno, std::optional<int64_t> idListino) {
    return "elimina_quota_arciere||" + senzaSeparatore(tessera) + "||" + numero(idAnno) + "||" +
           numero(idListino.value_or(0));
}

std::string richiestaAggiungiVoce(std::string_view nome, Centesimi base) {
    return "aggiungi_voce_listino||" + pulito(nome) + "||" + importoPerServer(base);
}

std::string richiestaModificaVoce(int64_t idListino, std::string_view nome, Centesimi base, int64_t idAnno) {
    return "modifica_voce_listino||" + numero(idListino) + "||" + pulito(nome) + "||" + importoPerServer(base) + "||" +
           numero(idAnno);
}

std::string richiestaEliminaVoce(int64_t id) { return "elimina_voce_listino||" + numero(id); }

std::string richiestaImportaQuote(int64_t idAnno, int64_t idPrecedente, const std::vector<int64_t>& esclusi) {
    Json lista = Json::array();
    for (auto id : esclusi) lista.push_back(id);
    // Excluded ids are sent as a compact JSON array, e.g. {3, 5} gives "[3,5]".
    return "importa_quote_anno_precedente||" + numero(idAnno) + "||" + numero(idPrecedente) + "||" + lista.dump();
}

namespace {
std::string campiMovimento(const DatiMovimento& m) {
    std::string descrizione = m.descrizione;
    // Line breaks become blanks before pulito, so a multi-line description stays a single field.
    for (char& c : descrizione)
        if (c == '\n' || c == '\r') c = ' ';
    bool entrata = m.tipo == "Entrata";
    // Any type but "Entrata" is sent as "Uscita" and any method but "Contanti" as "Telematico"; a
    // card is sent only for entries and otherwise is "None".
    return giornoIso(m.data) + "||" + pulito(m.categoria) + "||" + pulito(descrizione) + "||" +
           importoPerServer(m.importo) + "||" + (entrata ? "Entrata" : "Uscita") + "||" +
           (m.metodo == "Contanti" ? "Contanti" : "Telematico") + "||" +
           (entrata && m.tessera && !m.tessera->empty() ? senzaSeparatore(*m.tessera) : std::string("None"));
}
} // namespace

std::string richiestaAggiungiMovimento(int64_t idAnno, const DatiMovimento& m) {
    // Adds a final "[]" field after the movement fields, which the change request does not send.
    return "aggiungi_movimento||" + numero(idAnno) + "||" + campiMovimento(m) + "||[]";
}

std::string richiestaModificaMovimento(int64_t idMovimento, const DatiMovimento& m) {
    return "modifica_dettagli_movimento||" + numero(idMovimento) + "||" + campiMovimento(m);
}

} // namespace tirella
