// The home screen against a scripted club link: what the home page shows, the drawer's password
// change, server pushes, leaving assistance mode and the back action.
#include <atk/atk.h>
#include <glib/gstdio.h>

#include <algorithm>

#include "app/attesa_pulsante.h"
#include "app/dati_globali_chiavi.h"
#include "app/home_page.h"
#include "app/login_page.h"
#include "tests/screen/home_fixture.h"

namespace tirella::test {
namespace {

// Opens Home once and checks the texts of the home column, the photo hash stored on disk and which
// title-bar buttons show, then checks that a second opening uses the cached photo, the scrolled
// layout in both themes and the addresses the tool buttons open. Each label is looked up by its
// text, and the streamed `t` names the one that is missing.
TEST_F(HomeTest, HomePageShowsTheSessionAndLoadsPhotoMessagesAndChart) {
    auto h = apriHome();
    auto& col = h->colonnaHome();
    for (const char* t : {"Campo chiuso", "Il tuo Certificato Medico scade tra 12 giorni", "Giulia", "Rossi",
                          "Dati Personali", "Strumenti", "Bacheca Società", "Gara sociale", "Senza Titolo",
                          "Statistiche Gare (Totale: 20)", "Le mie gare", "Pannello Amministratore", "Ranking",
                          "Calendario"})
        EXPECT_NE(trova(col, t), nullptr) << t;
    // The bulletin card is one button; its messages are read out through its description.
    EXPECT_EQ(std::string(trova(col, "Bacheca Società")->get_accessible()->get_description()),
              "Gara sociale: Domenica alle 9 al campo.\nSenza Titolo: Quote 2026");
    // The photo was stored under the card's name with its hash.
    gchar* hash = nullptr;
    // The hash is stored as its own file next to the photo, named after card 1001.
    // g_file_get_contents allocates the buffer, and g_free releases it after the comparison.
    ASSERT_TRUE(g_file_get_contents((supportDir() + "/foto_profilo_1001.hash").c_str(), &hash, nullptr, nullptr));
    EXPECT_STREQ(hash, "hash-1");
    g_free(hash);
    // On the home page the menu button shows and the add button is hidden; the next test checks
    // the reverse on page 0.
    EXPECT_TRUE(h->pulsanteMenu().get_visible());
    EXPECT_FALSE(h->pulsanteAggiungi().get_visible());
    screenshot("home_light");

    // A second opening with the same hash reads the cached file: no photo download.
    dimenticaRichieste();
    auto h2 = apriHome();
    auto r = richieste();
    // The stored hash matches the one the server gives, so the second Home sends one hash request
    // and no photo download.
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_foto_profilo"), 0);
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_hash_foto_profilo"), 1);

    applyTheme(true);
    screenshot("home_dark");
    // The lower half: bulletin, chart and staff button.
    auto* scorri = dynamic_cast<Gtk::ScrolledWindow*>(h2->colonnaHome().get_parent()->get_parent());
    ASSERT_NE(scorri, nullptr);
    // Setting the value to the adjustment's upper bound scrolls to the bottom, because GTK clamps
    // the value to upper minus the page size.
    scorri->get_vadjustment()->set_value(scorri->get_vadjustment()->get_upper());
    screenshot("home_dark_bottom");
    applyTheme(false);
    screenshot("home_light_bottom");
    // Scrolls back to the top before the tool buttons in the upper half are pressed.
    scorri->get_vadjustment()->set_value(0);

    // The tools and "Le mie gare" open their addresses, with the theme where it belongs.
    auto& col2 = h2->colonnaHome();
    click(*trova<Gtk::Button>(col2, "Calcolatrice"));
    click(*trova<Gtk::Button>(col2, "Le mie gare"));
    // The browser opens asynchronously, so the test waits for both addresses. The ASSERT on the
    // size keeps the indexing below in range.
    EXPECT_TRUE(waitFor([&] { return browser->aperti.size() == 2; }));
    ASSERT_EQ(browser->aperti.size(), 2u);
    // The theme was set back to light before the clicks, so the calculator address carries
    // mode=light.
    EXPECT_NE(browser->aperti[0].find("/vari/calcolatrice.html?mode=light"), std::string::npos);
    EXPECT_NE(browser->aperti[1].find("/Fitarco/MieGare.php?tessera=1001"), std::string::npos);
    // The personal races address carries the card number and never the dark mode flag, even though
    // a dark theme was used earlier in the test.
    EXPECT_EQ(browser->aperti[1].find("mode=dark"), std::string::npos);
}

// Checks that the navigation bar and the page view follow each other in both directions, and that
// the tool tiles keep a fixed size and wrap into rows as the window narrows.
TEST_F(HomeTest, FrameMovesBetweenPagesAndToolsFollowTheWidth) {
    auto h = apriHome();
    // Item 0 leads to the page where the add button replaces the menu button.
    click(h->barraNavigazione().item(0));
    EXPECT_EQ(h->pageView().current(), 0);
    EXPECT_TRUE(h->pulsanteAggiungi().get_visible());
    EXPECT_FALSE(h->pulsanteMenu().get_visible());
    // A move made in code, with the second argument false, still updates the bar's selection to 1.
    h->pageView().goTo(1, false);
    EXPECT_EQ(h->barraNavigazione().selected(), 1);
    EXPECT_TRUE(h->pulsanteMenu().get_visible());

    window().resize(540, 800);
    // A resize is handled asynchronously, so the test waits until the allocation reports 540. The
    // 500 ms settle then lets the tool grid lay itself out again.
    ASSERT_TRUE(waitFor([&] { return window().get_allocated_width() == 540; }));
    settle(std::chrono::milliseconds(500));
    auto* tile = trova<Gtk::Button>(h->strumenti(), "Ranking");
    ASSERT_NE(tile, nullptr);
    // At 540 px each tool tile keeps a 100 × 100 allocation.
    EXPECT_EQ(tile->get_allocated_width(), 100);
    EXPECT_EQ(tile->get_allocated_height(), 100);
    screenshot("home_narrow");
    // At 500 px the tiles fall into two rows that scroll sideways.
    window().resize(500, 800);
    settle(std::chrono::milliseconds(500));
    // Two rows scrolling sideways: the second tile sits under the first.
    auto* t0 = trova<Gtk::Button>(h->strumenti(), "Ranking");
    auto* t1 = trova<Gtk::Button>(h->strumenti(), "Distanze HF");
    ASSERT_TRUE(t0 && t1);
    // Equal x with a greater y shows that "Distanze HF" is laid out directly below "Ranking".
    EXPECT_EQ(t0->get_allocation().get_x(), t1->get_allocation().get_x());
    EXPECT_GT(t1->get_allocation().get_y(), t0->get_allocation().get_y());
}

TEST_F(HomeTest, PasswordChangeRefusesBadInputAndUpdatesTheRelogin) {
    // Loads the preferences and turns on saved credentials, so that a successful change also
    // writes the new password to the keyring stub checked at the end.
    runTask(PreferenceStore::instance().load());
    runTask(PreferenceStore::instance().setBool(chiavi::salvaCredenziali, true));
    auto h = apriHome();
    click(h->pulsanteMenu());
    settle();
    // The menu button opens the drawer on the end side of the scaffold.
    EXPECT_TRUE(h->scaffold().endDrawerOpen());
    screenshot("home_drawer");
    click(h->voceCassetto("Cambia Password"));
    // The dialog appears as a modal on the overlay, and topFrame is the dialog's frame, where the
    // fields are searched.
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal(); }));
    auto* dlg = overlay().topFrame();
    // The lookup by name runs again on each call, so every case reads the dialog's current
    // entries.
    auto campo = [&](const char* nome) { return trova<Gtk::Entry>(*dlg, nome); };
    auto* salva = trova<Gtk::Button>(*dlg, "Salva");
    ASSERT_TRUE(campo("Vecchia password") && campo("Nuova password") && campo("Conferma password") && salva);
    struct Caso {
        const char* nuova;
        const char* conferma;
        const char* errore;
    };
    // The cases cover a confirmation that differs from the new password, two texts containing '|'
    // characters (the '||' separator is the one seen in the request at the end of this test),
    // blanks only, and 7 characters, one short of the minimum. The old password stays empty during
    // all of them.
    for (Caso c : {Caso{"abcdefgh", "abcdefgx", "Errore, le password non corrispondono"},
                   Caso{"abc||defgh", "abc||defgh", "Errore, caratteri non accettati"},
                   Caso{"abc&|&defgh", "abc&|&defgh", "Errore, caratteri non accettati"},
                   Caso{"   ", "   ", "Errore, completa i campi"}, Caso{"abc1234", "abc1234", "Errore, minimo 8 caratteri"}}) {
        campo("Nuova password")->set_text(c.nuova);
        campo("Conferma password")->set_text(c.conferma);
        click(*salva);
        EXPECT_NE(trova(*dlg, c.errore), nullptr) << c.errore;
    }
    campo("Vecchia password")->set_text("vecchia-password");
    screenshot("home_password");

    // risposte maps a command word to the scripted reply. "no" makes the server refuse the old
    // password.
    risposte["change_pass"] = "no";
    campo("Nuova password")->set_text("nuova-pass");
    campo("Conferma password")->set_text("nuova-pass");
    click(*salva);
    EXPECT_TRUE(waitFor([&] { return trova(*dlg, "Errore, la vecchia password non è corretta") != nullptr; }));
    // After a refused change the connection keeps the old password.
    EXPECT_EQ(connessione->password, "vecchia-password");

    // The fields are unchanged, so this second press sends the same request and is now accepted.
    risposte["change_pass"] = "ok";
    click(*salva);
    EXPECT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    EXPECT_EQ(overlay().currentMessage(), "Password cambiata con successo!");
    EXPECT_EQ(connessione->password, "nuova-pass");
    // Saved credentials were turned on, so the keyring stub now holds the new password.
    EXPECT_EQ(cassaforte->valori[chiavi::segretoPassword], "nuova-pass");
    // The last request on the newest connection carries the old and the new password, joined by
    // '||'.
    EXPECT_EQ(peer->connessioni.back()->richieste.back(), "change_pass||vecchia-password||nuova-pass");
}

