#include "host/native/native.h"

// The module's one entry point: host/services/services.cc opens the module on first use.
extern "C" __attribute__((visibility("default"))) void tirella_native_services(tirella::host::NativeServices* out) {
    out->printing = tirella::host::creaStampa();
    out->pdfRenderer = tirella::host::creaRendererPdf();
    out->camera = tirella::host::creaFotocamera();
}
