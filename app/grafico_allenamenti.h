// The training charts: the member's (on the training hub) and the coach's view of one athlete.
#pragma once

#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tirella {

// Reads the logged-in archer's score-record list; a tapped point opens that day's training.
class GraficoAllenamentiWidget : public Gtk::Box {
public:
    GraficoAllenamentiWidget();
};

// One athlete seen by a coach: his assigned trainings plus the personal ones he shares.
class GraficoAtletaAdminWidget : public Gtk::Box {
public:
    GraficoAtletaAdminWidget(std::string tessera, nlohmann::ordered_json assegnati);
};

}  // namespace tirella
