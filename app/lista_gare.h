// The competitions under month headers, one tappable card each: the member's list and the
// calendar's results draw the same cards.
//
// Only the cards in view have widgets (a calendar reply may hold thousands): cards and headers
// have fixed heights, so where a month starts is known without building what lies above it.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gare_regole.h"
#include "engine/ui/virtual_list.h"

namespace tirella {

class ListaGare : public VirtualList {
public:
    ListaGare();
    ~ListaGare() override;

    // Replaces the cards; a tap (or Enter) on one calls onApri with its record.
    void mostra(const std::vector<RigaGara>& righe);
    std::function<void(const nlohmann::ordered_json&)> onApri;

    size_t numeroCarte() const { return m_righe.size(); }
    // The card showing competition i now; null while it is away from the view.
    Gtk::Button* carta(size_t i);
    // The month header above card i now shown; null when the card has none or it is away.
    Gtk::Widget* intestazione(size_t i);
    // Top of card i's header (of the card itself when it has none) in the scrolled area.
    int cima(size_t i) const;
    std::vector<std::string> testiIntestazioni() const;

private:
    struct Carta;
    struct Intestazione;
    void _mostraCarta(Carta& c, size_t linea);
    std::optional<size_t> _cartaDi(const Gtk::Widget& w) const;

    std::vector<RigaGara> m_righe;
    std::vector<size_t> m_cartaDiLinea;                     // per line: the card it shows, or the card a header opens
    std::vector<size_t> m_lineaCarta;                       // per card: its line
    std::vector<std::optional<size_t>> m_lineaIntestazione; // per card: its header's line
};

// The type icon of a card (a themed symbolic icon, tinted by the stylesheet).
const char* nomeIconaGara(IconaGara icona);

} // namespace tirella
