/*
 * Builds the widgets shared by the movement editor and viewer: an archer entry with a
 * case-insensitive completion list, a category completion helper, and two coroutines that turn
 * picked files or a camera photo into upload entries. CampoArciere keeps the archer list and the
 * linked card as its own state; impostaArcieri fills both the list and the completion model, and
 * every change ends in _aggiorna, which redraws the entry, label and clear button from that state.
 */
#include "app/Contabilita/campi_movimento.h"

#include "app/Contabilita/contabilita_regole.h"
#include "app/Contabilita/stile_contabilita.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/overlay.h"
#include "engine/ui/services.h"

#include "app/attachments/allegati_widget.h"

namespace tirella {

CampoArciere::CampoArciere() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2) {
    installaCssContabilita();
    // Both columns must be in the record before ListStore::create, which fixes the model's layout
    // from it.
    m_colonne.add(m_colEtichetta);
    m_colonne.add(m_colTessera);
    m_modello = Gtk::ListStore::create(m_colonne);
    m_completamento = Gtk::EntryCompletion::create();
    m_completamento->set_model(m_modello);
    m_completamento->set_text_column(m_colEtichetta);
    m_completamento->set_minimum_key_length(1);
    // Replaces GTK's default prefix match with a lower-cased substring match over the whole label,
    // so typing a surname, name or card digits all match.
    m_completamento->set_match_func([this](const Glib::ustring& chiave, const Gtk::TreeModel::const_iterator& it) {
        Glib::ustring etichetta = (*it)[m_colEtichetta];
        return minuscoloUtf8(etichetta.raw()).find(minuscoloUtf8(chiave.raw())) != std::string::npos;
    });
    // Connected before the default handler and returning true, so GTK does not write the chosen
    // label into the entry; scegli links the card and _aggiorna sets the text.
    m_completamento->signal_match_selected().connect(
        [this](const Gtk::TreeModel::iterator& it) {
            scegli(Glib::ustring((*it)[m_colTessera]).raw());
            return true;
        },
        false);
    m_campo.set_completion(m_completamento);
    m_etichetta.set_xalign(0);
    m_etichetta.get_style_context()->add_class("tirella-conta-grigio");
    m_scollega.set_image_from_icon_name("edit-clear-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_scollega.get_style_context()->add_class("tirella-conta-elimina");
    m_scollega.set_tooltip_text("Scollega arciere");
    accessibile(m_scollega, "Scollega arciere");
    m_scollega.signal_clicked().connect([this] { collega(std::nullopt); });
    m_riga.set_spacing(4);
    m_riga.pack_start(m_campo, true, true);
    m_riga.pack_start(m_scollega, false, false);
    pack_start(m_etichetta, false, false);
    pack_start(m_riga, false, false);
    show_all();
    // Set after show_all so a later show_all from a parent cannot reveal the clear button; only
    // _aggiorna decides its visibility.
    m_scollega.set_no_show_all(true);
    _aggiorna();
}

// Calls _aggiorna again so a card linked before the list arrived is redrawn with its label instead
// of the bare card.
void CampoArciere::impostaArcieri(std::vector<VoceArciere> arcieri) {
    m_arcieri = std::move(arcieri);
    m_modello->clear();
    for (const auto& a : m_arcieri) {
        auto riga = *m_modello->append();
        riga[m_colEtichetta] = etichettaArciere(a);
        riga[m_colTessera] = a.tessera;
    }
    _aggiorna();
}

std::vector<const VoceArciere*> CampoArciere::suggerimenti(const std::string& testo) const {
    return filtraArcieriPerNome(m_arcieri, testo);
}

void CampoArciere::scegli(const std::string& tessera) { collega(tessera); }

void CampoArciere::collega(std::optional<std::string> tessera) {
    m_tessera = std::move(tessera);
    _aggiorna();
}

void CampoArciere::_aggiorna() {
    std::string testo;
    // An unknown card falls back to showing the card text itself; the last archer with a matching
    // card wins the label.
    if (m_tessera) {
        testo = *m_tessera;
        for (const auto& a : m_arcieri)
            if (a.tessera == *m_tessera) testo = etichettaArciere(a);
    }
    m_campo.set_text(testo);
    // The entry is read-only while a card is linked, so the only way to search again is the clear
    // button.
    m_campo.set_editable(!m_tessera);
    std::string titolo = m_tessera ? "Arciere collegato" : "Cerca e Collega Arciere";
    m_etichetta.set_text(titolo);
    accessibile(m_campo, titolo);
    m_scollega.set_visible(bool(m_tessera));
}

void suggerisciCategorie(Gtk::Entry& campo, const std::vector<std::string>& categorie) {
    Gtk::TreeModelColumnRecord colonne;
    Gtk::TreeModelColumn<Glib::ustring> nome;
    colonne.add(nome);
    auto modello = Gtk::ListStore::create(colonne);
    for (const auto& c : categorie) (*modello->append())[nome] = c;
    auto completamento = Gtk::EntryCompletion::create();
    completamento->set_model(modello);
    completamento->set_text_column(nome);
    completamento->set_minimum_key_length(1);
    // Captures the column by value: the function returns before the completion is used, and the
    // model and completion stay alive through the entry's reference.
    completamento->set_match_func([nome](const Glib::ustring& chiave, const Gtk::TreeModel::const_iterator& it) {
        Glib::ustring n = (*it)[nome];
        return minuscoloUtf8(n.raw()).find(minuscoloUtf8(chiave.raw())) != std::string::npos;
    });
    campo.set_completion(completamento);
}

Task<std::vector<VoceCaricamento>> scegliFileMovimento(std::string inizio, std::string fine) {
    std::vector<VoceCaricamento> out;
    auto& registro = PluginRegistry::instance();
    // Without a file dialog service the result is an empty list and no dialog opens.
    if (!registro.has<FileDialogService>()) co_return out;
    std::vector<FileFilter> filtri{{"File supportati", {}}};
    for (const char* e : {"jpg", "jpeg", "png", "pdf", "doc", "docx", "txt"})
        filtri[0].patterns.push_back(patternAnyCase(std::string("*.") + e));
    auto percorsi = co_await registro.get<FileDialogService>()->openFiles("Scegli file", filtri);
    for (const auto& p : percorsi) {
        // Files are read one after another; each result is either added, reported as too large, or
        // logged and dropped.
        auto letta = co_await preparaVoceDaFile(p, true, false);
        if (letta.esito == EsitoLettura::TroppoGrande) {
            if (Overlay::exists())
                Overlay::instance().showMessage(inizio + nomeFileScelto(p) + fine, MessageKind::Warning);
            continue;
        }
        if (letta.esito != EsitoLettura::Pronta) {
            log("File non leggibile: ", p);
            continue;
        }
        out.push_back(std::move(letta.voce));
    }
    co_return out;
}

Task<std::optional<VoceCaricamento>> fotoMovimento() {
    auto jpeg = co_await scattaFoto(); // says itself when there is no camera
    if (!jpeg) co_return std::nullopt;
    std::string ms = std::to_string(millisecondiAdesso());
    // The same milliseconds value is used twice, so 123 gives "123_Foto_Scattata_123.jpg".
    co_return co_await preparaVoceDaFoto(std::move(*jpeg), ms + "_Foto_Scattata_" + ms + ".jpg");
}

} // namespace tirella
