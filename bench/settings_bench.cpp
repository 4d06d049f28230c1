// The settings screen at 1360 x 860: first paint, a section switch, a search keystroke, an
// interface-scale change and a language change (goals 50, 16, 2, 30 and 30 ms, medians); a
// 60-move slider drag writing prefs.json (goal 8 ms per move on the UI thread); and the longest
// stall of the UI thread while the render section measures a cache of 50,000 files (goal 8 ms).
// Run on one core: taskset -c 0 build/bin/settings_bench
#include <QApplication>
#include <string>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/app_panels.h"
#include "core/theme/kv_scale.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/ui_scale_controller.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/l10n.h"
#include "l10n/l10n_data.h"
#include "toolkit/state/provider.h"

using namespace tessaro;

namespace {

// Blocks in main each time one interaction with a steady clock, collect samples and hand the
// median, or the worst where a single hitch matters, to report. The verdicts are combined into the
// exit code, so a missed goal gives 1. Preferences and cache live in a temporary home set up
// before the container and the screens. The blocks share that container and, after the first
// paint, one screen, so their order matters: each starts from the state the one before it left.
double ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Works on a copy, so the caller's samples keep their order. An even count gives the upper of the
// two middle values: of 10 samples, index 5, the sixth smallest. The vector must hold at least one
// sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Several rounds, since handling one event can post another, as a layout that asks for a repaint
// does.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A value equal to the goal passes. A caller that drops the result prints the line without
// touching the exit code.
bool report(const char* what, double value, double goal) {
    std::printf("%-44s %8.3f ms (goal %g ms)%s\n", what, value, goal, value <= goal ? "" : "  OVER");
    return value <= goal;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which reads the variable when constructed; a platform
    // chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    const std::filesystem::path support(home.path().toStdString());
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(support / "prefs.json"));
    KvScale::set(KvScale::defaultFactor);
    tk::ProviderContainer c;
    AppSettingsParts parts;
    const QSize size(1360, 860);
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    bool ok = true;

    std::vector<double> first;
    // A new screen each round, so construction, layout and painting are all in the sample, while
    // hiding and destruction fall after it.
    for (int i = 0; i < 10; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        SettingsScreen screen(c, parts, SettingsSection::appearance);
        screen.resize(size);
        screen.show();
        screen.render(&frame);
        first.push_back(ms(t0, std::chrono::steady_clock::now()));
        screen.hide();
    }
    ok &= report("first paint", median(first), 50);

    SettingsScreen screen(c, parts, SettingsSection::general);
    screen.resize(size);
    screen.show();
    settle();
    screen.render(&frame);
    // Begins away from general, which is already open, and ends on it, so each of the 24 switches
    // goes to a section other than the current one.
    const SettingsSection cycle[] = {SettingsSection::appearance, SettingsSection::render, SettingsSection::privacy,
                                     SettingsSection::captions, SettingsSection::audio, SettingsSection::general};
    std::vector<double> switches;
    for (int i = 0; i < 24; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        screen.open(cycle[i % 6]);
        screen.render(&frame);
        switches.push_back(ms(t0, std::chrono::steady_clock::now()));
        // Runs after the sample is taken: posted work is not counted, but is cleared before the
        // next switch.
        settle();
    }
    ok &= report("section switch", median(switches), 16);

    std::vector<double> keys;
    const QString query = "notifications";
    // Types "n", "no", "not" and so on: 13 prefixes in 3 rounds make 39 samples. Painting is not
    // part of them.
    for (int round = 0; round < 3; ++round)
        for (int i = 1; i <= query.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            screen.setSearch(query.left(i));
            keys.push_back(ms(t0, std::chrono::steady_clock::now()));
        }
    screen.setSearch({});
    ok &= report("search keystroke", median(keys), 2);

