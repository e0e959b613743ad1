// Score links: the address of a score sheet with the sheet's data packed into its query or fragment.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirella {

// One arrow on a visual sheet: its number (1 to arrows per end), centre in face-radius units.
struct Freccia {
    int numero = 1;
    double x = 0;
    double y = 0;
    bool operator==(const Freccia&) const = default;
};
using Bersaglio = std::vector<Freccia>;      // arrows in placing order
using VoleeVisuale = std::vector<Bersaglio>; // one entry per target
using VoleeVisuali = std::vector<VoleeVisuale>;

// The pieces of an address. Throws std::invalid_argument on a malformed one.
struct IndirizzoScore {
    std::string schema; // "https"
    std::string host;   // host[:port]
    std::string percorso;
    std::string query;     // without "?"
    std::string frammento; // without "#"
    bool haQuery = false;
    bool haFrammento = false;

    static IndirizzoScore parse(std::string_view link);
};

// Query-string pairs: "&"-separated, split at the first "=", percent-decoded with "+" as a blank.
// A repeated key keeps its last value. A "%" without two hex digits after it is read as itself.
class ParametriScore {
public:
    static ParametriScore daTesto(std::string_view testo);
    // The fragment when the address has one, else the query.
    static ParametriScore daIndirizzo(const IndirizzoScore& indirizzo);
    static ParametriScore daLink(std::string_view link) { return daIndirizzo(IndirizzoScore::parse(link)); }

    bool contiene(std::string_view chiave) const;
    std::optional<std::string> valore(std::string_view chiave) const;
    std::string valoreO(std::string_view chiave, std::string predefinito = {}) const;

private:
    std::vector<std::pair<std::string, std::string>> m_coppie;
};

// A "%" without two hex digits after it stays as it is.
std::string percentDecode(std::string_view testo, bool piuComeSpazio);
// Keeps A-Z a-z 0-9 and -_.!~*'(), escapes every other byte as %XX.
std::string percentEncodeComponent(std::string_view testo);
std::string base64Encode(std::string_view byte);
// Standard or URL-safe alphabet, padding optional. Throws std::invalid_argument.
std::string base64Decode(std::string_view testo);

// The sheet path a new score gets from the training's "tipo" (exact comparison).
std::string percorsoPerTipo(std::string_view tipo);
// A new score link: support site + path + "?nome=…&tessera=…&giorno=dd-MM-yyyy".
std::string nuovoLinkScore(std::string_view tipo, const nlohmann::ordered_json& arciere, std::string_view giorno,
                           std::string_view sitoSupporto);

bool isLinkVisuale(std::string_view link);

// The value of "tot" of a link; 0 when the link cannot be read or has no integer total.
int totaleLink(std::string_view link);

// A position in face-radius units as links store it: whole thousandths, rounded to the nearest.
long inMillesimi(double v);
// The position a link gives back for v: arrows are scored at this value, so that the stored ends,
// the sums shown and the stored total agree.
double arrotondaMillesimi(double v);

// The JSON text of visual ends: [[[[n, x*1000, y*1000], …], …], …], positions rounded.
std::string codificaVolee(const VoleeVisuali& volee);
// The value of "d" as it stands in the parameters (percent-encoded again or not). Throws on bad
// base64, bad JSON or a wrong shape.
VoleeVisuali decodificaVolee(std::string_view d);

// The visual link after saving: scheme://host path ? original query # frecce=…&bersagli=…&d=…&tot=…[&comp=1].
std::string linkVisualeSalvato(const IndirizzoScore& originale, int frecce, int bersagli, const VoleeVisuali& volee,
                               int totale, bool compound);

// The table link after saving: the three texts are inserted as read, data is the plain base64.
std::string linkTabellaSalvato(const IndirizzoScore& originale, std::string_view nome, std::string_view tessera,
                               std::string_view giorno, const std::vector<std::string>& celle, int totale);

} // namespace tirella
