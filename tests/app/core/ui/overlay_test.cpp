/*
 * Opens each kind of overlay over a window (context menu, toast, sheet, confirm dialog, bottom
 * chooser) and checks its geometry, its answers and how it closes. A typical test calls the show
 * function, lets the entrance finish, sends Qt mouse or key events, then waits on a closed signal
 * whose spy was attached beforehand. Toast tests replace the scheduler with a fake one, so no real
 * time passes there. Pixel figures rest on the scale of 1.0 set by the fixture; scale and haptic
 * sink are shared by the whole process, so the fixture resets both after each test.
 */
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_bottom_chooser.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_tween.h"
#include "toolkit/async/fake_scheduler.h"
#include "support/settled.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace tessaro {
namespace {

// Supplies a shown 1000 by 700 window, wide enough for sheets to open as dialogs, and records
// haptics in order of arrival. The sink captures the fixture itself, so TearDown must clear it
// before the haptics vector is destroyed.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvScale::set(1.0);
        window.resize(1000, 700);
        window.show();
        Haptics::setSink([this](HapticKind k) { haptics.push_back(k); });
    }
    void TearDown() override {
        Haptics::setSink(nullptr);
        KvScale::set(KvScale::defaultFactor);
    }
    // Waits until the overlay's entrance or exit has run out.
    static void settle(QObject* overlay) { ASSERT_TRUE(tessaro_test::waitSettled(overlay)); }

    QWidget window;
    std::vector<HapticKind> haptics;
};

// Builds the rows shared by the menu tests. The separator counts as an index: Copy is 0, the
// disabled Paste 1, the separator 2 and Delete 3. The actions keep the raw log pointer, so the log
// must outlive the menu.
std::vector<KvMenuItem> threeRowsOneSeparator(std::vector<QString>* log) {
    KvMenuItem copy{.label = "Copy", .action = [log] { log->push_back("copy"); }, .shortcut = QString("Ctrl+C")};
    KvMenuItem paste{.label = "Paste", .action = [log] { log->push_back("paste"); }, .enabled = false};
    KvMenuItem del{.label = "Delete", .action = [log] { log->push_back("delete"); }, .destructive = true};
    return {copy, paste, KvMenuItem::separator(), del};
}

