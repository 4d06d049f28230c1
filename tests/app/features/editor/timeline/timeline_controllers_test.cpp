/*
 * Checks how the zoom and drop controllers hand requests to the view bound to them. A zoom request
 * goes through the bound callbacks into the viewport, and the value the viewport settles on comes
 * back through report. Drop positions go to a resolver that reads the viewport, timeline and
 * lanes. Without a bound view, requests change nothing or give no target.
 */
#include "features/editor/application/timeline_controllers.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

SegmentPtr clipMs(std::int64_t ms) { return Segment::make({.src = "a", .start = 0, .end = fromMs(ms)}); }

TrackSpecPtr laneSpec(std::string id, std::string kind = "visual") {
    return std::make_shared<const TrackSpec>(TrackSpec{.id = std::move(id), .kind = std::move(kind)});
}

// A stand-in for the view: its viewport bound to both controllers.
struct BoundView {
    Timeline timeline;
    Micros position = 0;
    TimelineViewport vp;
    TimelineZoomController& zoom;
    double width = 1228;

    // The callbacks capture this, which is also the binding key, so the object must stay at its
    // address while bound.
    BoundView(TimelineZoomController& z, Timeline tl, bool free) : timeline(std::move(tl)), zoom(z) {
        vp.geo = TimelineGeo::build(free, false, {}, TrackLayout::of({}, {}), false, 22);
        zoom.bind(
            this, [this](double v) { if (vp.setZoomCentered(v, timeline, position)) zoom.report(vp.zoom); },
            [this] { if (vp.fit(timeline, width)) zoom.report(vp.zoom); });
        zoom.report(vp.zoom);
    }
};

}  // namespace

TEST(TimelineZoomControllerTest, StepsClampAndNotifyOnlyOnChange) {
    TimelineZoomController zoom;
    int told = 0;
    auto sub = zoom.addListener([&] { ++told; });
    zoom.zoomIn();  // unbound: inert
    EXPECT_EQ(zoom.value(), 60);
    BoundView view(zoom, Timeline({clipMs(10000)}), true);
    EXPECT_EQ(told, 0);  // 60 reported, unchanged

    // A step multiplies or divides by 1.4 and is then held within 4 to 600: 500 gives 700 and
    // stops at 600, 5 gives about 3.57 and stops at 4.
    const std::tuple<double, bool, double> cases[] = {{500, true, 600}, {5, false, 4}, {100, true, 140}, {100, false, 100 / 1.4}};
    for (const auto& [from, in, want] : cases) {
        zoom.set(from);
        in ? zoom.zoomIn() : zoom.zoomOut();
        EXPECT_NEAR(zoom.value(), want, 1e-9) << from;
    }
    zoom.set(600);
    const int before = told;
    zoom.zoomIn();
    EXPECT_EQ(told, before);
    zoom.set(std::nan(""));
    EXPECT_EQ(zoom.value(), 600);

    // Another view's leftovers never unbind a newer one.
    TimelineZoomController other;
    other.bind(&view, [](double) {}, [] {});
    zoom.unbind(&other);
    EXPECT_TRUE(zoom.boundTo(&view));
    zoom.unbind(&view);
    zoom.zoomOut();
    EXPECT_EQ(zoom.value(), 600);
}

TEST(TimelineZoomControllerTest, FitAndCentredZoom) {
    TimelineZoomController zoom;
    BoundView view(zoom, Timeline({clipMs(90000)}), true);
    view.vp.scrollX = 300;
    // 1228 px less 188 leaves 1040 px for 90 s, and the scroll returns to 0.
    zoom.fit();
    EXPECT_NEAR(zoom.value(), 11.5555, 1e-3);
    EXPECT_EQ(view.vp.scrollX, 0);

    // Binding a second view takes the controller over, so fit now works on this one. An empty
    // timeline is fitted as if it lasted one second.
    BoundView empty(zoom, Timeline(), true);
    empty.width = 500;
    zoom.fit();
    EXPECT_EQ(zoom.value(), 500 - 188);
    empty.width = 100;  // narrower than the header: clamps to the least zoom
    zoom.fit();
    EXPECT_EQ(zoom.value(), 4);

    BoundView free(zoom, Timeline({clipMs(60000)}), true);
    // Zooming rewrites the scroll, so the scroll is set after this. At 200 px/s the 10 s playhead
    // is at content x 2000, and a scroll of 1400 puts it 600 px in, not at its former 200.
    zoom.set(100);
    free.vp.scrollX = 800;
    free.position = fromMs(10000);
    zoom.set(200);
    EXPECT_DOUBLE_EQ(free.vp.scrollX, 1400);

    BoundView centred(zoom, Timeline({clipMs(60000)}), false);
    centred.vp.scrollX = 0;
    zoom.set(300);
    EXPECT_EQ(centred.vp.scrollX, 0);
    EXPECT_EQ(zoom.value(), 300);
}

TEST(TimelineDropControllerTest, ResolvesAreasOfTheView) {
    TimelineDropController drop;
    EXPECT_EQ(drop.resolve({10, 10}), std::nullopt);

    const Timeline tl({clipMs(10000)});
    const auto tracks = TrackLayout::of({laneSpec("v"), laneSpec("au", "audio")}, {});
    TimelineViewport vp;
    vp.zoom = 100;
    vp.viewW = 800;
    vp.geo = TimelineGeo::build(true, true, {{0, 1}, {1, 2}}, tracks, false, 20);
    // The resolver reads vp by reference, so turning built on later needs no new binding.
    drop.bind(&vp, [&](QPointF p) { return vp.resolveExternal(p, tl, 0, tracks); }, [](auto) {});
    EXPECT_EQ(drop.resolve({10, 10}), std::nullopt) << "before a layout";
    vp.built = true;

    // v at 38..58, main 62..106, captions 110..132, au at 136..176.
    const double x = 148 + 250;
    struct Case {
        double y;
        TimelineDropInfo want;
    };
    // 250 px at 100 px/s is 2.5 s. The space at 59.5 and the caption row count as main, while 139,
    // 3 px into au, asks for a new lane before it. Below the last lane newTrackAt is -1.
    const Case cases[] = {
        {5, {.at = fromMs(2500), .main = true, .kind = "visual"}},
        {59.5, {.at = fromMs(2500), .main = true, .kind = "visual"}},
        {120, {.at = fromMs(2500), .main = true, .kind = "visual"}},
        {45, {.at = fromMs(2500), .track = "v", .kind = "visual"}},
        {34, {.at = fromMs(2500), .newTrackAt = 0, .kind = "visual"}},
        {139, {.at = fromMs(2500), .newTrackAt = 1, .kind = "audio"}},
        {170, {.at = fromMs(2500), .track = "au", .kind = "audio"}},
        {300, {.at = fromMs(2500), .newTrackAt = -1, .kind = "any"}},
    };
    for (const auto& c : cases) EXPECT_EQ(drop.resolve({x, c.y}), c.want) << c.y << " " << drop.resolve({x, c.y})->toString();
    EXPECT_EQ(drop.resolve({5000, 170})->at, fromMs(10000));
    EXPECT_EQ(drop.resolve({x, 300})->toString(),
              "TimelineDropInfo(at: 0:00:02.500000, main: false, track: null, newTrackAt: -1, kind: any)");
}
