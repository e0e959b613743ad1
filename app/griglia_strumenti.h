// The tool tiles of the home and Lite screens: a round coloured icon and the title, laid out by the
// width the widget is given (the rule is the screen's).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/home_regole.h"

namespace tirella {

class GrigliaStrumenti : public Gtk::ScrolledWindow {
public:
    using Regola = std::function<LayoutStrumenti(double larghezza)>;
    // apri gets the tool's full address (site, path and, where the tool takes it, the theme).
    GrigliaStrumenti(std::vector<Strumento> strumenti, Regola regola, std::function<void(const std::string&)> apri);
    ~GrigliaStrumenti() override;

    // Lays the tiles out for a width (0: the allocated one); nothing happens when it is unchanged.
    void disponi(int larghezza = 0);
    // The box that holds the tiles (tests look for them by name here).
    Gtk::Box& contenuto() { return m_strumenti; }
    std::optional<LayoutStrumenti> layoutAttuale() const { return m_layout; }

private:
    void _costruisci();

    std::vector<Strumento> m_lista;
    Regola m_regola;
    std::function<void(const std::string&)> m_apri;
    Gtk::Box m_strumenti{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow m_scorri;
    Gtk::Grid m_griglia;
    std::vector<std::unique_ptr<Gtk::Button>> m_tessere;
    std::optional<std::pair<bool, int>> m_chiave;
    std::optional<LayoutStrumenti> m_layout;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true);
};

} // namespace tirella