// For each scripted reply, opens the Telegram dialog and checks the id it shows and the request it
// sends. Then a delayed reply checks that the save button waits and ignores a second press.
TEST_F(HomeTest, TelegramDialogShowsTheStoredIdAndSavesTheNewOneOrNull) {
    struct Caso {
        const char* risposta; // to "get_idTelegram"
        const char* mostrato; // in the field when the dialog opens
        const char* scritto;
        const char* inviato;
    };
    auto h = apriHome();
    for (Caso c : {Caso{"123456", "123456", "987654", "set_idTelegram||987654"},
                   Caso{"No", "", "0", "set_idTelegram||NULL"}, Caso{"", "", "", "set_idTelegram||NULL"}}) {
        // Labels any failure with the reply of the round it happened in.
        SCOPED_TRACE(c.risposta);
        risposte["get_idTelegram"] = c.risposta;
        click(h->pulsanteMenu());
        settle();
        click(h->voceCassetto("Associa a Telegram"));
        // The wait also checks the dialog title, so a modal that is still closing from the
        // previous round is not taken for the new dialog.
        ASSERT_TRUE(waitFor([&] { return overlay().hasModal() && trova(*overlay().topFrame(), "Associa Telegram"); }));
        // Choosing a drawer item closes the drawer.
        EXPECT_FALSE(h->scaffold().endDrawerOpen());
        auto* dlg = overlay().topFrame();
        auto* campo = trova<Gtk::Entry>(*dlg, "ID Telegram");
        auto* salva = trova<Gtk::Button>(*dlg, "Salva");
        ASSERT_TRUE(campo && salva);
        EXPECT_EQ(std::string(campo->get_text()), c.mostrato);
        campo->set_text(c.scritto);
        click(*salva);
        EXPECT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
        EXPECT_EQ(overlay().currentMessage(), "ID Telegram salvato!");
        EXPECT_EQ(peer->connessioni.back()->richieste.back(), c.inviato);
        // Lets the success message and the closing dialog finish before the next round reopens the
        // drawer.
        settle();
    }

    // A slow server: "Salva" waits with its spinner and a second press sends nothing.
    pauseMs["set_idTelegram"] = 600;
    click(h->pulsanteMenu());
    settle();
    click(h->voceCassetto("Associa a Telegram"));
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal() && trova(*overlay().topFrame(), "Associa Telegram"); }));
    auto* salva = trova<Gtk::Button>(*overlay().topFrame(), "Salva");
    ASSERT_TRUE(salva);
    dimenticaRichieste();
    click(*salva);
    // At 100 ms the reply is still held back, so the button is in AttesaPulsante's waiting state
    // and insensitive.
    settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(AttesaPulsante::inAttesa(*salva));
    EXPECT_FALSE(salva->get_sensitive());
    // A second press through the accessibility action, which bypasses pointer input. The single
    // logged request shows that it sent nothing.
    atk_action_do_action(ATK_ACTION(salva->get_accessible()->gobj()), 0);
    EXPECT_TRUE(waitFor([&] { return !overlay().hasModal(); }));
    settle();
    EXPECT_EQ(richieste(), std::vector<std::string>{"set_idTelegram"});
}

