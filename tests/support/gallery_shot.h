// Pictures of widgets for review: a bare window dressed as a sheet of the current theme,
// grabbed into <build>/gallery/<name> once laid out, and compared with its reference.
//
// Every gallery picture has a small reference in tests/gallery/ (scaled down to at most
// kGalleryRefSide pixels, so the repository stays small). A picture whose mean channel
// difference or largest channel difference from its reference is beyond the tolerance
// fails its test, so a changed look is seen. After an intended change of look, refresh
// the references and check them in:
//     scripts/gallery-refresh
// (it runs the gallery tests with TESSARO_UPDATE_GALLERY=1, which writes the references
// instead of comparing).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_tween.h"

namespace tessaro_test {

inline constexpr int kGalleryRefSide = 160;

// How far a scaled-down picture may stray from its reference: text antialiasing and
// rounding move single pixels a little; a changed colour, size or layout moves more.
struct GalleryTolerance {
    double meanChannel = 1.0;  // mean absolute difference over every channel of every pixel
    int maxChannel = 48;       // largest difference of any one channel
};

// Whether an animation under `root` still runs.
inline bool anyRunning(QObject* root) {
    for (QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running && !a->group()) return true;
    return false;
}

// Brings what moves under `root` to rest, so a picture shows the same thing on every run
// however busy the machine: an animation that ends (a sheet sliding in, a colour fade) is run
// to its end, and so is any that starts when it ends; one that repeats forever (a spinner, a
// pulse) is held `loopPhaseMs` into its loop. Tweens on the app's Scheduler are stilled by
// GalleryStillMotion instead. `pump` runs before each round (a fake clock's microtasks,
// which may deliver the news that starts a motion).
inline void gallerySettle(QObject* root, int loopPhaseMs = 0, const std::function<void()>& pump = {}) {
    if (pump) pump();
    QCoreApplication::processEvents();
    for (int round = 0; round < 50; ++round) {
        if (pump) pump();
        bool moved = false;
        for (QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>()) {
            if (a->state() != QAbstractAnimation::Running || a->group()) continue;
            moved = true;
            if (a->loopCount() < 0) {
                a->pause();
                a->setCurrentTime(loopPhaseMs);
            } else {
                a->setCurrentTime(a->direction() == QAbstractAnimation::Forward ? a->totalDuration() : 0);
            }
        }
        QCoreApplication::processEvents();
        if (pump) pump();
        QCoreApplication::processEvents();
        if (!moved && !anyRunning(root)) return;
    }
    ADD_FAILURE() << "animations under " << root->objectName().toStdString() << " keep starting one another";
}

// For the life of a picture's test: every tween jumps to its end and the ambient background
// holds still (the "reduce motion" look).
class GalleryStillMotion {
public:
    GalleryStillMotion() : was_(tessaro::KvTween::reduceMotion) { tessaro::KvTween::reduceMotion = true; }
    ~GalleryStillMotion() { tessaro::KvTween::reduceMotion = was_; }
    GalleryStillMotion(const GalleryStillMotion&) = delete;
    GalleryStillMotion& operator=(const GalleryStillMotion&) = delete;

private:
    bool was_;
};

inline QImage galleryReferenceOf(const QImage& picture) {
    QImage small = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (std::max(small.width(), small.height()) > kGalleryRefSide)
        small = small.scaled(kGalleryRefSide, kGalleryRefSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return small.convertToFormat(QImage::Format_ARGB32);
}

inline QString galleryReferenceFolder() { return QStringLiteral(TESSARO_SOURCE_DIR "/tests/gallery"); }

// Saves `picture` at `path` (for review) and compares it with the reference named after
// the file; with TESSARO_UPDATE_GALLERY=1 it writes the reference instead.
inline ::testing::AssertionResult galleryMatches(const QImage& picture, const QString& path,
                                                 GalleryTolerance tolerance = {}) {
    if (picture.isNull()) return ::testing::AssertionFailure() << "no picture for " << path.toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path)) return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    const QString name = QFileInfo(path).completeBaseName() + ".png";
    const QString refPath = galleryReferenceFolder() + "/" + name;
    const QImage actual = galleryReferenceOf(picture);
    const QByteArray update = qgetenv("TESSARO_UPDATE_GALLERY");
    if (!update.isEmpty() && update != "0") {
        QDir().mkpath(galleryReferenceFolder());
        if (!actual.save(refPath, "PNG", 0))
            return ::testing::AssertionFailure() << "cannot write reference " << refPath.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected(refPath);
    if (expected.isNull()) {
        return ::testing::AssertionFailure() << "no reference picture " << refPath.toStdString()
                                             << "; run scripts/gallery-refresh and check it in";
    }
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure() << name.toStdString() << ": size " << picture.width() << "x"
                                             << picture.height() << " no longer matches its reference ("
                                             << expected.width() << "x" << expected.height() << " scaled)";
    }
    const QImage a = actual.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage e = expected.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    long long sum = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pe = e.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i) {
            const int d = std::abs(int(pa[i]) - int(pe[i]));
            sum += d;
            worst = std::max(worst, d);
        }
    }
    const double mean = double(sum) / (double(a.width()) * a.height() * 4);
    if (mean <= tolerance.meanChannel && worst <= tolerance.maxChannel) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name.toStdString() << " differs from its reference: mean channel difference "
                                         << mean << " (allowed " << tolerance.meanChannel << "), largest " << worst
                                         << " (allowed " << tolerance.maxChannel << "); picture " << path.toStdString()
                                         << ", reference " << refPath.toStdString()
                                         << "; if the change is intended, run scripts/gallery-refresh";
}

inline ::testing::AssertionResult galleryMatches(const QPixmap& picture, const QString& path,
                                                 GalleryTolerance tolerance = {}) {
    return galleryMatches(picture.toImage(), path, tolerance);
}

// Fills the window with the theme's background and gives it a column with a margin of 16.
inline QVBoxLayout* gallerySheet(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, tessaro::KvColors::bg());
    window->setPalette(pal);
    auto* lay = new QVBoxLayout(window);
    const int m = tessaro::KvScale::ipx(16);
    lay->setContentsMargins(m, m, m, m);
    return lay;
}

// How tall the picture is: the layout's size hint, or (for content that wraps) its height
// for the width once shown, never less than the hint.
enum class GalleryFit { sizeHint, heightForWidth };

// Shows the window `width` wide (and at least 200 tall), saves it and checks it has more
// than one colour.
inline void saveGalleryShot(QWidget& w, const QString& name, int width, GalleryFit fit = GalleryFit::sizeHint) {
    const int least = tessaro::KvScale::ipx(200);
    if (fit == GalleryFit::sizeHint) {
        w.resize(width, std::max(w.layout()->totalSizeHint().height(), least));
        w.show();
    } else {
        w.resize(width, least);
        w.show();
        QCoreApplication::processEvents();
        const int height = std::max(w.layout()->totalHeightForWidth(width), least);
        w.resize(width, std::max(height, w.layout()->totalSizeHint().height()));
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    const QImage img = w.grab().toImage();
    EXPECT_TRUE(galleryMatches(img, dir + "/" + name));
    bool varied = false;
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height() && !varied; y += 7)
        for (int x = 0; x < img.width() && !varied; x += 7) varied = img.pixel(x, y) != first;
    EXPECT_TRUE(varied) << name.toStdString();
}

}  // namespace tessaro_test
