#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_theme.h"
#include "core/ui/await_dialog.h"
#include "core/ui/brand_mark.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"
#include "core/ui/kv_switch.h"
#include "core/ui/kv_tween.h"
#include "core/ui/kv_underlay.h"
#include "support/golden.h"
#include "support/task_runner.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QPainter>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <map>

namespace tessaro {
namespace {

// Counts haptics by kind for the life of a test.
struct HapticCounter {
    HapticCounter() {
        Haptics::enabled = true;
        Haptics::setSink([this](HapticKind k) { ++counts[k]; });
    }
    ~HapticCounter() {
        Haptics::setSink(nullptr);
        Haptics::enabled = true;
    }
    int total() const {
        int n = 0;
        for (auto& [k, v] : counts) n += v;
        return n;
    }
    std::map<HapticKind, int> counts;
};

void hover(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
}
void unhover(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

TEST(HapticsTest, SwitchSilencesEveryKind) {
    HapticCounter c;
    Haptics::light();
    Haptics::medium();
    Haptics::heavy();
    Haptics::tap();
    EXPECT_EQ(c.total(), 4);
    Haptics::enabled = false;
    Haptics::light();
    Haptics::medium();
    Haptics::heavy();
    Haptics::tap();
    EXPECT_EQ(c.total(), 4);
}

TEST(KvPressableTest, HoverPressAndReleaseTargets) {
    HapticCounter haptics;
    int taps = 0;
    KvButton button("Export", [&] { ++taps; });
    button.resize(button.sizeHint());
    button.show();
    EXPECT_DOUBLE_EQ(button.targetOpacity(), 1.0);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);

    hover(&button);
    EXPECT_DOUBLE_EQ(button.targetScale(), 1.02);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_DOUBLE_EQ(button.targetScale(), 0.94);
    EXPECT_DOUBLE_EQ(button.targetOpacity(), 0.82);
    // Leaving while pressed keeps the pressed scale; the release then goes to 1.
    unhover(&button);
    EXPECT_DOUBLE_EQ(button.targetScale(), 0.94);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_DOUBLE_EQ(button.targetScale(), 1.0);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(haptics.counts[HapticKind::selection], 1);

    // Released outside: a cancel, no tap.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(taps, 1);
}

TEST(KvPressableTest, WithoutActionsItIsInert) {
    HapticCounter haptics;
    KvButton button("Nothing", nullptr);
    button.resize(button.sizeHint());
    button.show();
    EXPECT_DOUBLE_EQ(button.targetOpacity(), 0.4);
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    hover(&button);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_DOUBLE_EQ(button.targetScale(), 1.0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(haptics.total(), 0);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Nothing");
}

TEST(KvPressableTest, LongPressRunsItsOwnActionOnly) {
    tk::FakeScheduler timing;
    tk::SchedulerOverride useFake(timing);
    HapticCounter haptics;
    int taps = 0, longs = 0;
    KvPressable p;
    p.resize(40, 40);
    p.setOnTap([&] { ++taps; });
    p.setOnLongPress([&] { ++longs; });
    p.show();
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(5, 5));
    timing.advance(KvPressable::longPressDelay);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(longs, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(haptics.counts[HapticKind::medium], 1);
    EXPECT_EQ(haptics.counts[HapticKind::selection], 0);
    // A short press is a tap and the pending long press is dropped.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(5, 5));
    timing.advance(std::chrono::milliseconds(100));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(5, 5));
    timing.advance(std::chrono::seconds(2));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(longs, 1);
    EXPECT_EQ(timing.pendingTimers(), 0);
}

TEST(KvButtonTest, SizesFollowKindSizeAndScale) {
    KvScale::set(1.0);
    KvButton regular("OK", [] {});
    KvButton compact("OK", [] {});
    compact.setCompact(true);
    EXPECT_EQ(regular.sizeHint(), QSize(120, 50));
    EXPECT_EQ(compact.sizeHint(), QSize(64, 36));
    KvButton longLabel(QString("A very long label ").repeated(8), [] {});
    longLabel.setIcon(QIcon::fromTheme("document-save"));
    EXPECT_GT(longLabel.sizeHint().width(), 400);
    EXPECT_EQ(longLabel.minimumSizeHint().width(), 120);  // the label is cut down to this
    KvScale::set(1.105);
    EXPECT_EQ(regular.sizeHint(), QSize(133, 55));
    KvScale::set(KvScale::defaultFactor);
}

TEST(KvSwitchTest, TapsNegateAndRowDoesNotShrink) {
    HapticCounter haptics;
    std::vector<bool> got;
    KvSwitch sw(false, [&](bool v) { got.push_back(v); });
    sw.resize(sw.sizeHint());
    sw.show();
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(got, std::vector<bool>{true});
    EXPECT_FALSE(sw.value()) << "the owner sets the value";
    sw.setValue(true);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&sw)->state().checked);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(got, (std::vector<bool>{true, false}));

