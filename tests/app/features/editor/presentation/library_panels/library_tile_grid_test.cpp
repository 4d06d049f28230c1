// The painted library grid: tiles addressed by name, taps, the eye, keyboard
// activation, drags of the effects grid, the hovered tile's animation and the
// pictures kept between grids.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "core/theme/kv_scale.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/effect_library.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_tile_grid.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/input/drag_session.h"

namespace tessaro::test {
namespace {

void moveTo(QWidget* w, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

EffectListing builtinEffects(bool clipMode) {
    static const AppCatalog catalog = builtinCatalog();
    return listEffects(catalog, std::nullopt, "", clipMode,
                       [](const CatalogEntry& e) { return QString::fromStdString(e.family); });
}

// Items whose pictures count their drawings.
std::vector<LibraryTileItem> countedItems(int n, const QString& tag, std::shared_ptr<int> drawn) {
    std::vector<LibraryTileItem> items;
    for (int i = 0; i < n; ++i) {
        LibraryTileItem t;
        t.name = QStringLiteral("t-%1").arg(i);
        t.label = QStringLiteral("Tile %1").arg(i);
        t.art.paint = [drawn](QPainter& p, const QRectF& r, std::int64_t) {
            ++*drawn;
            p.fillRect(r, Qt::red);
        };
        t.art.cacheKey = tag + QString::number(i);
        items.push_back(std::move(t));
    }
    return items;
}

TEST(LibraryTileGrid, TilesByNameTapEyeAndKeyboard) {
    std::vector<int> taps, previews;
    LibraryTileGrid grid({.onTap = [&](int i) { taps.push_back(i); }, .onPreview = [&](int i) { previews.push_back(i); }});
    grid.setItems(countedItems(7, "kbd", std::make_shared<int>(0)));
    const int w = KvScale::ipx(3 * 72 + 2 * 8 + 20);  // room for three columns, not four
    grid.resize(w, grid.heightForWidth(w));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.columns(), 3);

    // Names address the tiles row by row; the gaps belong to none.
    const QRect t0 = grid.tileRect("t-0"), t4 = grid.tileRect("t-4");
    EXPECT_EQ(grid.tileRect("nope"), QRect());
    EXPECT_EQ(t4.top(), grid.tileRect("t-3").top());
    EXPECT_GT(t4.top(), t0.bottom());
    QTest::mouseClick(&grid, Qt::LeftButton, {}, t4.center());
    QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(t0.right() + 3, t0.center().y()));
    EXPECT_EQ(taps, std::vector<int>{4});

    // A press that leaves its tile is no tap.
    QTest::mousePress(&grid, Qt::LeftButton, {}, t0.center());
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, t4.center());
    EXPECT_EQ(taps, std::vector<int>{4});

    // The eye shows on the hovered tile only and opens the preview, not the tile's action.
    EXPECT_FALSE(grid.keyedRects().contains("tile-preview"));
    moveTo(&grid, t0.center());
    const QRect eye = grid.keyedRects().value("tile-preview");
    ASSERT_FALSE(eye.isEmpty());
    EXPECT_TRUE(t0.contains(eye));
    QTest::mouseClick(&grid, Qt::LeftButton, {}, eye.center());
    EXPECT_EQ(previews, std::vector<int>{0});
    EXPECT_EQ(taps, std::vector<int>{4});

    // Keys move the focus through the rows and stop at the edges; Enter taps, Shift+Enter previews.
    grid.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.focusedTile(), 4);
    // Assistive technology finds the tile the keyboard is on among the grid's items.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(a11y->focusChild(), nullptr);
    EXPECT_EQ(a11y->focusChild()->text(QAccessible::Name), "Tile 4");
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_EQ(grid.focusedTile(), 6);  // row 3 holds only tile 6
    QTest::keyClick(&grid, Qt::Key_Return);
    QTest::keyClick(&grid, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(taps, (std::vector<int>{4, 6}));
    EXPECT_EQ(previews, (std::vector<int>{0, 6}));
}

TEST(LibraryTileGrid, EffectTilesDragTheirEffectOutsideClipModeOnly) {
    LibraryDropValidNotifier valid(std::nullopt);
    for (const bool clipMode : {false, true}) {
        QWidget window;
        window.resize(320, 3000);
        const EffectListing listing = builtinEffects(clipMode);
        LibraryTileGrid* grid = buildEffectGrid(listing.items, clipMode, &valid, {}, &window);
        grid->resize(300, grid->heightForWidth(300));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString name = clipMode ? QStringLiteral("clip-fx-tile-vignette") : QStringLiteral("fx-tile-vignette");
        const QRect r = grid->tileRect(name);
        ASSERT_FALSE(r.isEmpty()) << clipMode;
        EXPECT_EQ(grid->objectName(), "effects-grid");

        QTest::mousePress(grid, Qt::LeftButton, {}, r.center());
        moveTo(grid, r.center() + QPoint(20, 0), Qt::LeftButton);
        auto* session = tk::input::DragSession::current();
        if (clipMode) {
            EXPECT_EQ(session, nullptr);
            EXPECT_FALSE(grid->dragging());
            QTest::mouseRelease(grid, Qt::LeftButton, {}, r.center() + QPoint(20, 0));
            continue;
        }
        ASSERT_NE(session, nullptr);
        const auto* drag = std::any_cast<LibraryDrag>(&session->payload());
        ASSERT_NE(drag, nullptr);
        const auto* fx = std::get_if<EffectDrag>(drag);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->def->id, "vignette");
        EXPECT_EQ(fx->label, "vignette");
        EXPECT_TRUE(grid->dragging());
        QTest::mouseRelease(grid, Qt::LeftButton, {}, r.center() + QPoint(20, 0));
        EXPECT_EQ(tk::input::DragSession::current(), nullptr);
        EXPECT_FALSE(grid->dragging());
    }
}

