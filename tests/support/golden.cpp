/*
 * Compares a rendered picture with its stored PNG and reports the outcome as a gtest assertion. A
 * call ends up in matchesGoldenIn, which either overwrites the stored picture or loads it and has
 * compareImages measure the difference. The tolerance is used twice: its channel limit while
 * pixels are counted, its fraction when the count is judged. A failed comparison leaves pictures
 * in the temp folder for a person to look at.
 */
#include "support/golden.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <sstream>

namespace tessaro::test {

namespace {

// Unset, empty and "0" mean compare; other values, even "false", mean write.
bool updating() {
    const QByteArray v = qgetenv("TESSARO_UPDATE_GOLDEN");
    return !v.isEmpty() && v != "0";
}

// QImage::save does not create folders, so a name with a subfolder such as "canvas/blur_small"
// needs the path made first.
bool saveImage(const QImage& img, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return img.save(path, "PNG");
}

}  // namespace

std::string goldenFolder() { return std::string(TESSARO_SOURCE_DIR) + "/tests/golden"; }

ImageDifference compareImages(const QImage& actualIn, const QImage& expectedIn, const ImageTolerance& tolerance) {
    ImageDifference d;
    // Returning here leaves sameSize false, which fails within() at whatever tolerance, and keeps
    // the division below away from zero pixels.
    if (actualIn.size() != expectedIn.size() || actualIn.isNull()) return d;
    d.sameSize = true;
    const QImage a = actualIn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage e = expectedIn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    d.diff = QImage(a.size(), QImage::Format_RGBA8888);
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pe = e.constScanLine(y);
        uchar* pd = d.diff.scanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            int worst = 0;
            // The worst of the four channels stands for the pixel, so it counts at most once: with
            // a tolerance of 2, differences of 1, 3, 0 and 0 count one pixel, while four of 2
            // count none.
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(pa[4 * x + c]) - int(pe[4 * x + c])));
            d.maxChannelDiff = std::max(d.maxChannelDiff, worst);
            const bool differs = worst > tolerance.channel;
            if (differs) ++d.differingPixels;
            // A faded copy of the expected image with differing pixels in red.
            const uchar grey = static_cast<uchar>(qGray(pe[4 * x], pe[4 * x + 1], pe[4 * x + 2]) / 4 + 96);
            // The grey runs from 96 (black) to 159 (white, 255 / 4 + 96), so red stands out.
            pd[4 * x + 0] = differs ? 255 : grey;
            pd[4 * x + 1] = differs ? 0 : grey;
            pd[4 * x + 2] = differs ? 0 : grey;
            pd[4 * x + 3] = 255;
        }
    }
    d.differingFraction = double(d.differingPixels) / (double(a.width()) * a.height());
    return d;
}

::testing::AssertionResult matchesGolden(const QImage& actual, const std::string& name,
                                         const ImageTolerance& tolerance) {
    return matchesGoldenIn(goldenFolder(), actual, name, tolerance);
}

::testing::AssertionResult matchesGoldenIn(const std::string& folder, const QImage& actual, const std::string& name,
                                           const ImageTolerance& tolerance) {
    const QString goldenPath = QString::fromStdString(folder + "/" + name + ".png");
    // Tested before updating, so a null picture cannot replace a golden.
    if (actual.isNull()) return ::testing::AssertionFailure() << "no image to compare with golden " << name;
    if (updating()) {
        if (!saveImage(actual, goldenPath)) {
            return ::testing::AssertionFailure() << "cannot write golden " << goldenPath.toStdString();
        }
        return ::testing::AssertionSuccess() << "golden " << name << " written";
    }
    const QImage expected(goldenPath);
    if (expected.isNull()) {
        return ::testing::AssertionFailure() << "golden image " << goldenPath.toStdString()
                                             << " is missing; run with TESSARO_UPDATE_GOLDEN=1 to create it";
    }
    const ImageDifference d = compareImages(actual, expected, tolerance);
    if (d.within(tolerance)) return ::testing::AssertionSuccess();

    const QString outDir = QDir::tempPath() + "/tessaro-golden-failures";
    const QString actualPath = outDir + "/" + QString::fromStdString(name) + ".actual.png";
    const QString diffPath = outDir + "/" + QString::fromStdString(name) + ".diff.png";
    saveImage(actual, actualPath);
    // No difference image exists when the sizes differ; the message then gives both sizes instead.
    if (!d.diff.isNull()) saveImage(d.diff, diffPath);

    std::ostringstream msg;
    msg << "image differs from golden " << name << ": ";
    if (!d.sameSize) {
        msg << "size " << actual.width() << "x" << actual.height() << ", golden " << expected.width() << "x"
            << expected.height();
    } else {
        msg << d.differingPixels << " pixels (" << d.differingFraction * 100 << " %, allowed "
            << tolerance.differingFraction * 100 << " %) differ by more than " << tolerance.channel
            << "; largest channel difference " << d.maxChannelDiff << "; difference image "
            << diffPath.toStdString();
    }
    msg << "; actual image " << actualPath.toStdString();
    return ::testing::AssertionFailure() << msg.str();
}

}  // namespace tessaro::test
