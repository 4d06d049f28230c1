#include <gtest/gtest.h>

#include "features/editor/application/editor_page_layout.h"

namespace tessaro {
namespace {

TEST(EditorPageLayoutTest, LayoutClassesColumnsAndDefaultWidths) {
    struct Case {
        double w;
        bool compact, three;
        double left, right;
    };
    // Below 1100 the cap is 0.45 w; from 1100 on it is 0.3 w, clamped to 240..560.
    for (const Case& c : std::vector<Case>{{719, true, false, 290, 280},
                                           {720, false, false, 290, 280},
                                           {1099, false, false, 290, 280},
                                           {1100, false, true, 290, 280},
                                           {1199, false, true, 290, 280},
                                           {1200, false, true, 320, 300},
                                           {2400, false, true, 320, 300}}) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(EditorPageLayout::compact(c.w), c.compact);
        EXPECT_EQ(EditorPageLayout::threeColumns(c.w), c.three);
        EXPECT_DOUBLE_EQ(EditorPageLayout::leftWidth(c.w, std::nullopt), c.left);
        EXPECT_DOUBLE_EQ(EditorPageLayout::rightWidth(c.w, std::nullopt), c.right);
    }
    // Stored widths stay within 240 and the cap.
    EXPECT_DOUBLE_EQ(EditorPageLayout::leftWidth(1360, 900), 1360 * 0.3);
    EXPECT_DOUBLE_EQ(EditorPageLayout::rightWidth(1360, 100), 240);
    EXPECT_DOUBLE_EQ(EditorPageLayout::columnCap(400), 240);
}

TEST(EditorPageLayoutTest, TimelineBounds) {
    // h = 800: a = 476; the default is the natural height clamped to 170..340.
    auto r = EditorPageLayout::desktopTimeline(800, 250);
    EXPECT_EQ(r, (EditorRange{250, 120, 476}));
    EXPECT_DOUBLE_EQ(EditorPageLayout::desktopTimeline(800, 90).def, 170);
    EXPECT_DOUBLE_EQ(EditorPageLayout::desktopTimeline(800, 900).def, 340);
    EXPECT_DOUBLE_EQ(r.pick(600), 476);
    EXPECT_DOUBLE_EQ(r.pick(50), 120);
    // A tiny window fixes the timeline at 96.
    r = EditorPageLayout::desktopTimeline(400, 250);
    EXPECT_DOUBLE_EQ(r.min, 96);
    EXPECT_DOUBLE_EQ(r.max, 96);
    EXPECT_DOUBLE_EQ(r.pick(std::nullopt), 96);

    // Compact: 168 at most while a panel is open, else max(0.26 h, 124).
    EXPECT_DOUBLE_EQ(EditorPageLayout::compactTimeline(900, 400, true).def, 168);
    EXPECT_DOUBLE_EQ(EditorPageLayout::compactTimeline(900, 400, false).def, 234);
    EXPECT_DOUBLE_EQ(EditorPageLayout::compactTimeline(900, 100, false).def, 124);
    EXPECT_DOUBLE_EQ(EditorPageLayout::compactTimeline(900, 100, false).max, 495);
    EXPECT_TRUE(EditorPageLayout::shortCompact(559));
    EXPECT_FALSE(EditorPageLayout::shortCompact(560));
    EXPECT_NEAR(EditorPageLayout::shortPreviewHeight(559), 346.58, 1e-9);
}

}  // namespace
}  // namespace tessaro
