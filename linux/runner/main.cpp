#include <QApplication>

#include "app_main.h"
#include "runner/app_delegate.h"
#include "runner/host.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    runner::setUpHost(app);
    if (const std::optional<int> code = runner::handOverToRunningInstance()) return *code;
    runner::startMainWindow();
    runner::quitOnTerminateSignal();
    const int code = tessaro_app_main(argc, argv);
    runner::finishRun(code);
    return code;
}
