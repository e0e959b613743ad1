/*
 * Carries attachments over the club link in numbered base64 chunks. carica walks the upload
 * entries in order, fixes each server name once and resumes from the first unacknowledged chunk.
 * ElencoAllegati::costruisci fetches pictures whole, and a generation counter stops a superseded
 * build. ScaricamentoAllegato::scarica asks for the chunk count, then pulls chunks until "EOF" and
 * decodes each through DecodificatoreBase64 as it arrives. Files for the default application go to
 * a per-run private folder, created once under a mutex and written without following links.
 */
#include "app/attachments/trasferimento_allegati.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/attachments/preparazione_immagini.h"
#include "engine/storage.h"

namespace tirella {

// g_get_real_time gives microseconds since the epoch.
int64_t millisecondiAdesso() {
    return g_get_real_time() / 1000;
}

CaricamentoAllegati::CaricamentoAllegati(InviaRichiesta invia, UsoAllegati uso, OrologioMillisecondi orologio)
    : m_invia(std::move(invia)), m_uso(std::move(uso)), m_orologio(std::move(orologio)) {}

Task<bool> CaricamentoAllegati::carica() {
    // The held reference keeps the object alive across every suspension.
    auto self = shared_from_this();
    if (!idProprietario) throw std::logic_error("caricamento senza proprietario");
    m_annullato = false;
    m_inCorso = true;
    // Clears m_inCorso on every exit: normal end, cancellation, or an exception from m_invia.
    struct FineCaricamento {
        bool& inCorso;
        ~FineCaricamento() { inCorso = false; }
    } fine{m_inCorso};
    const std::size_t n = voci.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (m_annullato) co_return false;
        // Entries are read by index: the list stays put while the upload runs, but a reference held
        // across a suspension is a habit this file avoids.
        if (voci[i].nomeServer.empty())
            voci[i].nomeServer = voci[i].nomeServerFisso ? voci[i].nome : nomeFileServer(m_orologio(), voci[i].nome);
        // Resumes after the acknowledged chunks: with totale 5 and chunkConfermati 2, k runs 3 to
        // 5.
        const std::size_t totale = numeroChunk(voci[i].b64.size());
        for (std::size_t k = voci[i].chunkConfermati + 1; k <= totale; ++k) {
            if (m_annullato) co_return false;
            // The fraction for chunk 3 of 5 is 0.6. With fotoSingola the file count passes as 0.
            if (onProgresso)
                onProgresso(Progresso{testoProgressoCaricamento(m_uso, i + 1, fotoSingola ? 0 : n, k, totale),
                                      double(k) / double(totale)});
            co_await m_invia(
                richiestaChunk(m_uso, *idProprietario, voci[i].nomeServer, k, totale, chunk(voci[i].b64, k)));
            // Recorded only after the awaited request returns, so a throw leaves the last
            // acknowledged count.
            voci[i].chunkConfermati = k;
        }
    }
    co_return true;
}