    got.clear();
    KvRowSwitch row("Snap to grid", true, [&](bool v) { got.push_back(v); });
    row.resize(300, 40);
    row.show();
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 10));  // on the label
    EXPECT_DOUBLE_EQ(row.targetScale(), 1.0);
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(got, std::vector<bool>{false});
    EXPECT_TRUE(row.switchControl()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(KvChoiceRowTest, SelectedChipTapsAgainAndTooltipsOnlyWhenDifferent) {
    std::vector<int> got;
    KvChoiceRow<int>::Options o;
    o.label = [](const int& v) { return QString::number(v) + " fps"; };
    o.onChanged = [&](const int& v) { got.push_back(v); };
    o.tooltip = [](const int& v) -> std::optional<QString> {
        if (v == 24) return QString("24 fps");  // same as its label
        if (v == 30) return QString("Broadcast");
        return std::nullopt;
    };
    KvChoiceRow<int> row({24, 30, 60}, 30, o);
    row.resize(500, row.sizeHint().height());
    row.show();
    ASSERT_EQ(row.count(), 3);
    EXPECT_TRUE(row.chip(1)->isSelected());
    EXPECT_TRUE(row.chip(0)->toolTip().isEmpty());
    EXPECT_EQ(row.chip(1)->toolTip(), "Broadcast");
    EXPECT_TRUE(row.chip(2)->toolTip().isEmpty());
    QTest::mouseClick(row.chip(1), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(row.chip(2), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(got, (std::vector<int>{30, 60}));
    KvChoiceChip* first = row.chip(0);
    row.setSelected(60);
    EXPECT_EQ(row.chip(0), first) << "chips are kept so the colour change animates";
    EXPECT_TRUE(row.chip(2)->isSelected());
    EXPECT_FALSE(row.chip(1)->isSelected());
}

TEST(KvSliderTest, DragQuantisesAndTicksOncePerTenth) {
    KvScale::set(1.0);
    HapticCounter haptics;
    std::vector<double> values;
    int starts = 0;
    KvSlider::Options o;
    o.min = 0;
    o.max = 100;
    o.divisions = 4;
    o.onChanged = [&](double v) { values.push_back(v); };
    o.onStart = [&] { ++starts; };
    KvSlider slider(o);
    slider.resize(200, slider.sizeHint().height());
    slider.show();
    EXPECT_FALSE(slider.hasHeader());
    EXPECT_EQ(slider.valueText(), "");
    const int y = slider.stripRect().center().y();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, y));
    for (int x : {20, 30, 40, 60, 80, 300}) QTest::mouseMove(&slider, QPoint(x, y));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(300, y));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(values, (std::vector<double>{0, 0, 25, 25, 25, 50, 100}));
    // Ticks at the first update (0), then 3 (0.25), 5 (0.5) and 10 (1).
    EXPECT_EQ(haptics.counts[HapticKind::selection], 4);
    KvScale::set(KvScale::defaultFactor);
}

TEST(KvSliderTest, HeaderShowsFormattedValue) {
    KvSlider::Options o;
    o.value = 0.5;
    o.label = QString("Opacity");
    KvSlider slider(o);
    EXPECT_TRUE(slider.hasHeader());
    EXPECT_EQ(slider.valueText(), "0.50");
    o.format = [](double v) -> std::optional<QString> { return QString::number(qRound(v * 100)) + " %"; };
    KvSlider formatted(o);
    EXPECT_EQ(formatted.valueText(), "50 %");
    EXPECT_GT(slider.sizeHint().height(), KvSlider(KvSlider::Options{}).sizeHint().height());
}

TEST(DecorTest, BrandMarkFollowsThemeAndStopsSpinning) {
    KvTheme::resetForTests();
    BrandMark mark;
    EXPECT_EQ(mark.effectiveColor().rgba(), 0xFFFFFFFFu);
    KvTheme::setLight(true);
    EXPECT_EQ(mark.effectiveColor().rgba(), 0xFF141416u);
    KvTheme::resetForTests();
    mark.setSpinning(true);
    EXPECT_TRUE(mark.isSpinning());
    mark.setSpinning(false);
    EXPECT_DOUBLE_EQ(mark.angle(), 0.0);

    // The accent dot sits in the ring's gap in both themes.
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    paintBrandMark(p, QRectF(0, 0, 200, 200), Qt::white, KvColors::accent(), 0);
    p.end();
    EXPECT_EQ(img.pixelColor(147, 53).rgb(), KvColors::accent().rgb());
    EXPECT_EQ(img.pixelColor(34, 100).rgb(), QColor(Qt::white).rgb());  // ring, left side
    EXPECT_EQ(img.pixelColor(100, 100).rgb(), QColor(Qt::white).rgb());  // play triangle
}

TEST(DecorTest, AmbientWithoutPictureUsesFullStrength) {
    KvAmbient ambient;
    ambient.resize(320, 180);
    ambient.setIntensity(0.8);
    ambient.setImagePath("/nonexistent/picture.png");
    EXPECT_FALSE(ambient.showsImage());
    EXPECT_DOUBLE_EQ(ambient.poolStrength(), 0.8);

    QTemporaryDir dir;
    const QString path = dir.filePath("pic.png");
    QImage pic(400, 300, QImage::Format_RGB32);
    pic.fill(QColor(200, 40, 40));
    ASSERT_TRUE(pic.save(path));
    ambient.setImagePath(path);
    EXPECT_TRUE(ambient.showsImage());
    EXPECT_NEAR(ambient.poolStrength(), 0.48, 1e-12);
    const QImage loaded = KvAmbient::loadAmbientImage(path, QSize(320, 180));
    EXPECT_EQ(loaded.width(), 200);
    // Before the first layout the shown size is empty: still a bounded blur of the picture.
    const QImage early = KvAmbient::loadAmbientImage(path, QSize());
    ASSERT_EQ(early.width(), 200);
    EXPECT_GT(qAlpha(early.pixel(100, early.height() / 2)), 0);
}

