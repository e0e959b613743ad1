/*
 * Tests the warehouse rules. These cover reading the inventory and loans replies, the availability
 * and date texts, and loan filtering. They also cover parsing quantities to lend or return, the
 * request texts, member suggestions, the article editor's field cleaning, the id returned on
 * creation and the photo limit.
 */
#include <gtest/gtest.h>

#include "app/admin/magazzino_regole.h"
#include "app/dati_personali_regole.h"

using namespace tirella;

TEST(MagazzinoRegole, InventoryAvailabilityAndBadge) {
    // Entries with no id_articolo and non-objects are dropped, and an id sent as text is read. A
    // null descrizione reads as absent, and a null category shows as N/A. A missing lent count is
    // zero.
    auto v = leggiInventario(
        R"([{"id_articolo":1,"nome":"Arco","codice_univoco":"ARC-001","nome_categoria":"Archi","descrizione":null,)"
        R"("quantita_totale":3,"quantita_in_prestito":3},)"
        R"({"id_articolo":"2","nome":"Faretra","codice_univoco":"FAR-2","nome_categoria":null,"quantita_totale":4},)"
        R"({"nome":"senza id"},"rotto",)"
        R"({"id_articolo":3,"nome":"Paglione","codice_univoco":"P","nome_categoria":"Paglioni","quantita_totale":5,)"
        R"("quantita_in_prestito":2}])");
    ASSERT_EQ(v.size(), 3u) << "entries without id, and non-objects, skipped";
    struct Caso {
        long long disponibili;
        bool prestabile;
        const char* testo;
    } casi[] = {{0, false, "Categoria: Archi\nDisponibili: 0 su 3"},
                {4, true, "Categoria: N/A\nDisponibili: 4 su 4"}, // lent count absent: all available
                {3, true, "Categoria: Paglioni\nDisponibili: 3 su 5"}};
    // The rows show disponibili as total minus lent, with prestabile only while that is above
    // zero: 3 minus 3 gives 0 and not lendable.
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].disponibili(), casi[i].disponibili) << i;
        EXPECT_EQ(v[i].prestabile(), casi[i].prestabile) << i;
        EXPECT_EQ(testoDisponibilita(v[i]), casi[i].testo) << i;
    }
    EXPECT_EQ(titoloArticolo(v[0]), "Arco (Cod: ARC-001)");
    EXPECT_EQ(v[1].id, 2) << "an id sent as text is read";
    EXPECT_FALSE(v[0].descrizione);
    // Empty text, "no" and an empty array mean no articles. An object, cut JSON or a bare error
    // word throw.
    for (const char* vuota : {"", "no", "[]"})
        EXPECT_TRUE(leggiInventario(vuota).empty()) << vuota;
    for (const char* rotta : {"{}", "[1,", "Errore"})
        EXPECT_THROW(leggiInventario(rotta), std::exception) << rotta;
}

// Only a full yyyy-mm-dd, alone or followed by a time after a space or T, becomes dd/mm/yyyy.
// Empty text, "None" and "null" show "Nessuna". Any other text, including an unpadded date, is
// shown unchanged.
TEST(MagazzinoRegole, LoanDatesShownByTheOneRule) {
    struct Caso {
        const char* data;
        const char* testo;
    } casi[] = {{"", "Nessuna"},
                {"None", "Nessuna"},
                {"null", "Nessuna"},
                {"2026-03-02", "02/03/2026"},
                {"2026-3-2", "2026-3-2"},
                {"2026-03-02 10:15:00", "02/03/2026"},
                {"2026-03-02T10:15:00", "02/03/2026"},
                {"ieri", "ieri"}};
    for (auto& c : casi)
        EXPECT_EQ(testoDataPrestito(c.data), c.testo) << c.data;
    // A null due date arrives as "", and so shows "Nessuna".
    auto p = leggiPrestitiMagazzino(R"([{"id_prestito":1,"data_scadenza":null,"data_restituzione":null}])");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(testoDataPrestito(p[0].dataScadenza), "Nessuna");
    // A loan whose return date is null counts as open.
    EXPECT_TRUE(p[0].aperto());
}

