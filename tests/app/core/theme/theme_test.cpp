#include "core/theme/kv_colors.h"
#include "core/theme/kv_fonts.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_spring.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/theme/kv_theme_data.h"
#include "toolkit/async/fake_scheduler.h"

#include <gtest/gtest.h>
#include <QRawFont>
#include <QFontMetricsF>

#include <QFontInfo>
#include <QWidget>
#include <cmath>
#include <limits>

namespace tessaro {
namespace {

class ThemeState : public ::testing::Test {
protected:
    void SetUp() override {
        KvTheme::resetForTests();
        sub = KvTheme::changes().addListener([this] { ++notified; });
    }
    void TearDown() override { KvTheme::resetForTests(); }
    tk::FakeScheduler timing;
    tk::SchedulerOverride useFake{timing};
    tk::Subscription sub;
    int notified = 0;
};

TEST_F(ThemeState, TokensFollowEffectiveBrightness) {
    EXPECT_EQ(KvColors::bg().rgba(), 0xFF0A0A0Au);
    EXPECT_EQ(KvColors::textMuted().rgba(), 0x99FFFFFFu);
    KvTheme::setLight(true);
    EXPECT_TRUE(KvTheme::isLight());
    EXPECT_EQ(KvColors::bg().rgba(), 0xFFF2F2F4u);
    EXPECT_EQ(KvColors::surfaceHigher().rgba(), 0x1C000000u);
    EXPECT_EQ(KvColors::timelineBg().rgba(), 0xFFE9E9EBu);
    // Caption and mono stay muted in light too; mono has no line height of its own.
    EXPECT_EQ(KvText::caption().color.rgba(), 0x99000000u);
    EXPECT_EQ(KvText::mono().color.rgba(), 0x99000000u);
    EXPECT_FALSE(KvText::mono().height.has_value());
    EXPECT_TRUE(KvText::mono().tabularFigures);
    // Fixed colours ignore the brightness.
    EXPECT_EQ(KvColors::danger().rgba(), 0xFFFF453Au);
    EXPECT_EQ(KvColors::accent().rgba(), 0xFFFF5A1Fu);
    // The palette is rebuilt from the tokens at each call.
    EXPECT_EQ(buildKvTheme().color(QPalette::Window).rgba(), 0xFFF2F2F4u);
    {
        // Surfaces that are dark in both themes read dark tokens while painting.
        KvTheme::DarkScope dark;
        EXPECT_EQ(KvColors::text().rgba(), 0xFFF5F5F5u);
    }
    EXPECT_EQ(KvColors::text().rgba(), 0xFF141416u);
    KvTheme::enterDark();
    EXPECT_EQ(buildKvTheme().color(QPalette::Window).rgba(), 0xFF0A0A0Au);
    EXPECT_EQ(KvText::body().color.rgba(), 0xFFF5F5F5u);
}

TEST_F(ThemeState, SetLightNotifiesOnlyWhenEffectiveBrightnessChanges) {
    KvTheme::setLight(false);  // same value
    EXPECT_EQ(notified, 0);
    KvTheme::setLight(true);
    EXPECT_EQ(notified, 1);
    KvTheme::enterDark();  // never notifies, even from light
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(KvTheme::isLight());
    KvTheme::setLight(false);  // stored under forced dark, no change seen
    KvTheme::setLight(true);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(KvColors::fg().rgba(), 0xFFFFFFFFu);
    KvTheme::setLight(true);  // same value while forced dark
    EXPECT_EQ(notified, 1);
}

TEST_F(ThemeState, ExitDarkNotifiesAfterTheNextFrameOnlyWhenTurningLight) {
    KvTheme::exitDark();  // at depth 0: nothing
    EXPECT_EQ(KvTheme::forcedDarkDepth(), 0);
    timing.pumpFrame();
    EXPECT_EQ(notified, 0);

    // Dark flag: leaving the last dark screen changes nothing.
    KvTheme::enterDark();
    KvTheme::exitDark();
    timing.pumpFrame();
    EXPECT_EQ(notified, 0);

    KvTheme::setLight(true);
    notified = 0;
    KvTheme::enterDark();
    KvTheme::enterDark();
    KvTheme::exitDark();  // still one dark screen
    timing.pumpFrame();
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(KvTheme::isLight());
    KvTheme::exitDark();
    EXPECT_TRUE(KvTheme::isLight());
    EXPECT_EQ(notified, 0) << "never during the disposal";
    timing.pumpFrame();
    EXPECT_EQ(notified, 1);
}

TEST(KvLayoutClass, WidthBoundaries) {
    struct Case {
        double width;
        KvLayout expected;
    };
    for (const Case& c : {Case{0, KvLayout::compact}, Case{719.9, KvLayout::compact}, Case{720, KvLayout::regular},
                          Case{1199.99, KvLayout::regular}, Case{1200, KvLayout::wide},
                          Case{std::numeric_limits<double>::quiet_NaN(), KvLayout::compact}}) {
        EXPECT_EQ(kvLayoutForWidth(c.width), c.expected) << c.width;
    }
}

TEST(KvLayoutClass, WindowWidthIsMeasuredInLogicalUnits) {
    KvScale::set(0.85);
    QWidget w;
    w.resize(700, 400);  // 700 / 0.85 = 823.5 logical
    EXPECT_EQ(kvLayout(&w), KvLayout::regular);
    KvScale::set(1.105);  // 633.5 logical
    EXPECT_EQ(kvLayout(&w), KvLayout::compact);
    EXPECT_TRUE(kvIsCompact(&w));
    KvScale::set(KvScale::defaultFactor);
}

TEST(KvScaleFactor, MetricsAndFontsScale) {
    int changes = 0;
    QObject probe;
    QObject::connect(&KvScale::instance(), &KvScale::changed, &probe, [&] { ++changes; });
    KvScale::set(1.105);
    EXPECT_DOUBLE_EQ(KvScale::px(236), 236 * 1.105);
    EXPECT_EQ(KvText::body().font().pixelSize(), 15);  // 14 x 1.105 = 15.47
    KvScale::set(1.105, 1.2);
    EXPECT_EQ(KvText::body().font().pixelSize(), 19);  // text factor applies to fonts only
    EXPECT_DOUBLE_EQ(KvScale::px(10), 11.05);
    KvScale::set(1.105, 1.2);
    EXPECT_EQ(changes, 2);
    KvScale::set(0);  // refused
    EXPECT_DOUBLE_EQ(KvScale::factor(), 1.105);
    KvScale::set(KvScale::defaultFactor);
}

TEST(KvSpringCurve, SharedCurveValues) {
    const SpringCurve& c = kvSpring();
    EXPECT_NEAR(c.dampingRatio(), 0.806, 0.001);
    EXPECT_NEAR(c.naturalFrequency(), 16.12, 0.01);
    EXPECT_NEAR(c.settleSeconds(), 0.423, 0.001);
    EXPECT_EQ(c.transform(0), 0.0);
    EXPECT_EQ(c.transform(1), 1.0);
    double peak = 0, peakT = 0;
    for (int i = 1; i < 1000; ++i) {
        const double t = i / 1000.0;
        if (c(t) > peak) peak = c(t), peakT = t;
    }
    EXPECT_NEAR(peak, 1.014, 0.001);
    EXPECT_NEAR(peakT, 0.78, 0.01);
    EXPECT_NEAR(c.transform(0.999), 1.007, 0.001);
    EXPECT_LT(c.transform(0.2), c.transform(0.4));
}

TEST(KvSpringCurve, ClampsRatioAndSettleTime) {
    SpringCurve stiff({1, 10000, 1});  // zeta 0.005 -> 0.05, T = 5.5/(0.05*100) = 1.1
    EXPECT_DOUBLE_EQ(stiff.dampingRatio(), 0.05);
    EXPECT_NEAR(stiff.settleSeconds(), 1.1, 1e-9);
    SpringCurve slow({1, 1, 100});  // zeta 50 -> 2, T = 5.5/2 -> 2.75
    EXPECT_DOUBLE_EQ(slow.dampingRatio(), 2.0);
    EXPECT_NEAR(slow.settleSeconds(), 2.75, 1e-9);
    SpringCurve fast({1, 1e6, 2000});  // T = 5.5/1000 -> 0.25
    EXPECT_DOUBLE_EQ(fast.settleSeconds(), 0.25);
}

TEST(KvSpringAnimatorTest, RetargetKeepsPositionAndVelocity) {
    SpringAnimator a({1, 520, 24}, 1.0);
    a.animateTo(1.02, 0.0);  // hover
    const double t = 0.03;
    const double x = a.value(t), v = a.velocity(t);
    EXPECT_GT(v, 0);
    a.animateTo(0.94, t);  // press mid-spring
    EXPECT_NEAR(a.value(t), x, 1e-12);
    EXPECT_NEAR(a.velocity(t), v, 1e-9);
    // The carried velocity still pushes upward for a moment.
    EXPECT_GT(a.value(t + 0.002), x);
    EXPECT_TRUE(a.isRunning(t + 0.1));
    EXPECT_NEAR(a.value(t + 2), 0.94, 1e-4);
    EXPECT_FALSE(a.isRunning(t + 2));
}

TEST(KvSpringAnimatorTest, MatchesAnalyticRegimes) {
    // Critically and over-damped springs start where they are and end on target.
    for (SpringDescription s : {SpringDescription{1, 100, 20}, SpringDescription{1, 100, 60}}) {
        SpringSimulation sim(s, 0, 1, 0);
        EXPECT_NEAR(sim.x(0), 0, 1e-12);
        EXPECT_NEAR(sim.dx(0), 0, 1e-9);
        EXPECT_NEAR(sim.x(10), 1, 1e-6);
        const double h = 1e-6;  // dx is the derivative of x
        EXPECT_NEAR(sim.dx(0.1), (sim.x(0.1 + h) - sim.x(0.1 - h)) / (2 * h), 1e-4);
    }
}

TEST(KvFontsTest, KitTextRegistersItsOwnFamilyOnly) {
    // The kit draws every screen with one family; registering the fifty the font picker
    // offers would hold back the first screen by a second. (Runs before anything here asks
    // for them all.)
    const QFont f = KvText::body().withWeight(500).font();
    EXPECT_EQ(QRawFont::fromFont(f).familyName(), "Poppins Medium");
    EXPECT_FALSE(QFontDatabase::families().contains("Lobster"));
    EXPECT_TRUE(KvFonts::ensureLoaded().contains("Lobster"));
    EXPECT_TRUE(KvFonts::ensureLoaded().contains("Poppins"));  // registered before, still listed
}

TEST(KvFontsTest, EachWeightDrawsWithItsOwnShippedFace) {
    const QStringList families = KvFonts::ensureLoaded();
    ASSERT_TRUE(families.contains("Poppins")) << "run scripts/fonts; looked in " << KvFonts::fontsDir().toStdString();
    // The package names 500 and 600 as families of their own; asking "Poppins"
    // for them would draw the regular and bold faces instead.
    const struct {
        int weight;
        const char *family, *style;
    } faces[] = {{400, "Poppins", "Regular"}, {500, "Poppins Medium", "Regular"},
                 {600, "Poppins SemiBold", "Regular"}, {700, "Poppins", "Bold"}};
    double previous = 0;
    for (const auto& face : faces) {
        const QFont f = KvText::body().withWeight(face.weight).font();
        const QRawFont raw = QRawFont::fromFont(f);
        EXPECT_EQ(raw.familyName(), face.family) << face.weight;
        EXPECT_EQ(raw.styleName(), face.style) << face.weight;
        // Heavier faces set wider: each weight is a face of its own.
        const double width = QFontMetricsF(f).horizontalAdvance("Hamburgefonstiv");
        EXPECT_GT(width, previous) << face.weight;
        previous = width;
    }
}

}  // namespace
}  // namespace tessaro
