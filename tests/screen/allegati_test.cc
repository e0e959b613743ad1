// The attachment widgets under Xvfb: the download dialog (progress, "Annulla" and Escape, the
// failed download), the three viewers and "Salva", documents handed to the default application and
// everything else offered for saving, the tile grid, and a window that keeps drawing while a
// 12-megapixel photo is prepared.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "app/attachments/allegati_widget.h"
#include "app/attachments/preparazione_immagini.h"
#include "app/main.h"
#include "engine/ui/navigator.h"
#include "engine/ui/services.h"
#include "tests/screen/screen_fixture.h"

using namespace tirella;
using namespace std::chrono_literals;
using test::FotocameraFinta;

namespace {

// A club server in memory: one file, served in chunks of 8 base64 characters; a chunk can be held
// back so the test looks at the dialog while it waits.
class ServerFinto : public std::enable_shared_from_this<ServerFinto> {
public:
    // Keyed by the attachment's path. The value is the base64 text, and each chunk is an
    // 8-character slice of it.
    std::map<std::string, std::string> file; // path -> base64
    // When set, every request waits on a fresh Completer before it is answered, so the test can
    // look at the dialog between steps.
    bool trattieni = false;
    // Re-created for each held request. Completing it releases that request; the completed value
    // is ignored, because the answer is computed afterwards.
    std::optional<Completer<std::string>> inAttesa;
    // Each request's full text, recorded on arrival and before any hold, so its size also counts a
    // request that is still held.
    std::vector<std::string> richieste;
    // Only chunk index 3 is affected: chunks 0 to 2 are served normally, then this text replaces
    // the fourth.
    std::string rispostaDopo3; // replaces the fourth chunk's reply when set ("No")

    // The returned function holds a shared_ptr to the server, so the server lives as long as any
    // page or coroutine keeps the function.
    InviaRichiesta invia() {
        auto s = shared_from_this();
        return [s](std::string t) { return s->rispondi(std::move(t)); };
    }
    Task<std::string> rispondi(std::string t) {
        // Keeps the server alive across the suspension below, even if the test drops its own
        // pointer.
        auto self = shared_from_this();
        richieste.push_back(t);
        if (trattieni) {
            inAttesa.emplace();
            co_await inAttesa->wait();
        }
        // Requests have the form "word||rest". For a chunk request the rest is "path||index",
        // split at the last "||".
        auto p = t.find("||");
        std::string parola = t.substr(0, p), resto = t.substr(p + 2);
        if (parola == "get_totale_chunks")
            co_return file.count(resto) ? std::to_string((file[resto].size() + 7) / 8) : "No";
        if (parola == "scarica_allegato_chunk") {
            auto q = resto.rfind("||");
            std::string path = resto.substr(0, q);
            std::size_t i = std::stoul(resto.substr(q + 2));
            if (!file.count(path)) co_return "No";
            if (i == 3 && !rispostaDopo3.empty()) co_return rispostaDopo3;
            // An index past the data answers "EOF" rather than "No".
            if (i * 8 >= file[path].size()) co_return "EOF";
            co_return file[path].substr(i * 8, 8);
        }
        co_return "No";
    }
};

// The camera the tests register: one fixture picture, or none at all.
struct DialoghiFinti : FileDialogService {
    // What every save dialog returns: a path, or nullopt for a cancelled dialog.
    std::optional<std::string> risposta;
    // One entry per save dialog shown, so tests can check the latest title and suggested name, or
    // whether any dialog appeared at all.
    std::vector<std::string> titoli, nomiProposti;
    Task<std::optional<std::string>> openFile(std::string, std::vector<FileFilter>) override { co_return std::nullopt; }
    Task<std::optional<std::string>> saveFile(std::string titolo, std::string nome) override {
        titoli.push_back(titolo);
        nomiProposti.push_back(nome);
        co_return risposta;
    }
};

struct ApertoreFinto : UrlOpener {
    std::vector<std::string> aperti;
    bool riesce = true;
    // Every URL is reported as launchable. Each URL is recorded first, and only riesce decides
    // whether the launch succeeds.
    Task<bool> canLaunch(std::string) override { co_return true; }
    Task<bool> launch(std::string url) override {
        aperti.push_back(url);
        co_return riesce;
    }
};

// Three pages in colours, so a screenshot shows which were drawn.
// Pages render on a worker thread while the test reads the list: it is locked.
struct PdfFinto : PdfRenderer {
    // Five pages for data that starts with "%PDF", none otherwise.
    int pageCount(const std::string& pdf) override { return pdf.rfind("%PDF", 0) == 0 ? 5 : 0; }
    // How many times the given page was rendered. It is read from the test thread, so it takes the
    // same lock as the writes.
    long volteDisegnata(int page) {
        std::lock_guard<std::mutex> l(m_lock);
        return std::count(m_disegnate.begin(), m_disegnate.end(), page);
    }
    // Records the page under the lock, then draws a 595×842 page scaled by scale. The band's red
    // component is 0.2 × page, so each page looks different in a screenshot.
    Cairo::RefPtr<Cairo::ImageSurface> renderPage(const std::string&, int page, double scale) override {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_disegnate.push_back(page);
        }
        auto s = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(595 * scale), int(842 * scale));
        auto cr = Cairo::Context::create(s);
        cr->set_source_rgb(1, 1, 1);
        cr->paint();
        cr->set_source_rgb(0.2 * page, 0.4, 0.8);
        cr->rectangle(60, 60, 400, 120);
        cr->fill();
        return s;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_disegnate;
};