// The result is the indices into p, in order. InCorso keeps loans with no return date and
// Restituiti those with one. The text is searched in the member and article names regardless of
// case, including accented capitals.
TEST(MagazzinoRegole, LoanFilterByStateAndTextInAnyCase) {
    auto p = leggiPrestitiMagazzino(
        R"([{"id_prestito":1,"nome_arciere":"Rossi Mario","nome_articolo":"Arco","data_restituzione":null},)"
        R"({"id_prestito":2,"nome_arciere":"Rossi Mario","nome_articolo":"Faretra","data_restituzione":"2026-01-02"},)"
        R"({"id_prestito":3,"nome_arciere":"Bianchi Ugo","nome_articolo":"ARCO compound","data_restituzione":null},)"
        R"({"id_prestito":4,"nome_arciere":"Àlvaro Neri","nome_articolo":"Divisa","data_restituzione":"2026-01-03"}])");
    struct Caso {
        const char* testo;
        FiltroPrestiti filtro;
        std::vector<std::size_t> attesi;
    } casi[] = {{"", FiltroPrestiti::Tutti, {0, 1, 2, 3}}, {"", FiltroPrestiti::InCorso, {0, 2}},
                {"", FiltroPrestiti::Restituiti, {1, 3}},  {"ROSSI", FiltroPrestiti::Restituiti, {1}},
                {"arco", FiltroPrestiti::Tutti, {0, 2}}, // on the article, any case
                {"arco", FiltroPrestiti::Restituiti, {}},  {"àlv", FiltroPrestiti::Tutti, {3}}, // accented capitals too
                {"zz", FiltroPrestiti::Tutti, {}}};
    for (auto& c : casi)
        EXPECT_EQ(prestitiFiltrati(p, c.testo, c.filtro), c.attesi) << c.testo << " " << int(c.filtro);
}

// A quantity must be a whole number from 1 up to the maximum. Zero, values over the maximum,
// negative, decimal, empty and non-numeric text give nothing, and with a maximum of 0 even 1 is
// refused.
TEST(MagazzinoRegole, LendingAndReturnQuantities) {
    struct Caso {
        const char* testo;
        long long massimo;
        std::optional<long long> atteso;
    } casi[] = {
        {"0", 3, std::nullopt}, {"4", 3, std::nullopt},  {"abc", 3, std::nullopt}, {"3", 3, 3},           {"1", 3, 1},
        {"", 3, std::nullopt},  {"-1", 3, std::nullopt}, {"2.5", 3, std::nullopt}, {"1", 0, std::nullopt}};
    for (auto& c : casi)
        EXPECT_EQ(quantitaValida(c.testo, c.massimo), c.atteso) << c.testo << " of " << c.massimo;
}

TEST(MagazzinoRegole, RequestTexts) {
    // A missing due date is sent as the word None and a set one as zero-padded yyyy-mm-dd.
    EXPECT_EQ(richiestaCreaPrestito(7, "100014", 2, std::nullopt), "crea_prestito||7||100014||2||None");
    EXPECT_EQ(richiestaCreaPrestito(7, "100014", 2, Giorno{2026, 3, 5}), "crea_prestito||7||100014||2||2026-03-05");
    EXPECT_EQ(richiestaChiudiPrestito(9, 1), "chiudi_prestito||9||1");
    // Day and month are written without padding.
    EXPECT_EQ(giornoBreve(Giorno{2026, 3, 5}), "5/3/2026");
    EXPECT_EQ(giornoBreve(Giorno{2100, 1, 1}), "1/1/2100");
    CampiArticolo c{"Arco", "Archi", "Riser  legno", 6};
    // Adding sends name, description, category and quantity in that order, which is not the order
    // of the CampiArticolo fields. Editing puts the id first. Double spaces inside the description
    // are kept.
    EXPECT_EQ(richiestaAggiungiArticolo(c), "aggiungi_articolo_magazzino||Arco||Riser  legno||Archi||6");
    EXPECT_EQ(richiestaModificaArticolo(4, c), "modifica_articolo_magazzino||4||Arco||Riser  legno||Archi||6");
}