// The drift steps through the Scheduler only while shown and motion is not reduced, and
// a step is too small to see: the pools change no pixel by more than a few colour levels.
TEST(DecorTest, AmbientDriftStepsOnlyWhileShownAndMoving) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    KvAmbient ambient;
    ambient.resize(320, 180);
    clock.advance(tk::Millis(10 * KvAmbient::driftStepMs));
    EXPECT_EQ(ambient.phase(), 0) << "a background never shown does not drift";

    ambient.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    EXPECT_TRUE(ambient.drifting());
    clock.advance(tk::Millis(4 * KvAmbient::driftStepMs));
    EXPECT_NEAR(ambient.phase(), 4.0 * KvAmbient::driftStepMs / KvAmbient::cycleMs, 1e-12);

    KvTween::reduceMotion = true;
    EXPECT_FALSE(ambient.drifting());
    const double held = ambient.phase();
    clock.advance(tk::Millis(5 * KvAmbient::driftStepMs));
    EXPECT_EQ(ambient.phase(), held) << "reduced motion holds the pools";
    EXPECT_EQ(clock.pendingTimers(), 0) << "held pools wake nothing";
    KvTween::reduceMotion = false;
    KvAmbient::motionChanged();
    EXPECT_TRUE(ambient.drifting());
    clock.advance(tk::Millis(KvAmbient::driftStepMs));
    EXPECT_GT(ambient.phase(), held);
    const double resumed = ambient.phase();
    KvTween::reduceMotion = true;
    KvAmbient::motionChanged();
    EXPECT_EQ(clock.pendingTimers(), 0);
    KvTween::reduceMotion = false;
    KvAmbient::motionChanged();

    // A minimised window shows nothing: the drift waits for it to come back.
    ambient.showMinimized();
    QCoreApplication::processEvents();
    clock.advance(tk::Millis(5 * KvAmbient::driftStepMs));
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_LE(ambient.phase(), resumed + double(KvAmbient::driftStepMs) / KvAmbient::cycleMs);
    ambient.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    EXPECT_TRUE(ambient.drifting());
    const double held2 = ambient.phase();

    ambient.hide();
    EXPECT_FALSE(ambient.drifting());
    clock.advance(tk::Millis(5 * KvAmbient::driftStepMs));
    EXPECT_EQ(ambient.phase(), held2);
    ambient.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    clock.advance(tk::Millis(KvAmbient::driftStepMs));
    EXPECT_GT(ambient.phase(), held2);

    // One step at its fastest, on a large window, in both themes.
    for (bool light : {false, true}) {
        const QSize size(2560, 1440);
        double worst = 0;
        for (int step = 0; step < KvAmbient::cycleMs / KvAmbient::driftStepMs; step += 3) {
            const double ph = double(step * KvAmbient::driftStepMs) / KvAmbient::cycleMs;
            QImage a(size, QImage::Format_ARGB32_Premultiplied), b(size, QImage::Format_ARGB32_Premultiplied);
            a.fill(light ? Qt::white : Qt::black);
            b.fill(light ? Qt::white : Qt::black);
            QPainter pa(&a), pb(&b);
            paintKvPools(pa, QSizeF(size), ph, 1.0, light);
            paintKvPools(pb, QSizeF(size), ph + double(KvAmbient::driftStepMs) / KvAmbient::cycleMs, 1.0, light);
            pa.end();
            pb.end();
            for (int y = 0; y < size.height(); y += 7) {
                const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
                const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
                for (int x = 0; x < size.width(); x += 7) {
                    worst = std::max(worst, double(std::abs(qGreen(ra[x]) - qGreen(rb[x]))));
                }
            }
        }
        EXPECT_LE(worst, 5) << (light ? "light" : "dark");
    }
}

// What lies on the background repaints over a copy of it: the pools and the picture are drawn
// again only for a drift step (or a change of size, theme or strength).
TEST(DecorTest, AmbientRepaintsUnderAChildCopyTheBackground) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    KvAmbient ambient;
    auto* child = new QWidget;
    ambient.setChild(child);
    ambient.resize(320, 180);
    ambient.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    const QImage first = ambient.grab().toImage();
    const int drawn = KvAmbient::compositesDrawn();
    for (int i = 0; i < 5; ++i) {
        child->update(QRect(10 * i, 10, 40, 40));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
    }
    (void)ambient.grab();
    EXPECT_EQ(KvAmbient::compositesDrawn(), drawn);

    clock.advance(tk::Millis(KvAmbient::driftStepMs));
    const QImage stepped = ambient.grab().toImage();
    EXPECT_EQ(KvAmbient::compositesDrawn(), drawn + 1);
    // The same picture, moved by a step.
    ASSERT_EQ(stepped.size(), first.size());
    int worst = 0;
    for (int y = 0; y < first.height(); y += 5)
        for (int x = 0; x < first.width(); x += 5)
            worst = std::max(worst, std::abs(qGreen(first.pixel(x, y)) - qGreen(stepped.pixel(x, y))));
    EXPECT_LE(worst, 4);
}

// A repaint over an unchanged backdrop reuses its blur; a changed backdrop blurs again.
TEST(GlassTest, UnchangedBackdropIsBlurredOnce) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(10, 120, 10));
    window.setPalette(pal);
    auto* a = new Glass(KvGlassLook{10, 26, 0.12, false}, &window);
    a->setGeometry(10, 10, 100, 80);
    window.show();
    (void)window.grab();
    const int first = KvBackdrop::blursComputed();
    const QImage again = window.grab().toImage();
    QCoreApplication::processEvents();
    (void)window.grab();
    EXPECT_EQ(KvBackdrop::blursComputed(), first);
    EXPECT_GT(again.pixelColor(60, 50).green(), 100);

    pal.setColor(QPalette::Window, QColor(10, 10, 200));
    window.setPalette(pal);
    QCoreApplication::processEvents();
    const QImage changed = window.grab().toImage();
    EXPECT_GT(KvBackdrop::blursComputed(), first);
    EXPECT_GT(changed.pixelColor(60, 50).blue(), 150);
}

