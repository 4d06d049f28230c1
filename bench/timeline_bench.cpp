// Painting the editor's timeline for a long project: 500 clips, 100
// keyframed layers on 12 lanes, 200 caption blocks, in a 1600×420 free
// layout. Goals: a full paint within 8 ms a frame at 4, 60 and 600 px/s
// wherever it is scrolled, and the layout (packing, slots, geometry) within
// 1 ms. Each figure is the median of 20 runs; the last line is the worst
// of them. Run on one core: taskset -c 0 build/bin/timeline_bench
#include "features/editor/presentation/widgets/timeline_view.h"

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

TimelineView::Props bigTimeline() {
    TimelineView::Props p;
    std::vector<SegmentPtr> segs;
    for (int i = 0; i < 500; ++i) {
        auto s = Segment::make({.src = "src" + std::to_string(i % 40), .start = fromMs(1000), .end = fromMs(3500 + (i % 7) * 300),
                                .enabled = i % 23 != 0, .speed = i % 11 == 0 ? 2.0 : 1.0, .volume = i % 13 == 0 ? 0.0 : 1.0});
        if (i % 5 == 0) s = s->withTransition(ClipTransition{"fade", 500});
        segs.push_back(s);
    }
    p.timeline = Timeline(std::move(segs));
    TrackSpecList lanes;
    for (int i = 0; i < 12; ++i) {
        lanes.push_back(std::make_shared<const TrackSpec>(
            TrackSpec{.id = "lane" + std::to_string(i), .kind = i < 8 ? "visual" : i < 10 ? "effect" : "audio"}));
    }
    LayerList layers;
    const auto total = toMs(p.timeline.duration());
    for (int i = 0; i < 100; ++i) {
        const int lane = i % 12;
        const std::int64_t s = std::int64_t(i) * total / 100;
        Json kf = Json::array({Json{{"t", 0}}, Json{{"t", 1000}}, Json{{"t", 2500}}});
        Json j{{"id", "l" + std::to_string(i)}, {"s", s}, {"e", s + 9000}, {"track", "lane" + std::to_string(lane)},
               {"kf", kf}};
        j["type"] = lane < 8 ? "text" : lane < 10 ? "effect" : "audio";
        if (lane < 8) j["text"] = "Title " + std::to_string(i);
        if (lane >= 8 && lane < 10) j["effect"] = "glow";
        layers.push_back(Layer::fromJson(j));
    }
    p.layers = layers;
    p.tracks = TrackLayout::of(lanes, layers);
    for (int i = 0; i < 200; ++i) {
        const auto src = "src" + std::to_string(i % 40);
        p.captions.emplace_back(std::vector<CaptionWordPtr>{
            makeCaptionWord({.sourceId = src, .text = "caption", .start = fromMs(1100 + i % 5 * 200),
                             .end = fromMs(1500 + i % 5 * 200)})});
    }
    p.compositionMs = total;
    p.markers = {1000, 60000, 300000};
    p.selectedSegment = 3;
    p.label = [](const std::string& k) { return k.rfind("clip:", 0) == 0 ? k.substr(5) : std::string(); };
    p.position = fromMs(total / 3);
    return p;
}

// The median of the runs: on a shared machine a single run can be stalled
// by other work, and the median still shows what a frame costs.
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

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TimelineZoomController zoom;
    TimelineView view;
    auto props = bigTimeline();
    props.zoom = &zoom;
    view.resize(1600, 420);
    view.setProps(props);
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] { view.render(&frame); };
    paint();  // warm caches and fonts

    double worstFrame = 0;
    const double contentW = [&] { return TimelineAxis(props.timeline, 1).contentW(); }();
    for (const double z : {4.0, 60.0, 600.0}) {
        zoom.set(z);
        for (const double at : {0.0, 0.5, 0.95}) {
            view.setScroll(contentW * z * at, 0);
            const double ms = msOf(paint, 20);
            worstFrame = std::max(worstFrame, ms);
            std::printf("paint at %5.0f px/s, scroll %3.0f%%: %.2f ms\n", z, at * 100, ms);
        }
    }
    zoom.set(60);
    const double zoomStep = msOf([&] { zoom.zoomIn(); zoom.zoomOut(); paint(); }, 20);
    std::printf("zoom step with paint: %.2f ms\n", zoomStep);
    double sx = 1000;
    const double scrollStep = msOf([&] { sx += 37; view.setScroll(sx, 0); paint(); }, 20);
    std::printf("scroll step with paint: %.2f ms\n", scrollStep);
    worstFrame = std::max({worstFrame, zoomStep, scrollStep});

    const double layout = msOf(
        [&] {
            const auto items = laneLayout(toMs(props.timeline.duration()), props.tracks);
            const auto rows = rowsOf(items, props.tracks);
            const auto geo = TimelineGeo::build(true, true, rows, props.tracks, false, 22);
            const auto laid = TimelineAxis(props.timeline, 60).layout();
            if (laid.empty() || geo.height <= 0) std::abort();
        },
        50);
    std::printf("layout (packing, slots, geometry): %.3f ms (goal 1 ms)\n", layout);
    std::printf("worst frame: %.2f ms\n", worstFrame);
    return 0;
}