    screen.open(SettingsSection::appearance);
    // Past the section's 180 ms fade: a scale change is measured on a settled page.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
         std::chrono::steady_clock::now() < until;)
        settle();
    // "--scale-only": nothing but scale changes, for a profiler.
    if (argc > 1 && std::string(argv[1]) == "--scale-only") {
        for (int i = 0; i < 200; ++i) {
            c.notifier(uiScaleProvider).set(i % 2 ? 0.9775 : 0.85);
            settle();
            screen.render(&frame);
        }
        // Leaves before the remaining measurements, with 0 whatever the earlier goals gave.
        return 0;
    }
    std::vector<double> scales;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        c.notifier(uiScaleProvider).set(i % 2 ? 0.9775 : 0.85);
        // Inside the sample here, unlike for the section switch, so that layout work posted by the
        // change counts too.
        settle();
        screen.render(&frame);
        scales.push_back(ms(t0, std::chrono::steady_clock::now()));
    }
    ok &= report("interface scale change", median(scales), 30);

    std::vector<double> langs;
    for (int i = 0; i < 10; ++i) {
        const QString lang = i % 2 ? "it" : "en";
        const auto t0 = std::chrono::steady_clock::now();
        c.notifier(appSettingsProvider).setLocale(lang.toStdString());
        // The new texts must be current before the event is sent, or widgets that fetch their
        // texts while handling it would get the old language. sendEvent returns once it is
        // handled, so the render follows directly.
        L10n::setCurrent(lookupL10n(lang));
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&screen, &change);  // a widget hands it on to its children
        screen.render(&frame);
        langs.push_back(ms(t0, std::chrono::steady_clock::now()));
    }
    ok &= report("language change", median(langs), 30);

    std::vector<double> moves;
    for (int i = 0; i < 60; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // The values climb from 0.9 to 0.9 + 0.4 * 59 / 59 = 1.3, the number looked for on disk
        // below. The wait for the writer is timed separately, by the flush.
        setPrefSoon(c, prefs::lookTextScale, 0.9 + 0.4 * i / 59.0);
        moves.push_back(ms(t0, std::chrono::steady_clock::now()));
    }
    ok &= report("slider move writing prefs.json (worst)", *std::max_element(moves.begin(), moves.end()), 8);
    report("slider move writing prefs.json (median)", median(moves), 8);
    {
        const auto t0 = std::chrono::steady_clock::now();
        KeyValueStore::shared()->flush();
        std::printf("%-44s %8.3f ms\n", "writer thread done after the drag", ms(t0, std::chrono::steady_clock::now()));
        // A second store reads the file itself rather than what the shared one holds in memory, so
        // the flush must come first. A missing key gives 0 and fails the check; the tolerance
        // allows for floating-point rounding.
        const double last = KeyValueStore(support / "prefs.json").getDouble("pref.look.textScale").value_or(0);
        std::printf("%-44s %8.3f (expected 1.3)\n", "value on disk", last);
        ok &= std::abs(last - 1.3) < 1e-9;
    }

    // 50,000 small files in the cache; the UI thread ticks every millisecond meanwhile. The
    // screen is put away first so that its own repaint is not counted.
    screen.hide();
    settle();
    const auto cache = support / "cache";
    for (int d = 0; d < 50; ++d) {
        std::filesystem::create_directories(cache / std::to_string(d));
        for (int f = 0; f < 1000; ++f) std::ofstream(cache / std::to_string(d) / std::to_string(f)) << "x";
    }
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0, worstAt = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A stall shows as a gap between ticks: ticks at 100 and 112 ms give 12, the 1 ms interval
        // included. worstAt is the end of the longest gap.
        const qint64 now = clock.elapsed();
        if (now - last > worst) worst = now - last, worstAt = now;
        last = now;
    });
    tick.start();
    // The section is built unshown so that only the measuring's share of the UI thread counts.
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<QWidget> render(buildRenderSection(c));
    const double build = ms(t0, std::chrono::steady_clock::now());
    // Starts the gap afresh, so that the build, reported on its own line, does not count as a
    // stall.
    last = clock.elapsed();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 3000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    tick.stop();
    // The build time is shown for information; of these two figures, only the stall affects the
    // exit code.
    report("render section build with 50,000 files", build, 50);
    std::printf("(longest stall ended %lld ms after the start)\n", static_cast<long long>(worstAt));
    ok &= report("longest UI stall while measuring", static_cast<double>(worst), 8);
    return ok ? 0 : 1;
}
