/*
 * Checks that known effect ids and categories give English display names, while an unknown id
 * comes back unchanged.
 */
#include "features/effects/presentation/effect_labels.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

TEST(EffectLabels, LocalizedThroughMessageKeys) {
    const L10n& en = L10n::of();
    EXPECT_EQ(effectLabel(en, "spin_in"), "Spin");
    EXPECT_EQ(effectLabel(en, "dip"), "Dip to black");
    EXPECT_EQ(effectLabel(en, "film8mm"), "8 mm film");
    EXPECT_EQ(effectLabel(en, "warp_drive"), "warp_drive");
    EXPECT_EQ(effectCategoryLabel(en, EffectCategory::motion), "Motion");
    EXPECT_EQ(effectCategoryLabel(en, EffectCategory::glitch), "Glitch");
    // every catalogued effect has a label of its own
    for (const auto& d : EffectCatalog::all()) {
        // An unknown id is returned as its own label, so a label equal to the id means the effect
        // has no message.
        EXPECT_NE(effectLabel(en, d.id), QString::fromStdString(d.id)) << d.id;
    }
}

}  // namespace
