// Requests of any bytes straight into the reference server's dispatch, as frames: the first byte of
// each payload picks the sender (odd: an administrator, even: a plain member), the rest is the
// request. No crash, no leak, and memory bounded by the input. Every input starts from the same club:
// its writes are rolled back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/frame_reader.h"
#include "server/club_server.h"

using tirella::Json;
using tirella::server::ClubServer;
using tirella::server::Collegamento;

namespace {

ClubServer& server() {
    static ClubServer* s = [] {
        tirella::server::OpzioniServer o;
        o.iterazioniPassword = 1;
        o.threadHash = 1;
        auto* club = new ClubServer(":memory:", o);
        Json vet = Json::array({Json::array(), Json::array(),
                                Json::array({Json{{"data", "01-02-2025"},
                                                  {"cose_da_fare", "Tre volée\n\nAllegat_ijd87:1,"},
                                                  {"descrizione", ""},
                                                  {"tipo", "Indoor"},
                                                  {"score", Json::array()}}}),
                                ""});
        club->creaArciere("000000", "base", "base", "", Json{{"nome", "base"}, {"Archi", Json::array()}});
        club->creaArciere("100", "Mario", "Rossi", "pw-admin-1", Json{{"tessera", "100"}, {"vet", vet}});
        club->creaArciere("200", "Elena", "Ricci", "pw-socio-1", Json{{"tessera", "200"}, {"vet", vet}});
        club->aggiungiAllegato("100", "Postura", "", {"\x89PNG"});
        club->aggiungiMessaggio("Benvenuti", "Testo", Json::array());
        auto ruoli = club->ruoliJson();
        ruoli["Admin"] = Json::array({"100"});
        ruoli["Istruttori"] = Json::array({"100"});
        club->salvaRuoli(ruoli);
        return club;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClubServer& s = server();
    s.db().script("SAVEPOINT fuzz");
    Collegamento socio, admin;
    socio.tessera = socio.tesseraAutenticata = "200";
    admin.tessera = admin.tesseraAutenticata = "100";
    tirella::FrameReader reader;
    reader.feed(reinterpret_cast<const char*>(data), size, [&](std::string_view p) {
        if (p.empty()) return;
        Collegamento& chi = (uint8_t(p[0]) & 1) ? admin : socio;
        std::string risposta = s.eseguiComando(chi, std::string(p.substr(1)));
        // An "exit" or an assistance request changes who the link acts for: back to the start.
        if (chi.tessera.empty() || chi.tesseraAutenticata.empty())
            chi.tessera = chi.tesseraAutenticata = &chi == &admin ? "100" : "200";
        (void)risposta;
    });
    s.db().script("ROLLBACK TO fuzz; RELEASE fuzz");
    return 0;
}