// A panel on the drifting background blurs what lies on the background once: drift steps
// repaint it over the moved background without blurring again, and the panel still shows the
// background (its picture and pools) and what lies on it through the frost.
TEST(GlassTest, DriftStepsOverAnAmbientBlurNothingAgain) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = true;  // the picture shows at once, without its cross-fade
    QTemporaryDir dir;
    const QString path = dir.filePath("red.png");
    QImage pic(400, 300, QImage::Format_RGB32);
    pic.fill(QColor(230, 20, 20));
    ASSERT_TRUE(pic.save(path));
    KvAmbient ambient;
    ambient.setImagePath(path);
    auto* page = new QWidget;
    ambient.setChild(page);
    auto* stripe = new QWidget(page);  // something on the background, under the panel's edge
    stripe->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(20, 20, 230));
    stripe->setPalette(pal);
    stripe->setGeometry(0, 0, 400, 40);
    auto* glass = new Glass(KvGlassLook{10, 26, 0.12, false}, page);
    glass->setGeometry(60, 20, 200, 160);
    ambient.resize(400, 300);
    ambient.show();
    KvTween::reduceMotion = false;
    KvAmbient::motionChanged();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    const QImage first = ambient.grab().toImage();
    const int blurs = KvBackdrop::blursComputed();
    const int composites = KvAmbient::compositesDrawn();
    for (int step = 0; step < 5; ++step) {
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();  // the last frame's window sample is let go
        (void)ambient.grab();
    }
    EXPECT_GT(KvAmbient::compositesDrawn(), composites) << "the background drifted";
    EXPECT_EQ(KvBackdrop::blursComputed(), blurs) << "what lies on the background did not change";

    // Through the panel: the red picture in its middle, the blue stripe blurred into its top.
    const QColor middle = first.pixelColor(160, 140);
    EXPECT_GT(middle.red(), middle.blue() + 30);
    const QColor top = first.pixelColor(160, 28);
    EXPECT_GT(top.blue(), middle.blue() + 20);
    EXPECT_LT(top.blue(), 230) << "blurred, not sharp";

    stripe->setGeometry(0, 0, 400, 60);
    QCoreApplication::processEvents();
    (void)ambient.grab();
    EXPECT_GT(KvBackdrop::blursComputed(), blurs) << "a change on the background blurs again";
}

// A drift step repaints only where the background shows: a widget covering its own area is left
// alone, glass panels keep the window sample they had, and a change still waiting under a panel
// when the step comes is seen through it.
TEST(GlassTest, DriftStepRepaintsOnlyTheBackgroundSeen) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    KvAmbient ambient;
    auto* page = new QWidget;
    ambient.setChild(page);
    auto filled = [page](QColor color, QRect at) {
        auto* w = new QWidget(page);
        w->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, color);
        w->setPalette(pal);
        w->setGeometry(at);
        return w;
    };
    QWidget* cover = filled(QColor(20, 160, 20), QRect(0, 150, 400, 150));
    QWidget* stripe = filled(QColor(20, 20, 230), QRect(0, 0, 400, 40));
    auto* glass = new Glass(KvGlassLook{10, 26, 0.12, false}, page);
    glass->setGeometry(60, 20, 200, 100);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } coverPaints, glassPaints;
    cover->installEventFilter(&coverPaints);
    glass->installEventFilter(&glassPaints);
    ambient.resize(400, 300);
    ambient.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ambient));
    QCoreApplication::processEvents();
    coverPaints.paints = glassPaints.paints = 0;
    const int samples = KvBackdrop::samplesTaken();
    const int composites = KvAmbient::compositesDrawn();
    for (int step = 0; step < 3; ++step) {
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();
    }
    EXPECT_GT(KvAmbient::compositesDrawn(), composites) << "the background drifted";
    EXPECT_LE(glassPaints.paints, 1) << "drawn once into the window's picture, then laid from it";
    EXPECT_EQ(coverPaints.paints, 0) << "nothing of the background shows there";
    EXPECT_EQ(KvBackdrop::samplesTaken(), samples) << "nothing under the panel changed";

    QPalette red;
    red.setColor(QPalette::Window, QColor(230, 20, 20));
    stripe->setPalette(red);
    clock.advance(tk::Millis(KvAmbient::driftStepMs));
    EXPECT_GT(KvBackdrop::samplesTaken(), samples) << "the stripe under the panel changed";
}

