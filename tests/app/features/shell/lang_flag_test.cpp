/*
 * Checks the flag widget by rendering it and reading back pixels, along with the code, size,
 * tooltip and accessible name it reports. The interface scale is pinned to 1.0 before any widget
 * is made, because the expected sizes are plain pixel counts, and it returns to its default at the
 * end.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/lang_flag.h"

using namespace tessaro;

namespace {

TEST(LangFlagView, DrawsTheLanguagesFlagNamedByItsFullName) {
    KvScale::set(1.0);
    LangFlag french("fr", 40);
    EXPECT_EQ(french.code(), "fr");
    EXPECT_EQ(french.sizeHint(), QSize(40, 30));
    EXPECT_EQ(french.toolTip(), QString::fromUtf8("Français (France)"));
    EXPECT_EQ(french.accessibleName(), french.toolTip());
    ASSERT_TRUE(french.hasPicture());
    french.resize(french.sizeHint());
    const QImage shot = french.grab().toImage();
    // Blue, white, red from left to right.
    const QColor left = shot.pixelColor(shot.width() / 6, shot.height() / 2);
    // In an image 40 pixels wide the samples fall at x = 6 and x = 33, inside the two outer
    // thirds.
    const QColor right = shot.pixelColor(shot.width() * 5 / 6, shot.height() / 2);
    EXPECT_GT(left.blue(), left.red());
    EXPECT_GT(right.red(), right.blue());

    LangFlag canadian("fr-CA", 24);
    EXPECT_EQ(canadian.code(), "ca");
    EXPECT_TRUE(canadian.hasPicture());
    EXPECT_EQ(canadian.toolTip(), QString::fromUtf8("Français (Canada)"));

    // No such country: the plain raised box.
    Flag none("zz", 40);
    EXPECT_FALSE(none.hasPicture());
    none.resize(none.sizeHint());
    const QImage box = none.grab().toImage();
    // (20, 15) is the middle of a 40 by 30 box, away from its edges and corners.
    EXPECT_EQ(box.pixelColor(20, 15).rgb(), KvColors::surfaceHigher().rgb());
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
