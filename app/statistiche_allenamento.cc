#include "app/statistiche_allenamento.h"

namespace tirella {

StatisticheAllenamentoWidget::StatisticheAllenamentoWidget(std::vector<std::string>, std::string)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

}  // namespace tirella
