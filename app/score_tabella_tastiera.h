// State of the table score sheet behind its widgets: the cells, the cursor, the key pad, the
// figures the table shows and the link the sheet writes back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/score_tabella.h"

namespace tirella {

class StatoTabellaScore {
public:
    StatoTabellaScore(std::string link, bool solaLettura);

    const std::string& linkOriginale() const { return m_link; }
    const SchedaTabella& scheda() const { return m_scheda; }
    const FormatoTabella& formato() const { return m_scheda.formato; }
    const std::vector<std::string>& celle() const { return m_scheda.celle; }
    int totaleFrecce() const { return int(m_scheda.celle.size()); }
    bool solaLettura() const { return m_solaLettura; }

    int cursore() const { return m_cursore; }
    // The pad is never shown on a read-only sheet.
    bool padVisibile() const { return m_padVisibile && !m_solaLettura; }

    // Each returns whether the cells changed (a save is due). Nothing changes on a read-only sheet.
    bool premi(std::string_view valore);
    bool cancella();
    // A character typed on the sheet (a digit, "x", "m" in either case) at time ms, entered as the
    // pad's key of that value would be; values the pad lacks are ignored. A second digit within
    // 700 ms of the first completes a two-digit value ("1" then "0" is 10, "1" then "1" is 11 on
    // a 3D sheet) in the cell the first one went to. Returns whether the cells changed.
    bool digita(char carattere, uint32_t ms);
    // Any other key ends a two-digit value in progress.
    void interrompiDigitazione() { m_inSospeso.clear(); }
    void indietro();
    void avanti();
    // A tap on an arrow cell: the cursor goes there and the pad shows.
    void tocca(int cella);
    void nascondiPad() { m_padVisibile = false; }

    // "Freccia n di N".
    std::string testoContatore() const;

    FigureVolee figure(int volee) const;
    // Sum of tot through end volee (included).
    int progressivo(int volee) const;
    int totale() const;
    int sommaS1() const;
    int sommaS2() const;

    // The link with the cells and the total, as the sheet saves it.
    std::string nuovoLink() const;

private:
    std::string m_link;
    SchedaTabella m_scheda;
    bool m_solaLettura;
    int m_cursore = 0;
    bool m_padVisibile = true;
    // The first digit of a value that may take a second one: when it was typed and the cell it
    // went to (-1 when it is no value of the pad by itself and waits).
    std::string m_inSospeso;
    uint32_t m_msSospeso = 0;
    int m_cellaSospesa = -1;
};

// Lite mode: writes the sheet into the training file. Saves run on workers and may finish out of
// order: a write whose number is not above the last one written for the file is dropped, so an
// older sheet never overwrites a newer one. numero comes from prossimoNumeroScrittura(), taken
// when the save starts. Returns whether the file was written. Blocking.
uint64_t prossimoNumeroScrittura();
bool scriviLiteInOrdine(const std::string& percorsoFile, uint64_t numero, size_t indice, const std::string& link,
                        int totale);
// The Lite screen's whole-list writes, in the same order (same counter and lock): written
// atomically unless a later write got there first (false). Throws when the write fails. Blocking.
bool scriviTestoLiteInOrdine(const std::string& percorsoFile, uint64_t numero, const std::string& testo);
// Runs fn while no Lite write is under way (reading, setting a damaged file aside). Blocking.
void conFileLiteFermo(const std::function<void()>& fn);

} // namespace tirella
