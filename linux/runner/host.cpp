#include "runner/host.h"

#include <QApplication>

#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/channels/plugin_registrar.h"

namespace runner {

void setUpHost(QApplication& app) {
    app.setApplicationName("Tessaro");
    app.setOrganizationName("Tessaro");
    app.setDesktopFileName("tessaro");

    // The engine plug-in answers "kalvio/engine" for the whole run.
    static tk::PluginRegistrar engineRegistrar(kalvio::KalvioEnginePlugin::registrarKey);
    kalvio::KalvioEnginePlugin::registerWith(engineRegistrar);
}

}  // namespace runner