TEST_F(OverlayTest, ContextMenuGeometryAndChoosing) {
    std::vector<QString> log;
    KvContextMenu* menu = showKvContextMenu(&window, window.mapToGlobal(QPoint(100, 100)), threeRowsOneSeparator(&log));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(haptics, std::vector<HapticKind>{HapticKind::light});
    EXPECT_EQ(menu->panelGeometry(), QRect(100, 100, 236, 135));
    EXPECT_EQ(menu->accessibleName(), "menu");
    QSignalSpy closed(menu, &KvContextMenu::closed);

    // A disabled row ignores taps and keeps the basic cursor.
    EXPECT_EQ(menu->rowAt(1)->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(menu->rowAt(0)->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(menu->rowAt(1), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(menu->isClosing());

    // Index 3 is Delete, because the separator takes index 2. The action has already run when the
    // click returns, while the exit is still under way, so closed is awaited separately.
    QTest::mouseClick(menu->rowAt(3), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(log, std::vector<QString>{"delete"});
    EXPECT_TRUE(menu->isClosing()) << "the action runs once the menu has begun to close";
    EXPECT_EQ(haptics.back(), HapticKind::selection);
    EXPECT_TRUE(closed.wait(tessaro_test::kSettleBoundMs));
}

TEST_F(OverlayTest, ContextMenuOpensLeftAndAboveAndClosesByEscape) {
    std::vector<QString> log;
    KvContextMenu* menu = showKvContextMenu(&window, window.mapToGlobal(QPoint(990, 690)), threeRowsOneSeparator(&log));
    ASSERT_NE(menu, nullptr);
    // The point (990, 690) becomes the panel's far corner: 990 - 236 = 754 and 690 - 135 = 555.
    // Opened to the right and below, it would reach 1226 by 825 and leave the 1000 by 700 window.
    EXPECT_EQ(menu->panelGeometry(), QRect(754, 555, 236, 135));
    QSignalSpy closed(menu, &KvContextMenu::closed);
    // Taken while the menu is open, so completion can be checked after closing without touching
    // the menu again.
    const auto done = menu->done();
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(closed.wait(tessaro_test::kSettleBoundMs));
    EXPECT_TRUE(done.isCompleted());
    EXPECT_TRUE(log.empty());
    // A menu without rows is not opened at all: the caller gets null and must be ready for it.
    EXPECT_EQ(showKvContextMenu(&window, QPoint(1, 1), {}), nullptr);
}

TEST_F(OverlayTest, ContextMenuFollowsInterfaceScale) {
    std::vector<QString> log;
    KvContextMenu* menu = showKvContextMenu(&window, window.mapToGlobal(QPoint(100, 100)), threeRowsOneSeparator(&log));
    EXPECT_EQ(menu->panelGeometry().size(), QSize(236, 135));
    // A change of scale while it is open lays it out again.
    KvScale::set(1.105);
    // At 1.105 the row height 41.99 rounds to 42 and the width 260.78 to 261. The total height is
    // compared with the unrounded 149.175, hence the tolerance of one pixel.
    EXPECT_EQ(menu->rowAt(0)->height(), qRound(38 * 1.105));
    EXPECT_EQ(menu->panelGeometry().width(), qRound(236 * 1.105));
    EXPECT_NEAR(menu->panelGeometry().height(), 135 * 1.105, 1.0);
    menu->dismiss();
    settle(menu);
}

TEST_F(OverlayTest, ToastLeavesAfterThreeSecondsEvenWhenAnotherCame) {
    tk::FakeScheduler timing;
    // Must be in place before the first toast is shown, so that its timer lands on the fake clock.
    tk::SchedulerOverride useFake(timing);
    // QPointer turns null when the toast is deleted, which is how the checks below see that it has
    // gone.
    QPointer<KvToast> first = showKvToast(&window, "Saved");
    timing.advance(std::chrono::milliseconds(1000));
    QPointer<KvToast> second = showKvToast(&window, "Exported");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The clock now stands at 2999 ms, one short of the first toast's three seconds. The next step
    // reaches 3000 and removes it, while the second toast, shown at 1000, is only 2000 ms old and
    // stays until 4000.
    timing.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(first);
    timing.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    timing.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(second);
    EXPECT_EQ(showKvToast(nullptr, "nowhere"), nullptr);
}

TEST_F(OverlayTest, LongToastIsCutAfterThreeLines) {
    tk::FakeScheduler timing;
    tk::SchedulerOverride useFake(timing);
    const QString words = QString("The export finished but some clips were missing their media. ").repeated(12);
    KvToast* toast = showKvToast(&window, words);
    ASSERT_EQ(toast->lines().size(), 3);
    EXPECT_TRUE(toast->lines().last().endsWith(QChar(0x2026)));
    // Text that fits gives a single line, neither padded to the limit of three nor ended with an
    // ellipsis.
    const QStringList one = kvWrapLines(KvText::body(), "Short", 500, 3);
    EXPECT_EQ(one, QStringList{"Short"});
}

TEST_F(OverlayTest, SheetIsDialogOnWideWindowsAndBottomSheetWhenCompact) {
    auto builder = [](KvSheet*) { return new QLabel("content"); };
    KvSheet* dialog = showKvSheet(&window, builder, {.title = QString("Export")});
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isBottomSheet());
    EXPECT_FALSE(dialog->frame()->hasGrabHandle());
    EXPECT_LE(dialog->frame()->width(), 440 - 48);
    EXPECT_EQ(dialog->accessibleName(), "Export");
    QSignalSpy dialogClosed(dialog, &KvSheet::closed);
    settle(dialog);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));  // the barrier
    ASSERT_TRUE(dialogClosed.wait(tessaro_test::kSettleBoundMs));
    // Reads the first argument of the first closed signal. Dismissal through the barrier carries
    // no result, which arrives as an invalid QVariant.
    EXPECT_FALSE(dialogClosed.at(0).at(0).value<QVariant>().isValid());

    // At 600 wide the same call with the same options gives a bottom sheet, so the width at
    // opening decides the form.
    window.resize(600, 700);
    KvSheet* sheet = showKvSheet(&window, builder, {.title = QString("Export")});
    EXPECT_TRUE(sheet->isBottomSheet());
    EXPECT_TRUE(sheet->frame()->hasGrabHandle());
    QSignalSpy closed(sheet, &KvSheet::closed);
    settle(sheet);
    // QRect::bottom() is top + height - 1, so a panel touching the lower edge ends at height - 1,
    // not at height.
    EXPECT_EQ(sheet->frame()->geometry().bottom(), sheet->height() - 1);
    // Dragging the sheet down by its handle dismisses it.
    const QPoint handle = sheet->frame()->geometry().topLeft() + QPoint(300, 12);
    // The events go to the sheet, not to its frame, so the handle point is given in the sheet's
    // coordinates: the frame's top left plus an offset.
    QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
    QTest::mouseMove(sheet, handle + QPoint(0, 150));
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, handle + QPoint(0, 150));
    ASSERT_TRUE(closed.wait(tessaro_test::kSettleBoundMs));
}