// Checks the three ways the notification history gets its token: the stored one, one fetched from
// the server and kept, or none, which shows a message instead.
TEST_F(HomeTest, NotificationHistoryUsesTheStoredTokenOrFetchesOne) {
    auto h = apriHome();
    auto apri = [&] {
        click(h->pulsanteMenu());
        settle();
        click(h->voceCassetto("Cronologia Notifiche"));
    };
    // The token and last_id=0 are appended to this address.
    const std::string indirizzo = Settings::get().supportSite + "/NotificationApp/cronologia.php?token=";

    // A stored token is used as it is, without asking the server.
    cassaforte->valori[chiavi::segretoTokenNotifica] = "tok-salvato";
    dimenticaRichieste();
    apri();
    ASSERT_TRUE(waitFor([&] { return !browser->aperti.empty(); }));
    EXPECT_EQ(browser->aperti.back(), indirizzo + "tok-salvato&last_id=0");
    auto r = richieste();
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_tokenNotifica"), 0);
    // Opening the history also pushes a page. Popping it, and waiting until Home is on top, starts
    // the next case from Home.
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return nav().top() == h; }));
    settle();

    // "NULL" stored: the server's token is fetched and kept.
    cassaforte->valori[chiavi::segretoTokenNotifica] = "NULL";
    risposte["get_tokenNotifica"] = "tok-nuovo";
    apri();
    ASSERT_TRUE(waitFor([&] { return browser->aperti.size() == 2; }));
    EXPECT_EQ(browser->aperti.back(), indirizzo + "tok-nuovo&last_id=0");
    EXPECT_EQ(cassaforte->valori[chiavi::segretoTokenNotifica], "tok-nuovo");
    nav().pop();
    ASSERT_TRUE(waitFor([&] { return nav().top() == h; }));
    settle();

    // No token anywhere: the red message, nothing opened, nothing stored.
    cassaforte->valori.erase(chiavi::segretoTokenNotifica);
    risposte["get_tokenNotifica"] = "No";
    apri();
    EXPECT_TRUE(waitFor([&] { return overlay().currentMessage() == "Cronologia notifiche non disponibile."; }));
    // The count stays at the two earlier openings.
    EXPECT_EQ(browser->aperti.size(), 2u);
    EXPECT_EQ(cassaforte->valori.count(chiavi::segretoTokenNotifica), 0u);
}

