/*
 * Checks colour histograms, scene cuts, subject detection and the subject's position over time,
 * first directly and then through the engine's method channel. The helpers draw still pictures
 * with QPainter or have ffmpeg make short clips, so the right answer is known from the geometry
 * and lengths put in. Positions are fractions of the frame width, and times are in milliseconds.
 * Histogram distance is tested before the scene tests, whose thresholds are compared with it, and
 * single-frame detection before the track that strings such results together.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QImage>
#include <QPainter>

#include "../engine_channel.h"
#include "analysis/picture_analysis.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace picture_analysis_test {

using namespace kalvio;
using tessaro::test::Fixtures;
using tessaro::test::pathIn;
using kalvio::testing::EngineChannel;
using tk::EncodableList;
using tk::EncodableMap;
using tk::MethodResponse;

namespace {

QImage solid(QColor c, int w = 32, int h = 18) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Colour shots of the given lengths, cut hard from one to the next.
std::string shots(const std::string& name, const std::vector<std::pair<QString, double>>& parts) {
    QStringList args;
    QString filter;
    for (size_t i = 0; i < parts.size(); ++i) {
        args << "-f" << "lavfi" << "-i"
             << QString("color=%1:s=160x90:r=10:d=%2").arg(parts[i].first).arg(parts[i].second);
        // Input pads are collected in the order of the parts. Red and blue for 5 s each end up as
        // [0:v][1:v]concat=n=2:v=1:a=0[v], which puts the cut at 5 s.
        filter += QString("[%1:v]").arg(i);
    }
    filter += QString("concat=n=%1:v=1:a=0[v]").arg(parts.size());
    args << "-filter_complex" << filter << "-map" << "[v]" << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p";
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    return Fixtures::ffmpeg(name, argv).string();
}

// A white 320x180 picture with a black square centred at x = 265 px (0.83)
// for `subjectSeconds`, then plain white until `seconds`.
std::string objectOnTheRight(const std::string& name, double subjectSeconds, double seconds) {
    // The box is drawn while t is below subjectSeconds. With 0 that is already false for the first
    // frame, so the clip is plain white throughout.
    return Fixtures::ffmpeg(name, {"-f", "lavfi", "-i", QString("color=white:s=320x180:r=10:d=%1").arg(seconds).toStdString(),
                                   "-vf",
                                   QString("drawbox=x=245:y=70:w=40:h=40:color=black:t=fill:enable='lt(t,%1)'")
                                       .arg(subjectSeconds)
                                       .toStdString(),
                                   "-c:v", "libx264", "-pix_fmt", "yuv420p"})
        .string();
}

// A drawn frontal face (shaded head, eye sockets, brows, nose, mouth) of
// radius r centred at (cx, cy), softened like a camera picture; the frontal
// face cascade takes it for a face.
void drawFace(QImage& img, double cx, double cy, double r) {
    // Drawing happens on a copy; the caller's image is replaced only at the end, with everything
    // already on it softened too.
    QImage layer = img.convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the layer is scaled, so that no painter is still
        // active on the image being read.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Goes from the largest, darkest ellipse to the smallest, brightest one, each painted over
        // the last. At k = 10 the grey is 100 and the radius 1.6 r, at k = 0 the grey is 200 and
        // the radius 0.8 r. In the other direction the large ellipses would cover the small ones.
        for (int k = 10; k >= 0; --k) {
            const int g = 200 - k * 10;
            p.setBrush(QColor(g, g, g));
            const double f = (10.0 + k) / 10 * 0.8;
            p.drawEllipse(QPointF(cx, cy), r * f, r * 1.25 * f);
        }
        p.setBrush(QColor(60, 60, 60));
        // The two sides mirror each other around cx, for the sockets here and the pupils below.
        for (int side : {-1, 1}) p.drawEllipse(QPointF(cx + side * r * 0.4, cy - r * 0.3), r * 0.3, r * 0.15);
        p.setBrush(QColor(20, 20, 20));
        for (int side : {-1, 1}) p.drawEllipse(QPointF(cx + side * r * 0.4, cy - r * 0.3), r / 12, r / 12);
        // The brows need a pen at least 2 px wide, or they would fade away in the softening when
        // the face is small.
        p.setPen(QPen(QColor(50, 50, 50), std::max(2.0, r / 10)));
        p.drawLine(QPointF(cx - r * 0.7, cy - r * 0.55), QPointF(cx - r * 0.15, cy - r * 0.55));
        p.drawLine(QPointF(cx + r * 0.15, cy - r * 0.55), QPointF(cx + r * 0.7, cy - r * 0.55));
        // The pen is switched off again, otherwise the nose and mouth would get the thick brow
        // outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 120, 120));
        p.drawEllipse(QPointF(cx, cy + r * 0.2), r * 0.15, r * 0.08);
        p.setBrush(QColor(70, 70, 70));
        p.drawEllipse(QPointF(cx, cy + r * 0.55), r * 0.35, r * 0.08);
    }
    // Soften: down to a third and back up.
    img = layer.scaled(layer.width() / 3, layer.height() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .scaled(layer.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

TEST(Histogram, BinsAndDistance) {
    const auto red = PictureAnalysis::histogram(solid(QColor(255, 0, 0)));
    const auto black = PictureAnalysis::histogram(solid(Qt::black));
    ASSERT_TRUE(red && black);
    // There are 16 bins per channel in the order red, green, blue, and each channel sums to 1. A
    // value of 255 falls into bin 255 / 16 = 15; a value of 0 falls into the channel's first bin,
    // at index 0, 16 or 32.
    EXPECT_DOUBLE_EQ((*red)[15], 1.0);
    EXPECT_DOUBLE_EQ((*red)[16], 1.0);  // green 0
    EXPECT_DOUBLE_EQ((*red)[32], 1.0);  // blue 0

    // Half the picture 0x80 grey: bins 8 of every channel hold one half.
    QImage split = solid(Qt::black, 4, 2);
    // The temporary painter is gone at the end of the statement, so the drawing is finished before
    // the histogram reads the picture. The filled 2x2 part is half of the 4x2 image.
    QPainter(&split).fillRect(0, 0, 2, 2, QColor(0x80, 0x80, 0x80));
    const auto h = PictureAnalysis::histogram(split);
    ASSERT_TRUE(h);
    // 0x80 is 128, and 128 / 16 gives bin 8 in each channel; the black half stays in bin 0.
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ((*h)[c * 16 + 8], 0.5);
        EXPECT_DOUBLE_EQ((*h)[c * 16], 0.5);
    }
    // Red against black differs in one channel only: 2 / 3.
    EXPECT_DOUBLE_EQ(PictureAnalysis::distance(*red, *black), 2.0 / 3);
    // A null image has no histogram; the result is empty rather than all zeros.
    EXPECT_FALSE(PictureAnalysis::histogram(QImage()));
}

TEST(Scenes, HardCutsAndTheirSpacing) {
    // A cut counts when the histogram distance is greater than twice the threshold. Red to blue
    // changes two channels, a distance of 4/3, well above 2 x 0.35 = 0.7. Each case gives the
    // expected cuts in milliseconds from the start of the clip.
    const struct {
        const char* what;
        std::string path;
        double threshold;
        std::vector<int64_t> cuts;
    } cases[] = {
        {"cut at 5 s", shots("cut5.mp4", {{"red", 5}, {"blue", 5}}), 0.35, {5000}},
        {"second cut within 800 ms is dropped", shots("close.mp4", {{"red", 2}, {"lime", 0.5}, {"blue", 1.5}}),
         0.35, {2000}},
        {"cuts 1.5 s apart both count", shots("apart.mp4", {{"red", 1}, {"lime", 1.5}, {"blue", 1}}), 0.35,
         {1000, 2500}},
        // red -> black moves one channel: distance 2/3, exactly 2 x threshold.
        {"a distance equal to twice the threshold is no cut", shots("edge.mp4", {{"red", 1}, {"black", 1}}),
         1.0 / 3, {}},
        {"a still picture has no cut", shots("still.mp4", {{"red", 3}}), 0.35, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureAnalysis::scenes(c.path, c.threshold), c.cuts) << c.what;

    const std::string tone = Fixtures::ffmpeg("tone.m4a", {"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac"}).string();
    // Files without a picture and files that cannot be opened both give an empty list, not an
    // exception.
    EXPECT_TRUE(PictureAnalysis::scenes(tone, 0.35).empty());
    EXPECT_TRUE(PictureAnalysis::scenes((Fixtures::folder() / "missing.mp4").string(), 0.35).empty());
}

TEST(SubjectDetector, SaliencyFindsAnObjectOnAPlainBackground) {
    SubjectDetector detector;
    for (double centre : {0.2, 0.5, 0.83}) {
        QImage frame = solid(Qt::white, 320, 180);
        // The square is 40 px wide and starts 20 px left of the wanted centre. For 0.83 it starts
        // at 265.6 - 20 = 245.6.
        QPainter(&frame).fillRect(QRectF(centre * 320 - 20, 70, 40, 40), Qt::black);
        const auto found = detector.detect(frame);
        ASSERT_TRUE(found) << centre;
        EXPECT_EQ(found->source, SubjectDetector::Source::saliency);
        EXPECT_NEAR(found->box.centerX(320), centre, 0.04) << centre;
    }
    // A plain frame has no subject at all.
    EXPECT_FALSE(detector.detect(solid(QColor(30, 60, 90), 320, 180)));
    EXPECT_FALSE(detector.detect(QImage()));
}

TEST(SubjectDetector, AFaceComesBeforeWhatStandsOut) {
    SubjectDetector detector;
    QImage frame = solid(QColor(200, 200, 200), 320, 180);
    // A large dark block on the right competes with the face on the left. Saliency alone could
    // pick the block, so both the source and the position show that the face step won.
    QPainter(&frame).fillRect(QRectF(230, 40, 80, 100), Qt::black);
    drawFace(frame, 80, 90, 40);
    const auto found = detector.detect(frame);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, SubjectDetector::Source::face);
    // The face is centred at x = 80 of 320, which is 0.25; the block's centre would be about 0.84.
    EXPECT_NEAR(found->box.centerX(320), 0.25, 0.03);
}

TEST(SubjectDetector, MissingFaceDetectorFallsThroughToTheOtherSteps) {
    // The folder does not exist, so no face model can be loaded. The constructor must cope with
    // that, and face search must then answer with nothing.
    SubjectDetector detector("/nonexistent");
    QImage frame = solid(Qt::white, 320, 180);
    QPainter(&frame).fillRect(QRectF(40, 70, 40, 40), Qt::black);
    EXPECT_FALSE(detector.largestFace(frame));
    const auto found = detector.detect(frame);
    ASSERT_TRUE(found);
    // The square covers x = 40 to 80, so its centre is 60 / 320 = 0.1875.
    EXPECT_NEAR(found->box.centerX(320), 0.1875, 0.04);
}

TEST(SubjectTrack, StepsCarryTheLastPosition) {
    // Subject for the first second, then nothing: the position is kept.
    const std::vector<double> track = PictureAnalysis::subjectTrack(objectOnTheRight("right.mp4", 1, 2), 200);
    // Two seconds in steps of 200 ms give 2000 / 200 = 10 steps, plus one for time 0. The last
    // five positions lie beyond the first second, where the square is gone, and repeat the last
    // known value.
    ASSERT_EQ(track.size(), 11u);
    for (double x : track) EXPECT_NEAR(x, 0.83, 0.04);

    // No subject from the start: the middle.
    const std::vector<double> plain = PictureAnalysis::subjectTrack(objectOnTheRight("plain.mp4", 0, 1), 250);
    // One second in steps of 250 ms gives 4 + 1 = 5 entries.
    EXPECT_EQ(plain, std::vector<double>(5, 0.5));

    // Audio only: 0.5 for every step of its duration; a step below 1 ms counts as 1.
    const std::string tone = Fixtures::ffmpeg("short.wav", {"-f", "lavfi", "-i", "sine=d=0.05"}).string();
    // The tone lasts 50 ms: steps of 10 ms give 5 + 1 entries, and a step of 0, taken as 1 ms,
    // gives 50 + 1.
    EXPECT_EQ(PictureAnalysis::subjectTrack(tone, 10), std::vector<double>(6, 0.5));
    EXPECT_EQ(PictureAnalysis::subjectTrack(tone, 0), std::vector<double>(51, 0.5));
    // An unreadable file counts as having no duration, which leaves the single entry for time 0.
    EXPECT_EQ(PictureAnalysis::subjectTrack((Fixtures::folder() / "missing.mp4").string(), 200), std::vector<double>{0.5});
}

TEST(SubjectTrack, FaceOnTheRightThird) {
    QTemporaryDir tmp;
    QImage frame = solid(QColor(200, 200, 200), 640, 360);
    // The face centre at 533 of 640 px is 0.833 of the width.
    drawFace(frame, 533, 180, 80);
    const std::string png = pathIn(tmp, "face.png");
    ASSERT_TRUE(frame.save(QString::fromStdString(png)));
    // The still picture is looped for one second, so the detector sees the same face in every
    // frame apart from coding noise.
    const std::string clip = Fixtures::ffmpeg("face.mp4", {"-loop", "1", "-i", png, "-t", "1", "-r",
                                                  "10", "-c:v", "libx264", "-pix_fmt", "yuv420p"}).string();
    const std::vector<double> track = PictureAnalysis::subjectTrack(clip, 250);
    ASSERT_EQ(track.size(), 5u);
    for (double x : track) EXPECT_NEAR(x, 0.83, 0.03);
}

TEST(PictureAnalysisChannel, ScenesAndSubjectTrack) {
    EngineChannel engine;
    MethodResponse r = engine.call("scenes", EncodableMap{{"path", shots("cut5.mp4", {{"red", 5}, {"blue", 5}})}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    // Cuts travel over the channel as 64-bit integers inside a generic list; another number type
    // would make the comparison fail.
    EXPECT_EQ(r.value, tk::EncodableValue(EncodableList{int64_t{5000}}));

    r = engine.call("subjectTrack", EncodableMap{{"path", objectOnTheRight("right.mp4", 1, 1)}, {"stepMs", 500}});
    ASSERT_EQ(r.kind, MethodResponse::Kind::success) << r.errorMessage;
    const auto values = r.value.asListOf<double>();
    ASSERT_TRUE(values);
    // One second in steps of 500 ms gives positions at 0, 500 and 1000 ms.
    ASSERT_EQ(values->size(), 3u);
    for (double x : *values) EXPECT_NEAR(x, 0.83, 0.04);
}

}  // namespace picture_analysis_test
