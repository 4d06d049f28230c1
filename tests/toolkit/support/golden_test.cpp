/*
 * Checks the pixel comparison and the golden-file matching built on it, using small solid images
 * with a few pixels changed. The golden tests keep their files in a temporary folder and switch
 * TESSARO_UPDATE_GOLDEN on to write a golden, then off to compare against it. That variable
 * belongs to the whole process, so it has to be cleared before a comparison is meant to happen.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace golden_test {

using tessaro::test::compareImages;
using tessaro::test::ImageTolerance;
using tessaro::test::matchesGoldenIn;

namespace {

// The default size gives 200 pixels, the base of the fractions expected below.
QImage solid(QColor c, int w = 20, int h = 10) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

TEST(CompareImages, CountsPixelsBeyondTheChannelTolerance) {
    const QImage base = solid(QColor(100, 100, 100));
    QImage off = base;
    off.setPixelColor(3, 4, QColor(103, 100, 100));
    off.setPixelColor(5, 5, QColor(100, 101, 100));

    // With a tolerance of 2, the red difference of 3 counts and the green difference of 1 does
    // not, leaving 1 of 200 pixels, or 0.005.
    auto d = compareImages(off, base, {.channel = 2});
    EXPECT_TRUE(d.sameSize);
    EXPECT_EQ(d.differingPixels, 1);
    EXPECT_EQ(d.maxChannelDiff, 3);
    EXPECT_DOUBLE_EQ(d.differingFraction, 1.0 / 200);
    // The default fraction does not let even this one pixel pass; 0.01 does, as 0.005 lies below
    // it.
    EXPECT_FALSE(d.within({.channel = 2}));
    EXPECT_TRUE(d.within({.channel = 2, .differingFraction = 0.01}));
    EXPECT_EQ(d.diff.pixelColor(3, 4), QColor(255, 0, 0));
    EXPECT_NE(d.diff.pixelColor(5, 5), QColor(255, 0, 0));
    // The channel tolerance is inclusive: a difference of exactly 3 passes at 3.
    EXPECT_TRUE(compareImages(off, base, {.channel = 3}).within({.channel = 3}));

    EXPECT_FALSE(compareImages(solid(Qt::red, 20, 11), base).sameSize);
    // Invisible pixels match whatever colour they hold; the format does not matter.
    EXPECT_EQ(compareImages(solid(QColor(255, 0, 0, 0)), solid(QColor(0, 0, 255, 0))).differingPixels, 0);
    EXPECT_EQ(compareImages(base.convertToFormat(QImage::Format_RGB888), base).differingPixels, 0);
}

class GoldenTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so update mode cannot leak into the next test.
    void TearDown() override { qunsetenv("TESSARO_UPDATE_GOLDEN"); }
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
};

TEST_F(GoldenTest, MissingGoldenFailsAndUpdateModeWritesIt) {
    const QImage img = solid(QColor(10, 200, 30));
    const auto missing = matchesGoldenIn(folder(), img, "area/case");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("TESSARO_UPDATE_GOLDEN=1"), std::string::npos);

    qputenv("TESSARO_UPDATE_GOLDEN", "1");
    EXPECT_TRUE(matchesGoldenIn(folder(), img, "area/case"));
    // The slash in the name becomes a subfolder, which update mode has to create.
    EXPECT_TRUE(QFile::exists(dir.path() + "/area/case.png"));
    qunsetenv("TESSARO_UPDATE_GOLDEN");

    EXPECT_TRUE(matchesGoldenIn(folder(), img, "area/case"));
}

TEST_F(GoldenTest, MismatchWritesTheActualAndDifferenceImages) {
    qputenv("TESSARO_UPDATE_GOLDEN", "1");
    ASSERT_TRUE(matchesGoldenIn(folder(), solid(QColor(10, 200, 30)), "mismatch_case"));
    qunsetenv("TESSARO_UPDATE_GOLDEN");

    QImage changed = solid(QColor(10, 200, 30));
    // Ten of 200 pixels is 5%, above the 1% allowed, and the blue shift of 30 is far above the
    // channel tolerance of 2.
    for (int x = 0; x < 10; ++x) changed.setPixelColor(x, 0, QColor(10, 200, 60));
    const auto result = matchesGoldenIn(folder(), changed, "mismatch_case", {.channel = 2, .differingFraction = 0.01});
    ASSERT_FALSE(result);
    const std::string msg = result.message();
    EXPECT_NE(msg.find("10 pixels"), std::string::npos) << msg;
    // The failure images go to the system's temporary folder, not to the fixture's own, which is
    // removed with the test.
    const QString actualPath = QDir::tempPath() + "/tessaro-golden-failures/mismatch_case.actual.png";
    EXPECT_NE(msg.find(actualPath.toStdString()), std::string::npos) << msg;
    EXPECT_EQ(QImage(actualPath).pixelColor(0, 0), QColor(10, 200, 60));
    EXPECT_TRUE(QFile::exists(QDir::tempPath() + "/tessaro-golden-failures/mismatch_case.diff.png"));

    // A channel tolerance equal to the shift of 30 accepts the same image.
    EXPECT_TRUE(matchesGoldenIn(folder(), changed, "mismatch_case", {.channel = 30}));
    EXPECT_FALSE(matchesGoldenIn(folder(), solid(Qt::black, 5, 5), "mismatch_case"));
}

}  // namespace

}  // namespace golden_test