// Stays Illeggibile when stat fails, the path is not a regular file, or the read fails.
VoceLetta leggiVoceDaFile(const std::string& percorso, bool controllaDimensione, bool soloImmagini) {
    VoceLetta r;
    struct stat st {};
    if (stat(percorso.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
    if (controllaDimensione && static_cast<std::size_t>(st.st_size) > kDimensioneMassimaFile) {
        r.esito = EsitoLettura::TroppoGrande;
        return r;
    }
    gchar* dati = nullptr;
    gsize n = 0;
    if (!g_file_get_contents(percorso.c_str(), &dati, &n, nullptr)) return r;
    std::vector<unsigned char> bytes(reinterpret_cast<unsigned char*>(dati),
                                     reinterpret_cast<unsigned char*>(dati) + n);
    g_free(dati);
    // Checked again on what was read: the file may have grown since it was measured.
    if (controllaDimensione && bytes.size() > kDimensioneMassimaFile) {
        r.esito = EsitoLettura::TroppoGrande;
        return r;
    }
    // With no '/', rfind yields npos and npos + 1 wraps to 0, so the whole path is the name.
    r.voce.nome = percorso.substr(percorso.rfind('/') + 1);
    std::optional<std::string> preparata;
    if (soloImmagini || eEstensioneImmagine(estensione(r.voce.nome))) preparata = preparaImmagine(bytes);
    // A picture whose preparation fails is sent as the base64 of its unchanged bytes.
    r.voce.b64 = preparata ? std::move(*preparata) : codificaBase64(bytes.data(), bytes.size());
    r.esito = EsitoLettura::Pronta;
    return r;
}

Task<VoceLetta> preparaVoceDaFile(std::string percorso, bool controllaDimensione, bool soloImmagini) {
    // Arguments are captured by value because the worker runs while this coroutine is suspended.
    co_return co_await runInWorker([percorso, controllaDimensione, soloImmagini] {
        return leggiVoceDaFile(percorso, controllaDimensione, soloImmagini);
    });
}

Task<VoceCaricamento> preparaVoceDaFoto(std::vector<unsigned char> jpeg, std::string nomeServer) {
    VoceCaricamento v;
    v.nome = nomeServer;
    // carica will use nome unchanged as the server name.
    v.nomeServerFisso = true;
    v.b64 = co_await runInWorker([jpeg = std::move(jpeg)] {
        auto p = preparaImmagine(jpeg);
        return p ? std::move(*p) : codificaBase64(jpeg.data(), jpeg.size());
    });
    co_return v;
}

ElencoAllegati::ElencoAllegati(InviaRichiesta invia) : m_invia(std::move(invia)) {}

Task<void> ElencoAllegati::costruisci(std::string pathsAllegati) {
    auto self = shared_from_this();
    // A newer build raises the counter and clears voci. When an older build resumes, its
    // generation no longer matches and it returns without touching voci or the flag.
    const unsigned generazione = ++m_generazione;
    voci.clear();
    m_inCostruzione = true;
    try {
        for (auto& path : leggiPathsAllegati(pathsAllegati)) {
            std::string nome = nomeMemorizzato(path);
            if (!eEstensioneImmagine(estensione(nome))) {
                // Files that are not pictures are listed without contents and fetched when opened.
                voci.push_back(VoceAllegato{path, nome, {}, false});
                continue;
            }
            std::string b64 = co_await m_invia("scarica_allegato||" + path);
            if (generazione != m_generazione) co_return;
            // "No" leaves the file out entirely.
            if (b64 == "No") continue;
            auto bytes = co_await runInWorker([b64 = std::move(b64)]() -> std::optional<std::vector<unsigned char>> {
                try {
                    return decodificaBase64Immagine(b64);
                } catch (const Base64NonValido&) {
                    return std::nullopt;
                }
            });
            if (generazione != m_generazione) co_return;
            // A reply that is not base64 leaves the file to the download on demand.
            if (bytes)
                voci.push_back(VoceAllegato{path, nome, std::move(*bytes), true});
            else
                voci.push_back(VoceAllegato{path, nome, {}, false});
        }
    } catch (...) {
        // Only the current build clears the flag, so a failing older build cannot mark a newer one
        // finished.
        if (generazione == m_generazione) m_inCostruzione = false;
        throw;
    }
    if (generazione == m_generazione) m_inCostruzione = false;
}

// Counts every character received, joins the held-back remainder with the new piece and decodes
// whole groups. For example "QU" + "JDRA" decodes "QUJD" and keeps "RA".
void DecodificatoreBase64::aggiungi(std::string_view pezzo) {
    m_caratteri += pezzo.size();
    std::string t = std::move(m_resto);
    t.append(pezzo);
    // A final group ending in '=' is held back, since only concludi knows it is last. A '='
    // anywhere in the groups decoded now is refused.
    std::size_t n = t.size() / 4 * 4;
    // A padded group may only be the last one: held back until the end says so.
    if (n >= 4 && t[n - 1] == '=') n -= 4;
    std::string_view pieni = std::string_view(t).substr(0, n);
    if (pieni.find('=') != std::string_view::npos) throw Base64NonValido("Base64 non valido: riempimento nel mezzo");
    decodificaBase64In(pieni, m_bytes);
    m_resto = t.substr(n);
}

// Decodes the held-back group, padding included. The swap releases the decode buffer's capacity.
std::vector<unsigned char> DecodificatoreBase64::concludi() {
    decodificaBase64In(m_resto, m_bytes);
    m_resto.clear();
    std::vector<unsigned char> r(m_bytes.begin(), m_bytes.end());
    std::string().swap(m_bytes);
    return r;
}

ScaricamentoAllegato::ScaricamentoAllegato(InviaRichiesta invia) : m_invia(std::move(invia)) {}

Task<EsitoDownload> ScaricamentoAllegato::scarica(std::string path) {
    // contenuto and errore are reset so no earlier download's result survives a failure.
    auto self = shared_from_this();
    contenuto.clear();
    errore.clear();
    if (onProgresso) onProgresso(Progresso{"Calcolo dimensione...", 0});
    long long totale = 1;
    try {
        totale = leggiTotaleChunks(co_await m_invia("get_totale_chunks||" + path));
    } catch (const std::exception& e) {
        errore = e.what();
        co_return EsitoDownload::Errore;
    }
    DecodificatoreBase64 decodificatore;
    if (totale > 0 && totale <= kMassimoChunkServer)
        decodificatore.riserva(static_cast<std::size_t>(totale) * (kDimensioneChunk / 4 * 3));
    // Chunks are numbered from 0. The loop ends only on "EOF" or on a return for cancel, error,
    // "No" or the size limit.
    for (std::size_t i = 0;; ++i) {
        if (m_annullato) co_return EsitoDownload::Annullato;
        double p = progressoDownload(i, totale);
        if (onProgresso) onProgresso(Progresso{testoProgressoDownload(p), p});
        std::string r;
        try {
            r = co_await m_invia("scarica_allegato_chunk||" + path + "||" + std::to_string(i));
        } catch (const std::exception& e) {
            errore = e.what();
            co_return EsitoDownload::Errore;
        }
        // Checked again after the reply, so a cancel pressed during a request discards that reply.
        if (m_annullato) co_return EsitoDownload::Annullato;
        if (r == "EOF") break;
        if (r == "No") {
            // A file that stops half-way is not the file: nothing is kept.
            errore = decodificatore.caratteri() ? "file interrotto dal server" : "file non trovato";
            co_return EsitoDownload::Errore;
        }
        // Caps the total text received, so a server that never sends "EOF" cannot grow memory
        // without bound.
        if (decodificatore.caratteri() + r.size() > kMassimoTestoScaricato) {
            errore = "file oltre il limite, nessuna fine ricevuta";
            co_return EsitoDownload::Errore;
        }
        try {
            decodificatore.aggiungi(r);
        } catch (const std::exception& e) {
            errore = e.what();
            co_return EsitoDownload::Errore;
        }
    }
    if (decodificatore.caratteri() == 0) {
        errore = "file vuoto";
        co_return EsitoDownload::Errore;
    }
    try {
        contenuto = decodificatore.concludi();
    } catch (const std::exception& e) {
        errore = e.what();
        co_return EsitoDownload::Errore;
    }
    if (onProgresso) onProgresso(Progresso{"Apertura in corso...", 1});
    co_return EsitoDownload::Completato;
}

// Order matters: picture extensions first, then pdf, then txt, then documents the system can open,
// and anything else is offered for saving.
TipoApertura tipoApertura(std::string_view nome) {
    std::string ext = estensione(nomeVisualizzato(nome));
    if (eEstensioneImmagine(ext)) return TipoApertura::Immagine;
    if (ext == "pdf") return TipoApertura::Pdf;
    if (ext == "txt") return TipoApertura::Testo;
    if (eDocumentoApribile(ext)) return TipoApertura::Documento;
    return TipoApertura::DaSalvare;
}

namespace {

std::string erroreSistema(const std::string& cosa) {
    // Reads errno when called, which is why the callers restore errno after close.
    return cosa + ": " + std::strerror(errno);
}

void svuota(const std::string& cartella) {
    // O_NOFOLLOW refuses a folder that is a symlink. Entries are removed by name relative to the
    // descriptor.
    int fd = open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Failures are ignored. Without AT_REMOVEDIR, subdirectories are not removed.
        unlinkat(fd, e->d_name, 0); // a symlink goes itself; its target stays
    }
    closedir(d);
}

std::string creaCartellaPrivata() {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when its path is absolute, the entry is a real directory
    // owned by this user, and chmod 0700 succeeds. Otherwise a fresh randomly named folder is made
    // in the temporary directory.
    if (runtime && *runtime && g_path_is_absolute(runtime)) {
        std::string d = std::string(runtime) + "/tirella-allegati";
        if (mkdir(d.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            if (lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
                chmod(d.c_str(), 0700) == 0)
                return d;
        }
    }
    std::string modello = std::string(g_get_tmp_dir()) + "/tirella-allegati-XXXXXX";
    // g_mkdtemp_full replaces the XXXXXX in the string itself.
    if (!g_mkdtemp_full(modello.data(), 0700)) throw std::runtime_error(erroreSistema("Cartella privata non creata"));
    return modello;
}

} // namespace

std::string cartellaPrivataAllegati() {
    // The folder is made and emptied once per run, and the mutex serialises that first call. If
    // creation throws, cartella stays empty and the next call tries again.
    static std::mutex mutex;
    static std::string cartella;
    std::lock_guard<std::mutex> lock(mutex);
    if (cartella.empty()) {
        cartella = creaCartellaPrivata();
        svuota(cartella);
    }
    return cartella;
}

void svuotaCartellaPrivataAllegati() {
    svuota(cartellaPrivataAllegati());
}

std::string scriviFilePrivato(std::string_view nome, const std::vector<unsigned char>& contenuto) {
    std::string cartella = cartellaPrivataAllegati();
    std::string file = nomeFileLocale(nome);
    int dir = open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error(erroreSistema("Cartella privata non apribile"));
    // Removing first and then creating with O_EXCL and O_NOFOLLOW means no pre-existing file or
    // link is written through. An absent file, ENOENT, is fine.
    if (unlinkat(dir, file.c_str(), 0) != 0 && errno != ENOENT) {
        int e = errno;
        close(dir);
        errno = e;
        throw std::runtime_error(erroreSistema("File precedente non rimosso"));
    }
    int fd = openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // errno is saved because close may overwrite it before the error text is built.
    int e = errno;
    close(dir);
    if (fd < 0) {
        errno = e;
        throw std::runtime_error(erroreSistema("File non creato"));
    }
    const unsigned char* p = contenuto.data();
    std::size_t resto = contenuto.size();
    // Loops over partial writes and retries EINTR. A write of 0 counts as failure.
    while (resto > 0) {
        ssize_t w = write(fd, p, resto);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            e = errno;
            close(fd);
            errno = e;
            throw std::runtime_error(erroreSistema("File non scritto"));
        }
        p += w;
        resto -= static_cast<std::size_t>(w);
    }
    // A failing close is reported too, since it can mean data was not written.
    if (close(fd) != 0) throw std::runtime_error(erroreSistema("File non scritto"));
    return cartella + "/" + file;
}

void salvaAllegatoIn(const std::string& percorso, const std::vector<unsigned char>& contenuto) {
    // The bytes are copied into a string for writeFileAtomically, with mode 0644.
    writeFileAtomically(percorso, std::string(contenuto.begin(), contenuto.end()), 0644);
}

} // namespace tirella
