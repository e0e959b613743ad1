// The chunked attachment transfer, for every page that stores or shows attachments: upload with
// progress and cancel, the owner record's list, chunked download on demand. Widget-free; the page
// passes its row of the uses and the function that sends one request on the club link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/attachments/allegati_regole.h"
#include "engine/async.h"

namespace tirella {

// Sends one request on the club link and returns the reply (Connessione::send in the program).
using InviaRichiesta = std::function<Task<std::string>(std::string)>;

struct Progresso {
    std::string testo;
    double frazione = 0; // 0 draws an indicator without a value
};

// One file on its way to the server. What reached the server is remembered, so a retry after a
// failure sends only what is missing, under the name fixed at the first attempt.
struct VoceCaricamento {
    std::string nome; // chosen file name (or path)
    std::string b64;
    // A camera photo whose full server name the page built: sent unchanged.
    bool nomeServerFisso = false;
    std::string nomeServer;          // fixed when the first chunk is about to go
    std::size_t chunkConfermati = 0; // replies received, in order
    bool inviata() const { return !nomeServer.empty() && chunkConfermati >= numeroChunk(b64.size()); }
};

// Millisecond clock of the time prefixes; tests pass their own.
using OrologioMillisecondi = std::function<int64_t()>;
int64_t millisecondiAdesso();

class CaricamentoAllegati : public std::enable_shared_from_this<CaricamentoAllegati> {
public:
    CaricamentoAllegati(InviaRichiesta invia, UsoAllegati uso, OrologioMillisecondi orologio = millisecondiAdesso);

    std::vector<VoceCaricamento> voci;
    // The owner record's id fields in request order ({id_movimento, id_anno}, {id_messaggio}, ...).
    // An editor sets them once, when the record is created, and never creates it again on a retry.
    std::optional<std::vector<std::string>> idProprietario;
    // A single camera photo on a detail page: "Caricamento foto...".
    bool fotoSingola = false;
    std::function<void(const Progresso&)> onProgresso;

    // Checked before each file and each chunk; the chunk in flight still completes.
    void annulla() { m_annullato = true; }
    bool annullato() const { return m_annullato; }
    bool inCorso() const { return m_inCorso; }

    // Sends what is missing of every entry in order. False when cancelled. A failed request throws and
    // the entries keep what the server acknowledged.
    Task<bool> carica();

private:
    InviaRichiesta m_invia;
    UsoAllegati m_uso;
    OrologioMillisecondi m_orologio;
    bool m_annullato = false;
    bool m_inCorso = false;
};

// An upload entry made from a chosen file, read off the main loop.
enum class EsitoLettura { Pronta, TroppoGrande, Illeggibile };
struct VoceLetta {
    EsitoLettura esito = EsitoLettura::Illeggibile;
    VoceCaricamento voce;
};
// Synchronous, for the worker: the size check (more than 20,971,520 bytes is TroppoGrande) where the
// page makes it, the whole file read, pictures prepared (their unchanged bytes when preparation
// yields nothing), anything else as the base64 of its bytes. `soloImmagini`: always prepared.
VoceLetta leggiVoceDaFile(const std::string& percorso, bool controllaDimensione, bool soloImmagini);
// The same through runInWorker.
Task<VoceLetta> preparaVoceDaFile(std::string percorso, bool controllaDimensione, bool soloImmagini);
// A camera photo: always prepared, the unchanged bytes as fallback; `nomeServer` as the page names it.
Task<VoceCaricamento> preparaVoceDaFoto(std::vector<unsigned char> jpeg, std::string nomeServer);

// One attachment of an owner record. Contents stay in memory until the list is rebuilt.
struct VoceAllegato {
    std::string path;
    std::string nome; // stored name
    std::vector<unsigned char> contenuto;
    bool scaricato = false;
};

// Builds the list from "paths_allegati": images are fetched whole at once ("No" leaves one out),
// other files only when opened. A failed request ends the building with the entries gathered so far.
class ElencoAllegati : public std::enable_shared_from_this<ElencoAllegati> {
public:
    explicit ElencoAllegati(InviaRichiesta invia);
    std::vector<VoceAllegato> voci;
    bool inCostruzione() const { return m_inCostruzione; }
    // Throws after a failed request; `voci` keeps the entries built so far.
    Task<void> costruisci(std::string pathsAllegati);

private:
    InviaRichiesta m_invia;
    bool m_inCostruzione = false;
    unsigned m_generazione = 0;
};

enum class EsitoDownload { Completato, Annullato, Errore };

// Base64 arriving in pieces of any length, decoded as it comes, so the file is never held twice.
class DecodificatoreBase64 {
public:
    // Throws Base64NonValido.
    void aggiungi(std::string_view pezzo);
    std::vector<unsigned char> concludi();
    std::size_t caratteri() const { return m_caratteri; }
    void riserva(std::size_t byte) { m_bytes.reserve(byte); }

private:
    std::string m_bytes;
    std::string m_resto;
    std::size_t m_caratteri = 0;
};

// The download behind the progress dialog: chunk by chunk until "EOF". Anything but a clean "EOF"
// after some content is a failed download: nothing is kept.
class ScaricamentoAllegato : public std::enable_shared_from_this<ScaricamentoAllegato> {
public:
    explicit ScaricamentoAllegato(InviaRichiesta invia);
    std::function<void(const Progresso&)> onProgresso;
    void annulla() { m_annullato = true; }
    bool annullato() const { return m_annullato; }
    Task<EsitoDownload> scarica(std::string path);
    // The file, after Completato.
    std::vector<unsigned char> contenuto;
    // Why it failed, for the log.
    std::string errore;

private:
    InviaRichiesta m_invia;
    bool m_annullato = false;
};

// How an attachment is shown once its bytes are here.
enum class TipoApertura { Immagine, Pdf, Testo, Documento, DaSalvare };
TipoApertura tipoApertura(std::string_view nomeMemorizzato);

// The private folder for files handed to the default application: 0700, under XDG_RUNTIME_DIR, else
// made by mkdtemp. Emptied at the first use of each run of the program.
std::string cartellaPrivataAllegati();
void svuotaCartellaPrivataAllegati();
// Writes the bytes there under the cleaned display name: exclusive create, no symlink followed, mode
// 0600; an older file of that name is replaced. Returns the path. Throws on failure.
std::string scriviFilePrivato(std::string_view nomeVisualizzato, const std::vector<unsigned char>& contenuto);
// A file the user chose in "Salva allegato": written atomically. Throws on failure.
void salvaAllegatoIn(const std::string& percorso, const std::vector<unsigned char>& contenuto);

} // namespace tirella
