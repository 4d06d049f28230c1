#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio_reader.h"
#include "media/av_ptr.h"
#include "media/engine_error.h"
#include "media/frame.h"
#include "media/frame_converter.h"
#include "media/media_source.h"
#include "media/media_writer.h"
#include "media/video_decoder.h"
#include "../counting_clip.h"
#include "../damaged_media.h"
#include "support/files.h"
#include "support/fixtures.h"

using namespace kalvio;
using kalvio::testing::countingClip;
using tessaro::test::Fixtures;
using tessaro::test::pathIn;

namespace {

// Frame number encoded in the counting clip's luma (8 per frame).
int frameNumber(const AVFrame* f) {
    return static_cast<int>(std::lround(f->data[0][32 * f->linesize[0] + 32] / 8.0));
}

}  // namespace

TEST(Rotation, DisplayMatrixAnglesMapToClockwiseDegrees) {
    struct Case {
        double ccw;
        int expected;
    } cases[] = {{0, 0}, {-90, 90}, {90, 270}, {180, 180}, {-180, 180}, {-0.4, 0}, {-89.6, 90}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(rotationFromDisplayAngle(c.ccw), c.expected) << c.ccw;
}

TEST(Rotation, QuarterTurnsSwapSidesExactly) {
    EXPECT_EQ(orientSize(1920, 1080, 90).width, 1080);
    EXPECT_EQ(orientSize(1920, 1080, 90).height, 1920);
    EXPECT_EQ(orientSize(1920, 1080, 270).width, 1080);
    EXPECT_EQ(orientSize(1920, 1080, 180).width, 1920);
    const OrientedSize tilted = orientSize(100, 100, 45);
    EXPECT_NEAR(tilted.width, 141.42, 0.01);
}

class MediaTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
};

TEST_F(MediaTest, SourceFindsStreamsDurationAndRotation) {
    const std::string plain = Fixtures::video({.seconds = 2, .audio = true}).string();
    auto src = MediaSource::open(plain);
    EXPECT_TRUE(src->hasVideo());
    EXPECT_TRUE(src->hasAudio());
    EXPECT_NEAR(src->duration(), 2.0, 0.05);
    EXPECT_EQ(src->orientedSize().rotation, 0);
    EXPECT_NEAR(src->nominalFrameRate(), 30.0, 1e-6);

    struct Case {
        int tag;
        int rotation;
    } cases[] = {{270, 90}, {90, 270}, {180, 180}};
    for (const auto& c : cases) {
        auto rotated =
            MediaSource::open(Fixtures::video({.audio = true, .rotation = (360 - c.tag) % 360}).string());
        const OrientedSize o = rotated->orientedSize();
        EXPECT_EQ(o.rotation, c.rotation) << c.tag;
        EXPECT_EQ(o.width, c.rotation == 180 ? 160 : 90) << c.tag;
        EXPECT_EQ(o.height, c.rotation == 180 ? 90 : 160) << c.tag;
    }
}

TEST_F(MediaTest, PicturesAreNotVideoTracks) {
    auto cover = MediaSource::open(Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string());
    EXPECT_FALSE(cover->hasVideo());
    EXPECT_TRUE(cover->hasAudio());
    auto still = MediaSource::open(Fixtures::image({.width = 64, .height = 48, .format = "jpg", .solidColor = "blue"}).string());
    EXPECT_FALSE(still->hasVideo());
    EXPECT_FALSE(still->hasAudio());
    EXPECT_THROW(MediaSource::open((Fixtures::folder() / "missing.mp4").string()), MediaError);
}