// The sanitizer build reports the fault: the sheet's focus guard ran while QWidget's destructor
// handed the focus on, inside a sheet already destroyed.
TEST_F(OverlayTest, SheetHoldingTheFocusCanBeDeletedOpenOrClosing) {
    // A widget gets application focus only in the active window, and the case tested needs the
    // sheet to hold it when deleted.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "open");
        QPointer<KvSheet> sheet = showKvSheet(&window, [](KvSheet*) { return new QLabel("content"); }, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == sheet; }));
        // Only starts the exit; the delete that follows hits the sheet in the middle of it.
        if (closing) sheet->close();
        delete sheet.data();
    }
}

TEST_F(OverlayTest, ConfirmDialogAnswersTrueOnlyWhenConfirmed) {
    for (bool confirm : {true, false}) {
        KvSheet* dialog = showKvConfirmDialog(&window, "Clear cache", "Previews will be rebuilt.", "Cancel", "Clear");
        ASSERT_NE(dialog, nullptr);
        QSignalSpy closed(dialog, &KvSheet::closed);
        settle(dialog);
        auto* button = dialog->findChild<KvButton*>(confirm ? "kvConfirmOk" : "kvConfirmCancel");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->label(), confirm ? "Clear" : "Cancel");
        // Fetched before the click, as the dialog is not to be relied on once it has closed. The
        // answer is thus checked by two routes, the closed signal and this future.
        const tk::Future<QVariant> answer = dialog->result();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
        ASSERT_TRUE(closed.wait(tessaro_test::kSettleBoundMs));
        EXPECT_EQ(closed.at(0).at(0).value<QVariant>().toBool(), confirm);
        ASSERT_TRUE(answer.isCompleted());
        EXPECT_EQ(answer.result().toBool(), confirm);
    }
}

// Tests and automation act on a sheet or menu once it says it has settled, so that word must
// come exactly when its motion ends: not before it is in place, and again when it has gone.
TEST_F(OverlayTest, OverlaysSayWhenTheirMotionHasEnded) {
    using tessaro_test::isSettled;
    auto builder = [](KvSheet*) { return new QLabel("content"); };
    for (const QSize size : {QSize(1000, 700), QSize(600, 700)}) {
        window.resize(size);
        KvSheet* sheet = showKvSheet(&window, builder, {.title = QString("Export")});
        SCOPED_TRACE(sheet->isBottomSheet() ? "bottom sheet" : "dialog");
        EXPECT_FALSE(isSettled(sheet));
        // A bottom sheet rises from below the window: settled means its panel meets the bottom edge.
        bool inPlaceWhenSettled = false;
        // The position is read in the same poll that first sees the settled state, with no events
        // handled in between. Waiting first and measuring later would also accept a sheet that
        // reported too early and arrived afterwards.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!isSettled(sheet)) return false;
                inPlaceWhenSettled =
                    !sheet->isBottomSheet() || sheet->frame()->geometry().bottom() == sheet->height() - 1;
                return true;
            },
            tessaro_test::kSettleBoundMs));
        EXPECT_TRUE(inPlaceWhenSettled);
        bool settledAtClosed = false;
        // A direct connection runs inside the emission, so this records the state at the very
        // moment of closed. Checking after the wait would be too late to tell, and the sheet might
        // no longer exist.
        QObject::connect(sheet, &KvSheet::closed, sheet, [&] { settledAtClosed = isSettled(sheet); });
        QSignalSpy closed(sheet, &KvSheet::closed);
        sheet->close();
        EXPECT_FALSE(isSettled(sheet)) << "it is leaving";
        ASSERT_TRUE(closed.wait(tessaro_test::kSettleBoundMs));
        EXPECT_TRUE(settledAtClosed);
    }

    // The loop above ends with a 600 wide window, so the wide size is restored for the menu.
    window.resize(1000, 700);
    std::vector<QString> log;
    KvContextMenu* menu = showKvContextMenu(&window, window.mapToGlobal(QPoint(100, 100)), threeRowsOneSeparator(&log));
    EXPECT_FALSE(isSettled(menu));
    ASSERT_TRUE(tessaro_test::waitSettled(menu));
    QSignalSpy menuClosed(menu, &KvContextMenu::closed);
    menu->dismiss();
    EXPECT_FALSE(isSettled(menu));
    bool menuSettledAtClosed = false;
    QObject::connect(menu, &KvContextMenu::closed, menu, [&] { menuSettledAtClosed = isSettled(menu); });
    ASSERT_TRUE(menuClosed.wait(tessaro_test::kSettleBoundMs));
    EXPECT_TRUE(menuSettledAtClosed);

    // With motion reduced a chooser has no entrance: it is settled as it opens.
    const bool reduced = KvTween::reduceMotion;
    KvTween::reduceMotion = true;
    KvBottomChooser* chooser = showKvBottomChooserRows(&window, "Language", {{.label = "fr"}}, [](int) {});
    // Put back before the assertions: a failing ASSERT leaves the test at once and would otherwise
    // pass reduced motion on to later tests.
    KvTween::reduceMotion = reduced;
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(isSettled(chooser));
    QTest::keyClick(chooser, Qt::Key_Escape);
}