// As in the program, the page lies on a sibling of the background, stacked over it: a drift
// step leaves alone what an opaque widget hides and an opaque part of a widget, except under a
// glass panel, and the window then shows what a full repaint of the step paints.
TEST(GlassTest, DriftStepLeavesAloneWhatWidgetsStackedOverTheBackgroundHide) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    QWidget window;
    auto* ambient = new KvAmbient(&window);
    auto* page = new QWidget(&window);
    struct Framed : QWidget {  // a translucent rim around an opaque middle
        using QWidget::QWidget;
        QRegion painted;
        QRect middle() const { return rect().adjusted(10, 10, -10, -10); }
        void paintEvent(QPaintEvent* e) override {
            if (!KvBackdrop::capturing()) painted += e->region();  // on screen, not into a sample
            QPainter p(this);
            p.fillRect(rect(), QColor(255, 255, 255, 40));
            p.fillRect(middle(), QColor(30, 90, 30));
        }
    };
    auto* framed = new Framed(page);
    framed->setGeometry(20, 20, 200, 150);
    kvRegisterOpaqueArea(framed, [framed] { return QRegion(framed->middle()); });
    auto* cover = new QWidget(page);
    cover->setAutoFillBackground(true);
    QPalette green;
    green.setColor(QPalette::Window, QColor(20, 160, 20));
    cover->setPalette(green);
    cover->setGeometry(0, 200, 400, 100);
    auto* glass = new Glass(KvGlassLook{10, 26, 0.12, false}, page);
    glass->setGeometry(150, 60, 120, 80);  // partly over the framed middle
    struct Frosted : QWidget {  // paints a glass base without being a panel
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            kvPaintGlassBase(p, this, QRectF(rect()), KvGlassLook{8, 26, 0.12, false});
        }
    };
    auto* frosted = new Frosted(page);
    frosted->setGeometry(40, 110, 70, 40);  // inside the framed middle
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } coverPaints;
    cover->installEventFilter(&coverPaints);
    window.resize(400, 300);
    ambient->setGeometry(window.rect());
    page->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    framed->painted = QRegion();
    coverPaints.paints = 0;
    const int composites = KvAmbient::compositesDrawn();
    for (int step = 0; step < 3; ++step) {
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();
    }
    ASSERT_GT(KvAmbient::compositesDrawn(), composites) << "the background drifted";
    EXPECT_EQ(coverPaints.paints, 0) << "nothing of the background shows there";
    const QRegion underGlass = QRegion(glass->geometry().translated(-framed->pos())) & framed->middle();
    const QRegion underFrost = QRegion(frosted->geometry().translated(-framed->pos()));
    EXPECT_FALSE(framed->painted.isEmpty()) << "its rim shows the background";
    EXPECT_TRUE((framed->painted & (QRegion(framed->middle()) - underGlass - underFrost)).isEmpty())
        << "its middle is left alone";
    EXPECT_TRUE(framed->painted.intersects(underGlass)) << "the panel lays the background under its frost";
    EXPECT_TRUE(framed->painted.intersects(underFrost)) << "so does a glass base";

    QWindow* w = window.windowHandle();
    const auto shown = [&] { return w->screen()->grabWindow(w->winId(), 0, 0, 400, 300).toImage(); };
    const QImage stepped = shown();
    window.repaint();
    EXPECT_EQ(shown(), stepped);
}

// A drift step paints no widget again: the background lays the window's picture of what lies on
// it, drawn where it was painted since, and the window shows what a full repaint paints; one
// that painted on its own since shows its new look. Where Qt fills a see-through background
// itself, what paints the same whatever lies under it is laid again from a picture of its own
// and the rest is painted again.
class DriftStepLays : public ::testing::TestWithParam<bool> {};

TEST_P(DriftStepLays, WhatPaintsTheSameOverAnyBackground) {
    const bool wholeWindow = GetParam();
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    QWidget window;
    auto* ambient = new KvAmbient(&window);
    auto* page = new QWidget(&window);
    auto* bar = new Glass(KvGlassLook{14, 26, 0.12, false}, page);  // a top bar under the panel's edge
    bar->setGeometry(200, 0, 200, 60);
    auto* primary = new KvButton("Export", [] {}, KvButtonKind::primary, bar);  // drawn through its effect
    primary->setGeometry(50, 10, 130, 40);
    if (!wholeWindow) {
        auto* tinted = new QWidget(page);
        tinted->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(255, 255, 255, 30));
        tinted->setPalette(pal);
        tinted->setGeometry(340, 200, 50, 50);
    }
    auto* glass = new Glass(KvGlassLook{14, 26, 0.12, false}, page);
    glass->setGeometry(30, 30, 300, 150);
    auto* chip = new KvChoiceChip("Dark", nullptr, glass);
    chip->setGeometry(20, 20, 120, 34);
    auto* other = new KvChoiceChip("Light", nullptr, glass);
    other->setGeometry(150, 20, 120, 34);
    other->setSelected(true, false);
    auto* button = new KvButton("Nested glass", [] {}, KvButtonKind::secondary, glass);  // paints its own glass base
    button->setGeometry(20, 80, 160, 40);
    auto* free = new KvChoiceChip("On the background", nullptr, page);
    free->setGeometry(40, 220, 200, 34);
    for (KvChoiceChip* c : {chip, other, free}) c->setOnTap([] {});
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } chipPaints, freePaints, buttonPaints;
    chip->installEventFilter(&chipPaints);
    free->installEventFilter(&freePaints);
    button->installEventFilter(&buttonPaints);
    window.resize(400, 300);
    ambient->setGeometry(window.rect());
    page->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QWindow* w = window.windowHandle();
    const auto shown = [&] { return w->screen()->grabWindow(w->winId(), 0, 0, 400, 300).toImage(); };
    const auto step = [&] {
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 3; ++i) step();  // seen still for a step, then its picture is taken
    const int laid = KvLaidAgain::picturesLaid();
    chipPaints.paints = freePaints.paints = buttonPaints.paints = 0;
    const int composites = KvAmbient::compositesDrawn();
    for (int i = 0; i < 3; ++i) step();
    ASSERT_GT(KvAmbient::compositesDrawn(), composites) << "the background drifted";
    EXPECT_EQ(KvLaidAgain::picturesLaid() > laid, !wholeWindow);
    EXPECT_EQ(chipPaints.paints, 0) << "laid from a picture on the panel";
    EXPECT_EQ(freePaints.paints, 0) << "laid from a picture on the background";
    if (wholeWindow) EXPECT_EQ(buttonPaints.paints, 0) << "a glass base is in the window's picture";
    else EXPECT_GT(buttonPaints.paints, 0) << "a glass base shows the background: painted again";
    const QImage stepped = shown();
    window.repaint();
    EXPECT_EQ(shown(), stepped);

    // Painted on its own (selected now) and then stepped over: its new look, not the picture.
    chip->setSelected(true, false);
    QCoreApplication::processEvents();
    step();
    const QImage after = shown();
    window.repaint();
    EXPECT_EQ(shown(), after);
    EXPECT_NE(after.copy(chip->geometry().translated(glass->pos())), stepped.copy(chip->geometry().translated(glass->pos())));
}
INSTANTIATE_TEST_SUITE_P(GlassTest, DriftStepLays, ::testing::Bool());

