// Renders the whole kit offscreen in both themes at two interface scales, into
// <build>/gallery/*.png, so a reviewer can look at every widget.
#include "core/theme/kv_colors.h"
#include "core/theme/kv_radius.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/theme/kv_theme_data.h"
#include "core/ui/brand_mark.h"
#include "core/ui/glass.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "support/gallery_shot.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QTemporaryDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace tessaro {
namespace {

// The strokes run from 10 to 54 and are 8 wide, so their round caps reach 6 and 58 and stay inside
// the 64-pixel square.
QIcon plusIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(32, 10, 32, 54);
    p.drawLine(10, 32, 54, 32);
    return QIcon(pm);
}

// QLabel draws its text in the palette's WindowText colour, so the style's colour goes there. Font
// and colour are read once, when the label is made, so the theme and scale must be set before this
// is called. The label has no parent until a layout takes it.
QWidget* caption(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(KvText::caption().font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, KvText::caption().color);
    l->setPalette(pal);
    return l;
}

// Works like caption but for a style passed in, and adds digits so that the figures of each font
// can be compared as well as its letters.
QWidget* textSample(const KvTextStyle& style, const QString& name) {
    auto* l = new QLabel(name + "  0123456789");
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    return l;
}

// One page of controls on an ambient background.
QWidget* buildControls(QWidget* window, const QString& picture = {}) {
    // The window owns the background from the start, and the page below gets its owner through
    // setChild, so destroying the window frees the whole tree.
    auto* ambient = new KvAmbient(window);
    ambient->resize(window->size());
    ambient->setImagePath(picture);
    auto* page = new QWidget;
    auto* grid = new QVBoxLayout(page);
    // Sizes pass through KvScale::ipx so that margins and gaps grow with the interface scale in
    // the same way at both tested factors.
    const int m = KvScale::ipx(20);
    grid->setContentsMargins(m, m, m, m);
    grid->setSpacing(KvScale::ipx(10));

    auto* header = new QHBoxLayout;
    header->addWidget(new BrandMark(40));
    header->addWidget(new BrandMark(40, QColor(0xFF5A1F)));
    for (double r : {16.0 / 9, 1.0, 9.0 / 16, 4.0 / 5}) header->addWidget(new AspectIcon(r, KvColors::text(), 26));
    header->addStretch(1);
    grid->addLayout(header);

    // The first entry is spelled std::pair so that the element type of the list can be deduced;
    // the plain braces after it convert to that type. The names become const char pointers, which
    // lets literals of different lengths share one list.
    for (auto [style, name] : {std::pair{KvText::display(), "display"}, {KvText::title(), "title"},
                               {KvText::headline(), "headline"}, {KvText::body(), "body"},
                               {KvText::bodyMuted(), "bodyMuted"}, {KvText::label(), "label"},
                               {KvText::caption(), "caption"}, {KvText::mono(), "mono"}}) {
        grid->addWidget(textSample(style, name));
    }

    grid->addWidget(caption("Buttons"));
    // Builds the same row twice, normal and compact, so that the two sizes sit one above the other
    // in the picture.
    for (bool compact : {false, true}) {
        auto* row = new QHBoxLayout;
        for (auto kind : {KvButtonKind::primary, KvButtonKind::secondary, KvButtonKind::ghost}) {
            auto* b = new KvButton(kind == KvButtonKind::primary ? "Export" : kind == KvButtonKind::secondary ? "Share" : "Cancel",
                                   [] {}, kind);
            b->setCompact(compact);
            // The ghost button goes without an icon, so the row also shows a button with a label
            // alone.
            if (kind != KvButtonKind::ghost) b->setIcon(plusIcon());
            row->addWidget(b);
        }
        // Gets nullptr where the others get an empty lambda; an empty lambda is still something
        // that can be called, so it does not stand for a missing action.
        auto* disabled = new KvButton("Disabled", nullptr);
        disabled->setCompact(compact);
        row->addWidget(disabled);
        auto* cut = new KvButton("A label far too long for its button", [] {}, KvButtonKind::secondary);
        cut->setIcon(plusIcon());
        cut->setCompact(compact);
        // The width limit forces the long label to run out of room next to its icon, at either
        // scale.
        cut->setMaximumWidth(KvScale::ipx(170));
        row->addWidget(cut);
        // The stretch takes the spare width, so the buttons stay together at the left. The
        // expanded button below is added straight to the column instead, where no stretch competes
        // with it.
        row->addStretch(1);
        grid->addLayout(row);
    }
    auto* expanded = new KvButton("Expanded primary", [] {});
    expanded->setExpand(true);
    grid->addWidget(expanded);

    grid->addWidget(caption("Icon buttons, switches"));
    auto* icons = new QHBoxLayout;
    icons->addWidget(new KvIconButton(plusIcon(), [] {}, 40, true, "Add"));
    icons->addWidget(new KvIconButton(plusIcon(), [] {}, 40, false, "Add"));
    icons->addWidget(new KvIconButton(plusIcon(), nullptr, 40, true, "Add"));
    icons->addWidget(new KvSwitch(true, [](bool) {}));
    icons->addWidget(new KvSwitch(false, [](bool) {}));
    icons->addStretch(1);
    grid->addLayout(icons);
    grid->addWidget(new KvRowSwitch("Snap to playhead", true, [](bool) {}));

    grid->addWidget(caption("Choices and sliders"));
    KvChoiceRow<int>::Options co;
    co.label = [](const int& v) { return QString::number(v) + " fps"; };
    co.onChanged = [](const int&) {};
    grid->addWidget(new KvChoiceRow<int>({24, 25, 30, 50, 60}, 30, co));
    KvChoiceRow<double>::Options ao;
    // Puts the larger side first or last so that the printed number is at least 1: 16:9 reads
    // "1.78:1", 1.0 reads "1:1" and 9:16 reads "1:1.78".
    ao.label = [](const double& r) { return r >= 1 ? QString("%1:1").arg(r, 0, 'g', 3) : QString("1:%1").arg(1 / r, 0, 'g', 3); };
    ao.onChanged = [](const double&) {};
    ao.leading = [](const double& r, bool selected) -> QWidget* {
        return new AspectIcon(r, selected ? KvColors::onFg() : KvColors::text(), 16);
    };
    grid->addWidget(new KvChoiceRow<double>({16.0 / 9, 1.0, 9.0 / 16}, 1.0, ao));
    KvSlider::Options so;
    so.value = 0.65;
    so.label = QString("Opacity");
    grid->addWidget(new KvSlider(so));
    // The options object is used again, so a field that is not assigned here would carry over from
    // the opacity slider. Four divisions over 0 to 100 put the stops 25 apart, which leaves the
    // starting value 40 between two of them.
    so.value = 40;
    so.min = 0;
    so.max = 100;
    so.divisions = 4;
    so.label = QString("Volume");
    so.format = [](double v) -> std::optional<QString> { return QString::number(qRound(v)) + " %"; };
    grid->addWidget(new KvSlider(so));

    auto* glass = new Glass(KvGlassLook{KvRadius::panel * 2, 26, 0.12, false});
    glass->setPadding(16, 12, 16, 12);
    glass->setChild(textSample(KvText::body(), "Glass panel"));
    grid->addWidget(glass);
    // Takes the height left over, so the controls stay at the top and are not spread down the
    // page.
    grid->addStretch(1);
    ambient->setChild(page);
    return ambient;
}

