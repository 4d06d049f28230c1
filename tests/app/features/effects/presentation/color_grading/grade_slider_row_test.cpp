#include "features/effects/presentation/grade_slider_row.h"

#include "core/theme/kv_scale.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_slider.h"
#include "toolkit/async/fake_scheduler.h"

#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Counts steps the way the editor controller does: a checkpoint becomes a step only when a
// change follows it.
struct StepCounter {
    double stored = 0;
    bool open = false;
    int steps = 0;
    GradeSliderRow::Props props(double value) {
        stored = value;
        return {"exposure", "Exposure", value,
                [this](double v, bool) {
                    if (open && v != stored) {
                        ++steps;
                        open = false;
                    }
                    stored = v;
                },
                [this] { open = true; }};
    }
};

void doubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);  // the second press and its double-click event
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

TEST(GradeSliderRow, DoubleClickResetsOnceAndIgnoresZero) {
    tk::FakeScheduler sched;
    tk::SchedulerOverride over(sched);
    KvScale::set(1.0);
    for (const double start : {0.0, 40.0}) {
        StepCounter c;
        GradeSliderRow row(c.props(start));
        row.resize(300, 60);
        row.show();
        EXPECT_EQ(row.objectName(), "grade-exposure");
        const QRect strip = row.slider()->stripRect();
        // A press at the far right: the first press moves the slider, the double-click judges the
        // value from before it.
        doubleClick(row.slider(), QPoint(strip.right() - 2, strip.center().y()));
        EXPECT_LE(c.steps, 1) << start;
        if (start == 0) {
            EXPECT_EQ(c.steps, 1);  // only the press's own move
        } else {
            EXPECT_EQ(c.stored, 0);
            EXPECT_EQ(row.value(), 0);
        }
        sched.advance(std::chrono::milliseconds(1000));
    }
    KvScale::set(KvScale::defaultFactor);
}

// A double-click on the thumb of a set slider is one action: one tick, one step, back to 0.
TEST(GradeSliderRow, DoubleClickOnTheThumbTicksOnce) {
    tk::FakeScheduler sched;
    tk::SchedulerOverride over(sched);
    KvScale::set(1.0);
    int ticks = 0;
    Haptics::enabled = true;
    Haptics::setSink([&ticks](HapticKind) { ++ticks; });
    for (const double start : {40.0, -100.0, 100.0}) {
        ticks = 0;
        StepCounter c;
        GradeSliderRow row(c.props(start));
        row.resize(300, 60);
        row.show();
        const QRect strip = row.slider()->stripRect();
        const double fraction = (start + 100) / 200;
        const int x = std::clamp(strip.left() + int(std::lround(fraction * strip.width())), strip.left(), strip.right());
        doubleClick(row.slider(), QPoint(x, strip.center().y()));
        EXPECT_EQ(ticks, 1) << start;
        EXPECT_EQ(c.steps, 1) << start;
        EXPECT_EQ(row.value(), 0) << start;
        sched.advance(std::chrono::milliseconds(1000));
    }
    Haptics::setSink(nullptr);
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
