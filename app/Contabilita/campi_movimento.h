// Pieces shared by the movement editor and the movement viewer: the archer field with its
// suggestions, the category suggestions, the pickers of receipts and the camera.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/attachments/trasferimento_allegati.h"
#include "app/tessere.h"
#include "engine/async.h"

namespace tirella {

// "Cerca e Collega Arciere" / "Arciere collegato": suggestions are the archers whose "surname name
// card" contains the typed text; choosing one links its card; the red clear button unlinks.
class CampoArciere : public Gtk::Box {
public:
    CampoArciere();
    void impostaArcieri(std::vector<VoceArciere> arcieri);
    // Links a card (shown with its label, or the card itself when unknown); nothing unlinks.
    void collega(std::optional<std::string> tessera);
    const std::optional<std::string>& tessera() const { return m_tessera; }
    Gtk::Entry& campo() { return m_campo; }
    Gtk::Button& scollega() { return m_scollega; }
    Gtk::Label& etichetta() { return m_etichetta; }
    // The suggestions for a text, in the archers' order (for tests and the completion).
    std::vector<const VoceArciere*> suggerimenti(const std::string& testo) const;
    // As if the suggestion was chosen.
    void scegli(const std::string& tessera);

private:
    void _aggiorna();
    std::vector<VoceArciere> m_arcieri;
    std::optional<std::string> m_tessera;
    Gtk::Label m_etichetta;
    Gtk::Box m_riga{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Entry m_campo;
    Gtk::Button m_scollega;
    Glib::RefPtr<Gtk::EntryCompletion> m_completamento;
    Glib::RefPtr<Gtk::ListStore> m_modello;
    Gtk::TreeModelColumnRecord m_colonne;
    Gtk::TreeModelColumn<Glib::ustring> m_colEtichetta, m_colTessera;
};

// Suggestions under a category field: the names that contain the typed text, in any case.
void suggerisciCategorie(Gtk::Entry& campo, const std::vector<std::string>& categorie);

// "File supportati" (jpg, jpeg, png, pdf, doc, docx, txt), several at once, read and prepared off
// the main loop. Files over 20 MB are skipped with `messaggioTroppoGrande` + name + its ending.
Task<std::vector<VoceCaricamento>> scegliFileMovimento(std::string inizioTroppoGrande, std::string fineTroppoGrande);
// One camera photo, prepared, named "<ms>_Foto_Scattata_<ms>.jpg"; nothing when none was taken.
Task<std::optional<VoceCaricamento>> fotoMovimento();

} // namespace tirella
