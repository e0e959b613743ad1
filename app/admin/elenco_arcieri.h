// The members' list of the officers' pages: a search field and a list that draws only the rows in
// view, so a club of thousands opens and filters at once. A row's activation (click, Return) is the
// page's action on that member.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "app/admin/gestione_arcieri_regole.h"
#include "engine/ui/row_model.h"

namespace tirella {

class ElencoArcieri : public Gtk::Box {
public:
    enum class Stile { Amministratore, Atleti };
    ElencoArcieri(Stile stile, const std::string& suggerimento);

    // The full list (already without the rows the page leaves out); the search text stays.
    void imposta(std::vector<VoceArciere> voci);
    const std::vector<VoceArciere>& voci() const { return m_voci; }
    // A row changed in place (certificate date): the list and the filter follow.
    void aggiornaVoce(size_t posizione, VoceArciere voce);
    size_t mostrate() const { return m_righe.size(); }
    std::string ricerca() const { return m_ricerca.get_text(); }

    // Told with the member's position in voci() when a row is activated.
    std::function<void(size_t)> onAttiva;
    // Told after every filtering (the page updates its counts).
    std::function<void()> onFiltrato;

    Gtk::Entry& campoRicerca() { return m_ricerca; }
    Gtk::TreeView& vista() { return m_vista; }
    // Activates the shown row of that member (tests and the keyboard path).
    bool attiva(const std::string& tessera);

private:
    void _filtra();
    void _valore(size_t riga, int colonna, GValue* valore) const;

    // The model's columns: the member's position in m_voci, the two lines, the initial's badge.
    enum Colonna { kPosizione, kTesto, kIniziale };

    Stile m_stile;
    std::vector<VoceArciere> m_voci;
    RicercaArcieri m_indice;
    // The positions in m_voci of the rows shown, in order: the model is this vector and nothing
    // more, so a keystroke costs the matching and the rows in view.
    std::vector<size_t> m_righe;
    RowModel m_modello;
    Gtk::Entry m_ricerca;
    bool m_senzaTesto = true; // the field's text is empty (no clear icon)
    Gtk::ScrolledWindow m_scorri;
    Gtk::TreeView m_vista;
    Gtk::CellRendererPixbuf m_cellaIniziale, m_cellaAzione;
    Gtk::CellRendererText m_cellaTesto;
    Gtk::TreeViewColumn m_colonna;
};

} // namespace tirella
