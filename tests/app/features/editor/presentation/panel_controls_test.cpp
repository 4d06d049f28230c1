// Panel kit controls laid out offscreen: tab share rule, centring and label sizes, grid cells,
// search clear button, action chips without a callback.
#include "core/theme/kv_scale.h"
#include "core/ui/kv_pressable.h"
#include "features/editor/application/panel_notifiers.h"
#include "core/ui/panel_controls.h"
#include "toolkit/async/fake_scheduler.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Lays out the panel's tabs, grid, search field and action rows at fixed pixel sizes and checks
// the geometry and callbacks that come out. A test sizes a widget, shows it so that its layout
// runs, then reads rectangles, fonts or heights back. The fixture sets the interface scale to 1.0,
// which lets sizes be written as plain pixels, and puts a fake scheduler in place, so work
// deferred to a frame waits until the test pumps one.
class PanelControls : public ::testing::Test {
protected:
    tk::FakeScheduler clock;
    // Refers to clock, so it must be declared after it: members are destroyed in reverse order and
    // the override goes first.
    tk::SchedulerOverride over{clock};
    void SetUp() override { KvScale::set(1.0); }
    // The scale is shared by the whole process, so the default is put back for the tests that
    // follow.
    void TearDown() override { KvScale::set(KvScale::defaultFactor); }
};

TEST_F(PanelControls, TabsShareOrScrollAndCentreTheSelection) {
    std::vector<int> taps;
    const std::vector<int> values{1, 2, 3, 4, 5};
    auto label = [](const int& v) { return QString("Segment number %1").arg(v); };
    KvTabs<int> wide(values, 3, [&](const int& v) { taps.push_back(v); }, label, true);
    wide.resize(300, wide.height());
    wide.show();
    ASSERT_TRUE(wide.isExpanded());
    // Five shares of 58.8 take 294 of the 300 px; the other 6 do not belong to any segment.
    EXPECT_DOUBLE_EQ(*wide.share(), 58.8);
    EXPECT_NEAR(wide.segmentRect(1).width(), 58.8, 1);
    QTest::mouseClick(wide.scroller()->widget(), Qt::LeftButton, {},
                      wide.scroller()->widget()->mapFrom(&wide, wide.segmentRect(2).center()));
    EXPECT_EQ(taps, std::vector<int>{3});  // the selected one reports again

    // Five equal shares of 200 px would be at most 40 px each, too narrow for these labels, so the
    // bar scrolls. Value 5 is the last segment, index 4.
    KvTabs<int> narrow(values, 5, [](const int&) {}, label, true);
    narrow.resize(200, narrow.height());
    narrow.show();
    EXPECT_FALSE(narrow.isExpanded());
    EXPECT_EQ(narrow.scroller()->horizontalScrollBar()->value(), 0);
    // Showing the bar leaves it at 0; the scroll to the selection happens in the next scheduler
    // frame.
    clock.pumpFrame();
    const auto* bar = narrow.scroller()->horizontalScrollBar();
    const QRect seg = narrow.segmentRect(4);
    // Centred, or as far as the scroll range allows.
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(std::abs(seg.center().x() - narrow.scroller()->geometry().center().x()) <= 2 || bar->value() == bar->maximum());
}

// Each label is drawn at the bar's size when its segment was measured for it (at any interface
// scale), and smaller only when an equal share cannot hold it.
TEST_F(PanelControls, TabLabelsShrinkOnlyWhenTheyDoNotFit) {
    const QStringList labels{"All", "Essentials", "Social", "Creative", "Lower thirds"};
    for (double scale : {0.85, 1.0, 1.105, 1.3}) {
        KvScale::set(scale);
        KvTabsBar bar(labels, 0, {}, false);
        bar.resize(KvScale::ipx(300), bar.height());
        bar.show();
        const int styleSize = bar.segmentFont(1).pixelSize();
        for (int i = 2; i < int(labels.size()); ++i)
            EXPECT_EQ(bar.segmentFont(i).pixelSize(), styleSize) << labels[i].toStdString() << " at " << scale;
    }
    // The loop ends at scale 1.3, and the plain 300 px widths below need 1.0 again.
    KvScale::set(1.0);
    KvTabsBar shares({"Segment number 1", "Segment number 2", "Segment number 3"}, 0, {}, true);
    shares.resize(300, shares.height());
    shares.show();
    ASSERT_TRUE(shares.isExpanded());
    KvTabsBar roomy({"A", "B", "C"}, 0, {}, true);
    roomy.resize(300, roomy.height());
    roomy.show();
    // Three shares of 300 px are at most 100 px each: a single letter fits at full size, the long
    // labels have to shrink.
    EXPECT_LT(shares.segmentFont(1).pixelSize(), roomy.segmentFont(1).pixelSize());
}