// Builds a w×h RGB picture with a pattern that varies per pixel and encodes it as JPEG at quality
// 90. Pixels are addressed with the row stride because pixbuf rows may be padded beyond 3 × w
// bytes.
std::vector<unsigned char> jpeg(int w, int h) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    int stride = gdk_pixbuf_get_rowstride(p);
    guchar* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guchar* q = px + y * stride + x * 3;
            q[0] = guchar(x * 7 ^ y * 3), q[1] = guchar(y * 255 / h), q[2] = guchar(x * 255 / w);
        }
    gchar* buf = nullptr;
    gsize n = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &n, "jpeg", nullptr, "quality", "90", nullptr);
    // Copies the bytes out of the buffer GdkPixbuf allocated, so that buffer can be released with
    // g_free and the pixbuf unreferenced.
    std::vector<unsigned char> r(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + n);
    g_free(buf);
    g_object_unref(p);
    return r;
}

std::vector<unsigned char> byte(const std::string& s) {
    return {s.begin(), s.end()};
}

class AllegatiTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fresh directory per test. XDG_RUNTIME_DIR points to it, and the document test expects
        // files handed to the default application under it, so each test starts with none.
        m_tmp = g_dir_make_tmp("allegati-schermo-XXXXXX", nullptr);
        g_setenv("XDG_RUNTIME_DIR", m_tmp.c_str(), TRUE);
        server = std::make_shared<ServerFinto>();
        dialoghi = std::make_shared<DialoghiFinti>();
        apertore = std::make_shared<ApertoreFinto>();
        pdf = std::make_shared<PdfFinto>();
        // The fakes replace the dialog, launcher and PDF services in the registry, so saves,
        // launches and rendering are answered by the objects above.
        PluginRegistry::instance().set<FileDialogService>(dialoghi);
        PluginRegistry::instance().set<UrlOpener>(apertore);
        PluginRegistry::instance().set<PdfRenderer>(pdf);
        // The page the viewers are pushed above. On its own it gives depth 1, which apri and the
        // tests use to tell whether a viewer opened.
        pagina = std::make_shared<PaginaVuota>("Messaggio");
        nav().clearAndShow(pagina);
        elenco = std::make_shared<ElencoAllegati>(server->invia());
        settle(100ms);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        // The directory name comes from g_dir_make_tmp with a template that contains no quote, so
        // the single-quoted shell argument holds it whole.
        std::string cmd = "rm -rf '" + m_tmp + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // An attachment on the server and in the page's list, not yet downloaded.
    std::size_t aggiungi(const std::string& nome, const std::vector<unsigned char>& contenuto) {
        // All attachments sit under one server folder. Each entry starts as not downloaded, so
        // opening it must fetch it first.
        std::string path = "bacheca/7/" + nome;
        server->file[path] = codificaBase64(contenuto.data(), contenuto.size());
        elenco->voci.push_back(VoceAllegato{path, nome, {}, false});
        return elenco->voci.size() - 1;
    }
    // The opening coroutine outlives this call while a viewer is shown (it awaits the viewer's
    // pop), so its end is recorded in shared state, never in this frame.
    bool apri(std::size_t i) {
        auto fatto = std::make_shared<bool>(false);
        spawnWith<bool>(
            [](std::shared_ptr<Page> p, std::shared_ptr<ElencoAllegati> e, std::size_t i,
               InviaRichiesta inv) -> Task<bool> {
                co_await apriAllegato(p, e, i, inv, MessaggiApertura{});
                co_return true;
            }(pagina, elenco, i, server->invia()),
            [fatto](auto) { *fatto = true; });
        // Returns as soon as either the opening finished by itself (an error, a save dialog, a
        // hand-off) or a viewer was pushed.
        return waitFor([&] { return *fatto || nav().depth() > 1; });
    }
    std::string m_tmp;
    std::shared_ptr<ServerFinto> server;
    std::shared_ptr<DialoghiFinti> dialoghi;
    std::shared_ptr<ApertoreFinto> apertore;
    std::shared_ptr<PdfFinto> pdf;
    std::shared_ptr<PaginaVuota> pagina;
    std::shared_ptr<ElencoAllegati> elenco;
};