// A keyring that fails gives its own message, asks the server nothing and opens no address.
TEST_F(HomeTest, NotificationHistoryTellsAKeyringFailureFromAServerError) {
    auto h = apriHome();
    auto apri = [&] {
        click(h->pulsanteMenu());
        settle();
        click(h->voceCassetto("Cronologia Notifiche"));
    };
    // guasta makes the keyring stub fail. It is turned off again at the end of the test.
    cassaforte->guasta = true;
    dimenticaRichieste();
    apri();
    EXPECT_TRUE(
        waitFor([&] { return overlay().currentMessage() == "Impossibile accedere al portachiavi del sistema."; }));
    EXPECT_TRUE(browser->aperti.empty());
    auto r = richieste();
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_tokenNotifica"), 0);
    cassaforte->guasta = false;
}

// Logging out sends "exit" and leaves the login page as the only page on the stack. The connection
// object and the current card are left as they were.
TEST_F(HomeTest, LogoutSendsExitAndShowsTheLoginScreenAlone) {
    auto h = apriHome();
    // Keeps a copy of the connection pointer so that its identity can be compared after logout.
    auto link = connessione;
    click(h->pulsanteMenu());
    settle();
    dimenticaRichieste();
    click(h->voceCassetto("Esci"));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<LoginPage>(nav().top()) != nullptr; }));
    // A depth of 1 means Home was removed rather than covered by the login page.
    EXPECT_EQ(nav().depth(), 1u);
    auto r = richieste();
    EXPECT_NE(std::find(r.begin(), r.end(), "exit"), r.end());
    // The session stays as it was: the next login overwrites it.
    EXPECT_EQ(connessione, link);
    EXPECT_EQ(tesseraCorrente.value_or(""), "1001");
}

