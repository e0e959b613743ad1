// The warehouse's dialogs: lending an article, recording a return, changing an article. Each
// closes with what was confirmed; the page sends the request.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/magazzino_regole.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"

namespace tirella {

// A title, the body's parts in a column, "Annulla" and the confirming button (insensitive while
// the input is not valid).
class DialogMagazzino : public ModalContent {
public:
    DialogMagazzino(const std::string& titolo, const std::string& conferma);
    Gtk::Widget& widget() override { return m_frame; }
    Gtk::Button& annulla() { return m_annulla; }
    Gtk::Button& conferma() { return m_conferma; }
    Gtk::Label& titolo() { return m_titolo; }

protected:
    Gtk::Box& corpo() { return m_corpo; }
    // A caption and its field.
    void aggiungiCampo(Gtk::Label& etichetta, const std::string& testo, Gtk::Widget& campo);
    // Sets the confirm button's sensitivity.
    void aggiornaConferma(bool valido) { m_conferma.set_sensitive(valido); }
    virtual void onConferma() = 0;

private:
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo;
    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_conferma;
};

// What "Conferma Prestito" confirms.
struct NuovoPrestito {
    std::string tessera;
    long long quantita = 1;
    std::optional<Giorno> scadenza;
};

// "Presta <name>": the member by suggestions, the pieces (1 to what is available), an optional due
// date. The member chosen is dropped as soon as the field's text changes, so the loan always goes to
// the member the field names.
class DialogPresta : public DialogMagazzino {
public:
    using ScegliData = std::function<Task<std::optional<Glib::Date>>(Glib::Date, Glib::Date, Glib::Date)>;
    DialogPresta(const ArticoloMagazzino& articolo, std::vector<VoceArciere> arcieri, ScegliData scegliData);

    Gtk::Entry& cercaArciere() { return m_cerca; }
    Gtk::Entry& quantita() { return m_quantita; }
    Gtk::Button& data() { return m_data; }
    std::size_t numeroSuggerimenti() const { return m_suggerimenti.size(); }
    Gtk::Button& suggerimento(std::size_t i) { return *m_suggerimenti.at(i); }
    const std::optional<VoceArciere>& scelto() const { return m_scelto; }
    const std::optional<Giorno>& scadenza() const { return m_scadenza; }
    // The result once confirmed.
    std::optional<NuovoPrestito> esito() const;

private:
    void onConferma() override;
    void _onTesto();
    void _scegli(std::size_t i);
    void _aggiorna();
    Task<void> _scegliData();

    long long m_disponibili;
    std::vector<VoceArciere> m_arcieri;
    std::vector<VoceArciere> m_trovati;
    ScegliData m_scegliData;
    std::optional<VoceArciere> m_scelto;
    std::optional<Giorno> m_scadenza;
    bool m_impostando = false;
    Gtk::Label m_etichettaCerca, m_etichettaQuantita, m_etichettaData;
    Gtk::Entry m_cerca, m_quantita;
    Gtk::Box m_elencoSuggerimenti{Gtk::ORIENTATION_VERTICAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_suggerimenti, m_scartati;
    Gtk::Button m_data;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);

public:
    ~DialogPresta() override { *m_vivo = false; }
};

// "Registra Restituzione": the pieces returned, 1 to the pieces lent.
class DialogRestituzione : public DialogMagazzino {
public:
    explicit DialogRestituzione(const PrestitoMagazzino& prestito);
    Gtk::Entry& quantita() { return m_quantita; }

private:
    void onConferma() override;
    long long m_prestati;
    Gtk::Label m_testo, m_etichetta;
    Gtk::Entry m_quantita;
};

// "Modifica Articolo": name, category, total and description, prefilled; "Salva" closes with the
// fields as they are sent, refusing a blank name or a total below 1 with the editor's message.
class DialogModificaArticolo : public DialogMagazzino {
public:
    explicit DialogModificaArticolo(const ArticoloMagazzino& articolo);
    Gtk::Entry& nome() { return m_nome; }
    Gtk::Entry& categoria() { return m_categoria; }
    Gtk::Entry& quantita() { return m_quantita; }
    Gtk::TextView& descrizione() { return m_descrizione; }
    Gtk::Label& errore() { return m_errore; }
    // The page tells whether the request went through; the dialog stays open while it runs.
    std::function<void(CampiArticolo)> onSalva;
    void impostaInCorso(bool si);

private:
    void onConferma() override;
    Gtk::Label m_eNome, m_eCategoria, m_eQuantita, m_eDescrizione, m_errore;
    Gtk::Entry m_nome, m_categoria, m_quantita;
    Gtk::TextView m_descrizione;
    Gtk::ScrolledWindow m_scorriDescrizione;
};

} // namespace tirella
