// The library tile and its sheet, the painted tile grid, and the font grid's faces.
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/panels/font_picker.h"
#include "core/ui/kv_tile.h"
#include "features/editor/presentation/panels/library_preview.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaro::test {
namespace kit2_tiles {
namespace {

// Sends the enter or leave event straight to the widget, so hovering does not depend on where the
// real pointer is.
void hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

TEST(Kit2Tile, EyeOnlyUnderTheMouseAndItsTapIsItsOwn) {
    // At scale 1.0 the widths given to the tiles equal pixels, so 80 and 50 can be checked
    // directly.
    KvScale::set(1.0);
    int taps = 0, previews = 0;
    QWidget host;
    KvTile tile({.label = "Glow", .onTap = [&] { ++taps; }, .width = 80, .onPreview = [&] { ++previews; }}, &host);
    KvTile plain({.label = "Plain", .onTap = [&] { ++taps; }, .width = 50}, &host);
    host.resize(300, 200);
    host.show();
    EXPECT_EQ(tile.width(), 80);
    EXPECT_EQ(plain.width(), 50);
    ASSERT_TRUE(tile.eyeButton());
    // Without a preview handler the tile has no eye button at all, not merely a hidden one.
    EXPECT_FALSE(plain.eyeButton());
    EXPECT_FALSE(tile.eyeButton()->isVisible());
    hover(&tile, true);
    EXPECT_TRUE(tile.eyeButton()->isVisible());
    EXPECT_EQ(tile.eyeButton()->objectName(), "tile-preview");
    QTest::mouseClick(tile.eyeButton(), Qt::LeftButton);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(taps, 0);
    // This point lies on the tile but clear of the eye, so only the tile's own handler runs.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(taps, 1);
    hover(&tile, false);
    EXPECT_FALSE(tile.eyeButton()->isVisible());
    KvScale::set(KvScale::defaultFactor);
}

TEST(Kit2Tile, PaintedGridTapsAndEye) {
    KvScale::set(1.0);
    std::vector<std::string> log;
    // Each handler logs its index, so one list shows both which action ran and in what order.
    KvTileGrid grid({.minTileWidth = 72, .gap = 8,
                     .onTap = [&](int i) { log.push_back("tap" + std::to_string(i)); },
                     .onPreview = [&](int i) { log.push_back("eye" + std::to_string(i)); }});
    std::vector<KvTileGrid::Item> items(7);
    for (int i = 0; i < 7; ++i) items[i].label = QString("Item %1").arg(i);
    grid.setItems(items);
    grid.resize(300, 400);
    grid.show();
    // Four columns would need 4 × 72 + 3 × 8 = 312 pixels, more than the 300 available, so three
    // fit.
    EXPECT_EQ(grid.columns(), 3);
    auto rects = grid.keyedRects();
    ASSERT_TRUE(rects.contains("tile-4"));
    EXPECT_FALSE(rects.contains("tile-preview"));
    const QPoint mid = rects["tile-4"].center();
    QTest::mouseMove(grid.viewport(), mid);
    // The rectangles are a copy taken at the time of the call. They are read again after the move,
    // because the eye has an entry only while a tile is hovered.
    rects = grid.keyedRects();
    ASSERT_TRUE(rects.contains("tile-preview"));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, rects["tile-preview"].center());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, mid);
    EXPECT_EQ(log, (std::vector<std::string>{"eye4", "tap4"}));
    KvScale::set(KvScale::defaultFactor);
}

TEST(Kit2Preview, AddClosesFirstAndOtherDismissalsAddNothing) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    bool closedBeforeAdd = false;
    int adds = 0;
    // Declared ahead of the call because the handler captures it by reference; it is assigned by
    // the time the click runs the handler.
    KvSheet* sheet = nullptr;
    sheet = showLibraryPreview(&window, "Glow", "Effect", "A soft light.", nullptr, [&] {
        ++adds;
        // A closing sheet stops taking mouse input, so this attribute shows that closing had begun
        // before the add handler ran.
        closedBeforeAdd = sheet->testAttribute(Qt::WA_TransparentForMouseEvents);  // closing
    });
    ASSERT_TRUE(sheet);
    auto* add = sheet->findChild<KvButton*>("preview-add");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->label(), "Add");
    EXPECT_EQ(add->property("iconName").toString(), "add");
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(adds, 1);
    EXPECT_TRUE(closedBeforeAdd);
    auto first = sheet->result();
    // Waits for the first sheet to finish before a second one opens in the same window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isCompleted(); }, 30000));

    KvSheet* other = showLibraryPreview(&window, "Glow", "", "", nullptr, [&] { ++adds; }, QString("Added"));
    // Searched under the second sheet, not the window, so a button of the first sheet cannot be
    // picked up. A custom label also changes the icon to a check.
    auto* labelled = other->findChild<KvButton*>("preview-add");
    EXPECT_EQ(labelled->label(), "Added");
    EXPECT_EQ(labelled->property("iconName").toString(), "check");
    auto closed = other->result();
    other->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isCompleted(); }, 30000));
    // Closing the second sheet completes its result without running its add handler, so the count
    // stays at one.
    EXPECT_EQ(adds, 1);
}

