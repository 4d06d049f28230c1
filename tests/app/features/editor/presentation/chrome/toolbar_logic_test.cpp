/*
 * Checks the toolbar and top bar rules as plain functions: which actions are enabled or active for
 * a selection, which entries still fit a given width, and how zoom values, key hints and timecodes
 * are converted. A toolbar is a list of optional actions in which an empty entry is a divider, and
 * fitting returns indices into that list, not copies of its entries. The action tests build the
 * list again from the controller's current state after each change, because a list shows the state
 * it was made from.
 */
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/editor_chrome_toolbar.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

using test::clip;
using test::EditorFixture;
using test::textLayer;

// Returns a pointer into the list, so the list must outlive its use, or null when no entry has the
// label. Dividers are skipped before the label is read.
const ToolbarAction* byLabel(const ToolbarList& list, const QString& label) {
    for (const auto& e : list) {
        if (e && e->label == label) return &*e;
    }
    return nullptr;
}

class ToolbarLists : public EditorFixture {
protected:
    const L10n& l10n = L10n::of();
    // Call it again after each change of selection, since it takes the controller's state at that
    // moment.
    ToolbarInputs inputs() {
        ToolbarInputs in;
        in.state = ctl->state();
        in.controller = ctl.get();
        // Callbacks that do nothing are enough here: these tests read the enabled flags and tap
        // Mute.
        in.deleteSelection = [] {};
        in.showCrop = [](std::int64_t) {};
        return in;
    }
    std::map<QString, bool> enabledByLabel() {
        std::map<QString, bool> out;
        for (const auto& e : toolbarLeftList(l10n, inputs())) {
            if (e) out[e->label] = e->enabled();
        }
        return out;
    }
};

TEST_F(ToolbarLists, EnablementFollowsTheSelection) {
    open({.layers = {textLayer("t1")},
          .segments = {clip("a", 0, 2000), Segment::gap(fromMs(1000)), clip("a", 2000, 4000)}});
    const std::vector<QString> gated = {l10n.tbDelete(), l10n.tbCutLayers(), l10n.tbCopy(),
                                        l10n.tbDuplicate(), l10n.tbMute(), l10n.tbCrop()};
    auto on = enabledByLabel();
    for (const auto& label : gated) EXPECT_FALSE(on[label]) << label.toStdString();
    // Split needs no selection. Paste stays off because nothing has been copied.
    EXPECT_TRUE(on[l10n.tbSplit()]);
    EXPECT_FALSE(on[l10n.tbPaste()]);

    ctl->select(1);  // the gap
    on = enabledByLabel();
    // A gap can be deleted, but it has nothing to duplicate, mute or crop.
    EXPECT_TRUE(on[l10n.tbDelete()]);
    for (const auto& label : {l10n.tbDuplicate(), l10n.tbMute(), l10n.tbCrop(), l10n.tbCutLayers()}) {
        EXPECT_FALSE(on[label]) << label.toStdString();
    }

    ctl->select(0);
    on = enabledByLabel();
    for (const auto& label : {l10n.tbDelete(), l10n.tbDuplicate(), l10n.tbMute(), l10n.tbCrop()}) {
        EXPECT_TRUE(on[label]) << label.toStdString();
    }
    // Copy works on layers, so a selected clip does not enable it; the selected layer below does.
    EXPECT_FALSE(on[l10n.tbCopy()]);

    ctl->selectLayer("t1");
    on = enabledByLabel();
    for (const auto& label : {l10n.tbCutLayers(), l10n.tbCopy(), l10n.tbDuplicate()}) EXPECT_TRUE(on[label]);
}

TEST_F(ToolbarLists, MuteFlipsBetweenSilentAndFullVolume) {
    open({.segments = {clip("a", 0, 2000)}});
    // A volume other than 1.0 shows that unmuting goes to full volume and does not bring back the
    // 0.4.
    ctl->setClipVolume(0, 0.4);
    ctl->select(0);
    // The list is a temporary that lives to the end of this statement, long enough for the tap.
    byLabel(toolbarLeftList(l10n, inputs()), l10n.tbMute())->onTap();
    EXPECT_EQ(proj()->timeline()[0]->volume(), 0.0);
    const auto list = toolbarLeftList(l10n, inputs());
    EXPECT_TRUE(byLabel(list, l10n.tbMute())->active);
    byLabel(list, l10n.tbMute())->onTap();
    EXPECT_EQ(proj()->timeline()[0]->volume(), 1.0);
}