class GalleryTest : public ::testing::TestWithParam<std::tuple<bool, double>> {};

TEST_P(GalleryTest, RendersEveryWidget) {
    const auto [light, scale] = GetParam();
    // A clock that stands still: the ambient pools hold their place and the toast stays up
    // however long the pictures take on a busy machine.
    tk::FakeScheduler clock;
    // Declared after the clock and therefore destroyed before it, so the override does not outlive
    // the scheduler it points to. The windows come later still and are gone before either.
    tk::SchedulerOverride useClock(clock);
    tessaro_test::GalleryStillMotion still;
    // The order matters: the reset clears what an earlier run left, then theme and scale are
    // chosen, and widgets come last because the helpers above read colours, fonts and sizes while
    // building.
    KvTheme::resetForTests();
    KvTheme::setLight(light);
    KvScale::set(scale);
    applyKvTheme();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    // Three decimals keep both scales distinct, giving names such as "light_0.850" and
    // "dark_1.105", so the four runs do not overwrite each other's pictures.
    const QString tag = QString("%1_%2").arg(light ? "light" : "dark").arg(scale, 0, 'f', 3);

    QWidget window;
    window.resize(KvScale::ipx(900), KvScale::ipx(1040));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildControls(&window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Time is faked here, so the lambda is handed over as a way to run the microtasks queued on
    // the clock before the picture is taken.
    tessaro_test::gallerySettle(&window, 0, [&clock] { clock.flushMicrotasks(); });
    const QImage controls = window.grab().toImage();
    ASSERT_TRUE(tessaro_test::galleryMatches(controls, dir + "/controls_" + tag + ".png"));
    // Pixel (2, 2) lies inside the page margin, which is about 17 pixels even at the smaller
    // scale, so no control covers it and the background alone decides its colour.
    EXPECT_EQ(controls.pixelColor(2, 2).rgb() == KvColors::bg().rgb(), false) << "the pools brighten or darken the corner";

    // Overlays: an open menu and a toast over the page, then a dialog sheet.
    std::vector<KvMenuItem> items;
    // Designated initialisers must follow the order in which the members are declared, and members
    // left out keep their defaults. Between them the items show an icon with a shortcut, a
    // disabled row, a mark switched on and off, a separator and a destructive row.
    items.push_back({.label = "Copy", .action = [] {}, .icon = plusIcon(), .shortcut = QString("Ctrl+C")});
    items.push_back({.label = "Paste", .action = [] {}, .shortcut = QString("Ctrl+V"), .enabled = false});
    items.push_back({.label = "Snap", .action = [] {}, .mark = KvMenuMark::check, .marked = true});
    items.push_back({.label = "Ripple", .action = [] {}, .mark = KvMenuMark::check});
    items.push_back(KvMenuItem::separator());
    items.push_back({.label = "Delete", .action = [] {}, .icon = plusIcon(), .destructive = true});
    // The menu takes a position in global coordinates, so the point inside the window is scaled
    // first and mapped afterwards.
    showKvContextMenu(&window, window.mapToGlobal(QPoint(KvScale::ipx(300), KvScale::ipx(120))), items);
    showKvToast(&window, "Project saved to your library", plusIcon());
    tessaro_test::gallerySettle(&window);
    ASSERT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/menu_toast_" + tag + ".png"));

    showKvConfirmDialog(&window, "Clear the cache?", "Previews and temporary files will be rebuilt when needed.",
                        "Cancel", "Clear cache");
    tessaro_test::gallerySettle(&window);
    ASSERT_TRUE(tessaro_test::galleryMatches(window.grab().toImage(), dir + "/dialog_" + tag + ".png"));

    // A narrow window shows sheets from the bottom.
    QWidget narrow;
    narrow.resize(KvScale::ipx(600), KvScale::ipx(700));
    auto* nl = new QVBoxLayout(&narrow);
    nl->setContentsMargins(0, 0, 0, 0);
    // Deletes its directory when it goes out of scope, so it has to stay alive while the page may
    // still read the picture by its path.
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("ambient.png");
    {
        QImage img(640, 360, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 640, 360);
        g.setColorAt(0, QColor(255, 90, 31));
        g.setColorAt(1, QColor(40, 80, 255));
        p.fillRect(img.rect(), g);
        // The painter must be finished before the image is saved, or it would still be active on
        // the pixels being written.
        p.end();
        ASSERT_TRUE(img.save(picture));
    }
    nl->addWidget(buildControls(&narrow, picture));
    narrow.show();
    showKvSheet(
        &narrow,
        [](KvSheet* sheet) {
            auto* body = new QWidget;
            auto* col = new QVBoxLayout(body);
            col->setContentsMargins(0, 0, 0, 0);
            col->addWidget(new KvRowSwitch("Include captions", true, [](bool) {}));
            // Nothing in the test presses this button, so the sheet is still open when the picture
            // is taken.
            auto* done = new KvButton("Done", [sheet] { sheet->close(true); });
            done->setExpand(true);
            col->addWidget(done);
            return body;
        },
        {.title = QString("Export settings")});
    tessaro_test::gallerySettle(&narrow);
    ASSERT_TRUE(tessaro_test::galleryMatches(narrow.grab().toImage(), dir + "/sheet_" + tag + ".png"));

    // Theme and scale are shared by the whole process, so they are put back for the tests that run
    // after this one.
    KvTheme::resetForTests();
    KvScale::set(KvScale::defaultFactor);
}

// Combine pairs both theme values with both scales, which makes four runs.
INSTANTIATE_TEST_SUITE_P(ThemesAndScales, GalleryTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0.85, 1.105)));

}  // namespace
}  // namespace tessaro
