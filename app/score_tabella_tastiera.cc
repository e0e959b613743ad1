/*
 * Keeps the editing state of a table score sheet and orders the writes of Lite sheets to their
 * training file. StatoTabellaScore opens a SchedaTabella from a link and edits its cells only
 * through premi and cancella, which hand the cells and cursor to premiTasto and cancellaCella and
 * take back the new cursor. digita turns typed characters into pad values and may merge two digits
 * into one value. The figures and totals are worked out again from the cells on every call, and
 * nuovoLink serialises the current cells. The free functions share one mutex and a per-file record
 * of the last write number, so writes are accepted only in rising order.
 */
#include "app/score_tabella_tastiera.h"

#include "engine/storage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

namespace tirella {

// apriLinkTabella reads m_link after it has been moved in, which works because the header declares
// m_link before m_scheda.
StatoTabellaScore::StatoTabellaScore(std::string link, bool solaLettura)
    : m_link(std::move(link)), m_scheda(apriLinkTabella(m_link)), m_solaLettura(solaLettura) {}

bool StatoTabellaScore::premi(std::string_view valore) {
    if (m_solaLettura) return false;
    m_cursore = premiTasto(m_scheda.celle, m_cursore, valore);
    return true;
}

bool StatoTabellaScore::cancella() {
    if (m_solaLettura) return false;
    m_cursore = cancellaCella(m_scheda.celle, m_cursore);
    return true;
}

bool StatoTabellaScore::digita(char carattere, uint32_t ms) {
    if (m_solaLettura) return false;
    // The character is upper-cased so that "x" and "m" match the pad's values.
    std::string c(1, char(std::toupper(static_cast<unsigned char>(carattere))));
    const auto tasti = tastiPad(formato().tipo);
    auto valido = [&](const std::string& v) {
        return std::any_of(tasti.begin(), tasti.end(), [&](const TastoPad& t) { return t.valore == v; });
    };
    auto iniziaUnValore = [&](const std::string& v) {
        return std::any_of(tasti.begin(), tasti.end(),
                           [&](const TastoPad& t) { return t.valore.size() > v.size() && t.valore.starts_with(v); });
    };
    bool cifra = c[0] >= '0' && c[0] <= '9';
    // The unsigned difference of the two times is compared with 700. Example: "1" at 1000 ms and
    // "0" at 1500 ms gives 500, which is within 700, and "10" is a pad value, so the pair is
    // entered as one value.
    if (cifra && !m_inSospeso.empty() && ms - m_msSospeso <= 700 && valido(m_inSospeso + c)) {
        std::string valore = m_inSospeso + c;
        int cella = m_cellaSospesa;
        m_inSospeso.clear();
        // m_cellaSospesa is -1 when the first digit was no pad value by itself; then the pair goes
        // in through premi at the cursor.
        if (cella >= 0 && cella < totaleFrecce()) {
            // The first digit is already in its cell: the pair replaces it, the cursor stays on.
            m_scheda.celle[size_t(cella)] = valore;
            return true;
        }
        return premi(valore);
    }
    // Any character that did not complete a pair drops the pending digit.
    m_inSospeso.clear();
    if (!cifra && c != "X" && c != "M") return false;
    bool cambiato = false;
    int cella = -1;
    if (valido(c)) {
        cella = m_cursore;
        cambiato = premi(c);
    }
    // A digit is kept as pending only when some longer pad value starts with it, so a digit that
    // nothing can extend never waits.
    if (cifra && iniziaUnValore(c)) {
        m_inSospeso = c;
        m_msSospeso = ms;
        m_cellaSospesa = cella;
    }
    return cambiato;
}

void StatoTabellaScore::indietro() {
    m_cursore = spostaCursore(m_cursore, -1, totaleFrecce());
}
void StatoTabellaScore::avanti() {
    m_cursore = spostaCursore(m_cursore, 1, totaleFrecce());
}

void StatoTabellaScore::tocca(int cella) {
    if (m_solaLettura || cella < 0 || cella >= totaleFrecce()) return;
    m_cursore = cella;
    m_padVisibile = true;
}

std::string StatoTabellaScore::testoContatore() const {
    return "Freccia " + std::to_string(m_cursore + 1) + " di " + std::to_string(totaleFrecce());
}

FigureVolee StatoTabellaScore::figure(int volee) const {
    return figureVolee(formato().tipo, m_scheda.celle, volee, formato().freccePerVolee);
}

int StatoTabellaScore::progressivo(int volee) const {
    int t = 0;
    for (int e = 0; e <= volee && e < formato().numeroVolee; ++e)
        t += figure(e).tot;
    return t;
}

int StatoTabellaScore::totale() const {
    return progressivo(formato().numeroVolee - 1);
}

int StatoTabellaScore::sommaS1() const {
    int s = 0;
    for (int e = 0; e < formato().numeroVolee; ++e)
        s += figure(e).s1;
    return s;
}

int StatoTabellaScore::sommaS2() const {
    int s = 0;
    for (int e = 0; e < formato().numeroVolee; ++e)
        s += figure(e).s2;
    return s;
}

std::string StatoTabellaScore::nuovoLink() const {
    return linkTabellaDopoSalvataggio(m_link, m_scheda);
}

namespace {
std::atomic<uint64_t> contatoreScritture{0};
std::mutex mutexLite;
std::map<std::string, uint64_t>& ultimeScritture() {
    static std::map<std::string, uint64_t> m;
    return m;
}
} // namespace

// Numbers start at 1 and are never reused, so a later number always marks a later save.
uint64_t prossimoNumeroScrittura() {
    return ++contatoreScritture;
}

bool scriviLiteInOrdine(const std::string& percorsoFile, uint64_t numero, size_t indice, const std::string& link,
                        int totale) {
    std::lock_guard<std::mutex> lock(mutexLite);
    auto& ultimo = ultimeScritture()[percorsoFile];
    // The number is recorded before aggiornaLiteTrainings runs, so once a number has been accepted
    // no lower number for that file is written, whatever that call returns.
    if (numero <= ultimo) return false;
    ultimo = numero;
    return aggiornaLiteTrainings(percorsoFile, indice, link, totale);
}

bool scriviTestoLiteInOrdine(const std::string& percorsoFile, uint64_t numero, const std::string& testo) {
    std::lock_guard<std::mutex> lock(mutexLite);
    auto& ultimo = ultimeScritture()[percorsoFile];
    if (numero <= ultimo) return false;
    writeFileAtomically(percorsoFile, testo);
    // Only a write that happened counts: after a failed one the next may still try.
    ultimo = numero;
    return true;
}

// fn runs under the same mutex as both write functions, so no ordered write to any file can run
// during it.
void conFileLiteFermo(const std::function<void()>& fn) {
    std::lock_guard<std::mutex> lock(mutexLite);
    fn();
}

} // namespace tirella
