// The Lite trainings list as a file, a backup and an old-version text: one shape check for all
// three, the backup's exact format, and the restore preview.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/storage.h"

namespace tirella {

inline constexpr const char* kEstensioneBackupLite = ".BKDezozirAravuLite";
// A backup file is at most this long; its JSON at most this long once inflated (a gzip bomb).
inline constexpr size_t kMaxFileBackupLite = 20u * 1024 * 1024;
inline constexpr size_t kMaxBackupLiteEspanso = 100u * 1024 * 1024;

// Not a trainings list: not JSON, not a list, an element that is no object, a "link" that is no
// text, or "type", "date", "total" present but not texts.
class ListaLiteNonValida : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

void validaAllenamentiLite(const Json& lista);
// The trainings file's or a backup's JSON text, checked.
Json leggiAllenamentiLite(std::string_view testoJson);

// One line of standard Base64 (with padding) of the gzip (level 6) of the list's JSON.
std::string codificaBackupLite(const Json& lista);
// The backup text back to the list; whitespace and line breaks are ignored. Throws ListaLiteNonValida
// (or std::invalid_argument for the Base64 and gzip layers).
Json decodificaBackupLite(std::string_view testo);
// A backup file: at most kMaxFileBackupLite bytes, then decodificaBackupLite. Blocking.
Json leggiFileBackupLite(const std::string& percorso);
// Writes the backup text atomically, reads it back and decodes it: the export is only reported
// once the file is known to give the list back. Blocking; throws.
void scriviFileBackupLite(const std::string& percorso, const std::string& testo, const Json& lista);
// The older version's text: Base64 of the JSON, not compressed.
Json decodificaVecchioFormatoLite(std::string_view testo);

// "Backup_dd_MM_yyyy.BKDezozirAravuLite" and "Backup_prima_del_ripristino_dd_MM_yyyy_HHmmss.…".
std::string nomeBackupLite(GDateTime* quando);
std::string nomeCopiaPrimaDelRipristino(GDateTime* quando);

struct AnteprimaBackup {
    size_t allenamenti = 0;
    std::optional<GDate> dal, al; // over the dates that read as dd/mm/yyyy
};
AnteprimaBackup anteprimaBackup(const Json& lista);
// "Il backup contiene N allenamenti (dal … al …)."
std::string testoContenutoBackup(const AnteprimaBackup& a);
// "Gli M allenamenti attuali saranno sostituiti; …"; empty when there are none.
std::string testoSostituzione(size_t attuali, const std::string& nomeCopia);

} // namespace tirella