TEST(MagazzinoRegole, MemberSuggestions) {
    // The query is matched in any case against the card and the "Surname Name" text, so "BRUNO L"
    // finds Bruno Luigi. "con" finds a surname and a first name alike, and each suggestion reads
    // "Surname Name (card)".
    std::vector<VoceArciere> a{
        {"100014", "Francesca", "Conti", ""}, {"100013", "Luigi", "Bruno", ""}, {"100020", "Conte", "Rossi", ""}};
    auto nomi = [](const std::vector<VoceArciere>& v) {
        std::vector<std::string> out;
        for (auto& e : v)
            out.push_back(testoSuggerimento(e));
        return out;
    };
    EXPECT_EQ(nomi(suggerimentiArcieri(a, "con")),
              (std::vector<std::string>{"Conti Francesca (100014)", "Rossi Conte (100020)"}));
    EXPECT_EQ(nomi(suggerimentiArcieri(a, "BRUNO L")), (std::vector<std::string>{"Bruno Luigi (100013)"}));
    EXPECT_EQ(nomi(suggerimentiArcieri(a, "10001")).size(), 2u) << "the card number matches too";
    EXPECT_TRUE(suggerimentiArcieri(a, "").empty()) << "no list while the field is empty";
}

TEST(MagazzinoRegole, EditorFields) {
    // Fields are trimmed, and || and line breaks become spaces. An empty category falls back to
    // "Varie" and an empty or unreadable quantity to 1. Zero, negative quantities and names that
    // are blank after cleaning are refused.
    auto c = campiArticolo("  Arco||scuola ", "", "", " riga uno\nriga||due\r\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nome, "Arco scuola");
    EXPECT_EQ(c->categoria, "Varie") << "an empty category";
    EXPECT_EQ(c->quantita, 1) << "an empty quantity";
    EXPECT_EQ(c->descrizione, "riga uno riga due");
    EXPECT_EQ(campiArticolo("Arco", "  ", "abc", "")->quantita, 1) << "unreadable quantity";
    EXPECT_EQ(campiArticolo("Arco", "||", "12", "")->categoria, "Varie") << "a category of only the separator";
    EXPECT_FALSE(campiArticolo("Arco", "", "0", "")) << "zero refused";
    EXPECT_FALSE(campiArticolo("Arco", "", "-3", "")) << "negative refused";
    EXPECT_FALSE(campiArticolo("   ", "", "1", "")) << "blank name refused";
    EXPECT_FALSE(campiArticolo(" || ", "", "1", "")) << "a name that is only the separator is blank once cleaned";
}

TEST(MagazzinoRegole, CreationReplyAndQuantityRefusal) {
    // The creation reply must be a plain positive decimal that fits. Signs, spaces, zero, words
    // and a 20-digit value all give no id.
    EXPECT_EQ(idArticoloCreato("12"), 12);
    EXPECT_EQ(idArticoloCreato("1"), 1);
    for (const char* r : {"0", "-1", "Errore", "", "12a", "no", " 12", "+3", "99999999999999999999"})
        EXPECT_FALSE(idArticoloCreato(r)) << r;
    EXPECT_TRUE(quantitaRifiutata("Errore_Quantita"));
    EXPECT_FALSE(quantitaRifiutata("ok"));
}

// At most five photos per article. The accepted count is the free slots (5 minus those present)
// capped by the number chosen, and it never goes below zero, as with 6 present.
TEST(MagazzinoRegole, PhotoLimit) {
    struct Caso {
        std::size_t presenti, scelte, accettate;
    } casi[] = {{4, 3, 1}, {5, 1, 0}, {0, 7, 5}, {2, 2, 2}, {6, 1, 0}};
    for (auto& c : casi)
        EXPECT_EQ(fotoAccettabili(c.presenti, c.scelte), c.accettate) << c.presenti << "+" << c.scelte;
}
