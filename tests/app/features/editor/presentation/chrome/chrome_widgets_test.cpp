/*
 * Exercises the editor's bars, tool rail and rail overlay as live widgets: tests build props, show
 * the widget, send it mouse or hover events, and check the geometry, callbacks and shared
 * notifiers that result. The rail mode, canvas tool, interface scale and status slot are
 * process-wide, so the fixture or the test itself returns them to a known value. Tests that need a
 * project call open() first, since the toolbar props are read from the controller's state. Hover
 * and long-press delays run on the fixture's clock, which the tests advance by hand.
 */
#include "app/features/editor/application/editor_fixture.h"
#include "core/theme/kv_scale.h"
#include "core/ui/color_picker_model.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "features/editor/presentation/chrome/compact_tool_bar.h"
#include "features/editor/presentation/chrome/editor_toolbar.h"
#include "features/editor/presentation/chrome/editor_top_bar.h"
#include "features/editor/presentation/chrome/library_strip.h"
#include "features/editor/presentation/chrome/tool_rail_overlay.h"
#include "features/editor/presentation/chrome/tool_rail_view.h"
#include "features/editor/presentation/chrome/zoom_slider.h"
#include "l10n/l10n.h"
#include "support/task_runner.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QTest>
#include <QToolTip>

namespace tessaro {
namespace {

using test::clip;
using test::EditorFixture;
using test::textLayer;

// Counts haptic events for as long as it lives. The sink captures this, so the spy must stay where
// it was constructed, and the destructor removes the sink before the counter goes away.
struct HapticSpy {
    int taps = 0;
    HapticSpy() {
        Haptics::setSink([this](HapticKind) { ++taps; });
    }
    ~HapticSpy() { Haptics::setSink(nullptr); }
};

class ChromeWidgets : public EditorFixture {
protected:
    // A scale of 1.0 lets the tests use plain pixel numbers for widths and click positions. The
    // rail mode and canvas tool are cleared here as well as in TearDown, so a value left by
    // another fixture cannot light a button.
    void SetUp() override {
        KvScale::set(1.0);
        railModeNotifier().setValue(std::nullopt);
        DrawingTools::activate(CanvasTool::select);
        resetPanelNotifiersForTests();
    }
    void TearDown() override {
        railModeNotifier().setValue(std::nullopt);
        DrawingTools::activate(CanvasTool::select);
        KvScale::set(KvScale::defaultFactor);
    }
    const L10n& l10n = L10n::of();
    TimelineZoomController zoom;

