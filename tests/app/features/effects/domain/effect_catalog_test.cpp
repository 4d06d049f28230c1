/*
 * Pins the built-in effect table: its order, its size per category, its flags and a sample of
 * default lengths and intensities. One pass over the table gathers counts and id lists, which are
 * then compared whole, so adding, moving or reflagging an entry shows up here. Lookups by id are
 * checked against the same table.
 */
#include "features/effects/domain/effect_catalog.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(EffectCatalog, OrderCategoriesAndFlags) {
    const auto& all = EffectCatalog::all();
    ASSERT_EQ(all.size(), 85u);
    EXPECT_EQ(all.front().id, "zoom_in");
    EXPECT_EQ(all[36].id, "teal_orange");
    EXPECT_EQ(all.back().id, "spotlight");

    // Indexed by the enum's value, so there must be a slot for each category.
    int perCategory[5] = {};
    std::vector<std::string> onCut, reserved, noIntensity;
    for (const auto& d : all) {
        ++perCategory[static_cast<int>(d.category)];
        if (d.onCut) onCut.push_back(d.id);
        if (d.reservedFlag) reserved.push_back(d.id);
        if (!d.hasIntensity) noIntensity.push_back(d.id);
        // Comparing addresses shows that lookup returns the table's own entry, and that no two
        // entries share an id.
        EXPECT_EQ(EffectCatalog::byId(d.id), &d);
        EXPECT_FALSE(d.icon.empty());
    }
    // The five counts add up to the 85 entries above.
    EXPECT_EQ(std::vector<int>(perCategory, perCategory + 5), (std::vector<int>{16, 7, 44, 10, 8}));
    EXPECT_EQ(onCut, (std::vector<std::string>{"flash", "dip", "zoom_blur", "whip", "light_leak", "color_flash"}));
    EXPECT_EQ(reserved, (std::vector<std::string>{"chromatic", "kaleidoscope", "edges", "chroma_shift"}));
    EXPECT_EQ(noIntensity, (std::vector<std::string>{"mirror"}));

    const struct {
        const char* id;
        EffectCategory category;
        int ms;
        double intensity;
    } rows[] = {
        {"sepia", EffectCategory::look, 2000, 0.6},   {"teal_orange", EffectCategory::look, 2000, 0.8},
        {"fade_in", EffectCategory::transition, 800, 1}, {"speed_ramp", EffectCategory::motion, 1200, 0.8},
        {"adjust", EffectCategory::look, 4000, 1},    {"crt", EffectCategory::glitch, 3000, 0.8},
        {"dip", EffectCategory::transition, 500, 1},  {"confetti", EffectCategory::overlay, 3000, 1},
    };
    for (const auto& r : rows) {
        const EffectDef* d = EffectCatalog::byId(r.id);
        // Stops before the null pointer would be read below.
        ASSERT_TRUE(d) << r.id;
        EXPECT_EQ(d->category, r.category) << r.id;
        EXPECT_EQ(d->defaultMs, r.ms) << r.id;
        EXPECT_EQ(d->defaultIntensity, r.intensity) << r.id;
    }
    // A transition need not be an on-cut effect: dip is one, fade_in is not.
    EXPECT_FALSE(EffectCatalog::byId("fade_in")->onCut);
    EXPECT_EQ(EffectCatalog::byId("nope"), nullptr);
    EXPECT_EQ(effectCategoryName(EffectCategory::glitch), "EffectCategory.glitch");
}

}  // namespace