// The hold is on from the first request, so the dialog can be seen while the size is still being
// asked for.
TEST_F(AllegatiTest, DialogoDiDownloadConAnnullaEdEscape) {
    std::string contenuto = "%PDF-1.4 " + std::string(60, 'x');
    auto i = aggiungi("1767261600000_regolamento_campo.pdf", byte(contenuto));
    server->trattieni = true;
    bool finito = false;
    spawnWith<bool>(
        [](std::shared_ptr<Page> p, std::shared_ptr<ElencoAllegati> e, std::size_t i,
           InviaRichiesta inv) -> Task<bool> {
            co_await apriAllegato(p, e, i, inv, MessaggiApertura{});
            co_return true;
        }(pagina, elenco, i, server->invia()),
        [&](auto) { finito = true; });
    // Waits until the dialog is shown and the size request is held.
    ASSERT_TRUE(waitFor([&] { return overlay().hasModal() && server->inAttesa.has_value(); }));
    settle(200ms);
    auto* frame = overlay().topFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(test::trova<Gtk::Label>(*frame, "Calcolo dimensione..."), nullptr);
    ASSERT_NE(test::trova<Gtk::Button>(*frame, "Annulla"), nullptr);
    screenshot("allegati_download_calcolo");
    // A tap on the shade leaves it open.
    test::ScreenTest::tap(*overlay().topBarrier(), 5, 5);
    settle(100ms);
    EXPECT_TRUE(overlay().hasModal());

    // The size arrives, then the first chunk is held: the percentage shows.
    server->inAttesa->complete("");
    ASSERT_TRUE(waitFor([&] { return server->richieste.size() == 2; }));
    settle(150ms);
    EXPECT_NE(test::trova<Gtk::Label>(*overlay().topFrame(), "Scaricamento in corso...\n0% completato"), nullptr);
    screenshot("allegati_download_progresso");
    // Escape means "Annulla": the dialog closes at once, the held chunk is dropped.
    key(GDK_KEY_Escape);
    settle(100ms);
    EXPECT_FALSE(overlay().hasModal());
    // The held chunk is released after the dialog has closed, so its answer reaches a cancelled
    // download and must be dropped. Only then does the opening coroutine end.
    server->inAttesa->complete("");
    ASSERT_TRUE(waitFor([&] { return finito; }));
    EXPECT_EQ(overlay().currentMessage(), "Download annullato.");
    EXPECT_FALSE(elenco->voci[i].scaricato);
    EXPECT_EQ(nav().depth(), 1u);
}

