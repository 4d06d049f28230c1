// The timeline's pointer logic on a long project: 500 clips, 100 layers on
// 12 lanes, 200 caption blocks. Figures (median of 200 runs each): a press
// that goes through the whole start order and ends in a pan, a clip trim
// step, a clip move-plan step, and a bar move step carrying 20 other selected
// layers. Goal: each within 0.3 ms. The last line is the worst of them.
// Run on one core: taskset -c 0 build/bin/timeline_gestures_bench
#include "features/editor/application/timeline_gestures.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tessaro;

namespace {

// Calls fn the given number of times and keeps the middle time, so a few stalled runs do not move
// the figure. State captured by fn carries over from run to run, which the drag steps below use to
// keep the pointer moving.
double medianMs(const std::function<void()>& fn, int runs) {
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

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    TimelineInputs in;
    std::vector<SegmentPtr> segs;
    for (int i = 0; i < 500; ++i) {
        // Clips last 2,500 to 4,300 ms of source. Every 23rd is disabled and every 11th plays at
        // double speed, so the layout has to deal with uneven widths.
        segs.push_back(Segment::make({.src = "src" + std::to_string(i % 40), .start = fromMs(1000),
                                      .end = fromMs(3500 + (i % 7) * 300), .enabled = i % 23 != 0,
                                      .speed = i % 11 == 0 ? 2.0 : 1.0}));
    }
    in.timeline = Timeline(std::move(segs));
    TrackSpecList lanes;
    for (int i = 0; i < 12; ++i) {
        lanes.push_back(std::make_shared<const TrackSpec>(
            TrackSpec{.id = "lane" + std::to_string(i), .kind = i < 8 ? "visual" : i < 10 ? "effect" : "audio"}));
    }
    const auto total = toMs(in.timeline.duration());
    for (int i = 0; i < 100; ++i) {
        const int lane = i % 12;
        // Spreads the layer starts evenly over the timeline: layer 50 starts at half its length.
        const std::int64_t s = std::int64_t(i) * total / 100;
        Json j{{"id", "l" + std::to_string(i)}, {"s", s}, {"e", s + 9000}, {"track", "lane" + std::to_string(lane)}};
        j["type"] = lane < 8 ? "text" : lane < 10 ? "effect" : "audio";
        in.layers.push_back(Layer::fromJson(j));
        if (i % 5 == 0) in.multiSelection.insert("l" + std::to_string(i));  // 20 selected
    }
    in.tracks = TrackLayout::of(lanes, in.layers);
    for (int i = 0; i < 200; ++i) {
        in.captions.emplace_back(std::vector<CaptionWordPtr>{makeCaptionWord(
            {.sourceId = "src" + std::to_string(i % 40), .text = "caption", .start = fromMs(1100), .end = fromMs(1500)})});
    }
    in.compositionMs = total;
    in.markers = {1000, 60000, 300000};
    in.snap = true;
    in.position = fromMs(total / 3);
    in.workArea = std::pair<std::int64_t, std::int64_t>{1000, total / 2};
    // Reports 60 s for any source, while the longest clip ends at 5,300 ms, so there is source
    // material left beyond each clip's end for the trim below.
    in.sourceDuration = [](const std::string&) { return std::optional<Micros>(fromMs(60000)); };

    TimelineViewport vp;
    // This zoom must match the 60 given to TimelineAxis further down; otherwise the computed
    // pointer positions would miss the clips and bars.
    vp.zoom = 60;
    vp.viewW = 1600;
    const auto items = laneLayout(total, in.tracks);
    vp.geo = TimelineGeo::build(true, true, rowsOf(items, in.tracks), in.tracks, false, 22);
    vp.built = true;
    TimelineGestures g(vp, {.repaint = [](bool) {}, .zoomChanged = {}, .heldModifiers = [] { return Qt::KeyboardModifiers(); }});
    // Passes addresses, so both objects must outlive their use by g. The selected layer is later
    // changed directly in the same inputs, without another call.
    g.setInputs(&in, &items);
    g.setViewHeight(1200);
    // Scrolls so that the position at a third of the timeline appears 400 px right of the header.
    const double scroll = TimelineAxis(in.timeline, 60).xForOutput(fromMs(total / 3)) - 400;
    vp.scrollX = scroll;

    // Sends the pointer-down first and then the gesture start at the same point, so a drag begins
    // with both events. Each press here is paired with a release before the next one.
    auto press = [&](QPointF p) {
        tk::input::PointerEvent e;
        e.kind = tk::input::PointerKind::mouse;
        e.position = p;
        e.buttons = Qt::LeftButton;
        g.onPointerDown(e);
        g.onStart({.focalPoint = p, .globalFocalPoint = p, .downPosition = p, .pointerCount = 1,
                   .kind = tk::input::PointerKind::mouse});
    };
    auto step = [&](QPointF f) {
        g.onUpdate({.focalPoint = f, .focalDelta = {}, .pointerCount = 1});
    };
    auto release = [&] { g.onEnd({}); };
    const TimelineAxis axis(in.timeline, 60);
    // View x of time zero under the current scroll; adding a clip's layout x gives its place on
    // screen.
    const double origin = vp.geo.headerW - scroll;
    const double below = vp.geo.height - 4;  // under every lane: nothing to grab

    double worst = 0;
    auto report = [&](const char* what, double ms) {
        worst = std::max(worst, ms);
        std::printf("%s: %.4f ms (goal 0.3 ms)\n", what, ms);
    };
    // An untimed trial first, to show that this point really starts a pan. A mismatch is only
    // printed, and the measurement still runs.
    press({900, below});
    if (g.state().dragKind != 0 || !g.state().panning) std::printf("press did not pan\n");
    release();
    report("press through the whole start order", medianMs(
                                                     [&] {
                                                         press({900, below});
                                                         release();
                                                     },
                                                     200));
    // A clip near the middle of the view: its end edge.
    const auto laid = axis.layout();
    // Finds the first enabled clip, not a gap, whose left edge lies beyond x = 800. The stored
    // timeline index is also used to index the layout, so the two must run in the same order.
    std::size_t mid = 0;
    for (const auto& s : laid) {
        if (origin + s.x > 800 && !in.timeline[s.index]->isGap() && in.timeline[s.index]->enabled()) {
            mid = s.index;
            break;
        }
    }
    const double endX = origin + laid[mid].x + laid[mid].w;
    const double clipY = vp.geo.mainTop + 6;
    press({endX - 2, clipY});
    if (g.state().dragKind != 5) std::printf("no trim: kind %d\n", g.state().dragKind);
    double dx = 0;
    // Each run moves the pointer another 0.37 px, 74 px after 200 runs, so no step repeats the
    // last position.
    report("clip trim step", medianMs([&] { step({endX - 2 + (dx += 0.37), clipY}); }, 200));
    release();
    const double bodyX = origin + laid[mid].x + laid[mid].w / 2;
    press({bodyX, clipY});
    dx = 0;
    // dx keeps growing but the offset wraps at 600 px: run 82 is at 598.6 and run 83 at 5.9. The
    // 200 runs therefore sweep the range more than twice, jumping back at each wrap.
    report("clip move-plan step", medianMs([&] { step({bodyX + std::fmod(dx += 7.3, 600), clipY}); }, 200));
    release();
    // A selected layer's bar body, carrying the other selected ones.
    const LaneItem* bar = nullptr;
    for (const auto& it : items) {
        if (it.layer->id() == "l50") bar = &it;
    }
    if (!bar) std::abort();
    // Brings the start of bar l50 to 400 px right of the header. The earlier origin belongs to the
    // old scroll, so a new one is computed from it.
    vp.scrollX = axis.xMs(bar->layer->start()) - 400;
    const double barOrigin = vp.geo.headerW - vp.scrollX;
    in.selectedLayer = bar->layer->id();
    // Aims 40 px into the bar. At 60 px/s its 9 seconds are 540 px wide, so the press lands well
    // away from both ends.
    const QPointF barAt(barOrigin + axis.xMs(bar->layer->start()) + 40, vp.geo.laneY(bar->track, bar->row) + 8);
    press(barAt);
    // Of the 20 selected layers one is the dragged bar itself, which leaves 19 to be carried
    // along.
    if (g.state().coMoved.size() != 19) std::printf("co-moved layers: %zu\n", g.state().coMoved.size());
    dx = 0;
    report("bar move step with co-moved layers", medianMs([&] { step(barAt + QPointF(std::fmod(dx += 5.1, 300), 0)); }, 200));
    release();
    std::printf("worst step: %.4f ms\n", worst);
    return 0;
}