// A panel shows a change under its edge as a window built with the change does, at a
// fractional scale and after the drift step that follows: when the change was painted in a
// frame of its own, and when it was painted in the very frame the panel's backdrop was taken in.
TEST(GlassTest, AChangeUnderAPanelsEdgeShowsAsInAWindowBuiltWithIt) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    KvScale::set(1.105);
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    const QColor blue(20, 20, 230), red(230, 20, 20);
    // Painted over the background, not hiding it: a drift step repaints what lies on it.
    struct Strip : QWidget {
        using QWidget::QWidget;
        QColor color;
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color); }
    };
    struct Scene {
        KvAmbient ambient;
        Strip* strip;
        Glass* glass;
        explicit Scene(QColor color) {
            auto* page = new QWidget;
            ambient.setChild(page);
            strip = new Strip(page);
            fill(color);
            strip->setGeometry(0, 0, 401, 63);  // under the panel's top edge, off the sample's grid
            glass = new Glass(KvGlassLook{10, 26, 0.12, false}, page);
            glass->setGeometry(57, 61, 203, 121);
            ambient.resize(401, 301);
            ambient.show();
        }
        void fill(QColor c) {
            strip->color = c;
            strip->update();
        }
        // What the window shows: its backing store, not a render made for the asking.
        QImage shown() {
            QWindow* w = ambient.windowHandle();
            return w->screen()->grabWindow(w->winId(), 0, 0, ambient.width(), ambient.height()).toImage().copy(glass->geometry());
        }
    };
    for (const bool sameFrame : {false, true}) {
        Scene reference(red);  // drifts along in step with the scene
        Scene scene(blue);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference.ambient));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.ambient));
        QCoreApplication::processEvents();
        ASSERT_FALSE(scene.shown().isNull());
        EXPECT_NE(scene.shown(), reference.shown()) << "the strip's colour shows through the panel";
        if (sameFrame) {
            scene.glass->repaint();
            scene.fill(red);
            scene.strip->repaint();
        } else {
            scene.fill(red);
        }
        QCoreApplication::processEvents();
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(scene.shown(), reference.shown()) << (sameFrame ? "painted in the backdrop's frame" : "painted in a frame of its own");
    }
    KvScale::set(KvScale::defaultFactor);
}

// A picture of only part of a widget (the part a repaint may reach) is laid where that part is.
TEST(GlassTest, APictureOfPartOfAWidgetIsLaidWhereThatPartIs) {
    KvTheme::resetForTests();
    QWidget window;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* chip = new KvChoiceChip("Half of it", nullptr, &window);
    chip->setOnTap([] {});
    chip->setGeometry(20, 20, 200, 34);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QWindow* w = window.windowHandle();
    const auto shown = [&] { return w->screen()->grabWindow(w->winId(), 0, 0, 300, 80).toImage(); };
    const QImage painted = shown();
    const QRegion reach(QRect(120, 0, 180, 80));  // the chip's right half
    const int laid = KvLaidAgain::picturesLaid();
    for (int i = 0; i < 3; ++i) {  // seen still for a step, then its picture is taken and laid
        KvLaidAgain again(&window, reach, reach);
        chip->repaint(QRect(100, 0, 100, 34));
    }
    EXPECT_GT(KvLaidAgain::picturesLaid(), laid);
    // Laid over the background rather than painted on it, an antialiased edge may round one level
    // apart; a picture laid elsewhere differs by far more.
    const test::ImageDifference d = test::compareImages(shown(), painted, {.channel = 1});
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.maxChannelDiff, 1);
}

