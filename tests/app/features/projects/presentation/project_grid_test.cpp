#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "core/ui/kv_underlay.h"
#include "features/projects/presentation/project_grid_view.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

TEST(ProjectGrid, PicturesTapsMenusAndKeys) {
    QTemporaryDir dir;
    const QString thumb = dir.path() + "/thumb.jpg";
    QImage(640, 360, QImage::Format_RGB32).save(thumb, "JPEG");
    auto withThumb = Project::make({.id = "prj_aaaaaaaaaaaaaa", .name = "A", .stage = ProjectStage::ready,
                                    .thumbnailPath = thumb.toStdString()});
    auto gone = Project::make({.id = "prj_bbbbbbbbbbbbbb", .name = "B", .stage = ProjectStage::imported,
                               .thumbnailPath = (dir.path() + "/deleted.jpg").toStdString()});
    std::vector<std::string> opened, menus;
    ProjectGridView grid({.open = [&](const ProjectPtr& p) { opened.push_back(p->id()); },
                          .menu = [&](const ProjectPtr& p, QPoint) { menus.push_back(p->id()); }});
    grid.setProjects({withThumb, gone});
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_TRUE(grid.showsThumbnail(withThumb->id()));
    EXPECT_FALSE(grid.showsThumbnail(gone->id()));

    const auto rects = grid.keyedRects();
    ASSERT_EQ(rects.size(), 2);
    const QRect a = rects.value("prj_aaaaaaaaaaaaaa"), b = rects.value("prj_bbbbbbbbbbbbbb");
    EXPECT_LT(a.right(), b.left());
    QTest::mouseClick(&grid, Qt::LeftButton, {}, b.center());
    QTest::mouseClick(&grid, Qt::RightButton, {}, a.center());
    EXPECT_EQ(opened, (std::vector<std::string>{"prj_bbbbbbbbbbbbbb"}));
    EXPECT_EQ(menus, (std::vector<std::string>{"prj_aaaaaaaaaaaaaa"}));

    // A long press opens the menu and is not a tap (held on the fake clock).
    {
        tk::FakeScheduler timing;
        tk::SchedulerOverride useFake(timing);
        QTest::mousePress(&grid, Qt::LeftButton, {}, b.center());
        timing.advance(std::chrono::milliseconds(500));
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, b.center());
    }
    EXPECT_EQ(menus.size(), 2u);
    EXPECT_EQ(opened.size(), 1u);

    // The picture is decoded off the UI thread at 480 px at most.
    ASSERT_TRUE(HomeThumbCache::shared().waitIdle(5000));
    QFileInfo info(thumb);
    const QImage decoded =
        HomeThumbCache::shared().get(thumb, info.lastModified().toMSecsSinceEpoch() ^ info.size());
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.width(), 480);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The slow drift of a picture repaints its card only when it lands a whole pixel further: at
// the turn of its 18 s swing it barely moves and costs nothing; mid-swing it steps a few times a
// second, never at every tick.
TEST(ProjectGrid, AMovingPictureRepaintsOnlyWhenItMovesAPixel) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    QTemporaryDir dir;
    const QString thumb = dir.path() + "/thumb.jpg";
    QImage(640, 360, QImage::Format_RGB32).save(thumb, "JPEG");
    // The first card starts at phase 0: the turn of the swing.
    auto p = Project::make({.id = "prj_cccccccccccccc", .name = "C", .stage = ProjectStage::ready,
                            .thumbnailPath = thumb.toStdString()});
    ProjectGridView grid({});
    grid.setProjects({p});
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(HomeThumbCache::shared().waitIdle(5000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(grid.showsThumbnail(p->id()));

    PaintCounter counter;
    grid.installEventFilter(&counter);
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 33) {
            clock.advance(tk::Millis(33));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QCoreApplication::processEvents();
        }
    };
    run(1000);
    EXPECT_EQ(counter.paints, 0) << "less than a pixel of motion over the first second";

    // Mid-swing the picture moves about 3 pixels a second: a few steps, not 30 frames.
    run(8000);
    counter.paints = 0;
    run(1000);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 4);

    // Listed again while away, its pictures already decoded: shown again, they move again.
    grid.hide();
    grid.setProjects({p});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    counter.paints = 0;
    run(1000);
    EXPECT_GE(counter.paints, 1);

    // Cut by the edge of the view, it still repaints only when it moves.
    QWidget view;
    view.resize(1000, grid.height() / 2);
    grid.setParent(&view);
    grid.move(0, 0);
    grid.show();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    counter.paints = 0;
    run(1000);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 4);
    grid.setParent(nullptr);  // the grid outlives the view
}