TEST_F(OverlayTest, BottomChooserSitsAtTheBottomCentreOfWideWindowsAndLeavesAtOnce) {
    std::vector<int> picks;
    bool goneAtPick = false;
    // The callback looks for the chooser in the window's tree at the moment of the pick, so
    // goneAtPick records the order of leaving and picking. It captures locals by reference and
    // must not run after the test ends.
    const auto open = [&] {
        return showKvBottomChooserRows(&window, "Language", {{.label = "fr"}, {.label = "en", .subtitle = QString("English")}},
                                       [&](int i) {
                                           picks.push_back(i);
                                           goneAtPick = window.findChild<KvBottomChooser*>() == nullptr;
                                       });
    };
    // A wide window still gets a bottom panel, no wider than its cap and centred.
    KvBottomChooser* chooser = open();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isBottomSheet());
    settle(chooser);
    EXPECT_DOUBLE_EQ(chooser->progress(), 1.0);
    const QRect panel = chooser->panel()->geometry();
    EXPECT_EQ(panel.width(), int(KvBottomChooser::maxPanelWidth));
    EXPECT_EQ(panel.left(), (1000 - panel.width()) / 2);
    EXPECT_EQ(panel.bottom(), chooser->height() - 1);
    // A press on the panel's padding does not start a drag that dismisses it.
    const QPoint pad = panel.topLeft() + QPoint(panel.width() / 2, 4);
    // The same 150 pixel pull dismisses a sheet when it starts on the handle; here it starts in
    // the padding, 4 pixels below the panel's top edge.
    QTest::mousePress(chooser, Qt::LeftButton, {}, pad);
    QTest::mouseMove(chooser, pad + QPoint(0, 150));
    QTest::mouseRelease(chooser, Qt::LeftButton, {}, pad + QPoint(0, 150));
    EXPECT_FALSE(chooser->isClosing());

    // Escape closes with no pick, and the chooser is out of the window's tree at once.
    QTest::keyClick(chooser, Qt::Key_Escape);
    // Nothing is awaited here, so leaving the tree has to happen within the key event. The object
    // must still be alive afterwards, since the next line calls it.
    EXPECT_EQ(window.findChild<KvBottomChooser*>(), nullptr);
    chooser->choose(0);  // too late: already closed
    EXPECT_TRUE(picks.empty());

    // A row tap hands its index over after the chooser has left.
    chooser = open();
    QTest::mouseClick(chooser->rowAt(1), Qt::LeftButton, {}, chooser->rowAt(1)->rect().center());
    // The index is zero-based, so the second row, "en", reports 1, and it does so before the click
    // returns.
    EXPECT_EQ(picks, std::vector<int>{1});
    EXPECT_TRUE(goneAtPick);
    EXPECT_EQ(window.findChild<KvBottomChooser*>(), nullptr);
}

}  // namespace
}  // namespace tessaro