// A widget that paints part of itself anew on its own keeps the rest of its picture: only that
// part is captured again, and what is laid shows its new look there. Painted into a copy (a
// snapshot), it keeps all of it.
TEST(GlassTest, APartPaintedAnewIsAllThatIsCapturedAgain) {
    KvTheme::resetForTests();
    QWidget window;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    struct Halves : QWidget {
        using QWidget::QWidget;
        QColor left{200, 30, 30}, right{30, 30, 200};
        std::vector<QRegion> paints;
        void paintEvent(QPaintEvent* e) override {
            paints.push_back(e->region());
            QPainter p(this);
            p.fillRect(QRect(0, 0, width() / 2, height()), left);
            p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), right);
        }
    };
    auto* halves = new Halves(&window);
    halves->setGeometry(20, 20, 200, 40);
    window.resize(300, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QWindow* w = window.windowHandle();
    const auto shown = [&] { return w->screen()->grabWindow(w->winId(), 0, 0, 300, 80).toImage(); };
    const QRegion reach(window.rect());
    const auto step = [&] {
        KvLaidAgain again(&window, reach, reach);
        halves->repaint();
    };
    for (int i = 0; i < 3; ++i) step();  // seen still for a step, then its picture is taken and laid

    const QRect rightHalf(100, 0, 100, 40);
    halves->right = QColor(30, 200, 30);
    halves->update(rightHalf);
    QCoreApplication::processEvents();
    halves->paints.clear();
    const int laid = KvLaidAgain::picturesLaid();
    for (int i = 0; i < 3; ++i) step();  // painted for a step or two, then captured where it changed
    EXPECT_GT(KvLaidAgain::picturesLaid(), laid);
    ASSERT_FALSE(halves->paints.empty());
    EXPECT_EQ(halves->paints.back(), QRegion(rightHalf)) << "captured again only where it painted anew";
    const QImage stepped = shown();
    window.repaint();
    const test::ImageDifference d = test::compareImages(shown(), stepped, {.channel = 1});
    EXPECT_TRUE(d.sameSize);
    EXPECT_LE(d.maxChannelDiff, 1) << "its new right half and its old left half, laid where they are";

    step();
    step();  // the full repaint above was its own
    halves->paints.clear();
    {
        const KvCopying copying;
        (void)window.grab();
    }
    ASSERT_EQ(halves->paints.size(), 1u) << "painted into the copy";
    step();
    EXPECT_EQ(halves->paints.size(), 1u) << "laid again from its picture: the copy changed nothing on screen";
}

// A change is drawn into the window's backdrop alone, and the backdrop is then what one drawn
// whole is: for a widget repainted, a widget moved and a view scrolled (both of which Qt may do by
// moving pixels, without a paint), with a panel laid over the change afterwards.
TEST(GlassTest, AChangeIsDrawnIntoTheBackdropAlone) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    struct Counted : QWidget {
        using QWidget::QWidget;
        QColor color;
        int paints = 0;
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), color);
        }
    };
    // Scrolls as text views do: by moving the viewport's pixels, painting only what is uncovered.
    struct Stripes : QAbstractScrollArea {
        Stripes(QWidget* parent) : QAbstractScrollArea(parent) {
            setFrameShape(QFrame::NoFrame);
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            verticalScrollBar()->setRange(0, 200);
            viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // what Qt scrolls by moving pixels
        }
        void scrollContentsBy(int dx, int dy) override { viewport()->scroll(dx, dy); }
        void paintEvent(QPaintEvent* e) override {
            QPainter p(viewport());
            const int top = verticalScrollBar()->value();
            for (int y = e->rect().top(); y <= e->rect().bottom(); ++y) {
                const int row = (y + top) / 6;
                p.fillRect(QRect(e->rect().left(), y, e->rect().width(), 1), QColor(row * 37 % 256, 90, 255 - row * 53 % 256));
            }
        }
    };
    enum class Change { repaint, move, scroll };
    struct Scene {
        QWidget window;
        Counted* small;
        Counted* far;
        Stripes* text;
        Glass* glass;
        Scene() {
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            window.setPalette(palette);
            window.setAutoFillBackground(true);
            small = new Counted(&window);
            small->setAttribute(Qt::WA_OpaquePaintEvent);  // what Qt moves by moving pixels
            small->color = QColor(20, 20, 230);
            small->setGeometry(330, 70, 30, 20);
            far = new Counted(&window);
            far->color = QColor(20, 160, 20);
            far->setGeometry(20, 340, 60, 60);
            text = new Stripes(&window);
            text->setGeometry(300, 120, 200, 90);
            glass = new Glass(KvGlassLook{10, 26, 0.12, false}, &window);
            glass->setGeometry(40, 50, 200, 180);
            window.resize(700, 450);
            window.show();
        }
        void apply(Change change) {
            switch (change) {
                case Change::repaint:
                    small->color = QColor(230, 20, 20);
                    small->update();
                    break;
                case Change::move: small->move(390, 70); break;
                case Change::scroll: text->verticalScrollBar()->setValue(7); break;
            }
            QCoreApplication::processEvents();
        }
        QImage shown() {
            QWindow* w = window.windowHandle();
            return w->screen()->grabWindow(w->winId(), 0, 0, window.width(), window.height()).toImage().copy(glass->geometry());
        }
    };
    for (const Change change : {Change::repaint, Change::move, Change::scroll}) {
        Scene scene;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
        QCoreApplication::processEvents();
        const QImage before = KvBackdrop::lastSample(&scene.window);
        ASSERT_FALSE(before.isNull());
        const int farPaints = scene.far->paints;
        // Changed where no panel lies, then a panel laid over it.
        scene.apply(change);
        scene.glass->move(290, 50);
        QCoreApplication::processEvents();
        const QImage inPart = KvBackdrop::lastSample(&scene.window);
        EXPECT_NE(inPart, before) << int(change) << ": the change is in the backdrop";
        EXPECT_EQ(scene.far->paints, farPaints) << int(change) << ": drawn again into the backdrop";
        // Painted all over, the window's backdrop is drawn whole.
        scene.window.update();
        QCoreApplication::processEvents();
        EXPECT_GT(scene.far->paints, farPaints);
        EXPECT_EQ(inPart, KvBackdrop::lastSample(&scene.window)) << int(change);
    }
}

