// The athlete profile: a member's data, photo and bow cards from the replies; the failure text.
#include <gtest/gtest.h>

#include <deque>

#include "app/admin/dettaglio_profilo_arciere_page.h"
#include "app/attachments/preparazione_immagini.h"
#include "tests/screen/screen_fixture.h"

using namespace tirella;
using namespace tirella::test;
using namespace std::chrono_literals;

namespace {

// Wraps a reply that is already known in a coroutine that finishes at once, so the fake sender can
// return the Task<std::string> the page awaits.
Task<std::string> rispondi(std::string r) { co_return r; }

// Builds a real 64×64 PNG filled with one solid colour and returns it base64-encoded, as the photo
// reply would arrive; save_to_buffer allocates buf, and g_free releases it only after the bytes
// are encoded.
std::string fotoBase64() {
    auto pb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 64);
    pb->fill(0x3b82f6ff);
    gchar* buf = nullptr;
    gsize n = 0;
    pb->save_to_buffer(buf, n, "png");
    std::string b64 = codificaBase64(reinterpret_cast<unsigned char*>(buf), n);
    g_free(buf);
    return b64;
}

// The record holds a blank "Società" extra, a first bow with an empty "visete" beside a set
// "visette", and a second bow whose "libbre" is a JSON number rather than a string, so each hiding
// and conversion rule is exercised.
const char* kRecord = R"({"tessera":"100013","nome":"Luigi","cognome":"Bruno","data_di_nascita":"14/05/1990",
 "mano":"Destro","agg":{"Taglia maglia":"M","Società":" "},
 "Archi":[{"tipo":"Olimpico","arco":"","riser":"Hoyt Formula Xi","libbre":"34","visete":"","visette":"Vecchia",
           "asta_e":"X10","punta_e":"110","sequenza_di_tiro":"Piedi paralleli.\nRespiro, trazione, mira, rilascio."},
          {"tipo":"Compound","arco":"Mathews TRX 38","libbre":55,"agg":{"Marca stabilizzatore":"Doinker"}}]})";

class ProfiloArciere : public ScreenTest {
protected:
    // Goes back to the light theme after the base teardown, because the first test switches to
    // dark for its last screenshot.
    void TearDown() override {
        ScreenTest::TearDown();
        applyTheme(false);
    }
    // Queues the replies in request order, record first and photo second. The fake sender logs
    // each request and pops the next reply, answering "no" once the queue is empty. The page is
    // then shown and the call waits until loading ends before settling the layout.
    std::shared_ptr<DettaglioProfiloArcierePage> apri(std::string record, std::string foto) {
        m_risposte = {std::move(record), std::move(foto)};
        auto p = std::make_shared<DettaglioProfiloArcierePage>("100013", [this](std::string t) {
            m_inviati.push_back(t);
            std::string r = m_risposte.empty() ? "no" : m_risposte.front();
            if (!m_risposte.empty()) m_risposte.pop_front();
            return rispondi(r);
        });
        nav().show(p);
        EXPECT_TRUE(waitFor([&] { return !p->inCaricamento(); }));
        settle();
        return p;
    }
    std::vector<std::string> m_inviati;
    std::deque<std::string> m_risposte;
};

TEST_F(ProfiloArciere, DataPhotoAndBowCards) {
    auto p = apri(kRecord, fotoBase64());
    // The two requests go out in this order, each as the command name, "||", then the card number.
    EXPECT_EQ(m_inviati, (std::vector<std::string>{"get_arciere||100013", "get_foto_profilo_arciere_for_admin||100013"}));
    EXPECT_EQ(p->scaffold().title(), "Bruno Luigi");
    EXPECT_TRUE(p->fotoMostrata());
    auto& c = p->corpo();
    EXPECT_TRUE(trova(c, "Tessera: 100013"));
    EXPECT_TRUE(trova(c, "Mano: Destro"));
    EXPECT_TRUE(trova(c, "Dati Aggiuntivi"));
    EXPECT_TRUE(trova(c, "Taglia maglia: M"));
    // The "Società" value is a single space, so its row must not appear at all.
    EXPECT_FALSE(trova(c, "Società:  ")) << "a blank row is left out";
    ASSERT_EQ(p->carteArchi().size(), 2u);
    EXPECT_FALSE(p->carteArchi()[0]->get_expanded()) << "bow cards start closed";
    EXPECT_EQ(p->carteArchi()[0]->get_accessible()->get_name(), "Olimpico, Hoyt Formula Xi");
    screenshot("profilo_arciere_light");
    for (auto* e : p->carteArchi()) e->set_expanded(true);
    settle();
    // The first bow's "visete" is empty, so its "visette" is left out even though it has a value.
    EXPECT_FALSE(trova(c, "Visette: Vecchia")) << "a blank visete hides visette";
    EXPECT_TRUE(trova(c, "FRECCE OUTDOOR"));
    EXPECT_FALSE(trova(c, "FRECCE INDOOR"));
    // The second bow sends 55 as a number, and the card still writes it as plain text.
    EXPECT_TRUE(trova(c, "Libbre: 55")) << "a numeric draw weight shows as text";
    EXPECT_TRUE(trova(c, "Marca stabilizzatore: Doinker"));
    screenshot("profilo_arciere_archi_light");
    applyTheme(true);
    screenshot("profilo_arciere_archi_dark");
}

// "no" refuses the record and "No" refuses the photo, so the title falls back to the generic one
// and only the failure text shows.
TEST_F(ProfiloArciere, RefusedLoadAndNoPhotoNoBows) {
    auto p = apri("no", "No");
    EXPECT_EQ(p->scaffold().title(), "Profilo Atleta");
    EXPECT_TRUE(trova(p->corpo(), "Impossibile caricare il profilo."));
    // Pops the failed page before opening the next one, so the second page is the one shown and
    // searched.
    nav().pop();
    settle();
    // This record has no bows and only one empty extra: no photo, the empty-bows line, and no
    // extras heading, since the only extra row is blank.
    auto q = apri(R"({"nome":"Elena","cognome":"Ricci","agg":{"Taglia":""}})", "No");
    EXPECT_FALSE(q->fotoMostrata());
    EXPECT_TRUE(trova(q->corpo(), "Nessuna foto profilo"));
    EXPECT_TRUE(trova(q->corpo(), "Nessun arco registrato."));
    EXPECT_FALSE(trova(q->corpo(), "Dati Aggiuntivi"));
}

} // namespace