TEST(ToolbarCanvasTools, PenTwiceReturnsToSelect) {
    const L10n& l10n = L10n::of();
    std::vector<CanvasTool> calls;
    auto activate = [&](CanvasTool t) { calls.push_back(t); };
    // Entries 0, 1 and 2 are select, pen and brush. Tapping pen while pen is active asks for
    // select, and brush does the same, so four taps record pen, select, select, select.
    canvasToolActions(l10n, CanvasTool::select, activate)[1]->onTap();
    canvasToolActions(l10n, CanvasTool::pen, activate)[1]->onTap();
    canvasToolActions(l10n, CanvasTool::select, activate)[0]->onTap();
    canvasToolActions(l10n, CanvasTool::brush, activate)[2]->onTap();
    EXPECT_EQ(calls, (std::vector<CanvasTool>{CanvasTool::pen, CanvasTool::select, CanvasTool::select,
                                              CanvasTool::select}));
    EXPECT_TRUE(canvasToolActions(l10n, CanvasTool::pen)[1]->active);
}

TEST(ToolbarHints, WrittenWithThisSystemsKeyNames) {
    // Ctrl is written before Shift whatever the order of the symbols. A hint without a known
    // modifier symbol passes through unchanged.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"⌘Z", "Ctrl+Z"}, {"⇧⌘Z", "Ctrl+Shift+Z"}, {"⇧N", "Shift+N"}, {"⌘,", "Ctrl+,"},
        {"V", "V"},       {"Home", "Home"},          {"⌫", "⌫"},
    };
    for (const auto& [hint, expected] : cases) EXPECT_EQ(toolbarHint(hint), expected) << hint;
    EXPECT_EQ(chromeTooltip("Undo", QString("Ctrl+Z")), "Undo  Ctrl+Z");
    EXPECT_EQ(chromeTooltip("Crop clip", std::nullopt), "Crop clip");
}

// The full lists of a page with something selected and a clipboard.
ToolbarList fullLeft() {
    ToolbarList l;
    // Wraps the action in an optional so that it can share the list with dividers, which are
    // empty.
    auto b = [](const char* label) {
        ToolbarAction a;
        a.label = label;
        return std::optional<ToolbarAction>(a);
    };
    for (const char* x : {"select", "pen", "brush"}) l.push_back(b(x));
    l.push_back(std::nullopt);
    for (const char* x : {"undo", "redo"}) l.push_back(b(x));
    l.push_back(std::nullopt);
    for (const char* x : {"split", "delete", "cut", "copy", "paste", "duplicate"}) l.push_back(b(x));
    l.push_back(std::nullopt);
    for (const char* x : {"mute", "crop"}) l.push_back(b(x));
    return l;
}

ToolbarList fullRight() {
    // Four buttons with a divider in the middle, at index 2.
    ToolbarList r(5);
    for (int i : {0, 1, 3, 4}) r[i] = ToolbarAction{};
    return r;
}

// Turns indices back into labels, with a bar for a divider.
QStringList labelsAt(const ToolbarList& l, const std::vector<std::size_t>& idx) {
    QStringList out;
    for (auto i : idx) out << (l[i] ? l[i]->label : QStringLiteral("|"));
    return out;
}

TEST(ToolbarFitting, SixHundredWideSendsTheTailToMore) {
    const auto left = fullLeft();
    const auto fit = fitToolbar(left, fullRight(), 600, 70);
    EXPECT_FALSE(fit.showTime);
    EXPECT_FALSE(fit.showZoom);
    // The divider between duplicate and mute appears in neither result: overflow holds buttons,
    // and a divider with nothing after it is dropped.
    EXPECT_EQ(labelsAt(left, fit.overflow), (QStringList{"paste", "duplicate", "mute", "crop"}));
    EXPECT_EQ(labelsAt(left, fit.kept).last(), "copy");

    const auto wide = fitToolbar(left, fullRight(), 1200, 70);
    EXPECT_TRUE(wide.showTime && wide.showZoom);
    EXPECT_TRUE(wide.overflow.empty());
    // Dividers are kept too, so at full width the counts match: 13 buttons and 3 dividers.
    EXPECT_EQ(wide.kept.size(), left.size());
}

