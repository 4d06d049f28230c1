#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "features/projects/presentation/project_grid_view.h"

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

    // A long press opens the menu and is not a tap.
    QTest::mousePress(&grid, Qt::LeftButton, {}, b.center());
    QTest::qWait(650);
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, b.center());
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

}  // namespace