TEST_F(MediaTest, FrameAtReturnsTheFrameWhoseIntervalHoldsTheTime) {
    VideoDecoder dec(countingClip(3));
    // Forward in small steps: every frame exact, no seeking after the start.
    for (int i = 0; i < 60; ++i) {
        const double t = i * 0.05;
        const AVFrame* f = dec.frameAt(t);
        EXPECT_EQ(frameNumber(f), static_cast<int>(std::floor(t * 10 + 1e-9))) << t;
    }
    EXPECT_EQ(dec.seekCount(), 0);

    // Backwards and across key frames.
    struct Case {
        double t;
        int frame;
    } cases[] = {{2.95, 29}, {0.0, 0}, {1.55, 15}, {0.99, 9}, {-1.0, 0}, {10.0, 29}, {1.0, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(frameNumber(dec.frameAt(c.t)), c.frame) << c.t;
    }
    EXPECT_GT(dec.seekCount(), 0);
}

TEST_F(MediaTest, AFreshDecoderSeeksToAFirstRequestFarFromTheStart) {
    // An export opens a decoder for each piece; one that starts late in a
    // long file must not decode everything before it.
    struct Case {
        double t;
        int frame;
        bool seeks;
    } cases[] = {{0.0, 0, false}, {1.25, 12, false}, {2.55, 25, true}, {2.95, 29, true}};
    for (const auto& c : cases) {
        VideoDecoder dec(countingClip(3));
        EXPECT_EQ(frameNumber(dec.frameAt(c.t)), c.frame) << c.t;
        EXPECT_EQ(dec.seekCount() > 0, c.seeks) << c.t;
        EXPECT_EQ(frameNumber(dec.frameAt(c.t + 0.1)), std::min(c.frame + 1, 29)) << c.t;
    }
}

TEST_F(MediaTest, EverySeekLandsOnItsFrameThoughPicturesBeforeItAreSkipped) {
    // B-frames that nothing refers to are not decoded on the way to a seek's
    // time: whichever frame is asked for, after a seek back to it, is exact.
    VideoDecoder dec(countingClip(3));
    for (int i = 0; i < 30; ++i) {
        dec.frameAt(2.95);  // the last frame: the request below seeks back
        const double t = i / 10.0 + 0.05;
        EXPECT_EQ(frameNumber(dec.frameAt(t)), i) << t;
        EXPECT_EQ(frameNumber(dec.frameAt(t + 0.1)), std::min(i + 1, 29)) << t;  // and reading on from there
    }
}

TEST_F(MediaTest, JumpsAheadDecodeOnWithoutSeekingAndLandOnTheirFrame) {
    // A request up to 2 s ahead reads on from the frame at hand, skipping the pictures
    // nothing refers to until just before it (the preview's clicks a little further on).
    struct Case {
        double from, to;
    } cases[] = {{0.05, 0.45}, {0.05, 1.95}, {0.55, 1.25}, {0.95, 2.85}, {1.05, 1.35}, {1.45, 2.05}};
    for (const auto& c : cases) {
        VideoDecoder dec(countingClip(3));
        EXPECT_EQ(frameNumber(dec.frameAt(c.from)), static_cast<int>(c.from * 10)) << c.from;
        const int want = static_cast<int>(c.to * 10);
        EXPECT_EQ(frameNumber(dec.frameAt(c.to)), want) << c.from << " -> " << c.to;
        EXPECT_EQ(frameNumber(dec.frameAt(c.to + 0.1)), std::min(want + 1, 29)) << c.to;
        EXPECT_EQ(dec.seekCount(), 0) << c.from << " -> " << c.to;
    }
}

TEST_F(MediaTest, ASeekDecodesUpToItsFrameAndNoFurther) {
    // Every frame a reference picture and one decoding thread: the codec holds nothing back,
    // so the pictures a request costs are exactly those from the key frame to its frame. The
    // frame after it is decoded only once a request reaches it.
    const std::string path = Fixtures::ffmpeg("counting-nob.mp4",
                                              {"-f", "lavfi", "-i", "color=black:s=64x64:r=10:d=3,format=yuv420p,geq=lum='N*8':cb=128:cr=128",
                                               "-c:v", "libx264", "-g", "10", "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p", "-crf", "10"})
                                 .string();
    struct Case {
        double t;
        int frame;
    } cases[] = {{2.45, 24}, {1.55, 15}, {0.95, 9}, {2.95, 29}};
    for (const auto& c : cases) {
        VideoDecoder dec(path, 1);
        dec.frameAt(c.t >= 2 ? 0.05 : 2.95);  // far from each request, which then seeks
        const int64_t before = dec.picturesDecoded();
        EXPECT_EQ(frameNumber(dec.frameAt(c.t)), c.frame) << c.t;
        EXPECT_EQ(dec.picturesDecoded() - before, c.frame % 10 + 1) << c.t;
        // Within the frame's own interval: nothing more to decode.
        EXPECT_EQ(frameNumber(dec.frameAt(c.t + 0.04)), c.frame) << c.t;
        EXPECT_EQ(dec.picturesDecoded() - before, c.frame % 10 + 1) << c.t;
        if (c.frame < 29) {
            EXPECT_EQ(frameNumber(dec.frameAt(c.t + 0.1)), c.frame + 1) << c.t;
            EXPECT_EQ(dec.picturesDecoded() - before, c.frame % 10 + 2) << c.t;
        } else {
            EXPECT_EQ(frameNumber(dec.frameAt(c.t + 1)), 29);  // past the end: the last frame
            EXPECT_TRUE(dec.atEnd());
        }
    }
}

TEST_F(MediaTest, ARequestNothingFollowsTakesPacketsOnlyUpToItsFrameAndReadingOnSeeksAgain) {
    // Reordered frames and two frame threads: the codec hands a picture out only after taking
    // in the packets behind it. A paused seek stops feeding once its frame's packet is in.
    const std::string path = countingClip(3);
    // Packet timestamps in decoding order, and which are key frames.
    std::vector<std::pair<double, bool>> packets;
    {
        auto src = MediaSource::open(path);
        const int stream = src->videoStream();
        av::PacketPtr pkt = av::makePacket();
        while (av_read_frame(src->format(), pkt.get()) >= 0) {
            if (pkt->stream_index == stream)
                packets.emplace_back(src->seconds(stream, pkt->pts), (pkt->flags & AV_PKT_FLAG_KEY) != 0);
            av_packet_unref(pkt.get());
        }
    }
    ASSERT_EQ(packets.size(), 30u);
    // From the key frame before the frame's packet through that packet.
    auto upTo = [&](int frame) {
        size_t at = 0;
        while (std::lround(packets[at].first * 10) != frame) ++at;
        size_t key = at;
        while (!packets[key].second) --key;
        return static_cast<int64_t>(at - key + 1);
    };
    for (const int frame : {0, 3, 5, 10, 14, 16, 21, 25}) {
        VideoDecoder dec(path, 2);
        dec.frameAt(frame < 20 ? 2.95 : 0.05);  // far from the request, which then seeks
        const double t = frame / 10.0 + 0.05;
        const int64_t before = dec.packetsSent();
        EXPECT_EQ(frameNumber(dec.frameAt(t, true)), frame) << t;
        EXPECT_EQ(dec.packetsSent() - before, upTo(frame)) << t;
        // Within its interval it is still the frame at hand; past it, reading on is exact.
        EXPECT_EQ(frameNumber(dec.frameAt(t + 0.04)), frame) << t;
        EXPECT_FALSE(dec.atEnd()) << t;
        EXPECT_EQ(frameNumber(dec.frameAt(t + 0.1)), frame + 1) << t;
        EXPECT_EQ(frameNumber(dec.frameAt(t + 0.2)), frame + 2) << t;
    }
    // The last frame is the end of the file however it was drained.
    VideoDecoder dec(path, 2);
    EXPECT_EQ(frameNumber(dec.frameAt(2.95, true)), 29);
    EXPECT_EQ(frameNumber(dec.frameAt(3.5)), 29);
    EXPECT_TRUE(dec.atEnd());
}

TEST_F(MediaTest, AnInterruptedDecoderStopsBetweenPicturesAndLandsExactlyAfterwards) {
    VideoDecoder dec(countingClip(3));
    std::atomic<bool> stop{true};
    dec.setInterrupt(&stop);
    EXPECT_THROW(dec.frameAt(1.55), DecodeInterrupted);
    stop = false;
    EXPECT_EQ(frameNumber(dec.frameAt(1.55)), 15);
    EXPECT_EQ(frameNumber(dec.frameAt(1.65)), 16);
    // Stopped on the way forward: the next request, wherever it lies, is exact.
    stop = true;
    EXPECT_THROW(dec.frameAt(2.55), DecodeInterrupted);
    stop = false;
    for (const auto& [t, frame] : {std::pair{1.75, 17}, std::pair{2.55, 25}, std::pair{0.35, 3}})
        EXPECT_EQ(frameNumber(dec.frameAt(t)), frame) << t;
}

TEST_F(MediaTest, TimesCountFromALateContainerStart) {
    // MPEG-TS starts its clock at 1.4 s; the engine's times still start at 0.
    const std::string ts = Fixtures::ffmpeg("counting.ts", {"-i", countingClip(3), "-c", "copy"}).string();
    auto src = MediaSource::open(ts);
    EXPECT_GT(src->startTime(), 1.0);
    EXPECT_NEAR(src->duration(), 3.0, 0.15);
    VideoDecoder dec(ts);
    EXPECT_EQ(frameNumber(dec.frameAt(0)), 0);
    EXPECT_EQ(frameNumber(dec.frameAt(1.05)), 10);
    EXPECT_EQ(frameNumber(dec.frameAt(0.35)), 3);
}

TEST_F(MediaTest, DecoderRefusesFilesWithoutVideo) {
    EXPECT_THROW(VideoDecoder(Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string()), EngineError);
    EXPECT_THROW(VideoDecoder((Fixtures::folder() / "missing.mp4").string()), MediaError);
}

TEST_F(MediaTest, ConverterHonoursRangeAndGivesOpaqueBgra) {
    VideoDecoder dec(countingClip(1));
    FramePool pool;
    FrameConverter conv;
    BgraFrame f = conv.toBgra(dec.frameAt(0.5), 32, 32, pool);  // luma 40 (limited range)
    const uint8_t* px = f.row(16) + 16 * 4;
    // Limited-range 40 is (40-16)*255/219 = 28 in full range.
    EXPECT_NEAR(px[0], 28, 3);
    EXPECT_NEAR(px[1], 28, 3);
    EXPECT_NEAR(px[2], 28, 3);
    EXPECT_EQ(px[3], 255);
}

TEST(FramePool, ReusesBuffersOfTheSameSize) {
    FramePool pool(2);
    uint8_t* first = nullptr;
    {
        BgraFrame a = pool.acquire(100, 50);
        first = a.data;
        EXPECT_EQ(a.stride % 64, 0);
        EXPECT_GE(a.stride, 400);
    }
    EXPECT_EQ(pool.freeCount(), 1u);
    BgraFrame b = pool.acquire(100, 50);
    EXPECT_EQ(b.data, first);
    BgraFrame c = pool.acquire(20, 20);  // another size drops the old buffers
    EXPECT_NE(c.data, nullptr);
    EXPECT_TRUE(pool.acquire(0, 10).isNull());
}

TEST_F(MediaTest, AudioReaderResamplesAndSeeks) {
    const std::string plain = Fixtures::video({.seconds = 2, .audio = true}).string();
    AudioReader reader(plain, 16000, 1);
    std::vector<float> all = reader.readAll();
    EXPECT_NEAR(static_cast<double>(all.size()), 32000.0, 1600.0);
    double sum = 0;
    for (float s : all) sum += double(s) * s;
    EXPECT_GT(std::sqrt(sum / all.size()), 0.05);  // the tone is there

    reader.seek(1.5);
    std::vector<float> tail = reader.readAll();
    EXPECT_NEAR(static_cast<double>(tail.size()), 8000.0, 1200.0);
    EXPECT_THROW(AudioReader(Fixtures::image({.width = 64, .height = 48, .format = "jpg", .solidColor = "blue"}).string(), 16000, 1), EngineError);
}

TEST_F(MediaTest, WriterEncodesVideoAndAudioThatReadBack) {
    struct Case {
        const char* container;
        const char* file;
        const char* video;
        AVPixelFormat pix;
        const char* audio;
        uint32_t tag;
    } cases[] = {
        {"mp4", "w.mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", 0},
        {"mov", "w.mov", "libx265", AV_PIX_FMT_YUV420P, "pcm_s24le", MKTAG('h', 'v', 'c', '1')},
        {"mov", "p.mov", "prores_ks", AV_PIX_FMT_YUV422P10LE, "pcm_s16le", 0},
        {"webm", "w.webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", 0},
    };
    for (const auto& c : cases) {
        const std::string out = pathIn(tmp, c.file);
        {
            MediaWriter w(out, c.container);
            VideoEncoderSettings v;
            v.encoder = c.video;
            v.width = 64;
            v.height = 48;
            v.pixelFormat = c.pix;
            v.timeBase = {1, 25};
            v.gopSize = 50;
            v.codecTag = c.tag;
            if (std::string(c.video) == "libx265") v.options = {{"x265-params", "log-level=error"}};
            w.addVideo(v);
            w.addAudio({.encoder = c.audio, .sampleRate = 48000, .channels = 2, .bitRate = 128000});
            FramePool pool;
            std::vector<float> tone(48000 / 25 * 2);
            for (int i = 0; i < 25; ++i) {
                BgraFrame f = pool.acquire(64, 48);
                f.asImage().fill(QColor(200, 30, 30));
                w.writeVideo(f, i);
                for (size_t k = 0; k < tone.size(); ++k) tone[k] = 0.3f * std::sin(0.05f * (i * tone.size() + k));
                w.writeAudio(tone.data(), static_cast<int>(tone.size() / 2));
            }
            w.finish();
        }
        auto src = MediaSource::open(out);
        ASSERT_TRUE(src->hasVideo()) << c.file;
        EXPECT_TRUE(src->hasAudio()) << c.file;
        EXPECT_NEAR(src->duration(), 1.0, 0.1) << c.file;
        if (c.tag) { EXPECT_EQ(src->format()->streams[src->videoStream()]->codecpar->codec_tag, c.tag); }

        VideoDecoder dec(out);
        FramePool pool;
        FrameConverter conv;
        BgraFrame back = conv.toBgra(dec.frameAt(0.5), 64, 48, pool);
        const uint8_t* px = back.row(24) + 32 * 4;
        EXPECT_NEAR(px[2], 200, 12) << c.file;  // red survives the BT.709 round trip
        EXPECT_NEAR(px[1], 30, 12) << c.file;
    }
}

// A GPU encoder that does not open (no VA-API device here) fails clearly and
// leaves the writer ready for the software encoder the export falls back to.
TEST_F(MediaTest, WriterTakesTheSoftwareEncoderAfterAGpuEncoderFailedToOpen) {
    const std::string out = pathIn(tmp, "fallback.mp4");
    MediaWriter w(out, "mp4");
    VideoEncoderSettings v;
    v.width = 64;
    v.height = 48;
    v.timeBase = {1, 25};
    v.encoder = "h264_vaapi";
    try {
        w.addVideo(v);
        GTEST_SKIP() << "a VA-API H.264 encoder opens here";
    } catch (const MediaError&) {
    }
    v.encoder = "libx264";
    w.addVideo(v);
    FramePool pool;
    for (int i = 0; i < 10; ++i) {
        BgraFrame f = pool.acquire(64, 48);
        f.asImage().fill(QColor(30, 200, 30));
        w.writeVideo(f, i);
    }
    w.finish();
    VideoDecoder dec(out);
    FrameConverter conv;
    BgraFrame back = conv.toBgra(dec.frameAt(0.2), 64, 48, pool);
    EXPECT_NEAR(back.row(24)[32 * 4 + 1], 200, 12);
}

TEST_F(MediaTest, WriterMakesGifs) {
    const std::string out = pathIn(tmp, "w.gif");
    {
        MediaWriter w(out, "gif", {{"loop", "0"}});
        VideoEncoderSettings v;
        v.encoder = "gif";
        v.width = 32;
        v.height = 32;
        v.pixelFormat = AV_PIX_FMT_BGR8;
        v.timeBase = {1, 100};
        w.addVideo(v);
        FramePool pool;
        for (int i = 0; i < 5; ++i) {
            BgraFrame f = pool.acquire(32, 32);
            f.asImage().fill(i % 2 ? Qt::white : Qt::black);
            w.writeVideo(f, i * 10);
        }
        w.finish();
    }
    auto src = MediaSource::open(out);
    ASSERT_TRUE(src->hasVideo());
    EXPECT_EQ(src->format()->streams[src->videoStream()]->codecpar->codec_id, AV_CODEC_ID_GIF);
}

TEST(EngineErrorText, DescriptionsAreTheChannelMessages) {
    EXPECT_STREQ(EngineError::readerFailed("jpeg").what(), "reader failed: jpeg");
    EXPECT_STREQ(EngineError::noVideoTrack().what(), "no video track");
    EXPECT_STREQ(EngineError::noAudioTrack().what(), "no audio track");
    EXPECT_EQ(EngineError::readerFailed("x").message(), "x");
}

TEST(VideoDecoderDamage, TruncatedFileGivesPicturesOrErrorsAndRecovers) {
    const std::string cut = kalvio::testing::truncatedMp4();
    VideoDecoder dec(cut);
    auto picture = [](const AVFrame* f) {
        return f && f->width == 160 && f->height == 90 && f->data[0] &&
               av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    };
    // Walks as the analyses do (forward in steps), then back and forth.
    std::vector<double> times;
    for (double t = 0; t <= 4.0; t += 0.25) times.push_back(t);
    for (double t = 0; t <= 4.0; t += 0.2) times.push_back(t);
    for (double t : {3.9, 0.5, 3.0, 1.0, 2.5, 0.0, 1.9}) times.push_back(t);
    int pictures = 0, failures = 0;
    FrameConverter converter;
    FramePool pool(2);
    for (double t : times) {
        try {
            const AVFrame* f = dec.frameAt(t);
            ASSERT_TRUE(picture(f)) << t;
            EXPECT_FALSE(converter.toBgra(f, 32, 18, pool).isNull());
            ++pictures;
        } catch (const MediaError&) {
            ++failures;
        }
    }
    EXPECT_GT(pictures, 10);
    // After whatever failed, the start of the file still decodes.
    EXPECT_TRUE(picture(dec.frameAt(0.5)));
    EXPECT_NEAR(dec.frameTime(), 0.5, 1.0 / 30 + 1e-6);
}

TEST(FrameConverterGuard, FrameWithoutAPictureIsRefusedNotConverted) {
    FrameConverter converter;
    FramePool pool(1);
    av::FramePtr empty = av::makeFrame();  // format -1, no data: what a failed decode leaves
    EXPECT_THROW(converter.toBgra(empty.get(), 16, 16, pool), MediaError);
    av::FramePtr sized = av::makeFrame();
    sized->format = AV_PIX_FMT_YUV420P;
    sized->width = 16;
    sized->height = 16;  // no buffers
    EXPECT_THROW(converter.toBgra(sized.get(), 16, 16, pool), MediaError);
}

TEST(FrameConverterOddSizes, LastColumnAndRowKeepTheirColour) {
    // Solid (200, 100, 50) pictures in RGB formats whose rows carry black
    // padding past the last column, scaled to fill 320 x 240.
    struct Case {
        AVPixelFormat format;
        int width, height;
    } cases[] = {{AV_PIX_FMT_RGB24, 321, 241}, {AV_PIX_FMT_BGR0, 321, 240}, {AV_PIX_FMT_RGB24, 320, 241},
                 {AV_PIX_FMT_GBRP, 321, 241}, {AV_PIX_FMT_RGB24, 161, 121}};
    for (const Case& c : cases) {
        av::FramePtr src = av::makeFrame();
        src->format = c.format;
        src->width = c.width;
        src->height = c.height;
        ASSERT_GE(av_frame_get_buffer(src.get(), 64), 0);
        for (int p = 0; p < 4 && src->data[p]; ++p) std::memset(src->data[p], 0, static_cast<size_t>(src->linesize[p]) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (c.format == AV_PIX_FMT_GBRP) {
                    src->data[0][y * src->linesize[0] + x] = 100;  // G
                    src->data[1][y * src->linesize[1] + x] = 50;   // B
                    src->data[2][y * src->linesize[2] + x] = 200;  // R
                    continue;
                }
                uint8_t* px = src->data[0] + y * src->linesize[0] + x * (c.format == AV_PIX_FMT_RGB24 ? 3 : 4);
                const bool bgr = c.format == AV_PIX_FMT_BGR0;
                px[0] = bgr ? 50 : 200;
                px[1] = 100;
                px[2] = bgr ? 200 : 50;
            }
        FrameConverter converter;
        FramePool pool(1);
        // Straight to RGB, and through the encoder's 4:2:0 and back.
        av::FramePtr yuv = av::makeFrame();
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = 320;
        yuv->height = 240;
        ASSERT_GE(av_frame_get_buffer(yuv.get(), 0), 0);
        converter.convert(src.get(), 320, 240, AV_PIX_FMT_YUV420P, yuv->data, yuv->linesize, false);
        yuv->color_range = AVCOL_RANGE_MPEG;
        yuv->colorspace = AVCOL_SPC_BT709;
        FrameConverter back;
        for (const BgraFrame& out : {converter.toBgra(src.get(), 320, 240, pool), back.toBgra(yuv.get(), 320, 240, pool)}) {
            for (const auto& [x, y] : {std::pair{319, 120}, {318, 120}, {160, 239}, {319, 239}, {160, 120}}) {
                const uint8_t* p = out.row(y) + 4 * x;
                EXPECT_LE(std::abs(p[2] - 200) + std::abs(p[1] - 100) + std::abs(p[0] - 50), 8)
                    << c.width << "x" << c.height << " format " << c.format << " at " << x << "," << y << ": "
                    << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
            }
        }
    }
}

TEST(BandConverter, GivesTheWholePicturesBytesBandByBand) {
    // Grainy pictures of every level, converted whole and then in bands of a few heights
    // (the last band of each pass shorter), in each colour matrix and range a decoder gives.
    struct Case {
        int width, height;
        AVColorRange range;
        AVColorSpace space;
    } cases[] = {{1920, 1080, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},  {96, 54, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
                 {98, 50, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M}, {97, 34, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
                 {640, 360, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT2020_NCL}};
    for (const Case& c : cases) {
        av::FramePtr src = av::makeFrame();
        src->format = AV_PIX_FMT_YUV420P;
        src->width = c.width;
        src->height = c.height;
        src->color_range = c.range;
        src->colorspace = c.space;
        ASSERT_GE(av_frame_get_buffer(src.get(), 0), 0);
        uint32_t r = 7u;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? (c.height + 1) / 2 : c.height); ++y)
                for (int x = 0; x < (p ? (c.width + 1) / 2 : c.width); ++x) {
                    r = r * 1664525u + 1013904223u;
                    src->data[p][y * src->linesize[p] + x] = static_cast<uint8_t>(x * 3 + y * 5 * (p + 1) + (r >> 29));
                }
        ASSERT_TRUE(BandConverter::suits(src.get()));
        const int rowBytes = (c.width * 4 + 63) & ~63;
        std::vector<uint8_t> whole(static_cast<size_t>(rowBytes) * (c.height + 1));
        uint8_t* dst[4] = {whole.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {rowBytes, 0, 0, 0};
        FrameConverter converter;
        converter.convert(src.get(), c.width, c.height, AV_PIX_FMT_BGRA, dst, stride, true);

        BandConverter bands;
        std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * 33);
        for (int rows : {16, 2, 32}) {
            for (int y0 = 0; y0 < c.height; y0 += rows) {
                const int n = std::min(rows, c.height - y0);
                bands.convert(src.get(), y0, n, band.data(), rowBytes);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(std::memcmp(band.data() + static_cast<size_t>(k) * rowBytes,
                                          whole.data() + static_cast<size_t>(y0 + k) * rowBytes, c.width * 4),
                              0)
                        << c.width << "x" << c.height << " range " << c.range << " matrix " << c.space << ", row "
                        << y0 + k << " in bands of " << rows;
            }
        }
    }
    // Only 8-bit 4:2:0 pictures of even height go by bands, and a band must start and end on
    // a pair of rows.
    av::FramePtr odd = av::makeFrame();
    odd->format = AV_PIX_FMT_YUV420P;
    odd->width = 32;
    odd->height = 31;
    ASSERT_GE(av_frame_get_buffer(odd.get(), 0), 0);
    EXPECT_FALSE(BandConverter::suits(odd.get()));
    av::FramePtr deep = av::makeFrame();
    deep->format = AV_PIX_FMT_YUV420P10LE;
    deep->width = 32;
    deep->height = 32;
    ASSERT_GE(av_frame_get_buffer(deep.get(), 0), 0);
    EXPECT_FALSE(BandConverter::suits(deep.get()));
    odd->height = 32;
    std::vector<uint8_t> out(128 * 34);
    BandConverter bands;
    EXPECT_THROW(bands.convert(odd.get(), 1, 2, out.data(), 128), MediaError);
    EXPECT_THROW(bands.convert(odd.get(), 30, 4, out.data(), 128), MediaError);
}