// The background's drift leaves alone what a solid picture hides, and a repaint of part of a
// moving picture lays it where the rest of it already lies.
TEST(ProjectGrid, SolidPicturesHideTheBackgroundAndPartRepaintsMatchTheRest) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    QTemporaryDir dir;
    const QString solid = dir.path() + "/solid.png", clear = dir.path() + "/clear.png";
    QImage stripes(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 90));
    stripes.save(solid, "PNG");
    QImage holed(640, 360, QImage::Format_ARGB32);
    holed.fill(Qt::red);
    holed.setPixel(320, 180, qRgba(255, 0, 0, 128));
    holed.save(clear, "PNG");
    auto a = Project::make({.id = "prj_dddddddddddddd", .name = "D", .stage = ProjectStage::ready,
                            .thumbnailPath = solid.toStdString()});
    auto b = Project::make({.id = "prj_eeeeeeeeeeeeee", .name = "E", .stage = ProjectStage::ready,
                            .thumbnailPath = clear.toStdString()});
    ProjectGridView grid({});
    grid.setProjects({a, b});
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(HomeThumbCache::shared().waitIdle(5000));
    QCoreApplication::processEvents();
    const QRect cardA = grid.keyedRects().value("prj_dddddddddddddd");
    const QRect cardB = grid.keyedRects().value("prj_eeeeeeeeeeeeee");
    ASSERT_FALSE(cardA.isEmpty());

    const QRegion hidden = kvOpaqueAreaOf(&grid);
    EXPECT_FALSE(hidden.isEmpty());
    EXPECT_TRUE((hidden - cardA).isEmpty()) << "only the solid picture hides what lies under it";
    EXPECT_FALSE(hidden.contains(cardA.topLeft() + QPoint(1, 1))) << "the rounded corner shows the background";
    EXPECT_FALSE(hidden.contains(cardA.center() + QPoint(0, cardA.height() / 2 - 2))) << "nor do the texts";
    EXPECT_FALSE(hidden.intersects(cardB));

    // Mid-swing the picture moves a few pixels a second.
    clock.advance(tk::Millis(8000));
    QImage whole(grid.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    grid.render(&whole);
    clock.advance(tk::Millis(400));
    QImage moved(grid.size(), QImage::Format_ARGB32_Premultiplied);
    moved.fill(Qt::transparent);
    QImage part = whole;
    grid.render(&part, QPoint(), QRegion(cardA.left(), cardA.top(), 40, 40));
    EXPECT_EQ(part, whole);
    grid.render(&moved);
    EXPECT_NE(moved.copy(cardA), whole.copy(cardA)) << "the picture moved meanwhile";

    // Drawn whole into the window's picture over the background a moment later, it is drawn where
    // the screen shows it: a part repainted afterwards still matches the rest.
    clock.advance(tk::Millis(400));
    ASSERT_NE(KvOverBackground::refresh(&grid, QRegion(grid.rect())), nullptr);
    QImage after = moved;
    grid.render(&after, QPoint(), QRegion(cardA.left(), cardA.top(), 40, 40));
    EXPECT_EQ(after, moved);
}

}  // namespace