    // Takes a snapshot of the controller at the time of the call. Call it after open(), and call
    // it again after a selection change, or the bar keeps showing the old enabled states.
    EditorToolbarProps toolbarProps() {
        ToolbarInputs in;
        in.state = ctl->state();
        in.controller = ctl.get();
        in.deleteSelection = [] {};
        in.showCrop = [](std::int64_t) {};
        in.seek = [](Micros) {};
        in.toggleSnap = [] {};
        in.toggleRipple = [] {};
        EditorToolbarProps p;
        p.left = toolbarLeftList(l10n, in);
        p.right = toolbarRightList(l10n, in);
        p.zoom = &zoom;
        p.timecode = transportTimecode(0, fromMs(10000));
        p.playPause = [] {};
        return p;
    }
};

TEST_F(ChromeWidgets, ToolbarAtSixHundredOverflowsAndDisabledTapsAreSilent) {
    open({.layers = {textLayer("t1")}, .segments = {clip("a", 0, 4000)}});
    ctl->copyLayers({"t1"});
    EditorToolbar bar(toolbarProps());
    bar.resize(600, 30);
    bar.show();
    // At 600 pixels these four entries no longer fit and move to the more menu, in this order. The
    // zoom slider and the timecode give up their space as well.
    EXPECT_EQ(bar.overflowLabels(),
              (QStringList{l10n.tbPaste(), l10n.tbDuplicate(), l10n.tbMute(), l10n.tbCrop()}));
    EXPECT_TRUE(bar.findChild<QWidget*>("tb-more")->isVisible());
    EXPECT_FALSE(bar.findChild<ZoomSlider*>()->isVisible());
    EXPECT_TRUE(bar.timecodeRect().isEmpty());
    EXPECT_FALSE(bar.findChild<QWidget*>("tb-crop")->isVisible());

    HapticSpy spy;
    auto* del = bar.findChild<ChromeButton*>("tb-delete");
    // Nothing has been selected in this project, so delete has nothing to act on. A disabled
    // button must show no pointing hand and give no haptic tap when clicked.
    EXPECT_FALSE(del->enabled());
    EXPECT_NE(del->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(spy.taps, 0);
    auto* pen = bar.findChild<ChromeButton*>("tb-pen");
    EXPECT_EQ(pen->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(pen, Qt::LeftButton);
    // The spy was also listening during the click on the disabled button, so a count of one
    // belongs to the pen alone.
    EXPECT_EQ(spy.taps, 1);
    EXPECT_EQ(canvasToolNotifier().value(), CanvasTool::pen);
    EXPECT_EQ(pen->tooltipText(), l10n.tbPen() + "  P");

    bar.openMore();
    auto* menu = bar.findChild<KvContextMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->rowAt(3));
    EXPECT_ANY_THROW(menu->rowAt(4));  // four rows: the entries, no dividers
    menu->dismiss();

    // Widening the same bar must undo the overflow completely: the entries return, the more button
    // hides, and the slider and timecode come back.
    bar.resize(1200, 30);
    EXPECT_TRUE(bar.overflowLabels().isEmpty());
    EXPECT_FALSE(bar.findChild<QWidget*>("tb-more")->isVisible());
    EXPECT_TRUE(bar.findChild<ZoomSlider*>()->isVisible());
    EXPECT_FALSE(bar.timecodeRect().isEmpty());
}

// Guards against rebuilding the bar on updates. Replacing children during playback would drop
// hover and press state, so the child pointers are compared before and after.
TEST_F(ChromeWidgets, ToolbarUpdatesInPlace) {
    open({.segments = {clip("a", 0, 4000)}});
    EditorToolbar bar(toolbarProps());
    bar.resize(1200, 30);
    bar.show();
    const auto before = bar.findChildren<QWidget*>();
    auto* crop = bar.findChild<ChromeButton*>("tb-crop");
    EXPECT_FALSE(crop->enabled());
    // Imitates twenty playback ticks 100 ms apart, with the playing flag flipping on each one.
    for (int i = 0; i < 20; ++i) bar.setPlayer(transportTimecode(fromMs(i * 100), fromMs(10000)), i % 2 == 0);
    ctl->select(0);
    // The props are built again after the selection, which is what turns crop from disabled to
    // enabled on the very same button object.
    bar.setProps(toolbarProps());
    EXPECT_EQ(bar.findChildren<QWidget*>(), before);
    EXPECT_EQ(bar.findChild<ChromeButton*>("tb-crop"), crop);
    EXPECT_TRUE(crop->enabled());
}

TEST_F(ChromeWidgets, ZoomSliderTapsAndFollows) {
    double set = 0;
    // Plays the part of the timeline: it records the requested zoom and reports it back, which is
    // how the slider learns of the new value.
    zoom.bind(this, [&](double z) {
        set = z;
        zoom.report(z);
    }, [] {});
    ZoomSlider slider(&zoom);
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(slider.width() / 2, 12));
    // The scale is geometric, so the middle is the geometric mean of 4 and 600: the square root of
    // 2400, about 48.99. A linear slider would give 302 here.
    EXPECT_NEAR(set, 4 * std::sqrt(150.0), 0.5);  // one pixel of 90 is ~4 %
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(1, 12));
    // Dragging 30 pixels past the left edge must clamp to exactly 4, not extrapolate below it.
    QTest::mouseMove(&slider, QPoint(-30, 12));
    EXPECT_EQ(set, 4.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-30, 12));
    // A zoom reported from outside the slider may exceed its range; the handle then rests at the
    // end.
    zoom.report(900);
    EXPECT_EQ(slider.t(), 1.0);
    // The bound callback refers to a local variable, while the controller is a fixture member that
    // outlives the test body, so the binding is removed before returning.
    zoom.unbind(this);
}

