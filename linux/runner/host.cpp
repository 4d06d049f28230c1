#include "runner/host.h"

#include <QApplication>

namespace runner {

void setUpHost(QApplication& app) {
    app.setApplicationName("Tessaro");
    app.setOrganizationName("Tessaro");
    app.setDesktopFileName("tessaro");
}

}  // namespace runner
