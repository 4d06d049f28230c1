#include "features/effects/application/filter_pick.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_tile.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

ColorGrade withPreset(const char* id, double amount) { return ColorGrade{}.withFilter(std::string(id), amount); }

TEST(FilterPick, TapRules) {
    const std::string other = GradeFilters::ids()[3].data();
    const std::string first = GradeFilters::ids()[0].data();
    // Tapping the selected preset clears it.
    EXPECT_FALSE(pickFilter(withPreset(first.c_str(), 0.4), first).filter());
    // Another preset keeps 40 %.
    const ColorGrade kept = pickFilter(withPreset(first.c_str(), 0.4), other);
    EXPECT_EQ(*kept.filter(), other);
    EXPECT_DOUBLE_EQ(kept.filterAmount(), 0.4);
    // None set, or an unknown id stored: the new one starts at 100 %.
    EXPECT_DOUBLE_EQ(pickFilter(ColorGrade{}, other).filterAmount(), 1.0);
    EXPECT_DOUBLE_EQ(pickFilter(withPreset("gone", 0.3), other).filterAmount(), 1.0);
}

TEST(FilterPick, SelectionAndFirstFamily) {
    EXPECT_EQ(selectedFilter(withPreset("gone", 0.5)), nullptr);
    EXPECT_EQ(initialFilterFamily(withPreset("gone", 0.5)), FilterFamily::natural);
    EXPECT_EQ(initialFilterFamily(ColorGrade{}), FilterFamily::natural);
    // A copy: of() answers a new list, which is gone at the end of the line.
    const GradeFilter cinema = GradeFilters::of(FilterFamily::cinema).front();
    const ColorGrade g = withPreset(cinema.id.c_str(), 0.6);
    ASSERT_NE(selectedFilter(g), nullptr);
    EXPECT_EQ(selectedFilter(g)->id, cinema.id);
    EXPECT_EQ(initialFilterFamily(g), FilterFamily::cinema);
}

TEST(FilterPick, IntensityToZeroUnselectsAndTheNextTapPicksAtFull) {
    int checkpoints = 0;
    ColorGrade stored = withPreset("vivid", 0.5);
    FilterLibraryEdit edit({[&](const ColorGrade& g, bool h) {
                                EXPECT_FALSE(h);
                                stored = g;
                            },
                            [&] { ++checkpoints; }});
    edit.setGrade(stored);
    edit.intensityStart();
    edit.intensityChanged(33.4);
    EXPECT_DOUBLE_EQ(stored.filterAmount(), 0.33);
    edit.intensityChanged(0.3);
    EXPECT_EQ(checkpoints, 1);
    EXPECT_FALSE(stored.hasFilter());
    EXPECT_EQ(selectedFilter(stored), nullptr);

    edit.pick("vivid");
    EXPECT_EQ(checkpoints, 2);
    // Whether or not the id survived at 0 %, one tap leaves a filter at full strength or none;
    // a second tap must pick it at 100 %.
    if (!stored.hasFilter()) edit.pick("vivid");
    EXPECT_TRUE(stored.hasFilter());
    EXPECT_DOUBLE_EQ(stored.filterAmount(), 1.0);

    edit.remove();
    EXPECT_FALSE(stored.filter());
}

TEST(FilterPick, GridAt300Wide) {
    const auto l = filterGridLayout(300);
    EXPECT_EQ(l.columns, 3);
    EXPECT_NEAR(l.tileWidth, 94.67, 0.01);
    EXPECT_NEAR(KvTilePainter::previewHeight(l.tileWidth), 68.16, 0.01);
    EXPECT_EQ(filterGridLayout(0).columns, 1);
    EXPECT_EQ(filterGridLayout(60).columns, 1);
    EXPECT_EQ(filterGridLayout(168).columns, 2);
}

}  // namespace
