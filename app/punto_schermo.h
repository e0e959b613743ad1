// A point on a drawing surface, in pixels: shared by the target faces and the training charts.
#pragma once

namespace tirella {

struct PuntoSchermo {
    double x = 0;
    double y = 0;
    bool operator==(const PuntoSchermo&) const = default;
};

}  // namespace tirella
