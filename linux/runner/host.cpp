#include "runner/host.h"

#include <QApplication>

#include <malloc.h>

#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/channels/plugin_registrar.h"

namespace runner {

void setUpHost(QApplication& app) {
    // Frame buffers of 10-30 MB come and go every frame. Left to glibc's defaults
    // each one is a fresh mmap whose pages fault in again; keep them in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    app.setApplicationName("Tessaro");
    app.setOrganizationName("Tessaro");
    app.setDesktopFileName("tessaro");

    // The engine plug-in answers "kalvio/engine" for the whole run.
    static tk::PluginRegistrar engineRegistrar(kalvio::KalvioEnginePlugin::registrarKey);
    kalvio::KalvioEnginePlugin::registerWith(engineRegistrar);
}

}  // namespace runner
