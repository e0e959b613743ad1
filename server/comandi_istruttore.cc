// The coach's command words: his library of technical sheets, the trainings he assigns to an
// athlete and his note about the athlete.
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/json_sicuro.h"
#include "server/club_server.h"

namespace tirella::server {

namespace {
// One note per card, since the card is the primary key. IF NOT EXISTS lets the schema run on every
// start without touching notes already stored.
const char* kSchemaIstruttore = R"(
CREATE TABLE IF NOT EXISTS note_istruttore(
  tessera TEXT PRIMARY KEY,
  testo TEXT NOT NULL);
)";

// Pictures of one sheet: a JSON list of standard base64 texts, each decoded to its bytes; nothing
// when the list or any text is malformed.
std::optional<std::vector<std::string>> immaginiDaRichiesta(const std::string& testo) {
    // A body that is not JSON, or is not an array, gives nothing. An empty array passes and yields
    // an empty list of pictures.
    auto lista = jsonDaRichiesta(testo);
    if (!lista || !lista->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (auto& v : *lista) {
        // A single non-string entry rejects the whole list, so a sheet never gets a partial set of
        // pictures.
        if (!v.is_string()) return std::nullopt;
        const std::string& b64 = v.get_ref<const std::string&>();
        // Only the base64 alphabet and '=' are admitted, with a length that is a multiple of four.
        // For example, a 4-character text passes and a 3-character one fails. An empty text is
        // refused, so every picture has some bytes.
        if (b64.empty() || b64.size() % 4 != 0 ||
            b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
                std::string::npos)
            return std::nullopt;
        gsize n = 0;
        // g_base64_decode returns a new buffer and puts its length in n. The string is built from
        // n rather than from a terminator, so zero bytes inside a picture survive, and the buffer
        // is freed once copied.
        guchar* dati = g_base64_decode(b64.c_str(), &n);
        out.emplace_back(reinterpret_cast<const char*>(dati), n);
        g_free(dati);
    }
    return out;
}

// A member the coach may work on: an existing card that is not the base account.
bool atletaValido(Database& db, const std::string& tessera) {
    // An unknown card returns no name and so reads as invalid, the same answer as the base
    // account.
    auto nome = db.testo("SELECT nome FROM arcieri WHERE tessera = ?", {tessera});
    return nome && *nome != "base";
}
} // namespace

// An upsert on the card key. The first note inserts a row and any later one overwrites its text,
// so a card never has two rows.
void ClubServer::salvaNotaIstruttore(const std::string& tessera, const std::string& nota) {
    m_db.esegui("INSERT INTO note_istruttore(tessera, testo) VALUES(?, ?) "
                "ON CONFLICT(tessera) DO UPDATE SET testo = excluded.testo",
                {tessera, nota});
}

// Puts the stored note into slot 3 of the record's "vet", first padding slots 0–2 with empty
// arrays; a "vet" holding one array becomes [that, [], [], note]. Only rec changes: the caller
// must save it. With no note, or a record that is not an object, nothing happens.
void ClubServer::applicaNotaIstruttore(const std::string& tessera, Json& rec) {
    auto nota = m_db.testo("SELECT testo FROM note_istruttore WHERE tessera = ?", {tessera});
    if (!nota || !rec.is_object()) return;
    // A missing or non-array "vet" is replaced by an empty array, so the padding below always
    // works on an array.
    if (!rec.contains("vet") || !rec["vet"].is_array()) rec["vet"] = Json::array();
    auto& vet = rec["vet"];
    while (vet.size() < 3) vet.push_back(Json::array());
    // With exactly three slots the note is appended. With four or more, slot 3 is overwritten and
    // any later slots are kept.
    if (vet.size() < 4) vet.push_back(*nota);
    else vet[3] = *nota;
}

void ClubServer::_registraComandiIstruttore() {
    // The table is created before any handler is registered, so note queries never find it
    // missing.
    m_db.script(kSchemaIstruttore);
    const std::vector<std::string> istruttori{"A_", "Am_"};

    // The sheets the coach wrote.
    registra("get_allegati_allenamenti_propri", istruttori, [this](Collegamento& c, const std::string&) {
        // Each sheet goes out as id, title and description only, in ascending id. Pictures are
        // fetched one at a time through the picture command.
        Json out = Json::array();
        for (auto& r : m_db.interroga("SELECT id, titolo, descrizione FROM allegati_allenamento "
                                      "WHERE tessera_autore = ? ORDER BY id",
                                      {c.tessera}))
            out.push_back(Json{{"id", std::get<int64_t>(r[0])}, {"titolo", comeTesto(r[1])},
                               {"descrizione", comeTesto(r[2])}});
        return scriviJson(out);
    });

    // Coaches read any picture; a member those of a sheet on one of his assigned trainings.
    registra("get_imagine_allegato_allenamento", {}, [this](Collegamento& c, const std::string& resto) -> std::string {
        // The request is id||position. Too few fields, or either value rejected by idAllegato,
        // answers "no".
        auto campi = dividiCampi(resto, 2);
        if (campi.size() < 2) return "no";
        auto id = idAllegato(campi[0]);
        auto posizione = idAllegato(campi[1]);
        if (!id || !posizione) return "no";
        // This command has an empty role list and checks roles itself. Holders of "A_" or "Am_"
        // skip the assignment test; anyone else passes only if assegnatoAlSocio finds the sheet in
        // their own record.
        std::string codici = codiciRuolo(c.tessera);
        if (!haCodice(codici, "A_") && !haCodice(codici, "Am_")) {
            auto rec = record(c.tessera);
            if (!rec || !assegnatoAlSocio(*rec, *id)) return "no";
        }
        // The stored base64 text goes back unchanged. A position with no picture answers "no", not
        // an empty text.
        return m_db.testo("SELECT base64 FROM immagini_allegato WHERE id_allegato = ? AND posizione = ?",
                          {*id, *posizione})
            .value_or("no");
    });

    registra("aggiungi_allegato_allenamento", istruttori,
             [this](Collegamento& c, const std::string& resto) -> std::string {
                 // The request is title||description||pictures JSON. The cheap length limits are
                 // tested before any decoding. The answer is the new sheet's id as decimal text.
                 auto campi = dividiCampi(resto, 3);
                 if (campi.size() < 3 || campi[0].size() > kMassimoTitolo || campi[1].size() > kMassimoTesto)
                     return "no";
                 auto immagini = immaginiDaRichiesta(campi[2]);
                 if (!immagini) return "no";
                 return std::to_string(aggiungiAllegato(c.tessera, campi[0], campi[1], *immagini));
             });

    // Only the author or an administrator changes or deletes a sheet.
    auto puoModificare = [this](Collegamento& c, int64_t id) {
        // The author is read again on each call. An unknown sheet id gives false, so editing or
        // deleting it answers "no". An "Am_" holder who is not the author is refused.
        auto autore = m_db.testo("SELECT tessera_autore FROM allegati_allenamento WHERE id = ?", {id});
        return autore && (*autore == c.tessera || haCodice(codiciRuolo(c.tessera), "A_"));
    };

    registra("modifica_dettagli_allegato_allenamento", istruttori,
             [this, puoModificare](Collegamento& c, const std::string& resto) -> std::string {
                 // The request is id||title||description||pictures. Pictures are decoded before
                 // the transaction opens, so a malformed list leaves the sheet untouched.
                 auto campi = dividiCampi(resto, 4);
                 if (campi.size() < 4 || campi[1].size() > kMassimoTitolo || campi[2].size() > kMassimoTesto)
                     return "no";
                 auto id = idAllegato(campi[0]);
                 if (!id || !puoModificare(c, *id)) return "no";
                 auto immagini = immaginiDaRichiesta(campi[3]);
                 if (!immagini) return "no";
                 // The text update and the picture rewrite are committed together.
                 Database::Transazione t(m_db);
                 m_db.esegui("UPDATE allegati_allenamento SET titolo = ?, descrizione = ? WHERE id = ?",
                             {campi[1], campi[2], *id});
                 scriviImmaginiAllegato(*id, *immagini);
                 t.commit();
                 return "ok";
             });

    registra("elimina_allegato_allenamento", istruttori,
             [this, puoModificare](Collegamento& c, const std::string& resto) -> std::string {
                 auto id = idAllegato(resto);
                 if (!id || !puoModificare(c, *id)) return "no";
                 Database::Transazione t(m_db);
                 // Both deletions share one transaction, so once committed no picture row outlives
                 // its sheet.
                 m_db.esegui("DELETE FROM immagini_allegato WHERE id_allegato = ?", {*id});
                 m_db.esegui("DELETE FROM allegati_allenamento WHERE id = ?", {*id});
                 t.commit();
                 return "ok";
             });

    // The athlete's assigned trainings (position 2 of his "vet").
    registra("get_allenamenti", istruttori, [this](Collegamento&, const std::string& tessera) -> std::string {
        // The whole request is the card. An unknown card or the base account answers "no".
        if (!atletaValido(m_db, tessera)) return "no";
        auto rec = record(tessera);
        if (!rec) return "no";
        auto vet = rec->find("vet");
        // An athlete with no array in slot 2 yet reads as an empty list, "[]", rather than a
        // refusal.
        if (vet == rec->end() || !vet->is_array() || vet->size() <= 2 || !(*vet)[2].is_array()) return "[]";
        return scriviJson((*vet)[2]);
    });

    // The coach's whole list replaces position 2; the athlete's open sessions hear of it.
    registra("set_allenamenti", istruttori, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto, 2);
        // The request is card||JSON list. Every element must be an object: "[{},{}]" passes, "[1]"
        // answers "no".
        if (campi.size() < 2 || !atletaValido(m_db, campi[0])) return "no";
        auto lista = jsonDaRichiesta(campi[1]);
        if (!lista || !lista->is_array()) return "no";
        for (auto& a : *lista)
            if (!a.is_object()) return "no";
        auto rec = record(campi[0]);
        if (!rec || !rec->is_object()) return "no";
        if (!rec->contains("vet") || !(*rec)["vet"].is_array()) (*rec)["vet"] = Json::array();
        auto& vet = (*rec)["vet"];
        while (vet.size() < 3) vet.push_back(Json::array());
        vet[2] = std::move(*lista);
        // Reapplying the note keeps slot 3 in step with the note table before saving.
        // salvaRecord's answer becomes this command's answer.
        applicaNotaIstruttore(campi[0], *rec);
        return salvaRecord(campi[0], *rec, &c);
    });

    registra("get_note_dell_istruttore", istruttori, [this](Collegamento&, const std::string& tessera) -> std::string {
        if (!atletaValido(m_db, tessera)) return "no";
        auto nota = m_db.testo("SELECT testo FROM note_istruttore WHERE tessera = ?", {tessera});
        // A missing or empty note answers an empty text. Otherwise the note is sent
        // base64-encoded.
        if (!nota || nota->empty()) return "";
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(nota->data()), nota->size());
        std::string out = b64;
        g_free(b64);
        return out;
    });

    registra("set_note_dell_istruttore", istruttori, [this](Collegamento& c, const std::string& resto) -> std::string {
        auto campi = dividiCampi(resto, 2);
        // The length cap applies to the encoded text, not to the decoded note.
        if (campi.size() < 2 || !atletaValido(m_db, campi[0]) || campi[1].size() > kMassimoTesto) return "no";
        const std::string& b64 = campi[1];
        // Unlike a picture, an empty text passes here: 0 is a multiple of 4. It decodes to an
        // empty note, which is then stored.
        if (b64.size() % 4 != 0 ||
            b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
                std::string::npos)
            return "no";
        gsize n = 0;
        guchar* dati = g_base64_decode(b64.c_str(), &n);
        std::string nota(reinterpret_cast<const char*>(dati), n);
        g_free(dati);
        // The decoded bytes must be valid UTF-8 before they are stored, since the note also goes
        // into the JSON record.
        if (!g_utf8_validate(nota.data(), gssize(nota.size()), nullptr)) return "no";
        // The note is saved before the record is read. If the record is missing, the note stays
        // saved but the answer is "no". salvaRecord's answer is ignored here.
        salvaNotaIstruttore(campi[0], nota);
        auto rec = record(campi[0]);
        if (!rec) return "no";
        applicaNotaIstruttore(campi[0], *rec);
        salvaRecord(campi[0], *rec, &c);
        return "ok";
    });
}

} // namespace tirella::server