TEST_F(PanelControls, GridCellsAndEmptyTail) {
    std::vector<double> widths;
    KvGrid grid(7, [&](int, double w) {
        widths.push_back(w);
        auto* cell = new QWidget;
        cell->setMinimumHeight(20);
        return cell;
    }, 72, 8);
    grid.resize(300, 100);
    grid.show();
    // The first height of 100 was arbitrary; this one is what the rows need at this width.
    grid.resize(300, grid.heightForWidth(300));
    EXPECT_EQ(grid.layoutNow().columns, 3);
    EXPECT_EQ(grid.layoutNow().rows, 3);
    // Two gaps of 8 leave 284 px for three columns, 94.67 each. Seven cells then fill rows of 3, 3
    // and 1.
    EXPECT_NEAR(grid.layoutNow().tileWidth, 94.67, 0.01);
    ASSERT_FALSE(widths.empty());
    EXPECT_NEAR(widths.back(), 94.67, 0.01);
    EXPECT_EQ(grid.heightForWidth(300), 3 * 20 + 2 * 8);
}

TEST_F(PanelControls, GridMakesEachCellOnceAndTakesItsNewHeightAfterARebuild) {
    // Cells as tall as they are wide: a wider grid needs more height.
    int made = 0;
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    col->setContentsMargins(0, 0, 0, 0);
    // Adding the grid to the layout makes host its parent, so host deletes it at the end of the
    // test.
    auto* grid = new KvGrid(5, [&](int, double w) {
        ++made;
        auto* cell = new QWidget;
        cell->setFixedHeight(KvScale::ipx(w));
        return cell;
    }, 72, 8);
    col->addWidget(grid);
    // The stretch takes the spare height of the 800 px host, so the grid can stay at the height
    // its width asks for.
    col->addStretch(1);
    host.resize(300, 800);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
    EXPECT_EQ(made, 5) << "one cell per item at the first real width";
    EXPECT_EQ(grid->height(), grid->heightForWidth(grid->width()));

    const int before = grid->height();
    host.resize(400, 800);  // four columns of wider, taller cells
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->height() == grid->heightForWidth(grid->width()); }, 30000));
    EXPECT_NE(grid->height(), before);
    // The cells depend on the width, so the five are built once more for the new one: 5 + 5.
    EXPECT_EQ(made, 10);
}

TEST_F(PanelControls, SearchClearAndFadedActions) {
    std::vector<QString> seen;
    KvSearchField search("Search", [&](const QString& t) { seen.push_back(t); });
    search.resize(200, 30);
    search.show();
    EXPECT_FALSE(search.clearShown());
    QTest::keyClicks(&search, "ab");
    EXPECT_TRUE(search.clearShown());
    // 14 px in from the right edge and halfway down the 30 px field, where the clear button sits
    // once there is text.
    QTest::mouseClick(&search, Qt::LeftButton, {}, QPoint(200 - 14, 15));
    EXPECT_EQ(search.text(), "");
    EXPECT_EQ(seen.back(), "");
    EXPECT_FALSE(search.clearShown());

    int tapped = 0;
    // The second action has a null callback, which must give a chip that is present but inactive.
    KvActionRow row({{"swap", "Reverse", [&] { ++tapped; }}, {"delete", "Delete", nullptr}}, true);
    row.resize(300, 40);
    row.show();
    auto chips = row.findChildren<KvPressable*>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips[0]->isActive());
    EXPECT_FALSE(chips[1]->isActive());
    KvDangerRow danger({{"delete", "Delete project", [] {}}});
    EXPECT_EQ(danger.objectName(), "danger-zone");
    EXPECT_TRUE(danger.findChild<QWidget*>("danger-separator"));

    railInspectorTab().setState("mask");
    // The value set through one call is seen by later ones, so without this reset it would leak
    // into other tests.
    resetPanelNotifiersForTests();
    EXPECT_FALSE(railInspectorTab().state().has_value());
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST_F(PanelControls, ActionRowWrapsWhenNarrow) {
    KvActionRow row({{"swap", "Reverse", [] {}}, {"bookmark", "Save this gradient", [] {}},
                     {"delete", "Delete everything here", [] {}}},
                    false);
    const auto chips = row.findChildren<KvPressable*>();
    ASSERT_EQ(chips.size(), 3);
    const int one = chips[0]->sizeHint().height();
    EXPECT_EQ(row.heightForWidth(2000), one);
    // At 2000 px the chips share one line. At 120 px they need further lines, and the gaps between
    // lines push the total past two chip heights.
    EXPECT_GT(row.heightForWidth(120), 2 * one);
    row.resize(120, row.heightForWidth(120));
    row.show();
    // A long label must not make its chip wider than the row.
    EXPECT_LE(chips[1]->width(), 120);
    EXPECT_GT(chips[2]->y(), chips[1]->y());
}

}  // namespace
}  // namespace tessaro