TEST_F(AllegatiTest, DownloadFallitoNonTieneNulla) {
    auto i = aggiungi("1_relazione.pdf", byte("%PDF-1.4 " + std::string(60, 'y')));
    // Chunks 0 to 2 arrive and the fourth fails, so part of the file has arrived when the error
    // comes. That part must not mark the attachment as downloaded.
    server->rispostaDopo3 = "No";
    apri(i);
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Errore durante il download.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Error);
    EXPECT_FALSE(elenco->voci[i].scaricato);
    EXPECT_FALSE(overlay().hasModal());
    EXPECT_EQ(nav().depth(), 1u);
}

TEST_F(AllegatiTest, PdfDisegnatoPaginaPerPaginaEScaricatoUnaVolta) {
    std::string contenuto = "%PDF-1.4 " + std::string(60, 'x');
    auto i = aggiungi("1767261600000_regolamento_campo.pdf", byte(contenuto));
    ASSERT_TRUE(apri(i));
    auto* v = dynamic_cast<VisualizzatorePdf*>(nav().top().get());
    ASSERT_NE(v, nullptr);
    // The title drops the numeric prefix before the first underscore and turns the remaining
    // underscores into spaces.
    EXPECT_EQ(v->scaffold().title(), "regolamento campo.pdf");
    ASSERT_TRUE(waitFor([&] { return v->pagineDisegnate() >= 1; }));
    settle(300ms);
    EXPECT_EQ(v->pagine(), 5);
    // Pages are drawn lazily: at first only those near the visible area are rendered.
    EXPECT_LT(v->pagineDisegnate(), 5) << "solo le pagine in vista";
    screenshot("allegati_pdf");
    auto adj = v->scorrimento().get_vadjustment();
    // Scrolling to the end must get more pages drawn, page 4 among them.
    adj->set_value(adj->get_upper());
    ASSERT_TRUE(waitFor(
        [&] { return v->pagineDisegnate() >= 2 && pdf->volteDisegnata(4); }));
    // "Salva" offers the display name; the file is written and a green message says so.
    dialoghi->risposta = m_tmp + "/salvato.pdf";
    click(v->salva());
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Allegato salvato.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Success);
    EXPECT_EQ(dialoghi->titoli.back(), "Salva allegato");
    EXPECT_EQ(dialoghi->nomiProposti.back(), "regolamento campo.pdf");
    gchar* c = nullptr;
    gsize n = 0;
    ASSERT_TRUE(g_file_get_contents((m_tmp + "/salvato.pdf").c_str(), &c, &n, nullptr));
    EXPECT_EQ(std::string(c, n), contenuto);
    g_free(c);

    // Back, and open it again: no second transfer.
    nav().pop();
    settle(100ms);
    // The request count before reopening. An attachment already marked as downloaded opens from
    // what was kept, so this count must not grow.
    std::size_t richieste = server->richieste.size();
    ASSERT_TRUE(apri(i));
    EXPECT_NE(dynamic_cast<VisualizzatorePdf*>(nav().top().get()), nullptr);
    EXPECT_EQ(server->richieste.size(), richieste);
}

TEST_F(AllegatiTest, VisualizzatoriDiImmagineETesto) {
    auto foto = aggiungi("1_locandina_gara.jpg", jpeg(800, 600));
    ASSERT_TRUE(apri(foto));
    auto* img = dynamic_cast<VisualizzatoreImmagine*>(nav().top().get());
    ASSERT_NE(img, nullptr);
    ASSERT_TRUE(waitFor([&] { return img->caricata(); }));
    settle(200ms);
    screenshot("allegati_immagine");
    // Twenty steps of 1.5 would go far past 5 (1.5^20 ≈ 3325), but the zoom stops at 5.0.
    for (int k = 0; k < 20; ++k)
        img->vista().zoomBy(1.5);
    EXPECT_DOUBLE_EQ(img->vista().state().zoom, 5.0);
    EXPECT_EQ(img->salva().get_accessible()->get_name(), "Salva");
    nav().pop();
    settle(100ms);

    // The byte 0xFF is not valid UTF-8. The viewer shows U+FFFD in its place and keeps the rest of
    // the text.
    std::string testo = "Norme di sicurezza\n\n- Frecce nella faretra.\nCaffè \xff fine.";
    auto txt = aggiungi("1_norme_di_sicurezza.txt", byte(testo));
    ASSERT_TRUE(apri(txt));
    auto* t = dynamic_cast<VisualizzatoreTesto*>(nav().top().get());
    ASSERT_NE(t, nullptr);
    settle(200ms);
    EXPECT_EQ(t->scaffold().title(), "norme di sicurezza.txt");
    EXPECT_TRUE(t->etichetta().get_selectable());
    EXPECT_NE(t->testo().find("Caffè \xef\xbf\xbd fine."), std::string::npos) << "sequenza non valida sostituita";
    screenshot("allegati_testo");
}