// Resizes one bar across the narrow threshold and back out, so the switch has to work on a live
// widget and not just at construction. At 340 pixels the buttons shrink from 38 to 32, and the
// meter and full-screen button hide.
TEST_F(ChromeWidgets, NarrowTopBar) {
    open();
    EditorTopBarProps p;
    p.dense = false;
    p.resourceMeter = [](QWidget* parent, double) { return new QWidget(parent); };
    EditorTopBar bar(p);
    bar.resize(340, 48);
    bar.show();
    EXPECT_TRUE(bar.narrow());
    EXPECT_EQ(bar.buttonSize(), 32);
    EXPECT_FALSE(bar.meter()->isVisible());
    EXPECT_FALSE(bar.fullScreenButton()->isVisible());
    // No title was set in the props, so the fallback text is shown.
    EXPECT_EQ(bar.shownTitle(), "Untitled");
    auto* settings = bar.findChild<ChromeButton*>("tb-settings");
    // Eight characters are the two separating spaces plus the six of the shortcut, which leaves
    // the translated label out of the comparison.
    EXPECT_EQ(settings->tooltipText().right(8), "  Ctrl+,");
    bar.resize(800, 48);
    EXPECT_FALSE(bar.narrow());
    EXPECT_EQ(bar.buttonSize(), 38);
    EXPECT_TRUE(bar.meter()->isVisible());
    EXPECT_TRUE(bar.fullScreenButton()->isVisible());
    // canUndo was left at its default, so undo stays disabled even in the wide layout.
    EXPECT_FALSE(bar.findChild<ChromeButton*>("tb-top-undo")->enabled());
}

TEST_F(ChromeWidgets, TopBarGivesTheMeterItsWholeWidth) {
    open();
    EditorTopBarProps p;
    p.resourceMeter = [](QWidget* parent, double) {
        auto* chip = new QLabel(QStringLiteral("12 %  |  300 MB"), parent);
        // With a fixed size policy the chip's width is its size hint, which depends on the text
        // and font. The test compares against that hint instead of a pixel number for the same
        // reason.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return chip;
    };
    EditorTopBar bar(p);
    bar.resize(1200, 48);
    bar.show();
    ASSERT_TRUE(bar.meter()->isVisible());
    EXPECT_GE(bar.meter()->width(), bar.meter()->sizeHint().width()) << "the memory figure was cut off";
}

// Clicking the active tool a second time must keep it active. Hand and pen also exclude each other
// although they live in different notifiers: choosing pen clears the rail mode.
TEST_F(ChromeWidgets, RailButtonsTapWithoutToggling) {
    ToolRailProps props;
    int shapesOpened = 0;
    props.host.openShapes = [&] { ++shapesOpened; };
    ToolRail rail(props);
    rail.resize(32, 600);
    rail.show();
    auto* hand = rail.findChild<ChromeButton*>("rail-hand");
    QTest::mouseClick(hand, Qt::LeftButton);
    QTest::mouseClick(hand, Qt::LeftButton);
    EXPECT_EQ(railModeNotifier().value(), RailTool::hand);
    EXPECT_TRUE(hand->active());
    auto* crop = rail.findChild<ChromeButton*>("rail-crop");
    EXPECT_FALSE(crop->enabled());
    // No project has been opened, so there is no clip under the playhead. The tooltip of the
    // disabled button gives the reason instead of the shortcut.
    EXPECT_EQ(crop->tooltipText(), "Crop: put the playhead on a clip");
    EXPECT_EQ(hand->tooltipText(), l10n.railHand() + "  H");
    QTest::mouseClick(rail.findChild<ChromeButton*>("rail-pen"), Qt::LeftButton);
    EXPECT_EQ(railModeNotifier().value(), std::nullopt);
    EXPECT_TRUE(rail.findChild<ChromeButton*>("rail-pen")->active());
    EXPECT_FALSE(hand->active());
}

