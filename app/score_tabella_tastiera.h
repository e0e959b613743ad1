// State of the table score sheet behind its widgets: the cells, the cursor, the key pad, the
// figures the table shows and the link the sheet writes back.
#pragma once

#include <cstdint>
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
};

// Lite mode: writes the sheet into the training file. Saves run on workers and may finish out of
// order: a write whose number is not above the last one written for the file is dropped, so an
// older sheet never overwrites a newer one. numero comes from prossimoNumeroScrittura(), taken
// when the save starts. Returns whether the file was written. Blocking.
uint64_t prossimoNumeroScrittura();
bool scriviLiteInOrdine(const std::string& percorsoFile, uint64_t numero, size_t indice, const std::string& link,
                        int totale);

} // namespace tirella
