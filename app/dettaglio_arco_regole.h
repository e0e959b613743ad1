// Rules of the bow detail, without widgets: which fields a bow type shows, in which section and
// row, and the edits of a bow inside the record's "Archi". The field table is data
// (dettaglio_arco_campi.inc), shared with the athlete profile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

enum class SezioneArco { DatiGenerali, Accessori, FrecceInvernali, FrecceEstive, SequenzaDiTiro };

struct CampoArco {
    const char* chiave;
    const char* etichetta;
    SezioneArco sezione;
    unsigned tipi;            // TipoArcoBit mask
    bool accantoAlPrecedente; // shares a row with the field before it (when both are shown)
    bool multiriga;           // the shot sequence: 8 lines
};

enum TipoArcoBit : unsigned { Olimpico = 1, Compound = 2, Nudo = 4, Longbow = 8, TuttiITipi = 15 };

// The whole table, in screen order.
const std::vector<CampoArco>& campiArco();
// Section titles, in order.
const char* titoloSezione(SezioneArco s);

// The type bit of an exact type name ("Olimpico", "Compound", "Nudo", "Longbow"); 0 for any other.
unsigned bitTipoArco(const std::string& tipo);
// A field is shown for a known type when its mask holds it; for any other type when it is marked
// for all types or all but one.
bool campoVisibile(const CampoArco& c, const std::string& tipo);
// The fields a type shows, in table order.
std::vector<const CampoArco*> campiVisibili(const std::string& tipo);

// "tipo" of a bow ("Sconosciuto" when absent) and the title "Modifica " + type.
std::string tipoArco(const Json& arco);
std::string titoloDettaglioArco(const Json& arco);
// A bow's value as text (numbers in their JSON text form, "" when absent or null).
std::string valoreArco(const Json& arco, const std::string& chiave);
std::vector<std::string> chiaviAggiuntiveArco(const Json& arco);
std::string valoreAggiuntivoArco(const Json& arco, const std::string& chiave);

// The bow at a position of the record's "Archi"; null when there is none.
const Json* arcoInPosizione(const Json& arciere, size_t posizione);
// How many bows the record holds.
size_t numeroArchi(const Json& arciere);

// What the page saw of the bow list when it took the bow: a refresh that leaves a list of another
// length, or at its position a bow of another type, means the bow shown is no longer that bow.
struct ImprontaArco {
    size_t lunghezza = 0;
    std::string tipo;
};
ImprontaArco improntaArco(const Json& arciere, size_t posizione);
bool stessoArco(const ImprontaArco& prima, const Json& arciere, size_t posizione);

// Writes an edit into the bow at the position (additional fields inside "agg", created when
// missing); false when there is no bow there.
bool scriviCampoArco(Json& arciere, size_t posizione, const std::string& chiave, const std::string& testo);
bool scriviAggiuntivoArco(Json& arciere, size_t posizione, const std::string& chiave, const std::string& testo);

} // namespace tirella