TEST(LibraryTileGrid, HoveredEffectLoopsAndRestsAtItsIdleFrame) {
    tk::FakeScheduler sched;
    tk::Scheduler* was = tk::Scheduler::setCurrent(&sched);
    {
        LibraryDropValidNotifier valid(std::nullopt);
        const EffectListing listing = builtinEffects(false);
        std::unique_ptr<LibraryTileGrid> grid(buildEffectGrid(listing.items, false, &valid, {}));
        grid->resize(300, grid->heightForWidth(300));
        const int i = grid->indexOf("fx-tile-vignette");
        ASSERT_GE(i, 0);
        const std::int64_t length = effectThumbLength(listing.items[std::size_t(i)].def.defaultMs);
        const QRect r = grid->tileRect("fx-tile-vignette");

        moveTo(grid.get(), r.center());
        EXPECT_TRUE(grid->ticking());
        EXPECT_EQ(grid->hoveredTime(), 0);
        // The ticker runs every 33 ms.
        sched.advance(tk::Millis(495));
        EXPECT_EQ(grid->hoveredTime(), 495);
        // Past the loop's length it holds the last frame.
        const std::int64_t past = (length / 33 + 2) * 33;
        sched.advance(tk::Millis(past - 495));
        EXPECT_EQ(grid->hoveredTime(), length - 1);

        // Moving to another tile restarts the loop there; leaving stops the ticker.
        moveTo(grid.get(), grid->tileRect(grid->items()[std::size_t(i == 0 ? 1 : 0)].name).center());
        EXPECT_EQ(grid->hoveredTime(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grid.get(), &leave);
        EXPECT_FALSE(grid->ticking());
        EXPECT_EQ(grid->hoveredTime(), std::nullopt);
    }
    tk::Scheduler::setCurrent(was);
}

TEST(LibraryTileGrid, PicturesAreDrawnOnceAndKeptForTheNextGrid) {
    auto drawn = std::make_shared<int>(0);
    QWidget window;
    window.resize(320, 400);
    auto* first = new LibraryTileGrid({}, &window);
    first->setItems(countedItems(12, "kept", drawn));
    first->resize(300, first->heightForWidth(300));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A cold grid shows its boxes first and fills the pictures in over the next frames.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->pendingPictures() == 0 && *drawn == 12; }, 30000));
    QTest::qWait(30);  // short on purpose: only gives a wrong redraw its chance
    EXPECT_EQ(*drawn, 12);  // repaints reuse them

    // Another grid over the same items draws none of them again, even in its first frame.
    auto* second = new LibraryTileGrid({}, &window);
    second->setItems(countedItems(12, "kept", drawn));
    second->setGeometry(0, 0, 300, second->heightForWidth(300));
    second->show();
    second->repaint();
    EXPECT_EQ(second->pendingPictures(), 0);
    EXPECT_EQ(*drawn, 12);

    // A selected tile is another look: drawn once more, for that tile only.
    second->setSelected(3, true);
    second->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->pendingPictures() == 0; }, 30000));
    EXPECT_EQ(*drawn, 13);
}

TEST(LibraryTileGrid, PreparationRunsInItsOwnTurnBeforeThePicture) {
    // Each tile records, when drawn, whether its preparation ran, and in which paint.
    auto drawn = std::make_shared<int>(0);
    std::vector<int> prepares(4, 0);
    std::vector<bool> preparedWhenDrawn(4, false);
    bool preparedWhilePainting = false;
    LibraryTileGrid* grid = nullptr;
    auto items = countedItems(4, "prep", drawn);
    for (int i = 0; i < 4; ++i) {
        items[std::size_t(i)].art.prepare = [&, i] {
            ++prepares[std::size_t(i)];
            preparedWhilePainting |= grid->paintingActive();
        };
        auto paint = items[std::size_t(i)].art.paint;
        items[std::size_t(i)].art.paint = [&, paint, i](QPainter& p, const QRectF& r, std::int64_t t) {
            preparedWhenDrawn[std::size_t(i)] = prepares[std::size_t(i)] > 0;
            paint(p, r, t);
        };
    }
    QWidget window;
    window.resize(320, 400);
    grid = new LibraryTileGrid({}, &window);
    grid->setItems(std::move(items));
    grid->resize(300, grid->heightForWidth(300));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->pendingPictures() == 0 && *drawn == 4; }, 30000));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(prepares[std::size_t(i)], 1) << i;
        EXPECT_TRUE(preparedWhenDrawn[std::size_t(i)]) << i;
    }
    EXPECT_FALSE(preparedWhilePainting);  // a paint leaves the preparing to the turns between frames
}

}  // namespace
}  // namespace tessaro::test
