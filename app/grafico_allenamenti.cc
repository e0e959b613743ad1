#include "app/grafico_allenamenti.h"

namespace tirella {

GraficoAllenamentiWidget::GraficoAllenamentiWidget() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

GraficoAtletaAdminWidget::GraficoAtletaAdminWidget(std::string, nlohmann::ordered_json)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

}  // namespace tirella
