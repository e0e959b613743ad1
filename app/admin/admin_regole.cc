/*
 * Picks the cards for the administration home from a role string. A card is added when its code
 * occurs in the string, and A_ stands in for most codes. Calls to add and ++gap follow the display
 * order, so two gap points are fixed between card groups.
 */
#include "app/admin/admin_regole.h"

namespace tirella {

std::vector<CartaAdmin> carteAdmin(const std::string& ruoli) {
    auto ha = [&](const char* c) { return ruoli.find(c) != std::string::npos; };
    bool admin = ha("A_");
    std::vector<CartaAdmin> out;
    // gap counts the increments since the last card added, and add resets it. With roles "C_"
    // only, both increments pass with no card added, so Contabilita alone gets spaziPrima 2.
    int gap = 0;
    auto add = [&](AreaAdmin a, const char* t, const char* d) {
        out.push_back({a, t, d, gap});
        gap = 0;
    };
    if (admin)
        add(AreaAdmin::GestioneArcieri, "Gestione Arcieri (Admin)",
            "Gestione globale: assistenza, reset password e assegnazione permessi.");
    // This card appears only without A_; the same holds for the athlete profiles card under Am_
    // below.
    if (ha("Ga_") && !admin)
        add(AreaAdmin::AggiungiRimuoviAtleta, "Aggiungi / Rimuovi Atleta",
            "Inserisci un nuovo arciere nel sistema o rimuovi un profilo.");
    ++gap;
    if (admin)
        add(AreaAdmin::GestioneCampi, "Gestione Campi e Dati",
            "Aggiungi o rimuovi campi personalizzati per le tipologie di arco.");
    if (admin || ha("Gg_"))
        add(AreaAdmin::GestioneGare, "Gestione Gare", "Crea competizioni, eliminale e conferma le iscrizioni ai turni.");
    if (admin || ha("Gb_"))
        add(AreaAdmin::Bacheca, "Bacheca Societaria", "Pubblica, modifica o rimuovi messaggi e allegati per tutti i soci.");
    if (admin || ha("Gm_"))
        add(AreaAdmin::Magazzino, "Gestione Magazzino",
            "Aggiungi attrezzatura, monitora le giacenze e gestisci prestiti e restituzioni.");
    ++gap;
    if (ha("Am_") && !admin)
        add(AreaAdmin::ProfiliAtleti, "Profili Atleti",
            "Consulta i dati anagrafici e l'attrezzatura tecnica di ogni arciere.");
    if (admin || ha("Am_"))
        add(AreaAdmin::Allenamenti, "Gestione Allenamenti",
            "Assegna allenamenti agli atleti, leggi i punteggi e scrivi feedback.");
    if (admin || ha("C_"))
        add(AreaAdmin::Contabilita, "Gestione Contabilità",
            "Gestisci esercizi annuali, entrate, uscite, quote e stampa resoconti PDF.");
    return out;
}

}  // namespace tirella