// Checks which picture Home shows after it returns from Dati Personali: a photo file rewritten on
// disk is read from disk, and a deleted one is downloaded again.
TEST_F(HomeTest, ClosingPersonalDataShowsThePhotoFileAgainOrDownloadsIt) {
    auto h = apriHome();
    // Packs the first pixel's red, green and blue into 0xRRGGBB, or gives 0 when no picture is
    // shown. For example, a fill of 0x2040c0ff (RGBA) gives R 0x20, G 0x40 and B 0xc0, so the
    // result is 0x2040c0.
    auto colore = [&] {
        auto pb = h->fotoMostrata();
        if (!pb) return 0u;
        const guint8* px = pb->get_pixels();
        return (guint(px[0]) << 16) | (guint(px[1]) << 8) | px[2];
    };
    // Waits for the picture that Home shows when it first loads.
    ASSERT_TRUE(waitFor([&] { return colore() == 0xff7f2au; }));
    // The photo file is named after card 1001 and the shared photo extension, in the support
    // directory.
    std::string file = supportDir() + "/foto_profilo_1001" + chiavi::estensioneFotoProfilo;
    // Pushes Dati Personali and pops back to Home. An ASSERT failing inside this void lambda only
    // returns from the lambda, and the test goes on.
    auto apriEChiudi = [&] {
        click(*trova<Gtk::Button>(h->colonnaHome(), "Dati Personali"));
        ASSERT_TRUE(waitFor([&] { return nav().top() != h; }));
        nav().pop();
        ASSERT_TRUE(waitFor([&] { return nav().top() == h; }));
    };

    // The file was rewritten meanwhile (a new photo chosen): the new picture shows, nothing is downloaded.
    auto blu = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 40);
    blu->fill(0x2040c0ff);
    // Writes a PNG under the photo's file name, as a newly chosen photo would.
    blu->save(file, "png");
    dimenticaRichieste();
    apriEChiudi();
    EXPECT_TRUE(waitFor([&] { return colore() == 0x2040c0u; }));
    auto r = richieste();
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_foto_profilo"), 0);

    // The file is gone: the photo is loaded from the server again.
    g_remove(file.c_str());
    apriEChiudi();
    EXPECT_TRUE(waitFor([&] { return colore() == 0xff7f2au; }));
    r = richieste();
    EXPECT_EQ(std::count(r.begin(), r.end(), "get_foto_profilo"), 1);
}

// When the current card changes to a member with no photo, the previous person's picture is
// cleared and does not come back.
TEST_F(HomeTest, AnotherPersonsHomeNeverShowsThePreviousPhoto) {
    auto h = apriHome();
    ASSERT_TRUE(waitFor([&] { return bool(h->fotoMostrata()); }));
    // Assistance begins for a member without a photo: the officer's face goes at once.
    risposte["get_hash_foto_profilo"] = "No";
    risposte["get_foto_profilo"] = "No";
    tesseraCorrente = "1002";
    // incrementaTrigger makes the open Home reload for card 1002.
    DatiGlobali::incrementaTrigger();
    EXPECT_TRUE(waitFor([&] { return !h->fotoMostrata(); }));
    // The 300 ms settle gives a late reply time to bring a picture back; none may appear.
    settle(std::chrono::milliseconds(300));
    EXPECT_FALSE(h->fotoMostrata());
    // Restores the card the fixture uses.
    tesseraCorrente = "1001";
}

// Checks that a bulletin push reloads only the messages, and that a data push fetches the full
// record only when the server's stamp has changed.
TEST_F(HomeTest, PushesReloadMessagesOrTheRecordOnlyWhenSomethingChanged) {
    auto h = apriHome();
    dimenticaRichieste();
    // An empty message list makes the bulletin card disappear from the home column.
    risposte["get_messaggi_bacheca"] = "[]";
    push("Aggiornamento_bacheca");
    ASSERT_TRUE(waitFor([&] { return h->stato().ultimiMessaggi.empty(); }));
    EXPECT_EQ(richieste(), std::vector<std::string>{"get_messaggi_bacheca"});
    EXPECT_EQ(trova(h->colonnaHome(), "Bacheca Società"), nullptr);

    // Same stamp, same archer: only the stamp is asked.
    dimenticaRichieste();
    // The stamp matches the stored one, so get_data is the only request sent.
    push("Aggiornamento_dati");
    settle(std::chrono::milliseconds(500));
    EXPECT_EQ(richieste(), std::vector<std::string>{"get_data"});

    // A new stamp downloads the record and the open page shows it.
    dimenticaRichieste();
    risposte["get_data"] = "stamp-2";
    risposte["get_all"] = R"({"tessera":"1001","nome":"Giulietta","cognome":"Rossi"})";
    // A new stamp leads to get_all. The stamp is stored in ultimaModifica, and the open page shows
    // the new first name.
    push("Aggiornamento_dati");
    ASSERT_TRUE(waitFor([&] { return trova(h->colonnaHome(), "Giulietta") != nullptr; }));
    EXPECT_EQ(ultimaModifica, "stamp-2");
    EXPECT_EQ(richieste(), (std::vector<std::string>{"get_data", "get_all"}));
}

