/*
 * Checks file keys, the engine cache folder, media probing, thumbnails and two drawing helpers
 * against real files made on the spot. The cache tests rest on one chain: the key hashes path,
 * size and modification time, and a thumbnail's name contains that key, so a changed source leads
 * to a new name. Thumbnails stay on disk, so a test that overwrites one changes what later calls
 * for the same source, size and time get back. The folder test reads TESSARO_HOME and
 * XDG_CACHE_HOME, which must be set before the program starts.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "analysis/cache.h"
#include "analysis/media_analysis.h"
#include "graphics/kv_graphics.h"
#include "media/engine_error.h"
#include "../counting_clip.h"
#include "support/files.h"
#include "support/fixtures.h"

using namespace kalvio;
using kalvio::testing::countingClip;
using tessaro::test::Fixtures;
using tessaro::test::pathIn;

namespace {

// A 64-bit value needs at most 16 hex digits; the 17th byte is for the terminating zero.
std::string hex(unsigned long long v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%llx", v);
    return buf;
}

// Must return void, because ASSERT_TRUE leaves the function with a bare return. A failure ends
// only this helper: the calling test is marked as failed but runs on.
void writeBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void setMtime(const std::string& path, time_t t) {
    utimbuf times{t, t};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

}  // namespace

TEST(FileKey, HashesPathSizeAndWholeSecondsOfModification) {
    QTemporaryDir tmp;
    const std::string file = pathIn(tmp, "a.bin");
    writeBytes(file, "hello");
    setMtime(file, 1700000000);
    const std::string key = fileKey(file);
    EXPECT_EQ(key, hex(fnv1a64(file + "|5|1700000000")));
    EXPECT_EQ(fileKey(file), key);

    setMtime(file, 1700000001);
    EXPECT_NE(fileKey(file), key);
    setMtime(file, 1700000000);
    writeBytes(file, "hellO!");
    // Writing moved the modification time to now. It is set back so that only the size, 6 bytes
    // instead of 5, can be the reason for a new key.
    setMtime(file, 1700000000);
    EXPECT_NE(fileKey(file), key);

    // A file that does not exist still gets a key, with 0 for both size and time, instead of an
    // error.
    const std::string missing = (Fixtures::folder() / "missing.bin").string();
    EXPECT_EQ(fileKey(missing), hex(fnv1a64(missing + "|0|0")));
    // Known FNV-1a 64 vectors; lower-case hex without leading zeros.
    EXPECT_EQ(hex(fnv1a64("")), "cbf29ce484222325");
    EXPECT_EQ(hex(fnv1a64("a")), "af63dc4c8601ec8c");
}

TEST(CacheFolder, LivesInTheProgramsCacheFolder) {
    // Under one test home everything is there; otherwise the XDG cache folder's "tessaro".
    const std::string file = cacheURL("probe.txt");
    EXPECT_EQ(file, qEnvironmentVariable("TESSARO_HOME").toStdString() + "/cache/engine/probe.txt");
    EXPECT_TRUE(std::filesystem::is_directory(engineCacheFolder()));
    // The environment belongs to the whole process, so the value is kept and put back for later
    // tests. EXPECT_EQ does not leave the function when it fails, so the restore below is still
    // reached.
    const QByteArray home = qgetenv("TESSARO_HOME");
    qunsetenv("TESSARO_HOME");
    EXPECT_EQ(engineCacheFolder(), qEnvironmentVariable("XDG_CACHE_HOME").toStdString() + "/tessaro/engine");
    qputenv("TESSARO_HOME", home);
}

class AnalysisTest : public ::testing::Test {};

TEST_F(AnalysisTest, ProbeAnswersVideoAudioAndFailureCases) {
    const std::string plain = Fixtures::video({.seconds = 2, .audio = true}).string();
    ProbeResult p = MediaAnalysis::probe(plain);
    EXPECT_NEAR(p.durationMs, 2000, 50);
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 90);
    EXPECT_EQ(p.rotation, 0);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_FALSE(p.audioOnly);
    ASSERT_TRUE(p.fps.has_value());
    EXPECT_FLOAT_EQ(*p.fps, 30.0f);

    // The picture is stored as 160x90. With a rotation of 90 the probe gives the upright size, so
    // width and height change places.
    ProbeResult r = MediaAnalysis::probe(Fixtures::video({.audio = true, .rotation = 90}).string());
    EXPECT_EQ(r.width, 90);
    EXPECT_EQ(r.height, 160);
    EXPECT_EQ(r.rotation, 90);

    // An mp3 carries its cover as a picture stream. That must not count as video: the size stays 0
    // and there is no frame rate.
    ProbeResult a = MediaAnalysis::probe(Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string());
    EXPECT_TRUE(a.audioOnly);
    EXPECT_TRUE(a.hasAudio);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.height, 0);
    EXPECT_EQ(a.rotation, 0);
    EXPECT_FALSE(a.fps.has_value());
    EXPECT_NEAR(a.durationMs, 1000, 60);

    // A still image and a missing file end in the same error kind, so callers cannot tell them
    // apart by kind.
    for (const std::string& bad : {Fixtures::image({.width = 64, .height = 48, .format = "jpg", .solidColor = "blue"}).string(), (Fixtures::folder() / "missing.mp4").string()}) {
        try {
            MediaAnalysis::probe(bad);
            ADD_FAILURE() << bad;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.kind(), EngineError::Kind::noVideoTrack);
        }
    }
}

TEST_F(AnalysisTest, ThumbnailIsUprightFittedAndCached) {
    const std::string plain = Fixtures::video({.seconds = 2, .audio = true}).string();
    const std::string portrait = Fixtures::video({.audio = true, .rotation = 90}).string();

    const std::string t = MediaAnalysis::thumbnail(plain, 0, 360);
    // The name holds the key, then the size limit, then the time in milliseconds.
    EXPECT_EQ(std::filesystem::path(t).filename().string(), "thumb-" + fileKey(plain) + "-360-0.jpg");
    EXPECT_EQ(std::filesystem::path(t).parent_path().string(), engineCacheFolder());
    EXPECT_EQ(QImage(QString::fromStdString(t)).size(), QSize(160, 90));  // never enlarged

    // The upright picture is 90x160. Fitting its longer side into 80 halves both sides, giving
    // 45x80.
    const QImage small(QString::fromStdString(MediaAnalysis::thumbnail(portrait, 500, 80)));
    EXPECT_EQ(small.size(), QSize(45, 80));

    // Different time or size: different files.
    EXPECT_NE(MediaAnalysis::thumbnail(plain, 500, 360), t);
    EXPECT_NE(MediaAnalysis::thumbnail(plain, 0, 100), t);

    // A complete cache file is reused whatever it shows.
    QImage marker(8, 8, QImage::Format_RGB32);
    marker.fill(Qt::green);
    // The marker takes the place of the cached file while the source stays untouched, so the key
    // and the name still match. Getting 8x8 back shows that nothing was decoded again.
    ASSERT_TRUE(marker.save(QString::fromStdString(t), "JPEG"));
    EXPECT_EQ(QImage(QString::fromStdString(MediaAnalysis::thumbnail(plain, 0, 360))).size(), QSize(8, 8));

    // A write cut short (empty or broken file) is made again.
    for (const std::string& junk : {std::string(), std::string("\xff\xd8\xff garbage", 12)}) {
        // Both rounds overwrite the same path, so the name matches and only the content can show
        // that the file is unusable.
        writeBytes(t, junk);
        EXPECT_EQ(QImage(QString::fromStdString(MediaAnalysis::thumbnail(plain, 0, 360))).size(), QSize(160, 90));
    }
}

TEST_F(AnalysisTest, ThumbnailTurnsAQuarterClockwiseForRotation90) {
    // Left half white, right half black; turned clockwise, white ends on top.
    const std::string halves = Fixtures::ffmpeg(
        "halves.mp4", {"-f", "lavfi", "-i", "color=white:s=32x32:d=1,format=yuv420p[a];color=black:s=32x32:d=1,format=yuv420p[b];[a][b]hstack",
                       "-c:v", "libx264", "-pix_fmt", "yuv420p"}).string();
    // The stream is copied and only the rotation tag is added. The probe reports this tag of 270
    // as 90, which is asserted first because the picture checks below depend on it.
    const std::string turned = Fixtures::ffmpeg("halves-turned.mp4", {"-i", halves, "-c", "copy", "-metadata:s:v:0", "rotate=270"}).string();
    ASSERT_EQ(MediaAnalysis::probe(turned).rotation, 90);
    const QImage img(QString::fromStdString(MediaAnalysis::thumbnail(turned, 0, 360)));
    ASSERT_EQ(img.size(), QSize(32, 64));
    // The turned picture is 32 wide and 64 high, so y = 8 lies in the upper square and y = 56 in
    // the lower one, both well away from the seam.
    EXPECT_GT(qGray(img.pixel(16, 8)), 200);
    EXPECT_LT(qGray(img.pixel(16, 56)), 50);
}

TEST_F(AnalysisTest, ThumbnailTimeIsClampedBeforeTheEnd) {
    // The counting clip's luma tells the frame: 8 per frame at 10 fps.
    const std::string clip = countingClip(3);
    auto lumaOf = [](const std::string& file) { return qGray(QImage(QString::fromStdString(file)).pixel(10, 10)); };
    const int last = lumaOf(MediaAnalysis::thumbnail(clip, 60000, 64));
    EXPECT_NEAR(last, (8 * 28 - 16) * 255 / 219, 8);  // frame at 2.9 s
    const int mid = lumaOf(MediaAnalysis::thumbnail(clip, 1000, 64));
    // At 10 fps, 1000 ms is frame 10 with luma 80. Stretching the video range 16 to 235 onto 0 to
    // 255 gives (80 - 16) * 255 / 219 = 74. One frame more or less moves this by about 9, so a
    // tolerance of 8 still rejects the neighbours.
    EXPECT_NEAR(mid, (8 * 10 - 16) * 255 / 219, 8);
    // A negative time gives a picture from the start, where the luma is not above 16 and comes out
    // as black.
    EXPECT_NEAR(lumaOf(MediaAnalysis::thumbnail(clip, -500, 64)), 0, 8);
}

TEST_F(AnalysisTest, ThumbnailFailsForFilesWithoutFrames) {
    // The cover picture is no substitute for a frame. Only the failure is fixed here, not the type
    // of the exception.
    EXPECT_ANY_THROW(MediaAnalysis::thumbnail(Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string(), 0, 360));
    EXPECT_ANY_THROW(MediaAnalysis::thumbnail((Fixtures::folder() / "missing.mp4").string(), 0, 360));
}

TEST(KVGraphics, RenderRoundsSizesAndDrawsFromTheTop) {
    // Sizes are rounded to whole pixels: 0.4 becomes 0 and gives no image, 0.5 becomes 1. Without
    // a draw function the result is a fully transparent image.
    EXPECT_FALSE(KVGraphics::render(0.4, 100, nullptr).has_value());
    auto img = KVGraphics::render(0.5, 100, nullptr);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->size(), QSize(1, 100));
    EXPECT_EQ(qAlpha(img->pixel(0, 50)), 0);

    auto top = KVGraphics::render(10, 10, [](QPainter& p) { p.fillRect(QRectF(0, 0, 10, 1), Qt::red); });
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(QColor(top->pixel(5, 0)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(top->pixel(5, 9)), 0);
}

TEST(KVGraphics, WriteJpegReplacesOrFailsWithJpegError) {
    QTemporaryDir tmp;
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const std::string file = pathIn(tmp, "x.jpg");
    KVGraphics::writeJPEG(img, file, 0.8);
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), QSize(20, 10));
    try {
        // Missing folders are not created on the way; the failed write must surface as an
        // EngineError.
        KVGraphics::writeJPEG(img, pathIn(tmp, "no/such/folder/x.jpg"), 0.8);
        ADD_FAILURE();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "reader failed: jpeg");
    }
}
