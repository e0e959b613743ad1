// "Vadeduv Edod": the member's digital pass, with the card number as Code 128 and as QR code. It
// reads only the record in memory and the local photo; it sends nothing.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/tirella_pass_regole.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

// A bar code drawn from its modules, black on white, with its quiet zones, on whole pixels so a
// scanner reads it from the screen. An empty box when the text was refused.
class DisegnoCodice : public Gtk::DrawingArea {
public:
    DisegnoCodice(TipoCodice tipo, const std::string& testo);
    bool vuoto() const { return !m_codice; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    TipoCodice m_tipo;
    std::optional<CodiceModuli> m_codice;
};

class TirellaPassPage : public Page {
public:
    TirellaPassPage();
    ~TirellaPassPage() override;
    void build() override;

    // For the screen tests.
    const DatiPass& dati() const { return m_dati; }
    DisegnoCodice& codiceABarre() { return *m_barre; }
    DisegnoCodice& codiceQr() { return *m_qr; }
    Gtk::Widget& carta() { return m_carta; }
    bool fotoMostrata() const { return bool(m_pixbuf); }

private:
    Task<void> _caricaFoto();
    void _riga(Gtk::Box& dove, const std::string& etichetta, const std::string& valore, bool grande = false);

    DatiPass m_dati;
    Glib::RefPtr<Gdk::Pixbuf> m_pixbuf;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_sfondo{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_carta{Gtk::ORIENTATION_VERTICAL};
    Gtk::DrawingArea m_foto;
    std::unique_ptr<DisegnoCodice> m_barre, m_qr;
};

} // namespace tirella
