// The competitions under month headers, one tappable card each: the member's list and the
// calendar's results draw the same cards.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/gare_regole.h"

namespace tirella {

class ListaGare : public Gtk::Box {
public:
    ListaGare();
    ~ListaGare() override;

    // Replaces the cards; a tap (or Enter) on one calls onApri with its record.
    void mostra(const std::vector<RigaGara>& righe);
    std::function<void(const nlohmann::ordered_json&)> onApri;

    size_t numeroCarte() const { return m_carte.size(); }
    Gtk::Button& carta(size_t i) { return *m_carte.at(i); }
    // The month header above card i, or null when the card has none.
    Gtk::Widget* intestazione(size_t i) const;
    std::vector<std::string> testiIntestazioni() const;

private:
    struct Carta;
    std::vector<std::unique_ptr<Gtk::Button>> m_carte;
    std::vector<Gtk::Widget*> m_intestazioni; // per card, null when none
    std::vector<std::unique_ptr<Gtk::Widget>> m_altri;
    std::vector<std::string> m_testiIntestazioni;
};

// The type icon of a card (a themed symbolic icon, tinted by the stylesheet).
const char* nomeIconaGara(IconaGara icona);

} // namespace tirella
