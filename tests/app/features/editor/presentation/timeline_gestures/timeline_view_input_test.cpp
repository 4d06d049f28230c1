/*
 * Drives a TimelineView with synthetic input and checks how its viewport moves and which callbacks
 * fire. Each test builds Props from one 120 s track, hands them over with setProps and calls
 * grab() so the view is laid out and painted before input arrives. Expected positions are in
 * logical pixels at a zoom of 60 px per second, while mouse positions are multiplied by the
 * KvScale factor. Results come back through viewport(), keyedRects(), the zoom controller and
 * lambdas that record what they were called with.
 */
#include "features/editor/presentation/widgets/timeline_view.h"

#include "core/theme/kv_scale.h"

#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TimelineView::Props longTrack() {
    TimelineView::Props p;
    p.timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = fromMs(120000)})});
    p.compositionMs = 120000;
    return p;
}

TEST(TimelineViewInputTest, FollowsThePositionSourceAndStopsFollowingWhenRebound) {
    tk::Notifier<Micros> player(0);
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(200));
    auto p = longTrack();
    p.positionSource = &player;
    view.setProps(p);
    // The view is painted once at position 0, so the jump to 15 s is a change it has to follow and
    // not its first state.
    view.grab();
    // The header column takes 148 of the 1000 px, which leaves 852. The page turns once the
    // playhead passes 846, and the new scroll is 900 − 102.24 = 797.76.
    const double visible = 1000 - 148;
    // Playback runs past the right edge: the view turns over, the playhead lands at 12 %.
    player.setState(fromMs(15000));  // x 900 > visible − 6
    EXPECT_DOUBLE_EQ(view.viewport().scrollX, 900 - 0.12 * visible);
    // Another source: the old one no longer moves anything.
    tk::Notifier<Micros> other(fromMs(15000));
    p.positionSource = &other;
    view.setProps(p);
    // At 60 px per second the old source's jump to 100 s would put the playhead at x 6000, far off
    // the page, so a subscription left behind would show as a changed scroll.
    const double before = view.viewport().scrollX;
    player.setState(fromMs(100000));
    EXPECT_DOUBLE_EQ(view.viewport().scrollX, before);
}

TEST(TimelineViewInputTest, CtrlWheelZoomsAroundThePointerAndReportsToTheController) {
    TimelineZoomController zoom;
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(200));
    auto p = longTrack();
    p.zoom = &zoom;
    view.setProps(p);
    view.grab();
    const QPointF at(KvScale::ipx(500), KvScale::ipx(60));
    // A wheel delta of 120 is one notch of a standard mouse wheel. The notch takes the zoom from
    // 60 to 52.5, and both the view and the controller must hold that value.
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    // One notch towards the user is dy 50 px: the zoom × (1 − 50 / 400).
    EXPECT_DOUBLE_EQ(view.viewport().zoom, 60 * 0.875);
    EXPECT_DOUBLE_EQ(zoom.value(), 60 * 0.875);
}

TEST(TimelineViewInputTest, DoubleClicksOpenTheLaneNameAndCaptionFields) {
    TimelineView view;
    view.resize(KvScale::ipx(1000), KvScale::ipx(300));
    auto p = longTrack();
    p.layers = {Layer::fromJson(Json{{"id", "t"}, {"type", "text"}, {"s", 0}, {"e", 1000}, {"track", "text"}})};
    p.tracks = TrackLayout::of({}, p.layers);
    // At 60 px per second the word spans x 60 to 180 on the track, so the double click at 148 +
    // 120 lands in its middle.
    auto word = std::make_shared<const CaptionWord>(CaptionWord{.sourceId = "a", .text = "hello", .start = fromMs(1000), .end = fromMs(3000)});
    p.captions = {CaptionLine({word})};
    std::string renamed, captioned;
    p.onRenameTrack = [&](const std::string& lane, const std::string& name) { renamed = lane + "=" + name; };
    p.callbacks.onCaptionText = [&](std::size_t i, const std::string& t) { captioned = std::to_string(i) + "=" + t; };
    view.setProps(p);
    view.show();
    view.grab();
    const auto& g = view.viewport().geo;
    // The view gets two plain clicks at one spot and has to take the pair as a double click
    // itself. Positions are logical and scaled here.
    auto dbl = [&](QPointF logical) {
        const QPoint at = (logical * KvScale::factor()).toPoint();
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    };
    // x 40 lies inside the 148 px header column, where the lane's name is, and not on the track.
    dbl({40, g.laneTop.at(0).second + 5});
    auto* rename = view.findChild<RenameField*>("track-rename");
    ASSERT_NE(rename, nullptr);
    rename->finish("Titles");
    EXPECT_EQ(renamed, "text=Titles");
    dbl({148 + 120, g.captionTop + 8});
    auto* caption = view.findChild<RenameField*>("caption-edit");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "hello");
    // The surrounding blanks are trimmed before the callback runs, and the caption line is
    // reported by its index, here 0.
    caption->finish("  hi there ");
    EXPECT_EQ(captioned, "0=hi there");
}

}  // namespace

namespace {

TEST(TimelineViewInputTest, AddLaneButtonAndCompactPillsReachTheirCallbacks) {
    auto p = longTrack();
    p.layers = {Layer::fromJson(Json{{"id", "t"}, {"type", "text"}, {"s", 0}, {"e", 1000}, {"track", "text"},
                                     {"locked", true}})};
    p.tracks = TrackLayout::of({}, p.layers);
    std::vector<std::string> added, menus;
    p.onAddTrack = [&](const std::string& kind) { added.push_back(kind); };
    p.callbacks.onTrackMenu = [&](QPointF, const std::string& id) { menus.push_back(id); };
    // A failing ASSERT in this lambda only leaves the lambda. The test goes on, and the checks on
    // the recorded ids then fail as well.
    auto click = [](TimelineView& view, const std::string& key) {
        const auto rects = view.keyedRects();
        ASSERT_TRUE(rects.count(key)) << key;
        QTest::mouseClick(&view, Qt::LeftButton, {}, (rects.at(key).center() * KvScale::factor()).toPoint());
    };
    {
        TimelineView view;
        view.resize(KvScale::ipx(1000), KvScale::ipx(300));
        view.setProps(p);
        view.show();
        view.grab();
        click(view, "tl-add-track");
        EXPECT_EQ(added, std::vector<std::string>{"visual"});
        EXPECT_FALSE(view.keyedRects().count("track-pill-video")) << "no pills beside the header column";
    }
    // The same props and callbacks serve a second view, now compact: the header column with its
    // add button gives way to one pill per lane.
    p.desktop = false;
    p.compact = true;
    TimelineView view;
    view.resize(KvScale::ipx(400), KvScale::ipx(300));
    view.setProps(p);
    view.show();
    view.grab();
    EXPECT_FALSE(view.keyedRects().count("tl-add-track"));
    click(view, "track-pill-video");
    click(view, "track-pill-text");
    EXPECT_EQ(menus, (std::vector<std::string>{"video", "text"}));
}

}  // namespace
