/*
 * Exports small generated clips and checks the written files with ffprobe, ffmpeg and direct byte
 * reads. A test describes an edit with spec(), writes it with runExport() or takes its error text
 * from failure(), and then probes the file or reads back which source frame it shows. Some tests
 * go below that, to the composition reader, the output parser or the GIF timing rules, and one
 * goes above it, through the engine channel. The reveal handler is shared by the whole process, so
 * the fixture class sets it before each of its tests and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "composition/composition_builder.h"
#include "compositor/composition_video_reader.h"
#include "export/exporter.h"
#include "export/gif_writer.h"
#include "export/pro_exporter.h"
#include "device/device_status.h"
#include "media/audio_reader.h"
#include "media/media_writer.h"
#include "media/engine_error.h"
#include "media/video_decoder.h"
#include "plugin/kalvio_engine_plugin.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"
#include "../segment_map.h"
#include "support/fixtures.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace export_test {

using namespace kalvio;
using kalvio::testing::seg;
using tessaro::test::Fixtures;
using tessaro::test::VideoSpec;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;

namespace {

std::string fixture(VideoSpec spec) { return Fixtures::video(spec).string(); }

// The default of 30 fps is what lets tests turn milliseconds into frame numbers: a segment that
// starts at 200 ms starts at source frame 6. Keys such as "background", "grade" and "effects" are
// not covered here; tests add them with set().
EncodableMap spec(EncodableMap sources, EncodableList segments, EncodableMap output, int w = 160, int h = 90,
                  int fps = 30) {
    return EncodableMap{{"width", w},           {"height", h},         {"fps", fps},
                        {"sources", sources},   {"segments", segments}, {"output", output}};
}

// Returns the path of the written file. Errors leave as exceptions, which failure() turns into
// text; with a null progress pointer the reports are dropped.
std::string runExport(const EncodableMap& s, std::vector<double>* progress = nullptr) {
    ProExporter pro;
    return pro.run(s, [&](double p) {
        if (progress) progress->push_back(p);
    });
}

// Success has a text of its own, "no failure", so one table can hold requests that work next to
// requests that must be refused.
std::string failure(const EncodableMap& s) {
    try {
        runExport(s);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Gives the first stream of that type, or null when the file has none. The pointer leads into the
// caller's probe, so the probe must outlive it. The probe is const, and nlohmann's const
// operator[] does not add a missing key, so "streams" has to be there.
const nlohmann::json* stream(const nlohmann::json& probe, const std::string& type) {
    for (const auto& s : probe["streams"])
        if (s["codec_type"] == type) return &s;
    return nullptr;
}

// ffprobe writes the duration as a JSON string, not a number, hence the stod.
double durationOf(const nlohmann::json& probe) { return std::stod(probe["format"]["duration"].get<std::string>()); }

// The index shown by output frame n (ffmpeg's input seek starts at the first
// frame at or after the time asked).
int indexAt(const std::string& path, int n, double fps = 30) {
    // Asking a millisecond early makes the seek land on frame n even if n / fps rounds up: for n =
    // 15 the time is 0.499 s, past frame 14 at 0.467 s and just short of frame 15 at 0.5 s. Frame
    // 0 has nothing before it and is asked for at 0.
    return Fixtures::frameIndexIn(Fixtures::extractFrame(path, n == 0 ? 0.0 : n / fps - 0.001));
}

}  // namespace

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Exporter::setRevealHandler([this](const std::string& p) { revealed.push_back(p); });
    }
    // The handler holds a pointer to this fixture, so it has to go before the fixture does; a
    // later delivery would otherwise write into a destroyed vector.
    void TearDown() override { Exporter::setRevealHandler({}); }
    // Paths in the order they were revealed. A reveal may come after the export has answered, so
    // tests wait for the size they expect before reading it.
    std::vector<std::string> revealed;
};


TEST_F(ExportTest, DefaultOutputIsPortraitH264HighWithAacAndFaststart) {
    const std::string src = fixture({.seconds = 1, .audio = true});
    std::vector<double> progress;
    // Width, height and frame rate are left out and "output" is empty, so the values checked below
    // are the exporter's own defaults.
    const std::string out =
        runExport(EncodableMap{{"sources", EncodableMap{{"a", src}}}, {"segments", EncodableList{seg("a", 0, 1000)}},
                               {"output", EncodableMap{}}},
                  &progress);
    EXPECT_EQ(std::filesystem::path(out).extension(), ".mp4");
    const auto probe = Fixtures::probe(out);
    const auto* v = stream(probe, "video");
    const auto* a = stream(probe, "audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ((*v)["codec_name"], "h264");
    EXPECT_EQ((*v)["profile"], "High");
    EXPECT_EQ((*v)["pix_fmt"], "yuv420p");
    EXPECT_EQ((*v)["width"], 1080);
    EXPECT_EQ((*v)["height"], 1920);
    EXPECT_EQ((*v)["r_frame_rate"], "30/1");
    EXPECT_EQ((*a)["codec_name"], "aac");
    EXPECT_EQ((*a)["sample_rate"], "48000");
    EXPECT_EQ((*a)["channels"], 2);
    EXPECT_NEAR(durationOf(probe), 1.0, 0.03);
    // moov ahead of mdat: the file starts playing before it is fully read.
    std::ifstream f(out, std::ios::binary);
    std::string head(4096, '\0');
    f.read(head.data(), head.size());
    ASSERT_NE(head.find("moov"), std::string::npos);
    // Only the first 4096 bytes were read, so an mdat that is not among them lies further on,
    // which also counts as being after moov.
    EXPECT_TRUE(head.find("mdat") == std::string::npos || head.find("moov") < head.find("mdat"));
    // Progress: increasing, steps of at least 0.01, never 1 (that is the caller's).
    ASSERT_FALSE(progress.empty());
    // The tiny slack covers rounding: two doubles meant to be 0.01 apart can differ by slightly
    // less.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.01 - 1e-12);
    EXPECT_LE(progress.back(), 0.99);
}

TEST_F(ExportTest, KeyFramesAtMostTwoSecondsApartAndBitRateNearTheRule) {
    const std::string src = fixture({.seconds = 5});
    // At 10 fps the five seconds make 50 frames, and a gap of two seconds between key frames is 20
    // frames.
    const std::string out = runExport(spec({{"a", src}}, {seg("a", 0, 5000)}, {{"bitrate", 600000}}, 320, 180, 10));
    const std::string frames = Fixtures::run(
        "ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame", "-of", "csv=p=0", out});
    std::vector<int> keys;
    int i = 0;
    // ffprobe prints 1 for a key frame and 0 for another, one frame to a line. Only these digits
    // advance the index, so commas and line breaks do not disturb the count.
    for (char c : frames)
        if (c == '0' || c == '1') {
            if (c == '1') keys.push_back(i);
            ++i;
        }
    EXPECT_EQ(i, 50);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0], 0);
    for (size_t k = 1; k < keys.size(); ++k) EXPECT_LE(keys[k] - keys[k - 1], 20);
    const auto probe = Fixtures::probe(out);
    const double rate = std::stod((*stream(probe, "video"))["bit_rate"].get<std::string>());
    // Five seconds give rate control little time to settle, so anything from 350000 to 850000 bits
    // per second passes.
    EXPECT_NEAR(rate, 600000, 250000);
}

TEST_F(ExportTest, CutsAndSpeedShowTheRightSourceFrames) {
    const std::string src = fixture({.seconds = 4});
    // 0..1 s: frames 30..59; 1..2 s: frames 0..59 at double speed.
    const std::string out = runExport(
        spec({{"a", src}}, {seg("a", 1000, 2000), seg("a", 0, 2000, {{"speed", 2.0}})}, {{"quality", "max"}}));
    const auto probe = Fixtures::probe(out);
    EXPECT_NEAR(durationOf(probe), 2.0, 0.03);
    // Output frame 15 is 15 frames into the first piece, 30 + 15 = 45. Frame 45 is 15 frames into
    // the second, which at double speed gives 15 x 2 = 30, and the last frame gives 29 x 2 = 58.
    // Frames 29 and 30 stand on either side of the cut, where an error of one frame would show.
    struct Case {
        int n;
        int frame;
    } cases[] = {{0, 30}, {15, 45}, {29, 59}, {30, 0}, {45, 30}, {59, 58}};
    for (const auto& c : cases) EXPECT_EQ(indexAt(out, c.n), c.frame) << c.n;
}

TEST_F(ExportTest, SameSizeHdFramesPassStraightToTheEncoder) {
    const std::string src = fixture({.width = 1280, .height = 720, .seconds = 1});
    const std::string out = runExport(spec({{"a", src}}, {seg("a", 200, 1000)}, {{"quality", "max"}}, 1280, 720));
    EXPECT_NEAR(durationOf(Fixtures::probe(out)), 0.8, 0.03);
    // The piece starts at 200 ms, which is source frame 6, hence n + 6. Its 800 ms make 24 frames,
    // so 23 is the last.
    for (int n : {0, 12, 23}) EXPECT_EQ(indexAt(out, n), n + 6) << n;
}

// A red clip of `size` whose pixels and tags follow `matrix` and `range` ("" leaves the
// stream untagged, which an SD picture reads as BT.601).
std::string redClip(const std::string& size, const std::string& pixFmt, const std::string& matrix,
                    const std::string& range) {
    // The scale filter converts the pixels while the options added below write the tags, and the
    // two have to agree: a tag alone would only relabel the picture. With libx264 and 8-bit video,
    // crf 0 is lossless, so compression does not shift the red.
    std::vector<std::string> args{"-f", "lavfi", "-i", "color=c=red:s=" + size + ":r=30:d=0.5", "-vf",
                                  "scale=out_color_matrix=" + (matrix.empty() ? "bt601" : matrix) +
                                      ":out_range=" + range + ",format=" + pixFmt,
                                  "-c:v", "libx264", "-crf", "0"};
    // One name serves for matrix, primaries and transfer, which works because ffmpeg knows both
    // bt709 and smpte170m in all three roles.
    if (!matrix.empty())
        for (std::string k : {"-colorspace", "-color_primaries", "-color_trc"}) args.insert(args.end(), {k, matrix});
    args.insert(args.end(), {"-color_range", range});
    // The name spells out every argument, so clips that differ get different file names.
    return Fixtures::ffmpeg("red-" + size + "-" + pixFmt + "-" + (matrix.empty() ? "untagged" : matrix) + "-" +
                                range + ".mp4",
                            args)
        .string();
}

// The reader hands a decoded picture on untouched only when it already is the output frame
// (size, 4:2:0, BT.709 limited range); any other source is converted, so every case ends as
// BT.709 limited-range red (Y 63).
TEST_F(ExportTest, OnlySourcesThatMatchTheOutputSkipConversion) {
    struct Case {
        const char* name;
        std::string size, pixFmt, matrix, range;
        bool passes;
    } cases[] = {
        {"matching", "160x90", "yuv420p", "bt709", "tv", true},
        {"untagged SD (BT.601)", "160x90", "yuv420p", "", "tv", false},
        {"tagged BT.601", "160x90", "yuv420p", "smpte170m", "tv", false},
        {"full range", "160x90", "yuvj420p", "bt709", "pc", false},
        {"4:4:4", "160x90", "yuv444p", "bt709", "tv", false},
        {"larger", "320x180", "yuv420p", "bt709", "tv", false},
    };
    for (const auto& c : cases) {
        const std::string src = redClip(c.size, c.pixFmt, c.matrix, c.range);
        const EncodableMap s = spec({{"a", src}}, {seg("a", 0, 500)}, {});
        auto renderer = std::make_shared<FrameRenderer>(s, 160, 90, false);
        CompositionBuilder::Built built = CompositionBuilder::build(s, std::make_shared<RendererBox>(renderer));
        CompositionVideoReader reader(built.composition, built.instructions, 30,
                                      CompositionVideoReader::Target{160, 90, AV_PIX_FMT_YUV420P});
        VideoDecoder decoder(src);
        int frames = 0;
        while (av::FramePtr f = reader.next()) {
            ASSERT_EQ(f->format, AV_PIX_FMT_YUV420P) << c.name;
            ASSERT_EQ(f->width, 160) << c.name;
            ASSERT_EQ(f->height, 90) << c.name;
            // The centre pixel of the luma plane. BT.709 limited-range red is 16 + 219 x 0.2126 =
            // 62.6, so 63; BT.601 red left unconverted would be 16 + 219 x 0.299 = 81.5, far
            // outside the margin of 3.
            EXPECT_NEAR(f->data[0][45 * f->linesize[0] + 80], 63, 3) << c.name << ", frame " << frames;
            // In 4:2:0 the chroma planes are half as wide and high, so the centre is column 40,
            // row 22. Plane 2 is Cr, which is 240 for pure red in either matrix; the luma check is
            // the one that tells the matrices apart.
            EXPECT_NEAR(f->data[2][22 * f->linesize[2] + 40], 240, 3) << c.name << ", frame " << frames;
            // The edit starts at source time 0 and both run at 30 fps, so output frame n and
            // source time n / 30 name the same picture. The added microsecond keeps rounding from
            // choosing the frame before.
            if (c.passes) {
                // The decoder's own picture, not a copy drawn from it.
                const AVFrame* d = decoder.frameAt(f->pts / 30.0 + 1e-6);
                // Compared row by row because linesize can be larger than the 160 visible bytes,
                // and the padding after them need not match.
                for (int y = 0; y < 90; ++y)
                    ASSERT_EQ(std::memcmp(f->data[0] + y * f->linesize[0], d->data[0] + y * d->linesize[0], 160), 0)
                        << c.name << ", frame " << frames << ", row " << y;
            }
            ++frames;
            reader.recycle(std::move(f));
        }
        // 500 ms at 30 fps are 15 frames, whether or not they had to be converted.
        EXPECT_EQ(frames, 15) << c.name;
        if (c.passes) EXPECT_EQ(reader.plainFrames(), 15) << c.name;
    }
}

// A decoded picture handed on as it is holds its decoder's buffer: handed back, it is let go
// rather than pooled for the frames the reader draws itself.
TEST_F(ExportTest, HandedBackDecodedPicturesAreLetGo) {
    const std::string src = redClip("160x90", "yuv420p", "bt709", "tv");
    const EncodableMap s = spec({{"a", src}}, {seg("a", 0, 500)}, {});
    auto renderer = std::make_shared<FrameRenderer>(s, 160, 90, false);
    CompositionBuilder::Built built = CompositionBuilder::build(s, std::make_shared<RendererBox>(renderer));
    // One decoding thread, and the pictures handed back once decoding has ended: a decoder's
    // threads take references to the pictures they decode from at any moment, even while the
    // decoder drains at the end, and one thread has no others to share them with.
    CompositionVideoReader reader(built.composition, built.instructions, 30,
                                  CompositionVideoReader::Target{160, 90, AV_PIX_FMT_YUV420P}, 0,
                                  std::make_shared<DecoderShelf>(1));
    std::vector<av::FramePtr> frames;
    while (av::FramePtr f = reader.next()) frames.push_back(std::move(f));
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // This extra reference keeps the buffer alive after the frame is handed back, so its count
        // can be read on both sides of recycle(). If the reader frees the frame the count drops by
        // one; if it pooled the frame, the count would stay the same.
        av::BufferPtr held(av_buffer_ref(frames[i]->buf[0]));
        const int refs = av_buffer_get_ref_count(held.get());
        reader.recycle(std::move(frames[i]));
        EXPECT_LT(av_buffer_get_ref_count(held.get()), refs) << "frame " << i;
    }
    // Confirms that the loop above looked at passed-through pictures only, not at frames the
    // reader drew.
    EXPECT_EQ(reader.plainFrames(), int(frames.size()));
}

// A decoded picture handed on as it is still carries the type its source gave it; the
// encoder must choose its own (an all-intra source would otherwise make every frame a key frame).
TEST_F(ExportTest, PassedThroughFramesLeaveTheirTypesToTheEncoder) {
    // "-g 1" makes every source frame a key frame. The size, 4:2:0 format and BT.709 limited-range
    // tags match the output, which is the condition for handing pictures on unchanged.
    const std::string src = Fixtures::ffmpeg(
        "all-intra-bt709.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=2", "-vf", "scale=out_color_matrix=bt709,format=yuv420p",
         "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-c:v",
         "libx264", "-g", "1"}).string();
    const std::string out = runExport(spec({{"a", src}}, {seg("a", 0, 2000)}, {{"quality", "max"}}));
    std::istringstream types(Fixtures::run(
        "ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", out}));
    int frames = 0, intra = 0;
    for (std::string t; std::getline(types, t);) {
        if (t.empty()) continue;
        ++frames;
        // Adds 1 for a line that begins with I. With position 0, rfind looks at the start of the
        // line only, so anything ffprobe prints after the letter does not matter.
        intra += t.rfind('I', 0) == 0;
    }
    EXPECT_EQ(frames, 60);
    // Key frames at most two seconds apart: one here.
    EXPECT_EQ(intra, 1);
}

// A solid-colour clip made with the ffmpeg command.
std::string colourClip(const std::string& colour, double seconds) {
    // The file is named by its colour alone and an existing one is reused, so every call for one
    // colour must ask for the same length.
    const std::string out = (Fixtures::folder() / ("solid-" + colour + ".mp4")).string();
    if (!std::filesystem::exists(out))
        Fixtures::run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 "color=c=" + colour + ":s=160x90:r=30:d=" + std::to_string(seconds), "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", out});
    return out;
}

TEST_F(ExportTest, TransitionWindowBlendsAroundTheCutAndKeepsTheLength) {
    const std::string red = colourClip("red", 3), blue = colourClip("blue", 3);
    // The transition belongs to the outgoing segment. Its 600 ms are centred on the cut and do not
    // shorten the edit: 2 s + 2 s stay 4 s.
    const std::string out = runExport(spec({{"r", red}, {"b", blue}},
                                           {seg("r", 0, 2000, {{"tr", EncodableMap{{"k", "dissolve"}, {"d", 600}}}}),
                                            seg("b", 0, 2000)},
                                           {{"quality", "max"}}));
    EXPECT_NEAR(durationOf(Fixtures::probe(out)), 4.0, 0.03);
    // Window 1.7..2.3 s: red before, blue after, both halfway at the cut.
    auto at = [&](int n) { return Fixtures::extractFrame(out, n == 0 ? 0.0 : n / 30.0 - 0.001).pixelColor(80, 45); };
    // Frame 48 is at 1.6 s and frame 72 at 2.4 s, each 0.1 s outside the window; frame 60 is the
    // cut itself at 2.0 s.
    EXPECT_GT(at(48).red(), 200);
    EXPECT_LT(at(48).blue(), 40);
    const QColor mid = at(60);
    EXPECT_GT(mid.red(), 100);
    EXPECT_GT(mid.blue(), 100);
    EXPECT_GT(at(72).blue(), 200);
    EXPECT_LT(at(72).red(), 40);
}

TEST_F(ExportTest, ReframesLandscapeIntoPortraitAndFitsOverColour) {
    const std::string src = fixture({.width = 320, .height = 180, .seconds = 1});
    // Fill, centred: the middle of the portrait frame is the middle of the source.
    const std::string filled = runExport(
        spec({{"a", src}}, {seg("a", 0, 1000)}, {{"quality", "max"}}, 180, 320));
    const QImage f = Fixtures::extractFrame(filled, 0.1);
    const QImage s = Fixtures::extractFrame(src, 0.1);
    ASSERT_EQ(f.size(), QSize(180, 320));
    // Filling the portrait frame scales the source by 320 / 180 = 1.78 and crops its sides, but
    // the centre stays put: (90, 160) shows source pixel (160, 90). The margin of 40 levels allows
    // for scaling and a second encoding.
    EXPECT_LE(std::abs(qRed(f.pixel(90, 160)) - qRed(s.pixel(160, 90))), 40);
    // Fit over red (alpha ignored): bars above and below the picture.
    EncodableMap fitSpec = spec({{"a", src}}, {seg("a", 0, 1000)}, {{"quality", "max"}}, 180, 320);
    // The bytes are alpha, red, green, blue: 80 FF 00 00. The value does not fit a signed 32-bit
    // integer, hence the int64_t.
    fitSpec.set("background", EncodableMap{{"kind", "color"}, {"color", int64_t(0x80FF0000)}});
    const QImage g = Fixtures::extractFrame(runExport(fitSpec), 0.1);
    // Fitted to a width of 180 the picture is 180 x 180 / 320 = 101 rows high, which leaves about
    // 109 rows of background above and below; all four rows lie in those bars.
    for (int y : {5, 60, 260, 315}) {
        const QColor c = g.pixelColor(90, y);
        EXPECT_GT(c.red(), 200) << y;
        EXPECT_LT(c.green(), 50) << y;
    }
    // The picture (101 rows high) sits in the middle.
    EXPECT_LT(g.pixelColor(90, 160).red() - g.pixelColor(90, 160).green(), 150);
}

// Every decoded frame of a file, as one text per frame.
std::vector<std::string> frameDigests(const std::string& path) {
    std::vector<std::string> out;
    // The framemd5 output has header lines that begin with # and then one comma-separated line per
    // frame, with the digest of the decoded picture last. Only that field is kept, so time stamps
    // and sizes play no part in a comparison.
    std::istringstream lines(Fixtures::run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"}));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

TEST_F(ExportTest, CompositedExportsAreTheSameEveryTime) {
    const std::string portrait = fixture({.width = 180, .height = 320, .seconds = 1});
    const std::string landscape = fixture({.width = 320, .height = 180, .seconds = 1});
    // A same-size picture whose middle second has an effect (plain frames
    // before and after), and a landscape one reframed into portrait with a
    // transition: every frame of it goes through the compositing image.
    EncodableMap windowed = spec({{"a", portrait}}, {seg("a", 0, 1000)}, {}, 180, 320);
    windowed.set("effects", EncodableList{EncodableMap{{"id", "vignette"}, {"s", 250}, {"e", 750}, {"intensity", 0.6}}});
    EncodableMap reframed = spec({{"a", landscape}},
                                 {seg("a", 0, 500, {{"tr", EncodableMap{{"k", "dissolve"}, {"d", 300}}}}),
                                  seg("a", 500, 1000)},
                                 {}, 180, 320);
    // Frames of the output's own size with a grade and a dissolve: drawn row by row.
    EncodableMap graded = spec({{"a", landscape}},
                               {seg("a", 0, 500, {{"tr", EncodableMap{{"k", "dissolve"}, {"d", 300}}}}),
                                seg("a", 500, 1000)},
                               {}, 320, 180);
    // Every colour channel gets its own gain, and red and blue an offset as well, so the grade
    // changes all three.
    graded.set("grade", EncodableMap{{"m", EncodableList{1.2, 0, 0, 0, -20, 0, 1.1, 0, 0, 0, 0, 0, 0.9, 0, 10,
                                                         0, 0, 0, 1, 0}}});
    struct Case {
        const char* name;
        EncodableMap edit;
        EncodableMap output;
    } cases[] = {
        {"windowed h264", windowed, {{"quality", "low"}}},
        {"graded dissolve h264", graded, {{"quality", "low"}}},
        {"reframed h264", reframed, {{"quality", "low"}}},
        {"reframed prores", reframed, {{"format", "mov"}, {"codec", "prores422"}}},
    };
    for (const auto& c : cases) {
        EncodableMap s = c.edit;
        s.set("output", c.output);
        std::vector<std::string> first;
        // The first run is the reference for the other three. This shows that the result repeats,
        // not that it is right. A picture that depends on thread timing or on leftover memory may
        // differ only now and then, so a single repeat could miss it.
        for (int run = 0; run < 4; ++run) {
            const std::vector<std::string> frames = frameDigests(runExport(s));
            // Each edit lasts 1000 ms, and a dissolve does not shorten it, so 30 frames are due at
            // 30 fps. The assertion also protects the loop below, which indexes both lists by the
            // same n.
            ASSERT_EQ(frames.size(), 30u) << c.name;
            if (run == 0) {
                first = frames;
                continue;
            }
            for (size_t n = 0; n < frames.size(); ++n)
                EXPECT_EQ(frames[n], first[n]) << c.name << ", run " << run << ", frame " << n;
        }
    }
}

TEST_F(ExportTest, EachFormatProbesRight) {
    const std::string src = fixture({.seconds = 1, .audio = true});
    struct Case {
        EncodableMap output;
        std::string ext, video, audio, pix, tag;  // pix: the pixel format, or the ProRes profile
    } cases[] = {
        {{{"format", "mov"}, {"codec", "prores422hq"}}, ".mov", "prores", "pcm_s24le", "HQ", ""},
        {{{"format", "mov"}, {"codec", "prores4444"}}, ".mov", "prores", "pcm_s24le", "4444", ""},
        {{{"format", "mov"}, {"codec", "hevc"}}, ".mov", "hevc", "pcm_s24le", "yuv420p", "hvc1"},
        {{{"format", "webm"}, {"codec", "vp9"}}, ".webm", "vp9", "opus", "yuv420p", ""},
        {{{"format", "m4a"}}, ".m4a", "", "aac", "", ""},
        {{{"format", "wav"}}, ".wav", "", "pcm_s16le", "", ""},
    };
    for (const auto& c : cases) {
        const std::string out = runExport(spec({{"a", src}}, {seg("a", 0, 1000)}, c.output));
        SCOPED_TRACE(out);
        EXPECT_EQ(std::filesystem::path(out).extension(), c.ext);
        const auto probe = Fixtures::probe(out);
        const auto* v = stream(probe, "video");
        // An empty video name marks a sound-only format, whose file must have no video stream at
        // all, not even an empty one.
        if (c.video.empty()) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_TRUE(v);
            EXPECT_EQ((*v)["codec_name"], c.video);
            // Both ProRes variants report the codec name "prores"; the profile is what tells HQ
            // from 4444.
            EXPECT_EQ(c.video == "prores" ? (*v)["profile"] : (*v)["pix_fmt"], c.pix);
            // Apple's players expect HEVC in a movie file to be tagged hvc1, not hev1, so the tag
            // matters even when the stream itself is right.
            if (!c.tag.empty()) {
                EXPECT_EQ((*v)["codec_tag_string"], c.tag);
            }
        }
        const auto* a = stream(probe, "audio");
        ASSERT_TRUE(a);
        EXPECT_EQ((*a)["codec_name"], c.audio);
        EXPECT_EQ((*a)["sample_rate"], "48000");
        EXPECT_NEAR(durationOf(probe), 1.0, 0.05);
    }
}

TEST_F(ExportTest, AudioFilesArePaddedToTheCompositionLength) {
    const std::string withSound = fixture({.seconds = 1, .audio = true});
    const std::string silent = fixture({.seconds = 2});
    for (const char* format : {"wav", "m4a"}) {
        const std::string out =
            runExport(spec({{"a", withSound}, {"b", silent}}, {seg("a", 0, 1000), seg("b", 0, 1500)}, {{"format", format}}));
        // 1000 ms + 1500 ms. The second clip has no sound, so the last 1.5 s of the file are
        // padding.
        EXPECT_NEAR(durationOf(Fixtures::probe(out)), 2.5, 0.05) << format;
    }
    // A movie ends its audio with the sound.
    const std::string mp4 =
        runExport(spec({{"a", withSound}, {"b", silent}}, {seg("a", 0, 1000), seg("b", 0, 1500)}, {}));
    const auto probe = Fixtures::probe(mp4);
    EXPECT_NEAR(std::stod((*stream(probe, "audio"))["duration"].get<std::string>()), 1.0, 0.05);
    EXPECT_NEAR(std::stod((*stream(probe, "video"))["duration"].get<std::string>()), 2.5, 0.05);
    // Without any sound an audio file cannot be made.
    EXPECT_EQ(failure(spec({{"b", silent}}, {seg("b", 0, 1000)}, {{"format", "wav"}})), "no audio track");
}

// A movie's sound is mixed ahead of its frames, a sound-only file's as it is written: both
// carry the same samples, every piece at its place (the movie's 24-bit, the file's 16-bit).
TEST_F(ExportTest, AMoviesSoundIsTheSoundFilesSampleForSample) {
    const std::string a = fixture({.seconds = 3, .audio = true});
    const std::string b = fixture({.seconds = 2, .audio = true});
    // The pieces last 700 + 700 + 600 + 800 + 600 = 3400 ms. They switch between two sources and
    // jump back and forth in each, so a piece placed wrongly changes the samples after it.
    const EncodableList cuts{seg("a", 0, 700), seg("b", 300, 1000), seg("a", 2000, 2600), seg("b", 100, 900),
                             seg("a", 900, 1500)};
    const std::string wav = runExport(spec({{"a", a}, {"b", b}}, cuts, {{"format", "wav"}}));
    const std::string mov = runExport(spec({{"a", a}, {"b", b}}, cuts, {{"format", "mov"}}));
    const std::vector<float> file = AudioReader(wav, 48000, 2).readAll();
    const std::vector<float> movie = AudioReader(mov, 48000, 2).readAll();
    ASSERT_EQ(movie.size(), file.size());
    // 3.4 s of stereo at 48 kHz are 326400 samples, above this bound of 288000. Without the bound,
    // two equally empty or shortened files would pass.
    ASSERT_GT(movie.size(), size_t(3 * 48000 * 2));
    size_t differ = 0;
    // One 16-bit step is 1 / 32768 = 3.05e-5, so the limit allows for the coarser rounding of the
    // sound file and little more. Differences are counted so that a failure gives one message, not
    // one per sample.
    for (size_t i = 0; i < movie.size(); ++i) differ += std::abs(movie[i] - file[i]) > 4e-5f;
    EXPECT_EQ(differ, 0u);
}

TEST_F(ExportTest, GifLoopsWithCentisecondDelays) {
    const std::string src = fixture({.width = 320, .height = 180, .seconds = 1});
    const std::string out =
        runExport(spec({{"a", src}}, {seg("a", 0, 1000)}, {{"format", "gif"}, {"gifWidth", 200}}, 320, 180));
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("GIF89a"));
    // GIF stores sizes low byte first, width in bytes 6 and 7, height in 8 and 9. The casts matter
    // where char is signed: 200 is 0xC8 and would otherwise turn negative. The shift binds tighter
    // than the |.
    EXPECT_EQ(static_cast<uint8_t>(bytes[6]) | static_cast<uint8_t>(bytes[7]) << 8, 200);
    EXPECT_EQ(static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8, 113);  // 112.5 rounded
    EXPECT_NE(bytes.indexOf("NETSCAPE2.0\x03\x01\x00\x00", 0), -1);  // loop for ever
    std::vector<int> delays;
    // Each frame has a graphic control block that begins with 21 F9 04. One byte of flags follows,
    // then the delay in hundredths of a second, low byte first, at offsets 4 and 5.
    for (int i = bytes.indexOf("\x21\xF9\x04"); i >= 0; i = bytes.indexOf("\x21\xF9\x04", i + 1))
        delays.push_back(static_cast<uint8_t>(bytes[i + 4]) | static_cast<uint8_t>(bytes[i + 5]) << 8);
    // One second at 15 frames per second. A frame lasts 6.67 hundredths, which the format cannot
    // store, so delays of 7 and 6 are mixed to total exactly 100; a constant 7 would stretch the
    // second to 105.
    ASSERT_EQ(delays.size(), 15u);
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 6), (std::vector<int>{7, 6, 7, 7, 6, 7}));
    int total = 0;
    for (int d : delays) total += d;
    EXPECT_EQ(total, 100);
}

TEST(ExportOutputRules, ParsingClampsAndBitRates) {
    const ExportOutput d = ExportOutput::parse({});
    EXPECT_EQ(d.format, "mp4");
    EXPECT_EQ(d.codec, "h264");
    EXPECT_EQ(d.quality, "high");
    EXPECT_TRUE(d.hardware);
    EXPECT_EQ(d.audioBitrate, 192000);
    // 1080 x 1920 x 30 is 62208000 pixels per second, and 0.11 bits for each gives 6842880. The
    // duration of 10 plays no part unless a target size is set.
    EXPECT_EQ(d.videoBitrate(1080, 1920, 30, 10), 6842880);

    // Numbers out of range move to the nearest limit and reals lose their fraction: 1.9 becomes 1,
    // not 2. The bit rate of 1 survives parsing; the floor of 200000 is applied later, in
    // videoBitrate().
    const ExportOutput clamped = ExportOutput::parse(
        {{"gifFps", 2}, {"gifWidth", 5000}, {"format", 3}, {"bitrate", 1.9}, {"hw", "no"}, {"audioBitrate", 96000.7}});
    EXPECT_EQ(clamped.gifFps, 5);
    EXPECT_EQ(clamped.gifWidth, 1920);
    EXPECT_EQ(clamped.format, "mp4");  // a value of another type counts as absent
    EXPECT_EQ(clamped.bitrate, 1);
    EXPECT_TRUE(clamped.hardware);
    EXPECT_EQ(clamped.audioBitrate, 96000);
    EXPECT_EQ(ExportOutput::parse({{"gifFps", 100}, {"gifWidth", 50}}).gifFps, 30);
    EXPECT_EQ(ExportOutput::parse({{"gifFps", 100}, {"gifWidth", 50}}).gifWidth, 120);

    // For a target size, 10000000 bytes x 8 / 10 s are 8000000 bits per second; 97 % of that is
    // 7760000, and the sound's 192000 comes off it. The qualities differ in bits per pixel: low
    // 0.045, medium 0.075, max 0.2. HEVC takes 0.62 of the H.264 rate, 4242585.6, with the
    // fraction dropped.
    struct Case {
        EncodableMap output;
        double duration;
        int64_t rate;
    } cases[] = {
        {{{"codec", "hevc"}}, 10, 4242585},
        {{{"quality", "low"}}, 10, 2799360},
        {{{"quality", "max"}}, 10, 12441600},
        {{{"quality", "medium"}}, 10, 4665600},
        {{{"bitrate", 1}}, 10, 200000},
        {{{"targetBytes", 10000000}}, 10, 7760000 - 192000},
        {{{"targetBytes", 100000}, {"audioBitrate", 0}}, 10, 200000},   // floor
        {{{"targetBytes", 10000000}, {"bitrate", 3000000}}, 0, 3000000},  // no duration: next rule
        {{{"targetBytes", 10000000}}, 0, 6842880},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportOutput::parse(c.output).videoBitrate(1080, 1920, 30, c.duration), c.rate)
            << EncodableValue(c.output).toDebugString();
}

TEST(ExportOutputRules, HardwareEncoderOnlyForH264AndHevcMoviesWithTheSwitchOn) {
    // The expected names do not depend on the machine: the request alone decides which encoder to
    // try. Whether that encoder opens is a separate question, put to hardwareEncoderOpens(). An
    // empty optional means that no hardware encoder is tried.
    struct Case {
        EncodableMap output;
        std::optional<std::string> encoder;
    } cases[] = {
        {{}, "h264_vaapi"},
        {{{"codec", "hevc"}}, "hevc_vaapi"},
        {{{"codec", "hevc"}, {"format", "mov"}}, "hevc_vaapi"},
        {{{"hw", false}}, std::nullopt},
        {{{"codec", "prores422"}, {"format", "mov"}}, std::nullopt},
        {{{"format", "webm"}}, std::nullopt},
        {{{"format", "gif"}}, std::nullopt},
        {{{"format", "m4a"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportOutput::parse(c.output).hardwareEncoder(), c.encoder) << EncodableValue(c.output).toDebugString();
}

namespace {
// Guards g_exportLog: Qt calls a message handler on whichever thread logs, and that need not be
// the test's own.
std::mutex g_logMutex;
std::vector<std::string> g_exportLog;
void keepExportLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // The category can be null, and building a string_view from null is undefined, so that is
    // tested first. Messages of other categories are dropped while this handler is installed.
    if (!context.category || std::string_view(context.category) != "kalvio.export") return;
    std::lock_guard lock(g_logMutex);
    g_exportLog.push_back(message.toStdString());
}
}  // namespace

// No GPU encoder opens on this machine (none is expected on a build machine):
// the switch on still exports, on the software encoder, and the log says so.
TEST_F(ExportTest, HardwareSwitchWithoutAGpuEncoderExportsInSoftwareAndSaysSo) {
    if (hardwareEncoderOpens("h264_vaapi")) GTEST_SKIP() << "a VA-API H.264 encoder opens here";
    const std::string src = fixture({.seconds = 1});
    g_exportLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepExportLog);
    const std::string hw = runExport(spec({{"a", src}}, {seg("a", 0, 500)}, {{"hw", true}}));
    const std::string sw = runExport(spec({{"a", src}}, {seg("a", 0, 500)}, {{"hw", false}}));
    // Put back before the assertions: a failing ASSERT returns from the test at once and would
    // leave the handler installed for the tests that follow.
    qInstallMessageHandler(previous);

    // Two exports but one message: the second has the switch off, so no hardware encoder is looked
    // for and there is nothing to report.
    ASSERT_EQ(g_exportLog.size(), 1u);
    EXPECT_EQ(g_exportLog[0], "export: no hardware encoder h264_vaapi opens; using the software encoder libx264");
    for (const std::string& out : {hw, sw}) {
        const auto probe = Fixtures::probe(out);
        const auto* v = stream(probe, "video");
        ASSERT_TRUE(v);
        EXPECT_EQ((*v)["codec_name"], "h264");
        std::ifstream f(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), {});
        // libx264 writes its settings into the stream as plain text that starts with this phrase,
        // so the bytes of the file show which encoder made it.
        EXPECT_NE(bytes.find("x264 - core"), std::string::npos) << "written by libx264";
    }
}

TEST(GifWriterRules, DelayGridAndFrameSize) {
    // The delays match frame end times rounded to hundredths. At 15 fps the ends 6.67, 13.33 and
    // 20 become 7, 13 and 20, so the delays are 7, 6, 7. At 30 fps 3.33, 6.67 and 10 become 3, 7
    // and 10, which gives 3, 4, 3.
    struct Case {
        int fps;
        std::vector<int> delays;
    } cases[] = {{15, {7, 6, 7, 7, 6, 7}}, {10, {10, 10, 10}}, {30, {3, 4, 3, 3, 4, 3}}};
    for (const auto& c : cases)
        for (size_t i = 0; i < c.delays.size(); ++i) EXPECT_EQ(GifWriter::delayCs(i, c.fps), c.delays[i]) << c.fps;
    // 640 x 1920 / 1080 = 1137.8, rounded to 1138.
    EXPECT_EQ(GifWriter::frameSize(1080, 1920, 640), std::make_pair(640, 1138));
    EXPECT_EQ(GifWriter::frameSize(320, 180, 1920), std::make_pair(320, 180));  // never enlarged
}

TEST_F(ExportTest, BadRequestsFailClearly) {
    const std::string src = fixture({.seconds = 1});
    // The whole message is compared, so a change of wording shows up here. The width of 161 is
    // refused for being odd: 4:2:0 chroma is halved in both directions and needs even sizes.
    struct Case {
        EncodableMap spec;
        std::string error;
    } cases[] = {
        {spec({{"a", src}}, {seg("a", 0, 1000)}, {{"format", "../../x"}}), "reader failed: unsupported format"},
        {spec({{"a", src}}, {seg("a", 0, 1000)}, {}, 0, 90), "reader failed: invalid size 0x90"},
        {spec({{"a", src}}, {seg("a", 0, 1000)}, {}, 161, 90), "reader failed: invalid size 161x90"},
        {spec({{"a", src}}, {seg("a", 0, 1000)}, {}, 100000, 90), "reader failed: invalid size 100000x90"},
        {spec({{"a", src}}, {seg("a", 0, 1000)}, {}, 160, 90, 0), "reader failed: invalid frame rate 0"},
        {spec({{"a", src}}, {}, {}), "reader failed: empty timeline"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.spec), c.error);
    // Reals far outside any frame rate or size are named as given, not wrapped.
    struct Given {
        const char* key;
        double value;
        std::string error;
    } given[] = {
        {"fps", 1e300, "reader failed: invalid frame rate 1e+300"},
        {"fps", -1e300, "reader failed: invalid frame rate -1e+300"},
        {"fps", 4294967326.0, "reader failed: invalid frame rate 4.29497e+09"},
        {"fps", 240.9, "no failure"},
        {"width", 1e300, "reader failed: invalid size 1e+300x90"},
        {"height", std::numeric_limits<double>::infinity(), "reader failed: invalid size 160xinf"},
    };
    // 4294967326 is 2^32 + 30, which would pass as a valid 30 if it were cut to 32 bits. The
    // messages carry six significant digits, hence 4.29497e+09. The rate of 240.9 is accepted and
    // stands here as the case that must not fail.
    for (const auto& g : given) {
        EncodableMap s = spec({{"a", src}}, {seg("a", 0, 100)}, {{"quality", "low"}});
        s.set(g.key, g.value);
        EXPECT_EQ(failure(s), g.error) << g.key << " " << g.value;
    }
}

TEST_F(ExportTest, CacheNamesNeverCollide) {
    const std::string a = reserveExportPath("mp4"), b = reserveExportPath("mp4");
    EXPECT_NE(a, b);
    // Reserving a path creates the file, so the name is taken from that moment and a second
    // request has to find another.
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
}

TEST_F(ExportTest, CancelMidwayFailsAndLeavesNoFile) {
    const std::string src = fixture({.seconds = 2});
    ProExporter pro;
    std::string error;
    std::atomic<int> reports{0};
    // The path is reserved only to learn which folder the exports are written to.
    const auto folder = std::filesystem::path(reserveExportPath("x")).parent_path();
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
        return names;
    };
    // Taken after the reservation above has made its own file, which would otherwise look like
    // something the export left behind.
    const auto before = listing();
    std::thread t([&] {
        // An exception that leaves a thread's function ends the process, so it has to be caught in
        // here and carried out as text.
        try {
            pro.run(spec({{"a", src}}, {seg("a", 0, 2000)}, {{"format", "mov"}, {"codec", "prores422hq"}}, 640, 360),
                    [&](double) {
                        // The third report comes when writing is under way, so there is unfinished
                        // output to remove. Setting the flag does not stop anything by itself;
                        // run() notices it and throws.
                        if (++reports == 3) pro.cancelled = true;
                    });
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // The join also makes it correct to read error here without a lock, since the other thread
    // wrote it.
    t.join();
    EXPECT_EQ(error, "reader failed: cancelled");
    EXPECT_EQ(listing(), before);
}

// Through the engine channel: progress events, the delivered file in Movies as the answer,
// nothing left in the cache.
TEST_F(ExportTest, ChannelExportDeliversIntoMoviesAndKeepsNoCacheCopy) {
    const std::string src = fixture({.seconds = 1, .audio = true});
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures;
    tk::LocalMessengerPair pair;
    tk::PluginRegistrar registrar("KalvioEnginePlugin", pair.platform(), textures);
    auto plugin = KalvioEnginePlugin::registerWith(registrar);
    tk::MethodChannel app("kalvio/engine", pair.app());
    std::vector<double> progress;
    tk::EventListener listener;
    listener.onEvent = [&](const EncodableValue& v) { progress.push_back(v.asDouble()); };
    auto sub = tk::EventChannel("kalvio/engine/progress", pair.app()).listen(listener);
    // Lets the event loop deliver the subscription to the engine's side before the export starts,
    // since events sent earlier would have no listener.
    QTest::qWait(20);
    const auto cache = std::filesystem::path(reserveExportPath("x")).parent_path();
    // Lists only names that begin with "export", so other files coming and going in the cache
    // folder do not affect the comparison.
    auto exportsInCache = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(cache))
            if (e.path().filename().string().rfind("export", 0) == 0) names.insert(e.path().filename());
        return names;
    };
    const auto cachedBefore = exportsInCache();

    // A copy made inside the reply callback. It separates the events that came before the answer
    // from those that came later, which the full list alone could not do.
    std::vector<double> progressAtReply;
    auto call = [&](const std::string& method, EncodableValue args) {
        std::optional<tk::MethodResponse> got;
        app.invokeMethod(method, std::move(args), [&](tk::MethodResponse r) {
            got = std::move(r);
            progressAtReply = progress;
        });
        // Waits by running the event loop, not by blocking: the answer arrives through that loop,
        // so a plain sleep on this thread would hold it back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 120000));
        return got.value_or(tk::MethodResponse::error("timeout", "", {}));
    };
    auto r = call("export", spec({{"a", src}}, {seg("a", 0, 1000)}, {{"format", "gif"}}));
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const std::string path = r.value.asString();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), Exporter::moviesFolder());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".gif");
    EXPECT_EQ(exportsInCache(), cachedBefore);
    // The final 1.0 is the last event, and it arrived before the answer.
    ASSERT_FALSE(progressAtReply.empty());
    EXPECT_EQ(progressAtReply.back(), 1.0);
    QTest::qWait(50);  // short on purpose: only gives a late progress event its chance to arrive
    EXPECT_EQ(progress, progressAtReply);
    // Leaves out the last entry, the 1.0 checked above. Writing i + 1 < size avoids size() - 1,
    // which would wrap round for an empty list.
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 0.99);
    // The reveal is not tied to the answer and may follow it, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return revealed.size() == 1; }, 30000));
    EXPECT_EQ(revealed[0], path);

    // Same second, same name: the second delivery takes a free one.
    const std::string spare1 = reserveExportPath("gif"), spare2 = reserveExportPath("gif");
    // The reserved paths already exist as files, so copying needs overwrite_existing or it would
    // fail.
    std::filesystem::copy_file(path, spare1, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(path, spare2, std::filesystem::copy_options::overwrite_existing);
    auto second = Exporter::deliverToMovies(spare1);
    auto third = Exporter::deliverToMovies(spare2);
    ASSERT_TRUE(second && third);
    EXPECT_NE(*second, *third);
    // Delivery moves the file and does not copy it: both cache files must be gone.
    EXPECT_FALSE(std::filesystem::exists(spare1));
    EXPECT_FALSE(std::filesystem::exists(spare2));

    // "saveToLibrary" false: the file stays in the cache, and that is the answer.
    EncodableMap noCopy = spec({{"a", src}}, {seg("a", 0, 1000)}, {{"format", "wav"}});
    noCopy.set("saveToLibrary", false);
    r = call("export", noCopy);
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    EXPECT_EQ(std::filesystem::path(r.value.asString()).parent_path(), cache);
    EXPECT_TRUE(std::filesystem::exists(r.value.asString()));
    QTest::qWait(50);
    EXPECT_EQ(revealed.size(), 3u);  // the two direct deliveries above, none for this export

    // Without an "output" map: an MPEG-4 file, always delivered.
    EncodableMap session = spec({{"a", src}}, {seg("a", 0, 1000)}, {});
    // spec() always adds the key, so it has to be taken out again. A missing map is a different
    // request from an empty one: without it, "saveToLibrary" false has no effect.
    session.erase("output");
    session.set("saveToLibrary", false);
    r = call("export", session);
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    EXPECT_EQ(std::filesystem::path(r.value.asString()).extension(), ".mp4");
    EXPECT_EQ(std::filesystem::path(r.value.asString()).parent_path(), Exporter::moviesFolder());
    // One reveal from the first export, two from the direct deliveries and one from this export.
    ASSERT_TRUE(QTest::qWaitFor([&] { return revealed.size() == 4; }, 30000));

    // Failures answer with code "export".
    r = call("export", spec({{"a", src}}, {}, {}));
    EXPECT_EQ(r.errorCode, "export");
    EXPECT_EQ(r.errorMessage, "reader failed: empty timeline");
}

}  // namespace export_test
