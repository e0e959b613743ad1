// The officers' bulletin work without widgets: publishing a message with its files, and the
// changes of the detail page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/attachments/trasferimento_allegati.h"
#include "app/bacheca_regole.h"

namespace tirella {

// A refusal the page shows as "Errore durante il salvataggio".
class ErroreSalvataggioBacheca : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class EsitoPubblicazione { Pubblicato, Annullato };

// "Pubblica" as often as the officer presses it: the message is created once; a later press sends
// a changed title or text as a change and only the files (or chunks) the server still lacks.
class PubblicazioneMessaggio {
public:
    explicit PubblicazioneMessaggio(InviaRichiesta invia);

    // The files picked so far, with what of them reached the server.
    std::vector<VoceCaricamento>& voci() { return m_caricamento->voci; }
    std::shared_ptr<CaricamentoAllegati> caricamento() const { return m_caricamento; }
    std::optional<int64_t> id() const { return m_id; }
    void annulla() {
        m_annullato = true;
        m_caricamento->annulla();
    }
    std::function<void(const Progresso&)> onProgresso;

    // Throws ErroreSalvataggioBacheca for a creation reply below 1, or the request's error.
    Task<EsitoPubblicazione> pubblica(std::string titolo, std::string testo);

private:
    InviaRichiesta m_invia;
    std::shared_ptr<CaricamentoAllegati> m_caricamento;
    std::optional<int64_t> m_id;
    bool m_annullato = false;
    std::string m_titoloInviato, m_testoInviato;
};

// Title and text are required ("Titolo e testo obbligatori.") once cleaned.
bool testiPubblicabili(const std::string& titolo, const std::string& testo);

// A change the server refused ("no") is a failure, like a request that failed.
void verificaRispostaModifica(const std::string& risposta);

} // namespace tirella