TEST(ToolbarFitting, EveryWidthHidesInOrderAndNeverEndsOnADivider) {
    const auto left = fullLeft();
    std::size_t buttons = 0;
    for (const auto& e : left) buttons += e ? 1 : 0;
    for (int w = 120; w <= 1400; w += 3) {
        const auto fit = fitToolbar(left, fullRight(), w, 70);
        // At small widths nothing may be kept, and back() on an empty vector is undefined.
        if (!fit.kept.empty()) { EXPECT_TRUE(left[fit.kept.back()].has_value()) << w; }
        for (auto i : fit.overflow) EXPECT_TRUE(left[i].has_value()) << w;
        std::size_t keptButtons = 0;
        for (auto i : fit.kept) keptButtons += left[i] ? 1 : 0;
        // No button is lost or listed twice: those kept and those in overflow always add up to 13.
        EXPECT_EQ(keptButtons + fit.overflow.size(), buttons) << w;
        // The timecode goes first, then the slider, and only then entries.
        if (fit.showZoom) { EXPECT_TRUE(fit.overflow.empty()) << w; }
        if (fit.showTime) { EXPECT_TRUE(fit.showZoom) << w; }
        if (!fit.overflow.empty()) { EXPECT_FALSE(fit.showZoom) << w; }
        if (w < 560) { EXPECT_FALSE(fit.showTime || fit.showZoom) << w; }
    }
}

TEST(ZoomSliderScale, SeriesPositionsAndZooms) {
    // The slider is logarithmic from 4 to 600, a factor of 150. Zoom 60 is 15 times the minimum,
    // so its position is ln 15 / ln 150, about 0.540.
    EXPECT_NEAR(zoomSliderT(60), std::log(15.0) / std::log(150.0), 1e-9);
    EXPECT_NEAR(zoomSliderT(60), 0.540, 5e-4);
    EXPECT_EQ(zoomSliderT(4), 0.0);
    EXPECT_NEAR(zoomSliderT(600), 1.0, 1e-12);
    // Zooms outside 4 to 600 are clamped to the ends of the slider.
    EXPECT_EQ(zoomSliderT(2), 0.0);
    EXPECT_EQ(zoomSliderT(900), 1.0);
    // The middle of the slider is the geometric mean of 4 and 600, about 49, not the arithmetic
    // mean of 302.
    EXPECT_NEAR(zoomForSliderT(0.5), 4 * std::sqrt(150.0), 1e-6);
    EXPECT_EQ(zoomForSliderT(0), 4.0);
    EXPECT_NEAR(zoomForSliderT(1), 600, 1e-9);
    // Zero and negative input give 0 where a logarithm would be minus infinity or not a number.
    EXPECT_EQ(zoomLog(0), 0.0);
    EXPECT_EQ(zoomLog(-3), 0.0);
    for (double x : {0.01, 0.3, 1.7, 15.0, 150.0, 1e4}) EXPECT_NEAR(zoomLog(x), std::log(x), 1e-9) << x;
    // Steps of 0.125 are exact in binary, so the loop really reaches t = 1.
    for (double t = 0; t <= 1; t += 0.125) EXPECT_NEAR(zoomSliderT(zoomForSliderT(t)), t, 1e-9);
}

TEST(TopBar, MetricsByWidth) {
    struct Case {
        double w;
        bool dense, narrow;
        double button, exportMax;
    };
    // Narrow starts below 360. Small buttons leave the width minus 158 for export (359 gives 201),
    // large ones the width minus 182 (360 gives 178). At 100 that would be negative, so it stops
    // at 0. Dense alone also gives small buttons.
    for (const Case& c : std::vector<Case>{{359, false, true, 32, 201},
                                           {360, false, false, 38, 178},
                                           {800, true, false, 32, 642},
                                           {100, false, true, 32, 0},
                                           {0, true, true, 32, 0}}) {
        const auto m = topBarMetrics(c.w, c.dense);
        EXPECT_EQ(m.narrow, c.narrow) << c.w;
        EXPECT_EQ(m.button, c.button) << c.w;
        EXPECT_EQ(m.exportMaxW, c.exportMax) << c.w;
    }
    // 83460 ms is 1 min 23.46 s. The tenths are cut off, not rounded, and the total is shown
    // without them.
    EXPECT_EQ(transportTimecode(fromMs(83460), fromMs(600000)), "01:23.4 / 10:00");
}

}  // namespace
}  // namespace tessaro
