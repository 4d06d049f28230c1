#include "app_main.h"

#include <QApplication>
#include <QMainWindow>

extern "C" int tessaro_app_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    auto* window = new QMainWindow;
    window->setObjectName("TessaroMain");
    window->setWindowTitle("Tessaro");
    window->setMinimumSize(900, 620);
    window->resize(1360, 860);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return QApplication::exec();
}