// A stand-in for the layer canvas: one colour over its whole area.
class SolidCanvas : public QWidget {
public:
    explicit SolidCanvas(QColor c) : colour(c) { setAttribute(Qt::WA_TranslucentBackground); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Source mode writes the colour and its alpha straight into the pixels instead of blending
        // with what is there, so a grab returns exactly the given colour.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), colour);
    }
};

// The player is a set of lambdas over local variables, so each seek is visible in position and the
// next drag starts from where the last one ended.
TEST_F(ChromeWidgets, HandSurfaceScrubsAndTaps) {
    Micros position = fromMs(2000);
    bool playing = true;
    int toggles = 0;
    ToolRailOverlayProps props;
    props.player.position = [&] { return position; };
    props.player.duration = [] { return fromMs(10000); };
    props.player.playing = [&] { return playing; };
    props.player.pause = [&] { playing = false; };
    props.player.toggle = [&] { ++toggles; };
    props.player.seek = [&](Millis t) { position = toMicros(t); };
    {
        ToolRailOverlay overlay(props, new QWidget);
        overlay.resize(400, 300);
        overlay.show();
        railModeNotifier().setValue(RailTool::hand);
        QWidget* surface = overlay.findChild<QWidget*>("rail-hand-surface");
        ASSERT_TRUE(surface->isVisible());
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 150));
        // The drag covers 100 of 400 pixels, a quarter of the 10 s duration, so 2000 ms plus 2500
        // ms gives 4500 ms.
        QTest::mouseMove(surface, QPoint(150, 150));
        QTest::mouseMove(surface, QPoint(200, 150));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(200, 150));
        // Scrubbing pauses through pause and not through toggle; a press and release without
        // movement is what counts as a tap and toggles.
        EXPECT_FALSE(playing);
        EXPECT_EQ(position, fromMs(4500));  // a quarter of the width, a quarter of 10 s
        EXPECT_EQ(toggles, 0);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(toggles, 1);
        // Dragging far past either end stops at the start and the end.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(390, 150));
        // Moving 390 pixels left asks for 9750 ms less than the current 4500 ms, which clamps to
        // 0.
        QTest::mouseMove(surface, QPoint(0, 150));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(0, 150));
        EXPECT_EQ(position, 0);
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(0, 150));
        QTest::mouseMove(surface, QPoint(100, 150));
        QTest::mouseMove(surface, QPoint(400, 150));
        // A drag of 600 pixels from the start asks for 15000 ms, which clamps to the 10000 ms
        // duration.
        QTest::mouseMove(surface, QPoint(600, 150));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(600, 150));
        EXPECT_EQ(position, fromMs(10000));
    }
    EXPECT_EQ(railModeNotifier().value(), std::nullopt);  // gone with the overlay
}

// Covers both outcomes of a pick: with text layers selected the colour is applied to them, and
// with no selection it goes to the picked-colour notifier and the clipboard.
TEST_F(ChromeWidgets, EyedropperAppliesOrCopies) {
    open({.layers = {textLayer("t1"), textLayer("t2")}, .segments = {clip("a", 0, 4000)}});
    ctl->selectLayers({"t1", "t2"});
    int frames = 0;
    auto* canvas = new SolidCanvas(QColor(0x33, 0x66, 0x99));
    ToolRailOverlayProps props;
    props.canvas = [canvas] { return canvas; };
    props.controller = [this] { return ctl.get(); };
    props.frameColor = [&](double, double) -> QCoro::Task<std::optional<RailRgba>> {
        ++frames;
        co_return std::nullopt;
    };
    ToolRailOverlay overlay(props, canvas);
    overlay.resize(200, 100);
    overlay.show();
    const auto undosBefore = undos();
    test::runTask(overlay.pick(canvas->mapToGlobal(QPoint(50, 50))));
    // The canvas pixel is opaque, so the video frame beneath it is not consulted.
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(layer("t1")->asText()->style().color, 0xFF336699u);
    EXPECT_EQ(layer("t2")->asText()->style().color, 0xFF336699u);
    // Recolouring two layers must be a single undo step, so one undo brings the second layer back
    // to white too.
    EXPECT_EQ(undos(), undosBefore + 1);
    ctl->undo();
    EXPECT_EQ(layer("t2")->asText()->style().color, 0xFFFFFFFFu);

    ctl->selectLayers({});
    canvas->colour = QColor(0x10, 0x20, 0x30);
    // The colour is a plain field, so changing it does not schedule a repaint by itself.
    canvas->update();
    test::runTask(overlay.pick(canvas->mapToGlobal(QPoint(50, 50))));
    EXPECT_EQ(pickedColorNotifier().state(), std::optional<Argb>(0xFF102030u));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#102030");
}

