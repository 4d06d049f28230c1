/*
 * Checks the cache that loads layer pictures in the background. get() answers at once, with null
 * until the picture is there, so the tests ask once, wait with spinUntil and then look at the
 * picture and the counters. They cover sharing one load between many requests, files that are
 * missing or broken, how paths serve as keys, GIF and HEIC input, and which picture goes when
 * memory runs out. The GIF and HEIC tests run the ffmpeg and heif-enc commands and fail where
 * those are not installed.
 */
#include "features/layers/render/layer_image_cache.h"

#include "render_support.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>


namespace tessaro {
namespace {

using namespace testing;

// Each test gets an empty directory and a cache of its own. Members are destroyed in reverse
// order, so the cache is gone before the directory with its files is removed.
class ImageCacheTest : public ::testing::Test {
protected:
    // Returns the path in the form that is passed to the cache. The save is checked with EXPECT
    // because ASSERT can't be used in a function that returns a value.
    std::string write(const char* name, QColor color, QSize size = {40, 20}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(color);
        const QString p = dir.filePath(name);
        EXPECT_TRUE(img.save(p));
        return p.toStdString();
    }
    QTemporaryDir dir;
    LayerImageCache cache;
};

TEST_F(ImageCacheTest, FirstGetStartsOneLoadAndListenersHearOnce) {
    const std::string path = write("a.png", Qt::red);
    int told = 0;
    auto sub = cache.addListener([&] { ++told; });
    // None of the ten calls waits, and all of them share the one load started by the first.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.get(path), nullptr);
    EXPECT_EQ(cache.decodesStarted(), 1);
    EXPECT_TRUE(cache.isLoading(path));
    ASSERT_TRUE(spinUntil([&] { return cache.get(path) != nullptr; }));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(cache.version(), 1);
    EXPECT_EQ(cache.get(path)->size(), QSize(40, 20));
    EXPECT_EQ(cache.loadingCount(), 0u);
    // Raises the version and tells the listeners although no picture has arrived.
    cache.bump();
    EXPECT_EQ(cache.version(), 2);
    EXPECT_EQ(told, 2);
}

TEST_F(ImageCacheTest, MissingAndUndecodableFilesAreNotRetriedUntilTheyChange) {
    const std::string missing = dir.filePath("none.png").toStdString();
    // A file that does not exist is turned away before a decode starts, so both counters stay at
    // 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.get(missing), nullptr);
    EXPECT_EQ(cache.loadingCount(), 0u);
    EXPECT_EQ(cache.decodesStarted(), 0);

    const std::string junk = dir.filePath("junk.png").toStdString();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // cache reads the file.
    std::ofstream(junk) << "not a picture";
    cache.get(junk);
    ASSERT_TRUE(spinUntil([&] { return !cache.isLoading(junk); }));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cache.get(junk), nullptr);
    EXPECT_EQ(cache.decodesStarted(), 1);  // not re-read on every frame

    // Once the file changes it is read again (after the re-check interval).
    QFile::remove(QString::fromStdString(junk));
    write("junk.png", Qt::blue);
    // A failed file is looked at again only after kRetryCheck. If the first wait ends too early
    // for that, the right-hand side sleeps for the interval and waits once more.
    ASSERT_TRUE(spinUntil([&] { return cache.get(junk) != nullptr; }) ||
                (QThread::msleep(LayerImageCache::kRetryCheck.count()), spinUntil([&] { return cache.get(junk) != nullptr; })));
    EXPECT_EQ(QColor(cache.get(junk)->pixel(0, 0)), QColor(Qt::blue));
}

TEST_F(ImageCacheTest, PathsAreKeptAsGivenAndAnimatedFilesGiveTheirFirstFrame) {
    const std::string path = write("b.png", Qt::green);
    // Names the same file with another string. The cache does not normalise paths, so this makes a
    // second entry.
    const std::string other = dir.filePath("./b.png").toStdString();
    cache.get(path);
    cache.get(other);
    ASSERT_TRUE(spinUntil([&] { return cache.get(path) && cache.get(other); }));
    EXPECT_EQ(cache.size(), 2u);

    // A two-frame GIF: red, then blue.
    const QString gif = dir.filePath("anim.gif");
    // Each input lasts 0.1 s at 10 frames a second, which is one frame, and concat joins the two.
    const int rc = std::system(("ffmpeg -loglevel error -y -f lavfi -i color=red:s=16x16:d=0.1:r=10 -f lavfi -i "
                                "color=blue:s=16x16:d=0.1:r=10 -filter_complex concat=n=2:v=1 " +
                                gif.toStdString())
                                   .c_str());
    ASSERT_EQ(rc, 0);
    std::optional<QImage> first;
    bool done = false;
    auto f = cache.load(gif.toStdString());
    f.onComplete([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return f.isCompleted(); }));
    ASSERT_TRUE(f.result().has_value());
    const QColor c(f.result()->pixel(8, 8));
    // The limits leave room for palette and colour conversion, yet a blue or blended frame would
    // fail them.
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.blue(), 60);
}

