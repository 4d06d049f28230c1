#include <QApplication>

#include "app_main.h"
#include "runner/host.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    runner::setUpHost(app);
    if (runner::handOverToRunningInstance()) return 0;
    runner::startMainWindow();
    return tessaro_app_main(argc, argv);
}