TEST(Kit2Fonts, EveryBuiltinFamilyDrawsItsOwnFace) {
    KvFonts::ensureLoaded();
    // Draws each family with the same size, text and state, so any difference between two images
    // comes from the family name.
    auto render = [](const std::string& family) {
        QImage img(220, 70, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        paintFontTile(p, QRectF(0, 0, 220, 70), family, "Aa Bb 123", false);
        return img;
    };
    // A name no font has shows what the default face looks like; a built-in family whose sample
    // equals it did not get its own face.
    const QImage fallback = render("No Such Family Here");
    // Collects every match instead of stopping at the first, so a failure can report how many
    // families are affected.
    std::vector<std::string> same;
    for (const auto& f : builtinFontFamilies()) {
        // The name line differs anyway; compare the sample's band only.
        if (render(f).copy(0, 0, 220, 38) == fallback.copy(0, 0, 220, 38)) same.push_back(f);
    }
    EXPECT_TRUE(same.empty()) << same.size() << " families draw the default face, first: " << (same.empty() ? "" : same[0]);
}

}  // namespace
}  // namespace kit2_tiles
}  // namespace tessaro::test

#include "features/editor/presentation/panels/gradient_fill_editor.h"
#include "l10n/l10n.h"

#include <QLineEdit>
#include <QTemporaryDir>

namespace tessaro::test {
namespace kit2_gradient_save {
namespace {

// The fill editor's save dialog: a trimmed, non-empty name reaches the saved list; Cancel saves nothing.
TEST(Kit2GradientSave, DialogNamesTheSavedGradient) {
    QTemporaryDir tmp;
    // Declared before the window, so the saved list outlives the editor that holds a pointer to
    // it.
    UserGradients saved(std::make_shared<KeyValueStore>(tmp.filePath("prefs.json").toStdString()));
    QWidget window;
    window.resize(600, 1200);
    auto* ed = new GradientFillEditor({.color = 0xFFFF0000,
                                       .gradient = GradientSpec::two(0xFF000000, 0xFFFFFFFF),
                                       .saved = &saved},
                                      &window);
    ed->resize(340, 1100);
    window.show();
    QApplication::setActiveWindow(&window);
    // Looks the chip up by its accessible name at each use, because saving rebuilds the controls
    // and an old pointer would dangle. Gives null while no visible chip exists.
    auto saveChip = [&]() -> QWidget* {
        for (auto* p : window.findChildren<KvPressable*>()) {
            if (p->accessibleName() == L10n::of().gradSave() && p->isVisibleTo(&window)) return p;
        }
        return nullptr;
    };
    // Opens the dialog from the chip, waits for its name field and types. Return submits;
    // otherwise the sheet is closed with the text still in the field.
    auto openAndType = [&](const QString& text, bool submit) {
        QTest::mouseClick(saveChip(), Qt::LeftButton);
        QLineEdit* field = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (auto* f : window.findChildren<QLineEdit*>()) {
                if (f->placeholderText() == L10n::of().gradName() && f->isVisible()) field = f;
            }
            return field != nullptr;
        }, 30000));
        // The expectation above does not stop the lambda, so this return keeps a null field from
        // being used.
        if (!field) return;
        field->setText(text);
        if (submit) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            auto* sheet = window.findChild<KvSheet*>();
            sheet->close();
        }
    };
    ASSERT_TRUE(saveChip());
    openAndType("  Dusk  ", true);
    // The state can be empty until the list is loaded, so it is tested before its size. Saving
    // finishes later than the key press, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.state() && saved.state()->size() == 1; }, 30000));
    EXPECT_EQ(saved.state()->front().first, "Dusk");
    // Waits until the sheet is deleted and not just hidden, so the next dialog's lookup cannot
    // find the old one.
    auto sheetGone = [&] { return QTest::qWaitFor([&] { return window.findChild<KvSheet*>() == nullptr; }, 30000); };
    ASSERT_TRUE(sheetGone());
    // The editor shows the saved gradient: its controls are built again, the save chip too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saveChip() != nullptr; }, 30000));
    openAndType("Dawn", false);
    ASSERT_TRUE(sheetGone());  // dismissed: whatever it would save has been handed over by now
    // Still only Dusk: the name typed before the sheet was closed never reached the list.
    EXPECT_EQ(saved.state()->size(), 1u);
}

}  // namespace
}  // namespace kit2_gradient_save
}  // namespace tessaro::test

#include "core/ui/panel_controls.h"

namespace tessaro::test {
namespace kit2_search {
namespace {

// The caller owns the search text: setting it shows it without a report; typing and clearing report.
TEST(Kit2Search, CallerOwnedText) {
    std::vector<QString> seen;
    KvSearchField search("Search", [&](const QString& t) { seen.push_back(t); });
    search.resize(200, 30);
    search.show();
    // Setting the text from code shows the clear button but makes no report, so an owner that
    // answers reports by setting the text does not loop.
    search.setText("kept");
    EXPECT_TRUE(search.clearShown());
    EXPECT_TRUE(seen.empty());
    search.setFocus();
    // Puts the cursor after the text without selecting it, so the typed letter is added to kept
    // and does not replace it.
    search.end(false);
    QTest::keyClicks(&search, "s");
    EXPECT_EQ(seen, std::vector<QString>{"kepts"});
    // Hits the clear button, 14 pixels in from the right edge and at half the height of 30.
    // Clearing reports an empty text, the second report after kepts.
    QTest::mouseClick(&search, Qt::LeftButton, {}, QPoint(200 - 14, 15));
    EXPECT_EQ(seen.back(), "");
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace kit2_search
}  // namespace tessaro::test