TEST_F(AllegatiTest, DocumentiAllApplicazioneEScriptDaSalvare) {
    auto docx = aggiungi("1_relazione.DOCX", byte("PK\x03\x04 documento"));
    ASSERT_TRUE(apri(docx));
    ASSERT_TRUE(waitFor([&] { return !apertore->aperti.empty(); }));
    // The "1_" prefix is dropped from the file name but the upper-case extension is kept. The URL
    // points to a copy under the runtime directory set in SetUp.
    std::string atteso = "file://" + m_tmp + "/tirella-allegati/relazione.DOCX";
    EXPECT_EQ(apertore->aperti.back(), atteso);
    EXPECT_TRUE(dialoghi->titoli.empty());

    // From here the launch fails, so the user gets a warning that names the extension.
    apertore->riesce = false;
    auto ods = aggiungi("1_conti.ods", byte("PK ods"));
    apri(ods);
    ASSERT_TRUE(waitFor([&] { return overlay().messageVisible(); }));
    EXPECT_EQ(overlay().currentMessage(), "Nessuna app compatibile con ods");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);

    // A script or a launcher never reaches the default application: it is offered for saving.
    for (const char* nome : {"1_aggiorna_classifica.sh", "1_gioco.desktop", "1_LEGGIMI"}) {
        std::size_t aperti = apertore->aperti.size();
        dialoghi->risposta = std::nullopt; // the user cancels the save dialog
        auto k = aggiungi(nome, byte("#!/bin/sh\nrm -rf ~\n"));
        std::size_t titoli = dialoghi->titoli.size();
        apri(k);
        ASSERT_TRUE(waitFor([&] { return dialoghi->titoli.size() > titoli; })) << nome;
        EXPECT_EQ(dialoghi->titoli.back(), "Salva allegato");
        EXPECT_EQ(apertore->aperti.size(), aperti) << nome;
    }
}

TEST_F(AllegatiTest, GrigliaConMiniatureEIcone) {
    GrigliaAllegati griglia;
    // The second tile's bytes are not a JPEG, so miniaturaAllegato returns an empty thumbnail and
    // the tile falls back to the file's icon. The PDF and DOCX tiles have no thumbnail at all.
    std::vector<TesseraAllegato> tessere = {
        {"1_locandina.jpg", miniaturaAllegato(jpeg(300, 200), 96), {}},
        {"1_rotta.jpg", miniaturaAllegato(byte("non un jpeg"), 96), {}},
        {"1_regolamento_campo.pdf", {}, {}},
        {"1_modulo_iscrizione.docx", {}, {}},
    };
    EXPECT_TRUE(tessere[0].miniatura);
    EXPECT_FALSE(tessere[1].miniatura) << "miniatura indecodificabile: icona del file";
    griglia.setTessere(tessere);
    std::vector<std::size_t> aperte;
    griglia.onApri = [&](std::size_t i) { aperte.push_back(i); };
    auto host = std::make_shared<test::PaginaOspite>(griglia, "Allegati", 600);
    nav().show(host);
    settle();
    ASSERT_EQ(griglia.numeroTessere(), 4u);
    // A tile's accessible name is the display name, without the prefix or underscores.
    EXPECT_EQ(griglia.tessera(2).get_accessible()->get_name(), "regolamento campo.pdf");
    click(griglia.tessera(3));
    // A click reports only its own tile's index through onApri.
    EXPECT_EQ(aperte, std::vector<std::size_t>{3});
    screenshot("allegati_griglia");
}

