#include <QApplication>

#include "app_main.h"
#include "runner/host.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    runner::setUpHost(app);
    return tessaro_app_main(argc, argv);
}
