/*
 * Runs the program from command line to exit code. Starts that only print an answer, or hand their
 * arguments to a running instance, end early, before a window exists.
 */
#include <QApplication>
#include <cstdio>

#include "app_main.h"
#include "core/app_dirs.h"
#include "core/app_folders.h"
#include "runner/command_line.h"
#include "runner/app_delegate.h"
#include "runner/host.h"

int main(int argc, char** argv) {
    // --help and --version are answered before anything of the program starts.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (auto answer = runner::answerCommandLine(args, QStringLiteral(TESSARO_VERSION), runner::terminalLanguage())) {
        std::fputs(answer->text.toLocal8Bit().constData(), stdout);
        return answer->exitCode;
    }
    // Qt reads these environment variables while QApplication is constructed, so setting them
    // later would have no effect.
    runner::preparePlatform();
    QApplication app(argc, argv);
    runner::setUpHost(app);
    // Comes before the hand-over, which builds its socket name and lock path from
    // AppDirs::support().
    tessaro::AppDirs::migrateLegacyFolders();
    if (const std::optional<int> code = runner::handOverToRunningInstance()) return *code;
    runner::startMainWindow();
    runner::quitOnTerminateSignal();
    const int code = tessaro_app_main(argc, argv);
    runner::finishRun(code);
    return code;
}
