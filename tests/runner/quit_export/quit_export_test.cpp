// Quitting while a render runs, in a program of its own (each quit ends the event loop): the
// render is cancelled, its thread ends before the run does, and no partial file is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/segment_map.h"
#include "export/exporter.h"
#include "runner/app_delegate.h"
#include "runner/desktop_bridge.h"
#include "runner/host.h"
#include "runner/main_window.h"
#include "support/fixtures.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"

namespace {

namespace fs = std::filesystem;
using kalvio::testing::seg;

std::vector<std::string> partialExports() {
    std::vector<std::string> out;
    const fs::path cache = fs::path(qgetenv("XDG_CACHE_HOME").toStdString()) / "kalvio";
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("export-", 0) == 0) out.push_back(name);
    }
    return out;
}

enum class Quit { quitAnyway, terminateSignal };

// Starts a long render over the real engine channel, quits once it has made progress, and
// runs the event loop until the quit ends it. Whether the render got under way.
bool quitDuringRender(const std::string& clip, Quit how) {
    using tk::EncodableList;
    using tk::EncodableMap;
    tk::MethodChannel engine("kalvio/engine", tk::appMessenger());
    std::vector<double> progress;
    tk::EventSubscription events = tk::EventChannel("kalvio/engine/progress", tk::appMessenger())
                                       .listen({.onEvent = [&](const tk::EncodableValue& v) {
                                           if (v.isNumber()) progress.push_back(v.asDouble());
                                       }});
    EncodableMap spec{{"width", 1920},
                      {"height", 1080},
                      {"fps", 30},
                      {"sources", EncodableMap{{"a", clip}}},
                      {"segments", EncodableList{seg("a", 0, 20000)}},
                      {"output", EncodableMap{{"format", "mp4"}, {"codec", "h264"}, {"quality", "max"}}},
                      {"saveToLibrary", false}};
    engine.invokeMethod("export", tk::EncodableValue(std::move(spec)), [](tk::MethodResponse) {});
    bool started = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (progress.empty() || started) return;
        started = true;
        if (how == Quit::quitAnyway) {
            // What App says once the user chose "Quit Anyway" in its quit question.
            tk::MethodChannel desktop("tessaro/desktop", tk::appMessenger());
            desktop.invokeMethod("quitNow", {}, [](tk::MethodResponse) {});
        } else {
            ::kill(::getpid(), SIGTERM);
        }
    });
    poll.start();
    // Only guards against hanging: the quit ends the loop long before.
    QTimer::singleShot(120000, qApp, [] { QCoreApplication::exit(1); });
    QApplication::exec();
    return started;
}

TEST(QuitDuringRender, StopsTheRenderJoinsItsThreadAndLeavesNoPartialFile) {
    runner::startMainWindow();
    runner::quitOnTerminateSignal();
    const std::string clip = tessaro::test::Fixtures::video({.width = 1280, .height = 720, .seconds = 20}).string();
    // TESSARO_QUIT_RUNS repeats it (a soak run); the suite runs each way twice.
    const char* runsText = std::getenv("TESSARO_QUIT_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 2;
    for (Quit how : {Quit::quitAnyway, Quit::terminateSignal}) {
        for (int i = 0; i < runs; ++i) {
            const std::string label = std::string(how == Quit::quitAnyway ? "Quit Anyway" : "SIGTERM") + " #" +
                                      std::to_string(i + 1);
            ASSERT_TRUE(quitDuringRender(clip, how)) << label;
            EXPECT_EQ(kalvio::Exporter::running(), 0) << label;
            EXPECT_EQ(partialExports(), std::vector<std::string>{}) << label;
        }
    }
}

}  // namespace
