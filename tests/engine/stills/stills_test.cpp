/*
 * Tests the making of video clips from a plain colour or a picture by writing real files into a
 * temporary folder and reading them back. The container and its packets are checked through
 * ffprobe, which must be installed and on the path, durations also through MediaAnalysis, and
 * pixels by decoding a frame. Size limits, duration limits and error messages are covered as well.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "analysis/media_analysis.h"
#include "media/engine_error.h"
#include "media/frame_converter.h"
#include "media/video_decoder.h"
#include "stills/stills.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace stills_test {

using namespace kalvio;
using tessaro::test::Fixtures;
using tessaro::test::pathIn;

namespace {

// Looks at the first video stream only. If ffprobe cannot start, runs past 60 seconds or prints no
// JSON, the result is an empty object, so the caller's checks fail on missing fields instead of
// crashing.
QJsonObject ffprobe(const std::string& file, const QStringList& entries) {
    QProcess p;
    QStringList args{"-v", "error", "-select_streams", "v:0", "-of", "json"};
    args << entries << QString::fromStdString(file);
    p.start("ffprobe", args);
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Converts at the frame's own size, so no scaling blends neighbouring pixels into the one that is
// read.
QRgb centrePixel(const std::string& file, double t) {
    VideoDecoder dec(file);
    const AVFrame* f = dec.frameAt(t);
    FramePool pool;
    FrameConverter conv;
    return conv.toBgra(f, f->width, f->height, pool).asImage().pixel(f->width / 2, f->height / 2);
}

// Gives the exception's message, or a text that matches none of the expected ones, so a call that
// wrongly succeeds fails the comparison too.
std::string failure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(StillsSize, CapsTheLongSideKeepsSidesEvenAndNeverEnlarges) {
    // 6000 by 4000 is scaled by 3840 / 6000 = 0.64 to 3840 by 2560. Odd sides go down to the next
    // even number, 1081 to 1080 and 17 to 16, while 10 by 1920 is within the cap and stays as it
    // is.
    struct Case {
        double w, h;
        int64_t W, H;
    } cases[] = {{4000, 2000, 3840, 1920}, {1081, 1921, 1080, 1920}, {6000, 4000, 3840, 2560},
                 {1080, 1920, 1080, 1920}, {17, 17, 16, 16},       {10, 1920, 10, 1920}};
    for (const auto& c : cases) {
        const auto [W, H] = Stills::fittedSize(c.w, c.h);
        EXPECT_EQ(W, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(H, c.H) << c.w << "x" << c.h;
    }
}

class StillsTest : public ::testing::Test {
protected:
    // Each test gets a new folder, which is removed with its clips when the fixture is destroyed.
    QTemporaryDir tmp;
};

TEST_F(StillsTest, DefaultClipIsFiveMinutesOfKeyFramesEndingOnTime) {
    const std::string out = pathIn(tmp, "black.mov");
    // Without a picture the clip is filled with the ARGB colour, and the width and height
    // arguments set its size.
    StillClip clip = Stills::make(std::nullopt, 0xFF000000, 1080, 1920, 300, out);
    EXPECT_EQ(clip.path, out);
    EXPECT_EQ(clip.durationMs, 300000);
    EXPECT_EQ(clip.width, 1080);
    EXPECT_EQ(clip.height, 1920);

    EXPECT_EQ(MediaAnalysis::probe(out).durationMs, 300000);

    const QJsonObject s = ffprobe(out, {"-count_packets", "-show_entries",
                                        "stream=codec_name,width,height,nb_read_packets:format=format_name,duration"});
    const QJsonObject stream = s["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "h264");
    EXPECT_EQ(stream["width"].toInt(), 1080);
    EXPECT_EQ(stream["height"].toInt(), 1920);
    // One packet a second from 0 to 300 inclusive makes 301. The last one sits at 300.0, yet the
    // duration must still be 300 seconds, so it may not lengthen the clip.
    EXPECT_EQ(stream["nb_read_packets"].toString(), "301");
    EXPECT_TRUE(s["format"].toObject()["format_name"].toString().contains("mov"));
    EXPECT_NEAR(s["format"].toObject()["duration"].toString().toDouble(), 300.0, 1e-3);

    const QJsonObject packets = ffprobe(out, {"-show_entries", "packet=flags,pts_time"});
    const QJsonArray list = packets["packets"].toArray();
    // Stops here on a wrong count, since the check of the last packet needs a list that is not
    // empty.
    ASSERT_EQ(list.size(), 301);
    for (const auto& p : list) EXPECT_TRUE(p.toObject()["flags"].toString().startsWith("K"));
    EXPECT_NEAR(list.last().toObject()["pts_time"].toString().toDouble(), 300.0, 1e-3);

    // Every second decodes on its own, and backwards.
    EXPECT_LT(qGray(centrePixel(out, 299.5)), 8);
}

TEST_F(StillsTest, ShortRequestsGiveTwoSecondsAndColourAlphaIsIgnored) {
    for (int64_t seconds : {0, 1, 2, 3}) {
        const std::string out = pathIn(tmp, QString("c%1.mov").arg(seconds));
        StillClip clip = Stills::make(std::nullopt, 0x00FF0000, 64, 32, seconds, out);
        // Requests of 0, 1 and 2 seconds all give 2, and 3 is kept; the packet count is again one
        // more than the seconds.
        const int64_t L = seconds == 3 ? 3 : 2;
        EXPECT_EQ(clip.durationMs, L * 1000);
        EXPECT_EQ(MediaAnalysis::probe(out).durationMs, L * 1000);
        const QJsonObject s = ffprobe(out, {"-count_packets", "-show_entries", "stream=nb_read_packets"});
        EXPECT_EQ(s["streams"].toArray().at(0).toObject()["nb_read_packets"].toString().toInt(), L + 1);
    }
    // The colour was passed with alpha 0, so a clip that honoured alpha would not be red. The
    // limits leave room for losses in YUV conversion and encoding.
    const QColor red(centrePixel(pathIn(tmp, "c2.mov"), 1.0));
    EXPECT_GT(red.red(), 230);
    EXPECT_LT(red.green(), 25);
    EXPECT_LT(red.blue(), 25);
}

TEST_F(StillsTest, PicturesAreWrittenUprightAtTheirOwnSize) {
    // A 40x20 picture, left half white, stored with an EXIF quarter turn.
    QImage pic(40, 20, QImage::Format_RGB32);
    pic.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) pic.setPixel(x, y, qRgb(255, 255, 255));
    const std::string file = pathIn(tmp, "turned.jpg");
    QImageWriter writer(QString::fromStdString(file), "jpeg");
    // Records the turn in the file's metadata and leaves the stored pixels at 40 by 20, so the
    // clip is upright only if the orientation is read and applied.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(pic));

    const std::string out = pathIn(tmp, "pic.mov");
    StillClip clip = Stills::make(file, 0xFF000000, 1080, 1920, 3, out);
    // Shown turned clockwise: 20 wide, 40 tall, white on top.
    EXPECT_EQ(clip.width, 20);
    EXPECT_EQ(clip.height, 40);
    VideoDecoder dec(out);
    const AVFrame* f = dec.frameAt(1.0);
    FramePool pool;
    FrameConverter conv;
    const QImage shown = conv.toBgra(f, f->width, f->height, pool).asImage();
    // The edge between white and black lies at row 20, so rows 5 and 35 are far enough from it to
    // escape compression blur.
    EXPECT_GT(qGray(shown.pixel(10, 5)), 200);
    EXPECT_LT(qGray(shown.pixel(10, 35)), 60);
}

TEST_F(StillsTest, BigPhotosAreCappedWhateverTheSizeArguments) {
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(QColor(0, 0, 255));
    const std::string file = pathIn(tmp, "big.jpg");
    ASSERT_TRUE(photo.save(QString::fromStdString(file), "JPEG", 50));
    // The 64 by 64 passed here must have no effect: with a picture, the size comes from the
    // picture, capped to 3840 on its long side.
    StillClip clip = Stills::make(file, 0xFF000000, 64, 64, 3, pathIn(tmp, "big.mov"));
    EXPECT_EQ(clip.width, 3840);
    EXPECT_EQ(clip.height, 2560);
    EXPECT_GT(QColor(centrePixel(clip.path, 0)).blue(), 230);
}

TEST_F(StillsTest, FailuresCarryTheirMessages) {
    // The size rule alone lets a side of 10 through, as the first test shows, so this refusal is a
    // separate check in make.
    EXPECT_EQ(failure([&] { Stills::make(std::nullopt, 0xFF000000, 10, 1920, 300, pathIn(tmp, "x.mov")); }),
              "reader failed: image too small");
    const std::string missing = pathIn(tmp, "nothing.png");
    EXPECT_EQ(failure([&] { Stills::make(missing, 0xFF000000, 1080, 1920, 300, pathIn(tmp, "x.mov")); }),
              "reader failed: image " + missing);
    EXPECT_THROW(Stills::make(std::nullopt, 0xFF000000, 64, 64, 3, ""), MediaError);
    // A missing folder is not created for the caller; it is an error, just as an empty path is.
    EXPECT_THROW(Stills::make(std::nullopt, 0xFF000000, 64, 64, 3, pathIn(tmp, "no/dir/x.mov")), MediaError);
}

TEST_F(StillsTest, OverlongRequestsAreCut) {
    // Asks for a billion seconds at a tiny size; the request must be shortened to the limit, not
    // refused.
    StillClip clip = Stills::make(std::nullopt, 0xFF000000, 32, 32, 1'000'000'000, pathIn(tmp, "long.mov"));
    EXPECT_EQ(clip.durationMs, Stills::maxSeconds * 1000);
}

}  // namespace stills_test
