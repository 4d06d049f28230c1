/*
 * Checks the grade panel's editing rules without any widget, by driving a GradePanelEdit through
 * its two callbacks. A small host plays the editor: the checkpoint callback saves the stored grade
 * to an undo list, and the change callback then overwrites it. The checkpoint therefore has to
 * come before the change, or an undo would bring back the new grade. Copied grades live in
 * CopiedGrade, which all panels in the process share, so the fixture clears it around each test.
 */
#include "features/effects/application/grade_panel_model.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessaro;

namespace {

// Keeps the grade like an editor controller would: a checkpoint records the grade as it was
// before the action, undo brings the last recorded one back.
struct UndoHost {
    ColorGrade stored;
    std::vector<ColorGrade> undo;
    // Latches once any change arrives with the history flag set; slider drags must leave it false,
    // because their undo step comes from the checkpoint.
    bool sawHistory = false;
    // Both callbacks capture this, so a host must stay where it was built. Declared last, edit is
    // constructed after the members its callbacks use.
    GradePanelEdit edit{{[this](const ColorGrade& g, bool history) {
                             sawHistory = sawHistory || history;
                             stored = g;
                         },
                         [this] { undo.push_back(stored); }}};
    explicit UndoHost(const ColorGrade& g = {}) {
        stored = g;
        edit.setGrade(g);
    }
    void undoOnce() {
        // ASSERT returns from this function, which keeps back() from running on an empty vector.
        ASSERT_FALSE(undo.empty());
        stored = undo.back();
        undo.pop_back();
        // The edit object works on its own grade, so the restored one has to be handed back to it.
        edit.setGrade(stored);
    }
};

// Touches adjust, one curve channel and one wheel but leaves levels and filter alone, so marker
// tests find both changed and unchanged tabs in it.
ColorGrade graded() {
    ColorGrade g = ColorGrade{}.withAdjust("contrast", 20);
    ColorGrade::Patch p;
    p.curves = g.curves().withChannel("g", GradeCurve{}.adding({0.5, 0.7})->first);
    p.wheels = GradeWheels{}.withWheel("gain", WheelValue{0.5, 0, 0.1});
    return g.copyWith(p);
}

class GradePanel : public ::testing::Test {
protected:
    void SetUp() override { CopiedGrade::clear(); }
    void TearDown() override { CopiedGrade::clear(); }
};

TEST_F(GradePanel, NeutralGradeDisablesResetAndCopyAndMarksNothing) {
    UndoHost host;
    EXPECT_FALSE(host.edit.canReset());
    EXPECT_FALSE(host.edit.canCopy());
    EXPECT_FALSE(host.edit.canPaste());
    for (const auto t : {GradeTab::filters, GradeTab::adjust, GradeTab::levels, GradeTab::curves, GradeTab::wheels})
        EXPECT_FALSE(gradeTabMarked(ColorGrade{}, t));
    // Called although both are unavailable: a neutral grade must not produce an undo step.
    host.edit.reset();
    host.edit.copy();
    EXPECT_TRUE(host.undo.empty());

    // Another panel copies: this one may paste, and is told so.
    int told = 0;
    const int id = CopiedGrade::listen([&] { ++told; });
    UndoHost other(graded());
    other.edit.copy();
    EXPECT_TRUE(other.undo.empty());  // copying records nothing
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(host.edit.canPaste());
    // The listener refers to a local counter, so it has to go before the test returns and TearDown
    // clears the copied grade.
    CopiedGrade::unlisten(id);

    host.edit.paste();
    EXPECT_EQ(host.stored, graded());
    EXPECT_EQ(host.undo.size(), 1u);
    host.undoOnce();
    EXPECT_TRUE(host.stored.isNeutral());
}

TEST_F(GradePanel, TabAndChannelMarkers) {
    const ColorGrade g = graded();
    EXPECT_TRUE(gradeTabMarked(g, GradeTab::adjust));
    EXPECT_TRUE(gradeTabMarked(g, GradeTab::curves));
    EXPECT_TRUE(gradeTabMarked(g, GradeTab::wheels));
    EXPECT_FALSE(gradeTabMarked(g, GradeTab::levels));
    EXPECT_FALSE(gradeTabMarked(g, GradeTab::filters));
    EXPECT_TRUE(curvesChannelMarked(g, "g"));
    EXPECT_FALSE(curvesChannelMarked(g, "rgb"));
    EXPECT_EQ(gradeMarked("Curves", true), QString::fromUtf8("Curves \u00B7"));
    EXPECT_EQ(gradeMarked("Levels", false), "Levels");
    ColorGrade::Patch p;
    p.levels = GradeLevels{}.withChannel("r", LevelsChannel{}.copyWith({.gamma = 1.2}));
    const ColorGrade lv = ColorGrade{}.copyWith(p);
    EXPECT_TRUE(levelsChannelMarked(lv, "r"));
    EXPECT_FALSE(levelsChannelMarked(lv, "rgb"));  // "r" in levels leaves "rgb" alone
}

// Drags of less than 1.5 either way snap to 0, so 1.49 gives 0 instead of 1. Beyond that, halves
// round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
TEST_F(GradePanel, SliderValues) {
    const struct {
        double dragged, stored;
    } cases[] = {{1.49, 0}, {-1.49, 0}, {1.5, 2}, {-1.5, -2}, {2.5, 3}, {-2.5, -3}, {99.6, 100}};
    for (const auto& c : cases) {
        UndoHost host;
        host.edit.sliderStart();
        host.edit.sliderDragged("exposure", c.dragged);
        EXPECT_EQ(host.stored["exposure"], c.stored) << c.dragged;
        // A zero leaves no key behind.
        EXPECT_EQ(host.stored.adjust().empty(), c.stored == 0) << c.dragged;
        // The one step comes from sliderStart or the drag together, not one for each.
        EXPECT_EQ(host.undo.size(), 1u);
        EXPECT_FALSE(host.sawHistory);
    }
    UndoHost typed;
    typed.edit.sliderStart();
    // Typing skips the snap, so 1 is kept, but 300 is still limited to 100.
    typed.edit.sliderTyped("tint", 1);
    EXPECT_EQ(typed.stored["tint"], 1);
    typed.edit.sliderTyped("tint", 300);
    EXPECT_EQ(typed.stored["tint"], 100);
}

// The return value tells whether anything was reset; at zero it is false and no checkpoint is
// taken.
TEST_F(GradePanel, DoubleTapResetsOnlyANonZeroRow) {
    UndoHost host;
    EXPECT_FALSE(host.edit.sliderDoubleTap("exposure"));
    EXPECT_TRUE(host.undo.empty());

    UndoHost set(graded());
    EXPECT_TRUE(set.edit.sliderDoubleTap("contrast"));
    EXPECT_EQ(set.stored["contrast"], 0);
    EXPECT_EQ(set.undo.size(), 1u);
}

TEST_F(GradePanel, EachButtonIsOneUndoStep) {
    const struct {
        const char* name;
        std::function<void(GradePanelEdit&)> act;
        std::function<bool(const ColorGrade&)> done;
    } cases[] = {
        {"reset", [](GradePanelEdit& e) { e.reset(); }, [](const ColorGrade& g) { return g.isNeutral(); }},
        {"reset curve", [](GradePanelEdit& e) { e.resetCurve("g"); },
         [](const ColorGrade& g) { return g.curves().isDefault() && g["contrast"] == 20; }},
        {"reset wheels", [](GradePanelEdit& e) { e.resetWheels(); },
         [](const ColorGrade& g) { return g.wheels().isNeutral() && !g.curves().isDefault(); }},
    };
    for (const auto& c : cases) {
        UndoHost host(graded());
        c.act(host.edit);
        EXPECT_TRUE(c.done(host.stored)) << c.name;
        EXPECT_EQ(host.undo.size(), 1u) << c.name;
        // The undo must restore the whole grade, not just the part the button changed.
        host.undoOnce();
        EXPECT_EQ(host.stored, graded()) << c.name;
    }
    // Nothing to reset: no step.
    UndoHost neutral;
    neutral.edit.resetCurve("rgb");
    neutral.edit.resetWheels();
    EXPECT_TRUE(neutral.undo.empty());
}

}  // namespace
