// The Lite screen's backup import: a file or the older version's text, decoded on a worker, a
// preview before anything is replaced, and a copy of the current trainings kept first.
#include "app/backup_lite.h"
#include "app/dialoghi_lite.h"
#include "app/tirella_lite_page.h"
#include "engine/log.h"
#include "engine/storage.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"

namespace tirella {

// Both dialog callbacks hold only weak references to the page and the dialog. A callback fired
// after either is gone starts nothing and keeps neither alive.
Task<void> RirovorAdazPage::_mostraDialogImporta() {
    auto self = _self();
    scaffold().closeEndDrawer();
    std::weak_ptr<RirovorAdazPage> pagina = self;
    auto dialogo = std::make_shared<DialogImportaLite>();
    std::weak_ptr<DialogImportaLite> d = dialogo;
    dialogo->suScegli = [pagina, d] {
        auto p = pagina.lock();
        if (auto dd = d.lock(); p && dd) spawn(p->_importaFile(dd), "Errore importazione backup: ");
    };
    // The pasted text is captured by value, so the older-format decoder runs later on the worker
    // and not in the callback.
    dialogo->suRipristina = [pagina, d](std::string testo) {
        auto p = pagina.lock();
        if (auto dd = d.lock(); p && dd)
            spawn(p->_importa(dd, false, [testo] { return decodificaVecchioFormatoLite(testo); }),
                  "Errore importazione testo: ");
    };
    co_await Overlay::instance().showDialog(dialogo);
}

Task<void> RirovorAdazPage::_importaFile(std::shared_ptr<DialogImportaLite> dialogo) {
    auto self = _self();
    std::optional<std::string> percorso;
    try {
        percorso = co_await PluginRegistry::instance().get<FileDialogService>()->openFile(
            "Importa Backup", {FileFilter{"Backup Rirovor Adaz", {std::string("*") + kEstensioneBackupLite}}});
    } catch (const std::exception& e) {
        log("Errore scelta file di backup: ", e.what());
    }
    // A failed or cancelled file choice, a closed dialog or an unmounted page all end here without
    // any message.
    if (!mounted() || !percorso || !dialogo->isOpen()) co_return;
    co_await _importa(dialogo, true, [p = *percorso] { return leggiFileBackupLite(p); });
}

Task<void> RirovorAdazPage::_importa(std::shared_ptr<DialogImportaLite> dialogo, bool daFile,
                                     std::function<Json()> decodifica) {
    auto self = _self();
    // impostaOccupato takes one flag per action: the file path marks the file choice busy and the
    // text path marks the restore busy.
    dialogo->impostaOccupato(daFile, !daFile);
    std::optional<Json> lista;
    try {
        // The decoder returns a value, so lista stays empty only when decoding throws. That is the
        // only way the invalid-input message below is reached.
        lista = co_await runInWorker(std::move(decodifica));
    } catch (const std::exception& e) {
        log("Errore lettura backup: ", e.what());
    }
    if (!mounted()) co_return;
    // The busy flags are cleared before either outcome, so the dialog is usable again whether the
    // input was bad or the preview follows.
    dialogo->impostaOccupato(false, false);
    if (!lista) {
        Overlay::instance().showMessage(daFile ? "File non valido o corrotto!" : "Formato di testo non valido!",
                                        MessageKind::Error);
        co_return;
    }
    // When the preview is declined, the copy fails or the save fails, the dialog stays open so
    // another file or text can be tried.
    if (!co_await _ripristina(std::move(*lista)) || !mounted()) co_return;
    dialogo->close();
    Overlay::instance().showMessage(daFile ? "Dati ripristinati con successo da file!"
                                           : "Dati ripristinati dal vecchio formato!",
                                    MessageKind::Success);
}

// Shows what the backup holds and what it replaces. On confirmation it writes a copy of the
// current trainings to the documents folder, swaps the list in and saves. It returns true only
// when that save succeeds.
Task<bool> RirovorAdazPage::_ripristina(Json lista) {
    auto self = _self();
    GDateTime* adesso = g_date_time_new_now_local();
    std::string nomeCopia = nomeCopiaPrimaDelRipristino(adesso);
    g_date_time_unref(adesso);
    size_t attuali = m_stato.allenamenti.size();
    std::string testo = testoContenutoBackup(anteprimaBackup(lista));
    if (auto s = testoSostituzione(attuali, nomeCopia); !s.empty()) testo += "\n\n" + s;
    auto d = std::make_shared<SimpleDialog>("Ripristinare il backup?", testo,
                                            std::vector<std::string>{"Annulla", "Ripristina"});
    d->button(1).get_style_context()->add_class("tirella-primary-button");
    auto r = co_await Overlay::instance().showDialog(d);
    if (!mounted()) co_return false;
    // Any result other than the int 1 ("Ripristina"), including a dismissed dialog, counts as
    // cancel.
    auto* i = std::any_cast<int>(&r);
    if (!i || *i != 1) co_return false;
    // With no current trainings there is nothing to keep, so no copy is written and the restore
    // goes straight on.
    if (attuali > 0) {
        // A wrong import is undone by importing this copy.
        try {
            // The current list is captured by value, so the worker writes a snapshot that later
            // changes on the page cannot reach.
            co_await runInWorker([percorso = documentsDir() + "/" + nomeCopia, attuale = m_stato.allenamenti] {
                std::string t = codificaBackupLite(attuale);
                scriviFileBackupLite(percorso, t, attuale);
            });
        } catch (const std::exception& e) {
            log("Errore copia prima del ripristino: ", e.what());
            if (mounted())
                Overlay::instance().showMessage(std::string("Errore durante il salvataggio: ") + e.what(),
                                                MessageKind::Error);
            // A failed copy stops the restore before anything is replaced, so the current
            // trainings stay as they were.
            co_return false;
        }
        if (!mounted()) co_return false;
    }
    // The rows are rebuilt before saving, so the screen shows the backup at once. If the save
    // fails, _salvaAllenamenti rereads the file and puts the old list back on screen.
    m_stato.allenamenti = std::move(lista);
    _ricostruisciLista();
    co_return co_await _salvaAllenamenti();
}

} // namespace tirella
