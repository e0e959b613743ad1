// Rules of the home screen, without widgets.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/storage.h"

namespace tirella {

// The latest bulletin messages of a "get_messaggi_bacheca" reply: "", "no" and "[]" are none; a
// reply that is not a list throws; elements that are not objects are skipped.
std::vector<Json> leggiUltimiMessaggi(const std::string& risposta);

enum class ColoreBanner { Rosso, Arancione };

struct BannerCertificato {
    std::string testo;
    ColoreBanner colore;
};

// Parses the leading calendar date of an ISO 8601 text ("2025-03-01", "2025-03-01 10:00:00",
// "20250301"); nothing for anything else.
std::optional<GDate> leggiDataIso(const std::string& testo);

// The certificate banner for an expiry text and today's date; days are counted between calendar
// dates, so a daylight-saving change never shifts them.
std::optional<BannerCertificato> bannerCertificato(const std::string& scadenza, const GDate& oggi);

// Label of the staff button by the role codes; empty when no code is present.
std::string etichettaStaff(const std::string& ruoli);

struct LayoutStrumenti {
    bool grigliaDueRighe; // true: two-row grid that scrolls horizontally
    int perRiga;          // n
    double lato;          // tile side when wrapping
};
LayoutStrumenti layoutStrumenti(double larghezza);

// Appends "mode=dark"/"mode=light" after "?" or "&".
std::string conParametroTema(const std::string& indirizzo, bool scuro);

struct Strumento {
    std::string titolo;
    std::string percorso;
    bool federazione; // the federation's site, otherwise the support site
    bool parametroTema;
};
const std::vector<Strumento>& strumentiHome();

// The first rule of the password change that refuses, or nothing when the change may be sent.
std::optional<std::string> controllaNuovaPassword(const std::string& nuova, const std::string& conferma);

} // namespace tirella
