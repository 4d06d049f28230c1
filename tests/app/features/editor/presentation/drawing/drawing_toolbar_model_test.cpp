// The drawing toolbar's row per tool and draft, and what its sliders write.
#include "features/editor/application/drawing_toolbar_model.h"

#include <gtest/gtest.h>

namespace tessaro::test {
namespace {

// Strips a row down to its control keys in their original order, so comparing against a case's
// list catches a misplaced control as well as a missing one.
std::vector<std::string> keys(const std::vector<DrawingControl>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.key);
    return out;
}

TEST(DrawingToolbarModel, RowPerToolDraftAndView) {
    struct Case {
        CanvasTool tool;
        int draft;
        CanvasView view;
        std::vector<std::string> want;
    };
    // Each pen case adds one draft step: a draft of 1 brings cancel, 2 brings finish, and 3 brings
    // close, which goes ahead of cancel. The last case is also the one with a view other than the
    // default, hence its zoom entry.
    const Case cases[] = {
        {CanvasTool::brush, 0, {}, {"draw-size", "draw-color", "draw-opacity", "draw-smoothing"}},
        {CanvasTool::pen, 0, {}, {"draw-size", "draw-color", "draw-opacity"}},
        {CanvasTool::pen, 1, {}, {"draw-size", "draw-color", "draw-opacity", "draw-cancel"}},
        {CanvasTool::pen, 2, {}, {"draw-size", "draw-color", "draw-opacity", "draw-cancel", "draw-finish"}},
        {CanvasTool::pen, 3, {2.5, -10, 0},
         {"draw-size", "draw-color", "draw-opacity", "draw-close", "draw-cancel", "draw-finish", "draw-zoom"}},
    };
    for (const auto& c : cases) {
        const auto row = drawingToolbarControls(c.tool, BrushSettings{}, c.draft, c.view);
        EXPECT_EQ(keys(row), c.want) << int(c.tool) << " " << c.draft;
        if (!row.empty() && row.back().key == "draw-zoom") { EXPECT_EQ(row.back().text, "250 %"); }
    }
    // The brush size shows output pixels at short side 1080; values out of range are clamped.
    const auto brush = drawingToolbarControls(CanvasTool::brush, BrushSettings{}.copyWith({.width = 0.5}), 0, {});
    // Unclamped, a width of 0.5 would read 0.5 × 1080 = 540.
    EXPECT_EQ(brush[0].value, 160);
}

TEST(DrawingToolbarModel, SliderWritesAndReadouts) {
    const BrushSettings b;
    // The brush stores a fraction of the short side, 54 / 1080 = 0.05, while the pen below stores
    // the slider's number as it is.
    EXPECT_DOUBLE_EQ(drawingSliderWrite("draw-size", CanvasTool::brush, 54, b).width, 0.05);
    EXPECT_EQ(drawingSliderWrite("draw-size", CanvasTool::pen, 12, b).penStroke, 12);
    // Opacity lives in the top byte of the colour: 0.05 × 255 = 12.75, which rounds to 13.
    EXPECT_EQ(drawingSliderWrite("draw-opacity", CanvasTool::pen, 0, b).color >> 24, 13u);  // floor 0.05
    EXPECT_EQ(drawingSliderWrite("draw-smoothing", CanvasTool::brush, NAN, b), b);
    EXPECT_EQ(drawingSliderText("draw-size", 11.6, "px"), "12 px");
    EXPECT_EQ(drawingSliderText("draw-opacity", 0.504, "px"), "50 %");
}

}  // namespace
}  // namespace tessaro::test
