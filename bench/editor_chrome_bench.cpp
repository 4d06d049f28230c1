// The editor toolbar on every player tick: fitting its row and one paint
// within 1 ms, and a player-driven update that makes no widgets. Widths 1200,
// 600 and 480; each figure is the median of 50 runs. The number of widgets
// under the toolbar is counted before and after 500 player updates.
// Run on one core: taskset -c 0 build/bin/editor_chrome_bench
#include "core/theme/kv_scale.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/presentation/chrome/editor_toolbar.h"
#include "l10n/l10n.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tessaro;

namespace {

// Sorts the times and takes the element at size / 2, which for 50 runs is the 26th smallest, so a
// few slow outliers do not move the figure. runs must be at least 1, since the result is read
// straight from the list.
double msOf(const std::function<void()>& fn, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Gives entries that lack a tap handler an empty one, so the bench need not wire up real editor
// commands. Null entries stay in the list as they are.
ToolbarList enabledList(const ToolbarList& list) {
    ToolbarList out = list;
    for (auto& e : out) {
        if (e && !e->onTap) e->onTap = [] {};
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept. This must come before the QApplication, which picks
    // its platform plugin while it is being constructed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    KvScale::set(KvScale::defaultFactor);
    const L10n& l10n = L10n::of();
    TimelineZoomController zoom;
    ToolbarInputs in;
    in.seek = [](Micros) {};
    in.toggleSnap = in.toggleRipple = in.deleteSelection = [] {};
    EditorToolbarProps props;
    props.left = enabledList(toolbarLeftList(l10n, in));
    props.right = enabledList(toolbarRightList(l10n, in));
    // The toolbar gets a bare pointer. zoom is declared before bar, so it is destroyed after it.
    props.zoom = &zoom;
    props.timecode = transportTimecode(0, fromMs(600000));
    props.playPause = [] {};
    EditorToolbar bar(props);
    bar.show();

    double worst = 0;
    int tick = 0;
    for (const double w : {1200.0, 600.0, 480.0}) {
        // The widget is sized in scaled pixels, while fitToolbar below gets the plain width w.
        bar.resize(KvScale::ipx(w), KvScale::ipx(30));
        QImage frame(bar.size(), QImage::Format_ARGB32_Premultiplied);
        bar.render(&frame);  // warm fonts and icons
        const double fitMs = msOf(
            [&] {
                const auto fit = fitToolbar(props.left, props.right, w, 70);
                // Stops the bench instead of timing a fit that kept nothing. All three widths are
                // above 200, so the check applies to each.
                if (fit.kept.empty() && w > 200) std::abort();
            },
            50);
        const double tickMs = msOf(
            [&] {
                // tick runs on across the widths, so each update brings a new timecode: tick 1 is
                // 40 ms and tick 150 is 6 s. The playing flag changes every 25 ticks, so both
                // button states are measured.
                ++tick;
                bar.setPlayer(transportTimecode(fromMs(tick * 40), fromMs(600000)), tick % 50 < 25);
                bar.render(&frame);
            },
            50);
        // The largest of the three medians, not the slowest single update.
        worst = std::max(worst, tickMs);
        std::printf("width %4.0f: fitting %.4f ms, player update with fitting and paint %.3f ms (goal 1 ms)\n", w,
                    fitMs, tickMs);
    }
    bar.resize(KvScale::ipx(1200), KvScale::ipx(30));
    // findChildren searches the whole subtree, so nested widgets count too. The resize comes
    // first, to keep its effects out of the comparison.
    const auto before = bar.findChildren<QWidget*>().size();
    // The playing flag flips on every update, so a widget made on either change would show up in
    // the count.
    for (int i = 0; i < 500; ++i) bar.setPlayer(transportTimecode(fromMs(i * 40), fromMs(600000)), i % 2 == 0);
    const auto after = bar.findChildren<QWidget*>().size();
    std::printf("widgets under the toolbar before / after 500 player updates: %lld / %lld\n",
                static_cast<long long>(before), static_cast<long long>(after));
    std::printf("worst player update: %.3f ms\n", worst);
    // Only a changed widget count fails the run; the times are printed but do not affect the exit
    // code.
    return after == before ? 0 : 1;
}
