// Copies and checks of the club's SQLite database, safe while the server is writing to it.
#pragma once

#include <string>

namespace tirella::server {

// Writes a consistent copy of the database at `origine` (it may be open in a running server) to
// `destinazione` through SQLite's online backup API. The copy is checked before it replaces
// `destinazione`, so a failed backup never leaves a half-written file there. Throws with the reason.
void copiaDatabase(const std::string& origine, const std::string& destinazione);

// PRAGMA integrity_check on a database opened read-only. Returns the problems found, one per line;
// empty when the file is sound. Throws when the file cannot be opened at all.
std::string verificaDatabase(const std::string& percorso);

} // namespace tirella::server