// What paints later in the very pass a window sample was drawn in shows what the sample holds: a
// plain holder of a panel, painted after another panel drew the sample, leaves the sample as it
// is, so drift steps do not take that panel as stale and paint it a second time at every step.
TEST(GlassTest, APaintLaterInTheSamplesOwnPassChangesNothingInIt) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    KvTween::reduceMotion = false;
    QWidget window;
    auto* ambient = new KvAmbient(&window);
    auto* page = new QWidget(&window);
    auto* first = new Glass(KvGlassLook{10, 26, 0.12, false}, page);  // draws the sample in a pass
    first->setGeometry(10, 10, 100, 280);
    auto* row = new QWidget(page);  // painted after it, under the later panel
    row->setGeometry(130, 100, 260, 80);
    auto* later = new Glass(KvGlassLook{10, 26, 0.12, false}, row);
    later->setGeometry(10, 10, 240, 60);
    window.resize(400, 300);
    ambient->setGeometry(window.rect());
    page->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    window.update();
    QCoreApplication::processEvents();
    EXPECT_TRUE(KvBackdrop::panelsPaintedUnder(&window).isEmpty());
    const int composites = KvAmbient::compositesDrawn();
    for (int step = 0; step < 3; ++step) {
        clock.advance(tk::Millis(KvAmbient::driftStepMs));
        QCoreApplication::processEvents();
        EXPECT_TRUE(KvBackdrop::panelsPaintedUnder(&window).isEmpty()) << "step " << step;
    }
    ASSERT_GT(KvAmbient::compositesDrawn(), composites) << "the background drifted";

    QWindow* w = window.windowHandle();
    const auto shown = [&] { return w->screen()->grabWindow(w->winId(), 0, 0, 400, 300).toImage(); };
    const QImage stepped = shown();
    window.repaint();
    EXPECT_EQ(shown(), stepped);
}

// A dialog awaited without a nested loop: its result comes back; a dialog destroyed while
// open counts as rejected; an owner destroyed meanwhile gives nothing back.
TEST(AwaitDialogTest, ResultDestroyedDialogAndGoneOwner) {
    enum class End { accept, reject, destroyDialog, destroyOwner };
    struct Case {
        End end;
        std::optional<int> expected;
    };
    const Case cases[] = {{End::accept, int(QDialog::Accepted)},
                          {End::reject, int(QDialog::Rejected)},
                          {End::destroyDialog, int(QDialog::Rejected)},
                          {End::destroyOwner, std::nullopt}};
    for (const Case& c : cases) {
        auto* owner = new QWidget;
        auto* dialog = new QDialog(owner);
        QCoro::Task<std::optional<int>> closing = awaitDialog(dialog, owner);
        EXPECT_FALSE(closing.isReady()) << "the caller is handed back while the dialog is open";
        switch (c.end) {
            case End::accept: dialog->accept(); break;
            case End::reject: dialog->reject(); break;
            case End::destroyDialog: delete dialog; break;
            case End::destroyOwner: delete owner; owner = nullptr; break;
        }
        const std::optional<int> got = test::runTask(std::move(closing), std::chrono::seconds(10));
        EXPECT_EQ(got, c.expected) << int(c.end);
        delete owner;
    }
}

// The frame's backdrop samples are keyed by window: a window made where one that was just
// destroyed lived must not be given that one's picture.
TEST(GlassTest, WindowInTheAddressOfOneGoneSamplesItsOwnBackdrop) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    alignas(QWidget) std::byte place[sizeof(QWidget)];
    std::vector<QColor> inside;
    for (const QColor& back : {QColor(0, 0, 250), QColor(250, 0, 0)}) {
        auto* window = new (place) QWidget;
        window->resize(300, 200);
        window->setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, back);
        window->setPalette(pal);
        auto* glass = new Glass(KvGlassLook{10, 26, 0.12, false}, window);
        glass->setGeometry(10, 10, 100, 80);
        window->show();
        inside.push_back(window->grab().toImage().pixelColor(60, 50));
        window->~QWidget();
    }
    EXPECT_GT(inside[1].red(), 150) << "the red window behind the glass shows";
    EXPECT_LT(inside[1].blue(), 80) << "not the blue one gone before it";
}

TEST(GlassTest, PanelsShareOneBackdropPerFrame) {
    KvTheme::resetForTests();
    Glass::reduceTransparency = false;
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(250, 0, 0));
    window.setPalette(pal);
    auto* a = new Glass(KvGlassLook{10, 26, 0.12, false}, &window);
    auto* b = new Glass(KvGlassLook{10, 26, 0.12, false}, &window);
    a->setGeometry(10, 10, 100, 80);
    b->setGeometry(150, 10, 100, 80);
    window.show();
    const int before = KvBackdrop::samplesTaken();
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(KvBackdrop::samplesTaken() - before, 1);
    // The red behind shows through the dark glass.
    const QColor inside = shot.pixelColor(60, 50);
    EXPECT_GT(inside.red(), 150);
    EXPECT_LT(inside.green(), 80);

    // Reduced transparency: solid bg backing, no sample.
    Glass::reduceTransparency = true;
    QCoreApplication::processEvents();
    const int again = KvBackdrop::samplesTaken();
    const QImage solid = window.grab().toImage();
    EXPECT_EQ(KvBackdrop::samplesTaken(), again);
    const QColor backed = solid.pixelColor(60, 50);
    EXPECT_LT(backed.red(), 80);
    Glass::reduceTransparency = false;
}

}  // namespace
}  // namespace tessaro