TEST_F(ChromeWidgets, LibraryStripRowsAndTaps) {
    std::vector<std::string> tapped;
    LibraryStripProps p;
    p.selectedId = "shapes";
    p.onSelect = [&](const std::string& id) { tapped.push_back(id); };
    p.library = stripLibraryItems(l10n);
    p.project = stripProjectItems(l10n);
    LibraryStrip strip(p);
    // The height is asked for at the same width the strip gets, because the number of rows depends
    // on it.
    strip.resize(240, strip.heightForWidth(240));
    strip.show();
    EXPECT_EQ(strip.rows(), (std::vector<int>{3, 3, 2}));
    QTest::mouseClick(strip.findChild<QWidget*>("lib-tab-texts"), Qt::LeftButton);
    QTest::mouseClick(strip.findChild<QWidget*>("lib-tool-speed"), Qt::LeftButton);
    EXPECT_EQ(tapped, (std::vector<std::string>{"texts", "speed"}));
    EXPECT_TRUE(strip.findChild<QWidget*>("lib-tab-texts")->geometry().bottom() <
                strip.findChild<QWidget*>("lib-tool-speed")->geometry().top());
}

TEST_F(ChromeWidgets, CompactToolBarSelectsByTap) {
    std::vector<EditorTool> picked;
    CompactToolBar bar(EditorTool::text, [&](EditorTool t) { picked.push_back(t); });
    bar.resize(300, bar.height());
    bar.show();
    // The row is 896 pixels wide inside a bar of 300, so much of it lies outside the view. Clicks
    // go to the row itself, in the coordinates rectOf returns, and so reach buttons that are
    // scrolled out of sight.
    EXPECT_EQ(bar.row()->width(), 64 * 14);
    QTest::mouseClick(bar.row(), Qt::LeftButton, {}, bar.rectOf(EditorTool::captions).center());
    QTest::mouseClick(bar.row(), Qt::LeftButton, {}, bar.rectOf(EditorTool::background).center());
    EXPECT_EQ(picked, (std::vector<EditorTool>{EditorTool::captions, EditorTool::background}));
}

TEST_F(ChromeWidgets, StatusSlotTakesNoSpaceWhenEmpty) {
    QWidget bar;
    auto& slot = *new EditorStatusSlot(&bar);
    // A child counts as visible only when its parent is shown, so without this line the first
    // check would pass for the wrong reason and the later ones would fail.
    bar.show();
    EXPECT_FALSE(slot.isVisible());
    editorStatusSlot().setState(StatusViewBuilder([](QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setFixedSize(20, 10);
        return w;
    }));
    EXPECT_TRUE(slot.isVisible());
    ASSERT_TRUE(slot.view());
    // The width is the 20 pixels of the view plus a scaled gap of 6. The gap belongs to the slot,
    // so it disappears together with the view.
    EXPECT_EQ(slot.sizeHint().width(), 20 + KvScale::ipx(6));
    // Besides testing the empty case, this leaves the shared slot clear for later tests.
    editorStatusSlot().setState(std::nullopt);
    EXPECT_FALSE(slot.isVisible());
}

