// The inspector column on one core: switching the text inspector between two
// text layers (a new inspector each time, goal ≤ 30 ms), and a player
// notification updating the text inspector's style and layer tabs in place on a
// keyframed layer (goal ≤ 2 ms, creating no widget), timed alone and with the repaint it
// asks for.
#include "../tests/support/one_project_store.h"
#include "core/ui/kv_slider.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/presentation/panels/layer_panels.h"
#include "core/prefs/key_value_store.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <sched.h>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

LayerPtr textLayer(const std::string& id, const std::string& text) {
    KeyframeList keys;
    keys.push_back(Keyframe::of(0, LayerTransform{0.3, 0.5, 1, 0, 1}, Ease::easeInOut));
    Keyframe mid = Keyframe::of(1500, LayerTransform{0.7, 0.4, 1.2, 10, 1}, Ease::easeInOut);
    mid.color = 0xFFFF3366;
    mid.props.set("strokeWidth", 4);
    keys.push_back(mid);
    Keyframe end = Keyframe::of(3000, LayerTransform{0.5, 0.6, 0.9, -10, 0.8}, Ease::linear);
    end.color = 0xFF22AAFF;
    keys.push_back(end);
    TextStyleSpec style;
    style.stroke.width = 2;
    return TextLayer::make({.id = id, .start = 0, .end = 4000}, {.text = text, .style = style})->withKeyframes(keys);
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) / "prefs.json"));

    auto project = Project::make({.id = "bench", .name = "Bench",
                                  .timeline = Timeline({Segment::gap(fromMs(4000))}),
                                  .layers = {textLayer("a", "Big SALE today"), textLayer("b", "Hello world")}});
    EditorController ctl("bench", std::make_shared<test::OneProjectStore>(project));
    std::int64_t playheadUs = fromMs(1000);
    LayerPanelCtx ctx(&ctl, [&playheadUs] { return playheadUs; });

    QWidget host;
    host.resize(360, 900);
    host.show();

    // Switching: each selection builds a fresh inspector for the other layer.
    double worstSwitch = 0, sumSwitch = 0;
    constexpr int kSwitches = 40;
    TextInspector* current = nullptr;
    for (int i = 0; i < kSwitches; ++i) {
        const auto t0 = Clock::now();
        delete current;
        current = new TextInspector(ctx, ctl.project()->layer(i % 2 ? "b" : "a"), nullptr, &host);
        current->setTab(TextTab::style);
        current->show();
        QApplication::processEvents();
        const double ms = msSince(t0);
        if (i >= 2) {
            worstSwitch = std::max(worstSwitch, ms);
            sumSwitch += ms;
        }
    }
    std::printf("switch: %.2f ms (mean %.2f ms, goal 30 ms)\n", worstSwitch, sumSwitch / (kSwitches - 2));

    // In-place updates on player notifications.
    double worstUpdate = 0, worstPainted = 0;
    std::vector<double> updates, painted;
    bool created = false;
    for (TextTab tab : {TextTab::style, TextTab::layer}) {
        current->setTab(tab);
        QApplication::processEvents();
        const auto before = current->findChildren<QWidget*>().size();
        for (int i = 0; i < 200; ++i) {
            playheadUs = fromMs(100 + (i * 37) % 3800);
            const auto t0 = Clock::now();
            current->playerMoved();
            const double ms = msSince(t0);
            updates.push_back(ms);
            worstUpdate = std::max(worstUpdate, ms);
            // The same move again, with the repaint it schedules flushed on screen.
            playheadUs += fromMs(7);
            const auto t1 = Clock::now();
            current->playerMoved();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            host.repaint();
            const double withPaint = msSince(t1);
            painted.push_back(withPaint);
            worstPainted = std::max(worstPainted, withPaint);
        }
        QApplication::processEvents();
        // The panels are never rebuilt; the kit's keyframe slider swaps its diamond when the
        // state under the playhead changes, and the curve picker redraws its chips for a new curve.
        const auto after = current->findChildren<QWidget*>().size();
        if (after != before) {
            created = true;
            std::printf("%s tab: %d widgets before, %d after 200 updates\n",
                        tab == TextTab::style ? "style" : "layer", int(before), int(after));
        }
    }
    if (!created) std::printf("no widget created by the updates\n");
    std::sort(updates.begin(), updates.end());
    std::printf("update median: %.3f ms, 95th percentile: %.3f ms\n", updates[updates.size() / 2],
                updates[updates.size() * 95 / 100]);
    std::printf("worst update: %.3f ms\n", worstUpdate);
    std::sort(painted.begin(), painted.end());
    std::printf("update + repaint median: %.3f ms, 95th percentile: %.3f ms, worst %.3f ms\n",
                painted[painted.size() / 2], painted[painted.size() * 95 / 100], worstPainted);
    delete current;
    return 0;
}
