/*
 * Drives a library tile with synthetic mouse and touch events and checks when a drag begins, what
 * the floating ghost shows and what is left after release. One validity notifier is shared: the
 * draggable clears it when a drag starts and ends, and the timeline writes its verdict into it
 * while the pointer is over a place. The ghost takes its outline colour from that verdict. Time
 * comes from a fake scheduler, so the touch hold and the colour change advance only when a test
 * moves the clock.
 */
#include "core/ui/library_draggable.h"
#include "features/editor/presentation/widgets/timeline_view.h"

#include "core/theme/kv_scale.h"
#include "core/ui/haptics.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/drag_session.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the window and its child widgets go while the
// notifier they point to and the fake clock still exist. The haptics sink captures this, so a
// Panel must stay where it was built.
struct Panel {
    tk::FakeScheduler sched;
    tk::SchedulerOverride o{sched};
    LibraryDropValidNotifier valid{std::nullopt};
    QWidget window;
    QLabel* tile = new QLabel("Boom");
    LibraryDraggable* draggable;
    std::vector<HapticKind> haptics;

    explicit Panel(bool enabled = true, LibraryDrag drag = SoundDrag{.title = "Boom", .type = "sfx", .durationMs = 800}) {
        Haptics::setSink([this](HapticKind k) { haptics.push_back(k); });
        window.resize(600, 400);
        draggable = new LibraryDraggable(drag, tile, &valid, enabled, std::nullopt, &window);
        draggable->setGeometry(10, 10, 120, 40);
        window.show();
    }
    ~Panel() {
        Haptics::setSink(nullptr);
        // A failed ASSERT in mid-drag leaves the test with the session open; cancelling it here
        // happens while the tile and window are still alive.
        if (auto* s = tk::input::DragSession::current()) s->cancel();
    }
    QWidget* ghost() const { return window.findChild<QWidget*>("library-drag-ghost"); }
    // The point is in tile coordinates and may lie outside the tile. The event names no changed
    // button but reports the left one as held, which makes it a drag and not a hover.
    void move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), tile->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &e);
    }
};

