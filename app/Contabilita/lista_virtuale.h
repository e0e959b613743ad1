// A scrolling list of rows of one fixed height in which only the rows in view have widgets, taken
// from a small pool as the list scrolls: ten thousand movements open as fast as ten.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

namespace tirella {

class ListaVirtuale : public Gtk::ScrolledWindow {
public:
    // `crea` makes one pooled row; `mostra` fills a pooled row with the data of row `indice`.
    ListaVirtuale(int altezzaRiga, std::function<std::unique_ptr<Gtk::Widget>()> crea,
                  std::function<void(Gtk::Widget&, size_t indice)> mostra);

    // The number of rows changed or their data did: every row in view is filled again.
    void imposta(size_t righe);
    // Rows of their own heights (an expanded card); without it every row has the fixed height.
    void impostaAltezze(std::function<int(size_t indice)> altezza) { m_altezzaDi = std::move(altezza); }
    size_t righe() const { return m_righe; }
    // Room under the last row (the floating button).
    void impostaSpazioFinale(int px) { m_spazioFinale = px; }
    // The pooled widget now showing row `indice`, if it is in view.
    Gtk::Widget* widgetRiga(size_t indice);
    // Brings a row into view (keyboard focus moving past the edge).
    void scorriA(size_t indice);

private:
    void _aggiorna();

    int m_altezza;
    std::function<int(size_t)> m_altezzaDi;
    std::vector<int> m_y; // top of each row, and the total height last
    std::function<std::unique_ptr<Gtk::Widget>()> m_crea;
    std::function<void(Gtk::Widget&, size_t)> m_mostra;
    Gtk::Layout m_layout;
    struct Vista {
        std::unique_ptr<Gtk::Widget> w;
        size_t indice = SIZE_MAX;
    };
    std::vector<Vista> m_viste;
    size_t m_righe = 0;
    int m_larghezza = 0;
    int m_spazioFinale = 0;
};

} // namespace tirella