// Writes a solid 64 x 48 HEIC picture with the heif-enc command: the HEVC
// encoder runs its own threads, and out of process a fault there can't take
// the test program down with it.
bool writeHeic(const std::string& path, QColor color) {
    const QString png = QString::fromStdString(path) + ".png";
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(color);
    if (!img.save(png)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess enc;
        enc.start("heif-enc", {"-q", "90", "-o", QString::fromStdString(path), png});
        // The exit code means something only after a normal exit, so a crash is ruled out before
        // it is read. A failed or hung run gets one more try.
        if (enc.waitForFinished(30000) && enc.exitStatus() == QProcess::NormalExit && enc.exitCode() == 0) return true;
    }
    return false;
}

TEST_F(ImageCacheTest, PhonePhotosInHeicAreDecoded) {
    const std::string path = dir.filePath("photo.heic").toStdString();
    ASSERT_TRUE(writeHeic(path, QColor(200, 40, 40))) << "heif-enc could not write the fixture";
    cache.get(path);
    ASSERT_TRUE(spinUntil([&] { return cache.get(path) != nullptr; }));
    EXPECT_EQ(cache.get(path)->size(), QSize(64, 48));
    const QColor c(cache.get(path)->pixel(32, 24));
    // HEIC is lossy here, so the colour may be off by a few steps.
    EXPECT_NEAR(c.red(), 200, 12);
    EXPECT_NEAR(c.green(), 40, 12);
}

TEST_F(ImageCacheTest, MemoryBoundDropsTheLeastRecentlyUsedPicture) {
    const std::string a = write("a.png", Qt::red, {100, 100});
    const std::string b = write("b.png", Qt::green, {100, 100});
    const std::string c = write("c.png", Qt::blue, {100, 100});
    // Room for exactly two pictures: 100 · 100 pixels at 4 bytes are 40,000 bytes each, 80,000
    // together.
    cache.setMemoryLimit(2 * 100 * 100 * 4);
    // Each picture is awaited before the next is asked for, so the order of use is known: a, then
    // b.
    for (const auto& p : {a, b}) {
        cache.get(p);
        ASSERT_TRUE(spinUntil([&] { return cache.get(p) != nullptr; }));
    }
    cache.get(a);  // a is now more recent than b
    cache.get(c);
    ASSERT_TRUE(spinUntil([&] { return cache.size() == 2u && cache.memoryUsed() <= 80000u && !cache.isLoading(c); }));
    // a and c are checked before b, because asking for b starts a load that can push one of them
    // out.
    EXPECT_NE(cache.get(a), nullptr);
    EXPECT_NE(cache.get(c), nullptr);
    EXPECT_EQ(cache.get(b), nullptr);  // dropped; this asks for it again
    // The small picture may already be back by the time we look.
    EXPECT_TRUE(spinUntil([&] { return cache.isLoading(b) || cache.get(b) != nullptr; }));
}

}  // namespace
}  // namespace tessaro