TEST_F(AllegatiTest, FotoDallaFotocamera) {
    auto camera = std::make_shared<FotocameraFinta>();
    camera->foto = jpeg(1600, 1200);
    PluginRegistry::instance().set<CameraService>(camera);
    std::optional<std::optional<std::vector<unsigned char>>> scattata;
    // std::get<0> unpacks the result tuple that spawnWith passes to its callback.
    spawnWith<std::optional<std::vector<unsigned char>>>(scattaFoto(), [&](auto r) { scattata = std::get<0>(r); });
    ASSERT_TRUE(waitFor([&] { return scattata.has_value(); }));
    ASSERT_TRUE(scattata->has_value());
    // Prepared as every picture: the page names it, the width comes down to 1,024.
    std::optional<VoceCaricamento> voce;
    spawnWith<VoceCaricamento>(preparaVoceDaFoto(**scattata, "1700000000000_Foto_Scattata_1700000000000.jpg"),
                               [&](auto r) { voce = std::get<0>(std::move(r)); });
    ASSERT_TRUE(waitFor([&] { return voce.has_value(); }));
    EXPECT_TRUE(voce->nomeServerFisso);
    EXPECT_EQ(dimensioniImmagine(decodificaBase64Immagine(voce->b64))->larghezza, 1024);

    // With no camera, scattaFoto resolves to an empty optional and shows a warning.
    camera->assente = true;
    scattata.reset();
    spawnWith<std::optional<std::vector<unsigned char>>>(scattaFoto(), [&](auto r) { scattata = std::get<0>(r); });
    ASSERT_TRUE(waitFor([&] { return scattata.has_value(); }));
    EXPECT_FALSE(scattata->has_value());
    EXPECT_EQ(overlay().currentMessage(), "Nessuna fotocamera disponibile.");
    EXPECT_EQ(overlay().messageKind(), MessageKind::Warning);
}

TEST_F(AllegatiTest, LaFinestraDisegnaMentreSiPreparaUnaFotoDa12Megapixel) {
    // 4000 × 3000 pixels, the 12 megapixels of the test's name.
    auto foto = jpeg(4000, 3000);
    Gtk::DrawingArea area;
    area.set_size_request(200, 100);
    int disegni = 0;
    area.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>& cr) {
        ++disegni;
        cr->set_source_rgb(0.9, 0.5, 0.1);
        cr->paint();
        return true;
    });
    auto host = std::make_shared<test::PaginaOspite>(area, "Foto", 300);
    nav().show(host);
    settle(100ms);
    // Each frame asks for the next one, as an animation does.
    guint tick = area.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        area.queue_draw();
        return true;
    });
    std::optional<std::optional<std::string>> risultato;
    gint64 inizio = g_get_monotonic_time();
    std::vector<gint64> istanti;
    // Records a timestamp every 5 ms. A long gap between two entries means the main loop was
    // blocked for that long.
    sigc::connection battito = Glib::signal_timeout().connect(
        [&] {
            istanti.push_back(g_get_monotonic_time());
            return true;
        },
        5);
    // preparaImmagine runs on a worker thread. The photo is captured by value, so the worker never
    // reads this test's frame.
    spawnWith<std::optional<std::string>>(runInWorker([foto] { return preparaImmagine(foto); }),
                                          [&](auto r) { risultato = std::get<0>(std::move(r)); });
    // Counted after the work starts, so only draws made while the photo is prepared are compared.
    int disegniPrima = disegni;
    ASSERT_TRUE(waitFor([&] { return risultato.has_value(); }, 20s));
    gint64 durata = g_get_monotonic_time() - inizio;
    battito.disconnect();
    area.remove_tick_callback(tick);
    ASSERT_TRUE(risultato->has_value());
    gint64 pausaMassima = 0;
    for (std::size_t k = 1; k < istanti.size(); ++k)
        pausaMassima = std::max(pausaMassima, istanti[k] - istanti[k - 1]);
    EXPECT_GT(disegni - disegniPrima, 2) << "durata " << durata / 1000 << " ms";
    // The main loop never waited on the worker: no gap near the preparation's own length.
    EXPECT_LT(pausaMassima, std::max<gint64>(100'000, durata / 2)) << "durata " << durata / 1000 << " ms";
}

} // namespace