TEST_F(ChromeWidgets, TooltipsWaitTheirOwnDelayAndLongPressOpensTheMenu) {
    ToolRailProps props;
    int menus = 0;
    ToolRail rail(props);
    rail.resize(32, 600);
    rail.show();
    auto* hand = rail.findChild<ChromeButton*>("rail-hand");
    // Enter events are sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hand, &enter);
    // Brackets the rail's delay from both sides: nothing at 399 ms, the tip at 400 ms. The plain
    // button below is bracketed the same way at 450 ms.
    clock.advance(tk::Millis(399));
    EXPECT_FALSE(QToolTip::isVisible());
    clock.advance(tk::Millis(1));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), l10n.railHand() + "  H");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(hand, &leave);

    ChromeButton button{ChromeButtonLook{}};
    button.setLabel("Undo", QString("Ctrl+Z"));
    button.setOnTap([] {});
    int taps = 0;
    button.setOnTap([&] { ++taps; });
    button.setOnSecondary([&] { ++menus; });
    button.show();
    QApplication::sendEvent(&button, &enter);
    clock.advance(tk::Millis(449));
    // Compares the text instead of visibility, because the rail's tip may still be fading out at
    // this point.
    EXPECT_NE(QToolTip::text(), "Undo  Ctrl+Z");
    clock.advance(tk::Millis(1));
    EXPECT_EQ(QToolTip::text(), "Undo  Ctrl+Z");
    QTest::mousePress(&button, Qt::LeftButton);
    // Holding for 500 ms opens the menu during the press, and the release that follows must not
    // count as a tap as well.
    clock.advance(tk::Millis(500));
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(menus, 2);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

// The tip stands clear above its button: laid over the button it would take the pointer, the
// button would see it leave, and the tip would go again at once (no tooltip, however long the
// hover). Checked for each toolbar button of the timeline.
TEST_F(ChromeWidgets, ToolbarTooltipsShowAboveTheButtonNotOverIt) {
    open({.layers = {textLayer("t1")}, .segments = {clip("a", 0, 4000)}});
    QWidget window;
    window.resize(1000, 300);
    auto* bar = new EditorToolbar(toolbarProps(), &window);
    // Placing the bar 200 pixels down leaves room above the buttons for the tip.
    bar->setGeometry(0, 200, 1000, 40);
    window.show();
    // The checks below compare global coordinates, which are dependable only once the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int checked = 0;
    for (const char* key : {"tb-undo", "tb-split", "tb-delete", "tb-play"}) {
        auto* b = bar->findChild<ChromeButton*>(key);
        ASSERT_NE(b, nullptr) << key;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(b, &enter);
        clock.advance(tk::Millis(450));
        ASSERT_TRUE(QToolTip::isVisible()) << key;
        EXPECT_EQ(QToolTip::text(), b->tooltipText());
        QWidget* tip = nullptr;
        // QToolTip gives no access to its widget, so the tip is found among the top-level widgets
        // by the object name Qt assigns to it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "qtooltip_label" && w->isVisible()) tip = w;
        ASSERT_NE(tip, nullptr);
        const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_FALSE(tip->geometry().intersects(button)) << key << ": the tip covers its button";
        // QRect::bottom() is the last row inside the rectangle, so this comparison alone would
        // accept one shared row; the intersection check before it rules that out.
        EXPECT_LE(tip->geometry().bottom(), button.top()) << key;
        if (std::string(key) == "tb-split") {
            // The toolbar with the tip where the user sees it, for review.
            QImage shot = window.grab().toImage();
            QPainter p(&shot);
            // The tip is a window of its own and missing from the grab, so it is painted in at its
            // offset from the window's origin.
            p.drawPixmap(tip->geometry().topLeft() - window.mapToGlobal(QPoint(0, 0)), tip->grab());
            p.end();
            const QString gallery = QCoreApplication::applicationDirPath() + "/../gallery";
            QDir().mkpath(gallery);
            // The crop keeps rows 140 to 239: the 60 pixels above the bar, where the tip sits, and
            // the 40 of the bar itself.
            shot.copy(0, 140, 600, 100).save(gallery + "/toolbar-tooltip-split.png");
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        // Hides the tip at once, so the next button cannot pass on the tip of the previous one.
        QToolTip::hideText();
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace tessaro
