// The native services whose libraries are loaded on first use. Poppler and GStreamer (with what
// they pull in: NSS, TIFF, OpenJPEG, LCMS, ...) serve printing, the PDF viewer and the camera,
// none of which the first frame needs: they live in the module libtirella_native.so beside the
// application library, and the host registers stand-ins that open it on their first call.
#pragma once

#include <memory>

#include "engine/ui/services.h"

namespace tirella::host {

struct NativeServices {
    std::shared_ptr<PrintService> printing;
    std::shared_ptr<PdfRenderer> pdfRenderer;
    std::shared_ptr<CameraService> camera;
};

// The module's one exported function fills the services in.
using NativeServicesFn = void (*)(NativeServices* out);
inline constexpr const char* kNativeServicesSymbol = "tirella_native_services";
inline constexpr const char* kNativeModuleFile = "libtirella_native.so";

// Inside the module.
std::shared_ptr<PrintService> creaStampa();
std::shared_ptr<PdfRenderer> creaRendererPdf();
// The webcam through GStreamer (camera.cc).
std::shared_ptr<CameraService> creaFotocamera();

} // namespace tirella::host
