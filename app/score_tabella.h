// Rules of the table score sheet: sheet kinds, key pads, cells, end figures, links and the Lite file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

enum class TipoTabella { targa, hf, treD, pinocchio, coni, indoor };

struct FormatoTabella {
    TipoTabella tipo;
    int numeroVolee;
    int freccePerVolee;
    std::string spareggio1; // header of tie-break column 1
    std::string spareggio2;
    int totaleFrecce() const { return numeroVolee * freccePerVolee; }
};

// From the link's path, compared lower-cased.
TipoTabella tipoTabellaDaPercorso(std::string_view percorso);
FormatoTabella formatoTabella(TipoTabella tipo);

struct TastoPad {
    std::string valore;
    uint32_t colore;
    uint32_t coloreTesto;
    bool bordo = false; // thin dark border on the white keys
};
// The value keys of a kind, in order (the delete key follows them on every pad).
std::vector<TastoPad> tastiPad(TipoTabella tipo);
inline constexpr uint32_t coloreTastoCancella = 0xFFD32F2F;

// "X" 10, "M" 0, else the integer (0 when not one); "" counts nothing.
int puntiCella(std::string_view cella);

struct FigureVolee {
    int tot = 0;
    int s1 = 0;
    int s2 = 0;
};
FigureVolee figureVolee(TipoTabella tipo, const std::vector<std::string>& celle, int volee, int freccePerVolee);
int totaleTabella(TipoTabella tipo, const std::vector<std::string>& celle, int freccePerVolee);

// The sheet as a link opens it.
struct SchedaTabella {
    FormatoTabella formato;
    std::string nome;
    std::string tessera;
    std::string giorno;
    std::vector<std::string> celle; // formato.totaleFrecce() texts
};
// Never throws: an unreadable link gives an empty sheet, broken "data" the cells decoded so far
// (both logged).
SchedaTabella apriLinkTabella(std::string_view link);

// Key pad editing on the cells; each returns the new cursor.
int premiTasto(std::vector<std::string>& celle, int cursore, std::string_view valore);
int cancellaCella(std::vector<std::string>& celle, int cursore);
int spostaCursore(int cursore, int passo, int totaleFrecce);

// The link written after saving: the sheet's address with name, card, day, cells and total.
std::string linkTabellaDopoSalvataggio(std::string_view linkOriginale, const SchedaTabella& scheda);

// Lite mode: sets "link" and "total" (as text) of element indice of the training file's array and
// writes the file atomically. A missing or unreadable file counts as an empty array; nothing is
// written when indice is not in it. Returns whether the file was written. Blocking: run it on a worker.
bool aggiornaLiteTrainings(const std::string& percorsoFile, size_t indice, const std::string& link, int totale);

} // namespace tirella