// Builds Home directly in assistance mode, with an operator card different from the current one. A
// refused login keeps the mode, and a return to the foreground ends it with the operator's
// session.
TEST_F(HomeTest, AssistanceModeShowsItselfAndEndsOnWakeUp) {
    tesseraOperatore = "1001";
    tesseraCorrente = "2002";
    DatiGlobali::arciere = Json::parse(R"({"tessera":"2002","nome":"Marco","cognome":"Bianchi"})");
    auto h = std::make_shared<Home>();
    // The archer's record is set before the page is built, so the page starts on that record.
    nav().clearAndShow(h);
    settle();
    // In assistance mode the title bar shows the mode banner, and only the exit button shows; the
    // menu and staff buttons do not.
    EXPECT_NE(trova(h->scaffold().titleBar(), "MODALITÀ ASSISTENZA"), nullptr);
    EXPECT_TRUE(h->pulsanteEsciAssistenza().get_visible());
    EXPECT_FALSE(h->pulsanteMenu().get_visible());
    EXPECT_EQ(h->pulsanteStaff(), nullptr);

    // A refused login leaves assistance mode on.
    risposte["login"] = "no";
    click(h->pulsanteEsciAssistenza());
    settle(std::chrono::milliseconds(400));
    EXPECT_TRUE(tesseraOperatore.has_value());
    EXPECT_FALSE(overlay().progressVisible());

    dimenticaRichieste();
    // The login reply is the roles string; it is stored in ruoli.
    risposte["login"] = "A_Gb_";
    risposte["get_data"] = "stamp-9";
    risposte["get_all"] = R"({"tessera":"1001","nome":"Giulia","cognome":"Rossi"})";
    // Coming back to the foreground checks the data (unchanged here), then never stays in assistance mode.
    ultimaModifica = "stamp-9";
    // Setting the lifecycle to Resumed stands for the app coming back to the foreground.
    view().lifecycle().set(LifecycleState::Resumed);
    ASSERT_TRUE(waitFor([&] { return !tesseraOperatore.has_value(); }));
    settle();
    EXPECT_EQ(tesseraCorrente, "1001");
    EXPECT_EQ(ruoli, "A_Gb_");
    EXPECT_EQ(ultimaModifica, "stamp-9");
    auto& inviate = peer->connessioni.back()->richieste;
    // The ASSERT guarantees at least five requests, so the slice below stays in range.
    ASSERT_GE(inviate.size(), 5u);
    // First the data check on resume, then the login with card 1001 and the stored password, then
    // a new stamp check and the full record, and last the stamp reported back to the server.
    EXPECT_EQ(std::vector<std::string>(inviate.begin(), inviate.begin() + 5),
              (std::vector<std::string>{"get_data", "login||1001||vecchia-password", "get_data", "get_all",
                                        "set_ultimo_aggiornamento_del_client||stamp-9"}));
    EXPECT_NE(trova(h->scaffold().titleBar(), "Tirella"), nullptr);
    EXPECT_TRUE(h->pulsanteMenu().get_visible());
    ASSERT_NE(h->pulsanteStaff(), nullptr);
    EXPECT_FALSE(overlay().progressVisible());
}

// A first back press on Home only shows a warning. A second press soon after calls the close hook,
// and Home stays on the stack.
TEST_F(HomeTest, BackAsksTwiceWithinTwoSecondsBeforeClosing) {
    int chiusure = 0;
    // chiudiApplicazione is a static hook, swapped for a counter here. No ASSERT comes before the
    // restore at the end, so it runs even when an expectation fails.
    auto vecchia = Home::chiudiApplicazione;
    Home::chiudiApplicazione = [&] { ++chiusure; };
    auto h = apriHome();
    // On Home, maybePop shows the message instead of popping.
    runTask(nav().maybePop());
    EXPECT_EQ(overlay().currentMessage(), "Premi di nuovo per uscire");
    EXPECT_EQ(nav().top(), h);
    // The second press follows the first at once, well within two seconds, so the hook runs once.
    runTask(nav().maybePop());
    EXPECT_TRUE(waitFor([&] { return chiusure == 1; }));
    EXPECT_EQ(nav().top(), h);
    Home::chiudiApplicazione = vecchia;
}

}  // namespace
}  // namespace tirella::test