TEST(LibraryDraggableTest, MouseDragsAtOnceDimsTheTileAndEndsWithNoValue) {
    Panel p;
    QTest::mousePress(p.tile, Qt::LeftButton, {}, {20, 20});
    EXPECT_FALSE(p.draggable->dragging());
    p.valid.setState(true);  // left over from an earlier drag
    p.move({24, 20});
    ASSERT_TRUE(p.draggable->dragging());
    // Starting the drag clears the stale true, so the ghost does not open with the last drag's
    // verdict.
    EXPECT_EQ(p.valid.state(), std::nullopt);
    EXPECT_EQ(p.haptics, std::vector<HapticKind>{HapticKind::medium});
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(p.tile->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    ASSERT_NE(p.ghost(), nullptr);
    EXPECT_EQ(p.ghost()->pos(), p.window.mapFromGlobal(p.tile->mapToGlobal(QPoint(24, 20))) + QPoint(14, 10));
    // Stands in for a drop target's verdict, so the nullopt expected after the release cannot
    // simply be the value left from the start.
    p.valid.setState(false);
    QTest::mouseRelease(p.tile, Qt::LeftButton, {}, {24, 20});
    EXPECT_FALSE(p.draggable->dragging());
    EXPECT_EQ(p.tile->graphicsEffect(), nullptr);
    EXPECT_EQ(p.ghost(), nullptr);
    EXPECT_EQ(p.valid.state(), std::nullopt);
}

TEST(LibraryDraggableTest, TouchMustRestBeforeTheDragAndEarlierMovementIsThePanels) {
    for (const bool rest : {false, true}) {
        Panel p;
        // One device for the run: Qt keeps devices registered, and none is ever deleted.
        static QPointingDevice* const touch = QTest::createTouchDevice();
        // The touch sequence is a temporary that sends its event when it is destroyed, at the end
        // of the statement.
        QTest::touchEvent(p.tile, touch).press(0, {20, 20});
        // Without this step the fake clock stands still, so the 40 px move follows the press after
        // 0 ms and must not start a drag.
        if (rest) p.sched.advance(300ms);
        QTest::touchEvent(p.tile, touch).move(0, {60, 20});
        EXPECT_EQ(p.draggable->dragging(), rest) << rest;
        EXPECT_EQ(p.ghost() != nullptr, rest);
        QTest::touchEvent(p.tile, touch).release(0, {60, 20});
        EXPECT_FALSE(p.draggable->dragging());
    }
}

TEST(LibraryDraggableTest, DisabledIsTheTileAlone) {
    Panel p(false);
    QTest::mousePress(p.tile, Qt::LeftButton, {}, {20, 20});
    p.move({60, 20});
    EXPECT_FALSE(p.draggable->dragging());
    EXPECT_EQ(p.ghost(), nullptr);
    EXPECT_EQ(p.tile->graphicsEffect(), nullptr);
    QTest::mouseRelease(p.tile, Qt::LeftButton, {}, {60, 20});
}

TEST(LibraryDraggableTest, GhostLabelsIconsAndLooks) {
    EXPECT_EQ(libraryGhostIcon(SoundDrag{.title = "Theme", .type = "music"}), "music_note");
    EXPECT_EQ(libraryGhostIcon(SoundDrag{.title = "Boom", .type = "sfx"}), "equalizer");
    EXPECT_EQ(libraryGhostLabel(SoundDrag{.title = "Boom", .type = "sfx"}), "Boom");
    EXPECT_EQ(libraryGhostLabel(TransitionDrag{.id = "fade", .ms = 600, .label = "Fade"}), "Fade");
    EXPECT_EQ(LibraryGhostLook::of(true).outline, QColor::fromRgba(0xFFFFD60A));
    EXPECT_EQ(LibraryGhostLook::of(false).outline, QColor::fromRgba(0xFFFF453A));
    EXPECT_TRUE(LibraryGhostLook::of(false).noEntry);
    EXPECT_FALSE(LibraryGhostLook::of(std::nullopt).noEntry);
    // Long labels are cut at 180 px: the chip never grows past that.
    LibraryDragGhost longOne(std::string(400, 'W'), QIcon(), std::nullopt, nullptr);
    LibraryDragGhost shortOne("W", QIcon(), std::nullopt, nullptr);
    // Both chips have the same icon and look, so subtracting the widths leaves only the difference
    // between the labels.
    EXPECT_LE(longOne.width() - shortOne.width(), LibraryDragGhost::kMaxLabelW);
}

TEST(LibraryDraggableTest, GhostTurnsYellowOverAValidPlaceAndRedOverAnInvalidOneOnTheTimeline) {
    Panel p(true, TransitionDrag{.id = "fade", .ms = 600, .label = "Fade"});
    auto* view = new TimelineView(&p.window);
    view->setGeometry(0, 100, 600, 200);
    view->show();
    TimelineView::Props props;
    props.timeline = Timeline({Segment::make({.src = "a", .start = 0, .end = fromMs(4000)}),
                               Segment::make({.src = "b", .start = 0, .end = fromMs(4000)})});
    props.libraryDropValid = &p.valid;
    std::optional<LibraryDropTarget> dropped;
    props.onLibraryDrop = [&](const LibraryDrag&, const LibraryDropTarget& t) { dropped = t; };
    view->setProps(props);
    view->grab();
    const auto& g = view->viewport().geo;
    const double f = KvScale::factor();
    // Timeline points are logical pixels. They are scaled, then taken through global coordinates
    // into the tile's own, because the tile receives the mouse events even while the pointer is
    // over the timeline.
    auto onView = [&](double x, double y) { return p.tile->mapFromGlobal(view->mapToGlobal(QPointF(x * f, y * f))).toPoint(); };
    QTest::mousePress(p.tile, Qt::LeftButton, {}, {20, 20});
    // At 60 px/s the cut between the two 4 s clips lies 240 px after the header; 5 px beside it
    // still counts as on the cut.
    p.move(onView(g.headerW + 240 + 5, g.mainTop + 10));  // on the cut
    EXPECT_EQ(p.valid.state(), std::optional<bool>(true));
    p.sched.advance(200ms);
    auto* ghost = static_cast<LibraryDragGhost*>(p.ghost());
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->look().outline, QColor::fromRgba(0xFFFFD60A));
    p.move(onView(g.headerW + 100, g.mainTop + 10));  // mid-clip: no cut to take it
    EXPECT_EQ(p.valid.state(), std::optional<bool>(false));
    // The colour change is checked at 60 ms and again at 160 ms after the verdict flips, so it
    // must take longer than the first and be over by the second.
    p.sched.advance(60ms);
    EXPECT_NE(ghost->look().outline, QColor::fromRgba(0xFFFF453A));  // still changing
    p.sched.advance(100ms);
    EXPECT_EQ(ghost->look().outline, QColor::fromRgba(0xFFFF453A));
    p.move(onView(g.headerW + 240 + 5, g.mainTop + 10));
    QTest::mouseRelease(p.tile, Qt::LeftButton, {}, onView(g.headerW + 240 + 5, g.mainTop + 10));
    ASSERT_TRUE(dropped.has_value());
    // Cuts are numbered by the clip before them, so the one between clips 0 and 1 is 0.
    EXPECT_EQ(dropped->cut, 0);
    EXPECT_EQ(p.valid.state(), std::nullopt);
}

}  // namespace
