/*
 * Publishes a bulletin message step by step: pubblica cleans both texts, creates the message once
 * or sends a change only when they differ from those last sent, then uploads the picked files
 * under the message id.
 */
#include "app/admin/gestione_bacheca_admin_regole.h"

#include "app/testo_richiesta.h"

namespace tirella {

// m_invia is declared before m_caricamento, so it is copied before invia is moved into the upload;
// swapping the declarations would copy an emptied sender.
PubblicazioneMessaggio::PubblicazioneMessaggio(InviaRichiesta invia)
    : m_invia(invia), m_caricamento(std::make_shared<CaricamentoAllegati>(std::move(invia), usoBacheca())) {}

Task<EsitoPubblicazione> PubblicazioneMessaggio::pubblica(std::string titolo, std::string testo) {
    const std::string t = campoRichiesta(titolo), x = campoRichiesta(testo);
    m_annullato = false;
    if (!m_id) {
        if (onProgresso) onProgresso({"Creazione messaggio in corso...", 0});
        int64_t id = leggiIdCreato(co_await m_invia(richiestaAggiungiMessaggio(t, x)));
        // A refused creation leaves m_id empty, so the next press tries to create the message
        // again.
        if (id < 1) throw ErroreSalvataggioBacheca("creazione rifiutata dal server");
        // Kept from here on: pressing "Pubblica" again never makes a second message.
        m_id = id;
        m_titoloInviato = t;
        m_testoInviato = x;
    } else if (t != m_titoloInviato || x != m_testoInviato) {
        verificaRispostaModifica(co_await m_invia(richiestaModificaMessaggio(*m_id, t, x)));
        m_titoloInviato = t;
        // Stored only after the reply passes the check, so a refused change is sent again on the
        // next press.
        m_testoInviato = x;
    }
    if (m_caricamento->voci.empty()) co_return EsitoPubblicazione::Pubblicato;
    m_caricamento->idProprietario = std::vector<std::string>{std::to_string(*m_id)};
    // "Annulla" pressed while the message was being created.
    if (m_annullato) co_return EsitoPubblicazione::Annullato;
    m_caricamento->onProgresso = onProgresso;
    bool completo = co_await m_caricamento->carica();
    co_return completo ? EsitoPubblicazione::Pubblicato : EsitoPubblicazione::Annullato;
}

bool testiPubblicabili(const std::string& titolo, const std::string& testo) {
    return !campoRichiesta(titolo).empty() && !campoRichiesta(testo).empty();
}

void verificaRispostaModifica(const std::string& risposta) {
    // Only exactly "no" or "No" counts as a refusal; any other reply passes.
    if (risposta == "no" || risposta == "No") throw ErroreSalvataggioBacheca("modifica rifiutata dal server");
}

} // namespace tirella
