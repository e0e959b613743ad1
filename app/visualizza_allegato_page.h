// "Dettaglio Allegato": one technical sheet as its readers see it, pictures from the local cache or
// the club server; and the square picture tile the sheet's pages share.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/admin/allegati_allenamento_regole.h"
#include "app/attachments/trasferimento_allegati.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// The session's club link with the given time-out (the requests fail while there is none).
InviaRichiesta inviaSessione(std::chrono::milliseconds timeout = std::chrono::seconds(8));

// A picture cropped to fill a square of `lato` pixels with rounded corners; a button, so the
// keyboard reaches it.
class TesseraImmagine : public Gtk::Button {
public:
    TesseraImmagine(Glib::RefPtr<Gdk::Pixbuf> immagine, int lato, double raggio);
    void setImmagine(Glib::RefPtr<Gdk::Pixbuf> immagine);

private:
    bool _disegna(const Cairo::RefPtr<Cairo::Context>& cr);
    Gtk::DrawingArea m_area;
    Glib::RefPtr<Gdk::Pixbuf> m_immagine;
    double m_raggio;
};

class VisualizzaAllegatoPage : public Page {
public:
    VisualizzaAllegatoPage(std::string id, nlohmann::ordered_json allegato);

    void build() override;

    // Tests put their own link and cache folder here (default: the session and the support folder).
    void impostaServizi(InviaRichiesta invia, std::string cartellaCache);

    size_t immaginiMostrate() const { return m_tessere.size(); }
    bool caricamentoFinito() const { return m_finito; }
    TesseraImmagine& tessera(size_t i) { return *m_tessere.at(i); }

private:
    Task<void> _carica();
    void _mostra(size_t posizione, std::string bytes);
    Task<void> _apri(size_t indice);

    std::string m_id;
    AllegatoAllenamento m_allegato;
    std::optional<InviaRichiesta> m_invia;
    std::string m_cartella;
    bool m_finito = false;
    std::vector<std::string> m_bytes;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo, m_descrizioneTitolo, m_descrizione, m_immaginiTitolo;
    Gtk::Separator m_divisore;
    Gtk::FlowBox m_griglia;
    Gtk::Spinner m_progresso;
    std::vector<std::unique_ptr<TesseraImmagine>> m_tessere;
};

} // namespace tirella
