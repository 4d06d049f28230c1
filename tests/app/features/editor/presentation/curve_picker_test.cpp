/*
 * Checks the logic behind the easing curve picker and the Bézier editor as plain functions,
 * without building a widget. An ease id is optional text: none for the default, a name such as
 * "out", or "bz:" followed by four numbers. The tests go from the list of choices and the selected
 * entry, through labels and icon lines, to the mapping between curve values and editor pixels.
 * Malformed and unknown ids run through them, since each function has its own fallback.
 */
#include "features/editor/application/curve_picker_model.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(CurvePicker, SelectionAndChoices) {
    const auto withDefault = curveEntries(true);
    const auto plain = curveEntries(false);
    ASSERT_EQ(withDefault.size(), 10u);
    EXPECT_FALSE(withDefault.front().has_value());
    EXPECT_EQ(plain.front(), EaseId("linear"));
    EXPECT_EQ(plain.back(), EaseId("bz"));

    // An unknown id selects the default entry if there is one, otherwise "linear". Anything
    // starting with "bz:" selects "bz", even with too few numbers.
    struct Case { EaseId value; bool allowDefault; EaseId selected; };
    for (const auto& c : {Case{std::nullopt, false, "linear"}, Case{std::nullopt, true, std::nullopt},
                          Case{"wobble", true, std::nullopt}, Case{"wobble", false, "linear"},
                          Case{"out", false, "out"}, Case{"bz:1,2", false, "bz"},
                          Case{"bz:0.1,0.2,0.3,0.4", true, "bz"}}) {
        EXPECT_EQ(selectedCurveEntry(c.value, curveEntries(c.allowDefault)), c.selected)
            << c.value.value_or("none");
    }

    // Choosing "bz" turns the current named curve into editable points, so the starting shape
    // depends on what was set before.
    EXPECT_EQ(chooseCurve("bz", "inout"), EaseId("bz:0.250,0.100,0.250,1.000"));
    EXPECT_EQ(chooseCurve("bz", "bz:1,2"), EaseId("bz:1,2"));  // malformed stays as it is
    EXPECT_EQ(chooseCurve(std::nullopt, "out"), std::nullopt);
    EXPECT_EQ(chooseCurve("hold", "bz:0.1,0.2,0.3,0.4"), EaseId("hold"));
    EXPECT_EQ(curveChipIcon("bz", "out"), EaseId("bz:0.2,0.9,0.3,1.2"));
    EXPECT_EQ(curveChipIcon("bz", "bz:1,2"), EaseId("bz:1,2"));

    EXPECT_EQ(bezierPointsOf("bz:1,2"), (BezierValues{0.42, 0.0, 0.58, 1.0}));
    EXPECT_EQ(bezierPointsOf("bz:0.1,0.2,0.3,0.4"), (BezierValues{0.1, 0.2, 0.3, 0.4}));
}

TEST(CurvePicker, LabelsAndIcons) {
    const auto& l = L10n::of();
    EXPECT_EQ(curveLabel(std::nullopt, l), "Default");
    EXPECT_EQ(curveLabel("linear", l), "Linear");
    EXPECT_EQ(curveLabel("bounce", l), "Bounce");
    EXPECT_EQ(curveLabel("bz", l), QString::fromUtf8("Bézier"));

    // Unknown, default and malformed ids all draw ease-out.
    const auto out = curveIconPolyline("out", 18, 14);
    ASSERT_EQ(out.size(), 25u);
    // Pixel y grows downwards, so the curve starts at the bottom edge, 14, and ends at the top, 0.
    EXPECT_DOUBLE_EQ(out.front().y(), 14);
    EXPECT_DOUBLE_EQ(out.back().y(), 0);
    for (const EaseId& id : {EaseId(), EaseId("wobble"), EaseId("bz:1,2")}) {
        EXPECT_EQ(curveIconPolyline(id, 18, 14), out);
    }
    // Overshoot is clipped at 0.4 beyond the edges.
    for (const auto& p : curveIconPolyline("bz:0.68,-0.600,0.32,1.600", 18, 14)) {
        // For a height of 14 the limit is 5.6 beyond each edge, so y stays between -5.6 and 19.6.
        EXPECT_GE(p.y(), -0.4 * 14 - 1e-9);
        EXPECT_LE(p.y(), 1.4 * 14 + 1e-9);
    }
}

TEST(BezierEditor, MappingDraggingAndReadout) {
    const BezierArea area{320, 200};
    // The height covers values from 1.5 at the top to -0.5 at the bottom, 100 pixels per unit
    // here. Value 1 therefore lies at y 50 and value 0 at y 150. Going back, points outside the
    // area are clamped to these ranges.
    EXPECT_EQ(area.toArea(1, 1), QPointF(320, 50));
    EXPECT_EQ(area.toArea(0, 0), QPointF(0, 150));
    EXPECT_EQ(area.fromArea(QPointF(160, 100)), QPointF(0.5, 0.5));
    EXPECT_EQ(area.fromArea(QPointF(-40, -500)), QPointF(0, 1.5));
    EXPECT_EQ(area.fromArea(QPointF(900, 900)), QPointF(1, -0.5));

    const BezierValues pts{0.25, 0.5, 0.75, 0.5};
    EXPECT_EQ(nearerControlPoint(pts, area.toArea(0.5, 0.5), area), 0);  // tie: the first
    EXPECT_EQ(nearerControlPoint(pts, area.toArea(0.51, 0.5), area), 1);

    const auto moved = dragControlPoint(pts, 1, QPointF(100.0 / 3, 77.7777), area);
    EXPECT_DOUBLE_EQ(moved[0], 0.25);
    // Index 1 changes the last two values, rounded to three decimals: 33.33 / 320 gives 0.104, and
    // 1.5 - 77.7777 / 100 gives 0.722.
    EXPECT_DOUBLE_EQ(moved[2], 0.104);
    EXPECT_DOUBLE_EQ(moved[3], 0.722);
    EXPECT_EQ(pts[2], 0.75);  // the caller's list is untouched

    EXPECT_EQ(bezierReadout({0.42, 0, 0.58, 1}), "cubic-bezier(0.42, 0.00, 0.58, 1.00)");
    EXPECT_EQ(bezierPresets().size(), 6u);
    EXPECT_EQ(bezierPresetIconId(bezierPresets()[5]), "bz:0.680,-0.600,0.320,1.600");
}

}  // namespace
}  // namespace tessaro
