// The statistics card of one training: averages and the spread of arrow values of its score sheets.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

namespace tirella {

class StatisticheAllenamentoWidget : public Gtk::Box {
public:
    // Builds nothing (zero size) when the links hold no arrow value.
    StatisticheAllenamentoWidget(std::vector<std::string> links, std::string tipo);
};

}  // namespace tirella
