// The attachment transfer's widgets: the circular progress, the modal download dialog, the tile
// grid, and the three viewers (picture, PDF, text), each offering "Salva".
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/attachments/trasferimento_allegati.h"
#include "engine/ui/overlay.h"
#include "engine/ui/page.h"
#include "engine/ui/pan_zoom.h"

namespace tirella {

// A ring filled to the fraction (spinning without a value while it is 0), the text under it.
class ProgressoCircolare : public Gtk::Box {
public:
    ProgressoCircolare();
    void setProgresso(const Progresso& p);
    const Progresso& progresso() const { return m_progresso; }

private:
    bool onDisegna(const Cairo::RefPtr<Cairo::Context>& cr);
    bool onAnima();
    Progresso m_progresso;
    Gtk::DrawingArea m_anello;
    Gtk::Label m_testo;
    double m_fase = 0;
    sigc::connection m_animazione;
};

// The download dialog: a tap outside does not close it; "Annulla" (or Escape) sets the cancel flag
// and closes it.
class DialogDownloadAllegato : public ModalContent {
public:
    explicit DialogDownloadAllegato(std::function<void()> onAnnulla);
    Gtk::Widget& widget() override { return m_frame; }
    void setProgresso(const Progresso& p) { m_progresso.setProgresso(p); }
    ProgressoCircolare& progresso() { return m_progresso; }
    Gtk::Button& annulla() { return m_annulla; }

private:
    void onAnnulla();
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    ProgressoCircolare m_progresso;
    Gtk::Button m_annulla;
    std::function<void()> m_onAnnulla;
};

// One tile: a thumbnail for a picture that decoded, else the file's icon and its display name.
struct TesseraAllegato {
    std::string nome; // stored name
    Glib::RefPtr<Gdk::Pixbuf> miniatura;
    // Shown in place of the display name (a file picked but not yet stored keeps its own name).
    std::string etichetta;
};
// The thumbnail of a picture's bytes, at most `lato` on its longer side; null when undecodable.
// Widget-free: callers run it through runInWorker.
Glib::RefPtr<Gdk::Pixbuf> miniaturaAllegato(const std::vector<unsigned char>& bytes, int lato);
// The tile of a file about to be sent: a picked file keeps the name it was picked with (its stored
// name does not exist yet), a camera photo shows the display name of the name it was given.
TesseraAllegato tesseraDaInviare(const VoceCaricamento& v, Glib::RefPtr<Gdk::Pixbuf> miniatura = {});

class GrigliaAllegati : public Gtk::FlowBox {
public:
    GrigliaAllegati();
    void setTessere(const std::vector<TesseraAllegato>& tessere);
    std::function<void(std::size_t)> onApri;
    // A small red button on each tile that removes it (file management); hidden until enabled.
    std::function<void(std::size_t)> onRimuovi;
    void setRimozione(bool attiva);
    std::size_t numeroTessere() const { return m_pulsanti.size(); }
    Gtk::Button& tessera(std::size_t i) { return *m_pulsanti.at(i); }
    Gtk::Button& rimuovi(std::size_t i) { return *m_rimuovi.at(i); }

private:
    std::vector<std::unique_ptr<Gtk::Button>> m_pulsanti;
    std::vector<std::unique_ptr<Gtk::Button>> m_rimuovi;
    bool m_rimozione = false;
    std::vector<std::unique_ptr<Gtk::Widget>> m_figli;
};

// "Salva allegato": the save dialog, then the file written; green "Allegato salvato.".
Task<void> salvaAllegatoConDialogo(std::string nomeVisualizzato, std::vector<unsigned char> contenuto);

class VisualizzatoreImmagine : public Page {
public:
    VisualizzatoreImmagine(std::string nomeVisualizzato, std::vector<unsigned char> contenuto);
    void build() override;
    PanZoomView& vista() { return m_vista; }
    bool caricata() const { return bool(m_vista.image()); }
    Gtk::Button& salva() { return m_salva; }

private:
    Task<void> _decodifica();
    std::string m_nome;
    std::vector<unsigned char> m_contenuto;
    Gtk::Box m_corpo{Gtk::ORIENTATION_VERTICAL};
    PanZoomView m_vista;
    Gtk::Button m_salva;
};

// The PDF from memory; each page is rendered when it scrolls into view.
class VisualizzatorePdf : public Page {
public:
    VisualizzatorePdf(std::string nomeVisualizzato, std::vector<unsigned char> contenuto);
    ~VisualizzatorePdf() override;
    void build() override;
    void dispose() override;
    int pagine() const { return int(m_pagine.size()); }
    int pagineDisegnate() const;
    Gtk::ScrolledWindow& scorrimento() { return m_scorrimento; }
    Gtk::Button& salva() { return m_salva; }

private:
    struct PaginaPdf {
        Gtk::DrawingArea area;
        Cairo::RefPtr<Cairo::ImageSurface> immagine;
        bool richiesta = false;
        bool fallita = false;
    };
    void _aggiornaVisibili();
    Task<void> _disegna(int indice);
    Task<void> _disegnaRichieste();
    bool _disegnaPagina(const Cairo::RefPtr<Cairo::Context>& cr, int indice);
    std::string m_nome;
    std::shared_ptr<const std::string> m_pdf;
    Gtk::ScrolledWindow m_scorrimento;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_errore;
    std::vector<std::unique_ptr<PaginaPdf>> m_pagine;
    Gtk::Button m_salva;
    sigc::connection m_scorre;
    bool m_disegnando = false;
    sigc::connection m_primoDisegno;
};

// The bytes as UTF-8 text (malformed sequences replaced), 16 points, selectable, scrollable.
class VisualizzatoreTesto : public Page {
public:
    VisualizzatoreTesto(std::string nomeVisualizzato, std::vector<unsigned char> contenuto);
    void build() override;
    std::string testo() const { return m_testo.get_text(); }
    Gtk::Label& etichetta() { return m_testo; }
    Gtk::Button& salva() { return m_salva; }

private:
    std::string m_nome;
    std::vector<unsigned char> m_contenuto;
    Gtk::ScrolledWindow m_scorrimento;
    Gtk::Label m_testo;
    Gtk::Button m_salva;
};

// The file-open dialog of the attachment pages, several files at once: "File supportati" (pictures,
// PDF, Word, text) or, for photos only, "Immagini supportate". Empty when cancelled.
Task<std::vector<std::string>> scegliFileAllegati(bool soloImmagini);

// One photo from the desktop's camera (JPEG bytes); nothing when the dialog was closed. With no
// camera, orange "Nessuna fotocamera disponibile." and nothing.
Task<std::optional<std::vector<unsigned char>>> scattaFoto();

// The file-open dialog with multiple selection: "Immagini supportate" (jpg, jpeg, png) or "File
// supportati" (also pdf, doc, docx, txt). The chosen paths in order; none when cancelled or when the
// desktop offers no dialog.
Task<std::vector<std::string>> scegliFileAllegati(bool soloImmagini);

// Texts the page shows when an opening goes wrong (they differ between the pages).
struct MessaggiApertura {
    // Followed by the extension; orange.
    std::string nessunaApp = "Nessuna app compatibile con ";
    // Red; empty shows nothing.
    std::string erroreApertura;
};

// Opens entry `indice` of the list: the download behind its dialog when needed (kept in the entry for
// the next opening), then the viewer, the default application for documents, or "Salva allegato".
Task<void> apriAllegato(std::shared_ptr<Page> pagina, std::shared_ptr<ElencoAllegati> elenco, std::size_t indice,
                        InviaRichiesta invia, MessaggiApertura messaggi);

} // namespace tirella
