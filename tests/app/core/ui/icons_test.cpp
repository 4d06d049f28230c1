#include "core/ui/kv_icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/ui/kv_paint.h"

namespace tessaro {
namespace {

int inkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(KvIconsTest, MaterialGlyphsDrawRecolouredAtAnySize) {
    const QIcon play = kvIcon("play_arrow");
    ASSERT_FALSE(play.isNull()) << "icons installed by scripts/fonts under " << kvIconsDir().toStdString();
    for (int size : {16, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        kvPaintIcon(p, play, QRectF(0, 0, size, size), QColor(255, 0, 0));
        p.end();
        EXPECT_GT(inkedPixels(image), size * size / 8) << size;
        const QColor centre = image.pixelColor(size / 2, size / 2);
        EXPECT_EQ(centre.red(), 255);
        EXPECT_EQ(centre.green(), 0);
    }
    // Styles are different drawings of one name.
    const QImage round = kvIcon("person_outline").pixmap(48, 48).toImage();
    const QImage sharp = kvIcon("person_outline", KvIconStyle::sharp).pixmap(48, 48).toImage();
    EXPECT_GT(inkedPixels(round), 0);
    EXPECT_NE(round, sharp);
}

TEST(KvIconsTest, UnknownOrEscapingNamesGiveNothing) {
    for (const char* name : {"no_such_icon", "", "../round/menu", "round/menu"})
        EXPECT_TRUE(kvIcon(name).isNull()) << name;
    EXPECT_FALSE(kvFlagPath("FR").isEmpty());
    EXPECT_TRUE(kvFlagPath("gb").endsWith("/4x3/gb.svg"));
    for (const char* code : {"", "zz", "../fr", "f r"}) EXPECT_TRUE(kvFlagPath(code).isEmpty()) << code;
}

}  // namespace
}  // namespace tessaro
