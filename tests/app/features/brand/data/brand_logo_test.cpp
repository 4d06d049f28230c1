/*
 * Checks that a logo file on disk becomes a brand kit: a picture is saved as PNG, read back
 * through the loading task and reduced to a palette, and the kit keeps the file's path. A missing
 * file and a file that is no picture both end in std::runtime_error, not in an empty kit.
 */
#include "features/brand/data/brand_logo.h"

#include "model/color_hex.h"
#include "support/task_runner.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(BrandLogo, DecodesAtLogoWidthIntoStraightRgba) {
    QTemporaryDir dir;
    // A wide logo: red left half, transparent right half with a faint blue that
    // premultiplied decoding would darken.
    QImage logo(1024, 256, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 1024; ++x) logo.setPixelColor(x, y, x < 512 ? QColor(255, 0, 0) : QColor(0, 0, 255, 0));
    }
    const QString file = dir.filePath("logo.png");
    ASSERT_TRUE(logo.save(file));
    const BrandSpec kit = test::runTask(brandFromLogoFile(file.toStdString()));
    // Only red remains: the blue half has alpha 0 and adds no colour.
    ASSERT_EQ(kit.palette.size(), 1u);
    EXPECT_EQ(hexColor(kit.palette[0]), "#FF0000");
    EXPECT_EQ(kit.logoPath, file.toStdString());

    EXPECT_THROW(test::runTask(brandFromLogoFile(dir.filePath("missing.png").toStdString())), std::runtime_error);
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    EXPECT_THROW(test::runTask(brandFromLogoFile(junk.fileName().toStdString())), std::runtime_error);
}

}  // namespace
}  // namespace tessaro
