// Rules of the attachment transfer, without widgets: names, chunks, progress texts, the owner's list
// of stored paths, which files may go to the desktop's default application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

inline constexpr std::size_t kDimensioneChunk = 262'144;          // base64 characters per request
inline constexpr std::size_t kDimensioneMassimaFile = 20'971'520; // bytes, where a page checks size
// A download assembling more than this is a peer that never says "EOF".
inline constexpr std::size_t kMassimoTestoScaricato = 64u * 1024 * 1024;
inline constexpr int kMassimoChunkServer = 128;

// One row of the uses: which command carries the chunks and what the progress says.
struct UsoAllegati {
    std::string comando;          // "carica_file_chunk", "carica_file_chunk_bacheca", "carica_file_chunk_magazzino"
    std::string testoCaricamento; // "Caricamento file " or "Caricamento foto "
};
UsoAllegati usoMovimenti();
UsoAllegati usoBacheca();
UsoAllegati usoMagazzino();

// The chosen file's name as it travels: last segment of its path, "||" read as a blank and a final
// "|" as "_" (either would split the request), blanks as "_".
std::string nomeFileScelto(std::string_view percorso);
// Time prefix in milliseconds, "_", the chosen name.
std::string nomeFileServer(int64_t millisecondi, std::string_view percorsoScelto);
// Last segment of a stored path, after "/" and then after "\".
std::string nomeMemorizzato(std::string_view path);
// The stored name without its time prefix, "_" shown as blanks.
std::string nomeVisualizzato(std::string_view nome);
// After the last ".", lower-cased; the whole name when it holds no ".".
std::string estensione(std::string_view nome);
bool eEstensioneImmagine(std::string_view ext);
// Types the desktop's default application may open on a click; anything else is offered for saving,
// so a downloaded script or launcher never runs.
bool eDocumentoApribile(std::string_view ext);

// Chunk count and chunk k (from 1) of a base64 text.
std::size_t numeroChunk(std::size_t lunghezza);
std::string_view chunk(std::string_view testo, std::size_t k);

// "carica_file_chunk_bacheca||7||<name>||k||count||text" and the like; ids in order.
std::string richiestaChunk(const UsoAllegati& uso, const std::vector<std::string>& idProprietario,
                           std::string_view nomeServer, std::size_t k, std::size_t totale, std::string_view testo);

// "Caricamento file 1 di 2...\n(Pacchetto 3 di 5)"; a single camera photo passes n = 0.
std::string testoProgressoCaricamento(const UsoAllegati& uso, std::size_t i, std::size_t n, std::size_t k,
                                      std::size_t totale);
std::string testoProgressoDownload(double progresso);
// Progress of download chunk i of total: 0 when total is below 1, at most 1.
double progressoDownload(std::size_t i, long long totale);
// The reply of get_totale_chunks: its integer value, 1 for anything else.
long long leggiTotaleChunks(std::string_view risposta);

// The stored paths of an owner record's "paths_allegati": absent, null, or not a JSON array of texts
// counts as none; elements that are not texts are skipped.
std::vector<std::string> leggiPathsAllegati(std::string_view testo);

// A name fit for a file in the private folder: control characters and separators removed, no leading
// dot, at most 120 bytes of whole UTF-8 characters, the extension kept; "allegato" when nothing is left.
std::string nomeFileLocale(std::string_view nomeVisualizzato);

} // namespace tirella
