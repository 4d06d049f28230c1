#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "composition/composition_builder.h"
#include "compositor/composition_video_reader.h"
#include "media/video_decoder.h"
#include "plugin/kalvio_engine_plugin.h"
#include "render/frame_renderer.h"
#include "render/renderer_box.h"
#include "preview/preview_session.h"
#include "preview/preview_stats.h"
#include "support/fixtures.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace preview_session_test {

using namespace kalvio;
using tessaro::test::Fixtures;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::MethodResponse;

namespace {

// App's end of a private messenger pair with the engine registered on the other.
class EngineChannel {
public:
    EngineChannel()
        : registrar_("KalvioEnginePlugin", pair_.platform(), textures_),
          plugin_(KalvioEnginePlugin::registerWith(registrar_, EngineOperations::standard())),
          app_("kalvio/engine", pair_.app()) {
        events_ = tk::EventChannel(KalvioEnginePlugin::previewChannelName, pair_.app())
                      .listen({.onEvent = [this](const EncodableValue& v) { received.push_back(v); }});
    }

    MethodResponse call(const std::string& method, EncodableValue args = {}) {
        std::optional<MethodResponse> got;
        app_.invokeMethod(method, std::move(args), [&](MethodResponse r) { got = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000)) << method;
        return got.value_or(MethodResponse::error("timeout", "", {}));
    }

    tk::TextureRegistry& textures() { return textures_; }

    // Position events {"t", "playing"} received so far.
    std::vector<std::pair<double, bool>> positions() const {
        std::vector<std::pair<double, bool>> out;
        for (const auto& v : received)
            if (v.contains("t")) out.emplace_back(v["t"].asDouble(), v["playing"].asBool());
        return out;
    }

    std::vector<EncodableValue> received;

private:
    // First, so it goes last: the plug-in (kept alive by its channel handler in `pair_`)
    // still uses it while it is disposed.
    tk::TextureRegistry textures_;
    tk::LocalMessengerPair pair_;
    tk::PluginRegistrar registrar_;
    std::shared_ptr<KalvioEnginePlugin> plugin_;
    tk::MethodChannel app_;
    tk::EventSubscription events_;
};

std::string clip(double seconds = 2) { return Fixtures::video({.seconds = seconds}).string(); }

EncodableMap seg(int64_t s, int64_t e, EncodableMap extra = {}) {
    EncodableMap m{{"src", "a"}, {"s", s}, {"e", e}};
    for (const auto& [k, v] : extra) m.set(k, v);
    return m;
}

EncodableMap spec(EncodableList segments, double seconds = 2) {
    return EncodableMap{{"width", 160}, {"height", 90}, {"sources", EncodableMap{{"a", clip(seconds)}}},
                        {"segments", std::move(segments)}};
}

// The frame number the texture shows, once it shows `want` (or what it shows after waiting).
int waitForFrame(tk::TextureRegistry& textures, tk::TextureId id, int want) {
    int shown = -1;
    (void)QTest::qWaitFor(
        [&] {
            shown = Fixtures::frameIndexIn(textures.latestFrame(id));
            return shown == want;
        },
        30000);
    return shown;
}

}  // namespace

TEST(PreviewChannel, TextureLivesAsLongAsTheSession) {
    EngineChannel engine;
    // Nothing to seek yet: a quiet null.
    MethodResponse r = engine.call("previewSeek", EncodableMap{{"t", 1.0}});
    ASSERT_TRUE(r.isSuccess());
    EXPECT_TRUE(r.value.isNull());

    r = engine.call("previewUpdate", spec({seg(0, 1000)}));
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const int64_t id = r.value["textureId"].asInt();
    EXPECT_NEAR(r.value["duration"].asDouble(), 1.0, 1e-3);
    EXPECT_TRUE(engine.textures().isRegistered(id));

    r = engine.call("previewUpdate", spec({seg(0, 1500)}));
    EXPECT_EQ(r.value["textureId"].asInt(), id);
    EXPECT_NEAR(r.value["duration"].asDouble(), 1.5, 1e-3);

    // A timeline that cannot be built fails the update and keeps the session.
    r = engine.call("previewUpdate", spec({}));
    ASSERT_FALSE(r.isSuccess());
    EXPECT_EQ(r.errorCode, "preview");
    EXPECT_EQ(r.errorMessage, "reader failed: empty timeline");
    EXPECT_TRUE(engine.textures().isRegistered(id));

    ASSERT_TRUE(engine.call("previewDispose").isSuccess());
    EXPECT_FALSE(engine.textures().isRegistered(id));

    r = engine.call("previewUpdate", spec({seg(0, 1000)}));
    ASSERT_TRUE(r.isSuccess());
    EXPECT_NE(r.value["textureId"].asInt(), id);
}

TEST(PreviewChannel, SeekShowsTheFrameAtThatTime) {
    EngineChannel engine;
    // Two cuts of one numbered clip: 0.0–1.0 s, then 1.5–2.0 s of the source.
    MethodResponse r = engine.call("previewUpdate", spec({seg(0, 1000), seg(1500, 2000)}));
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const int64_t id = r.value["textureId"].asInt();
    EXPECT_EQ(waitForFrame(engine.textures(), id, 0), 0);  // the first frame shows without a seek

    const struct {
        double t;
        int frame;
    } cases[] = {{0.5, 15}, {1.2, 51}, {0.0, 0}, {1.0, 45}, {0.9667, 29}, {5.0, 59}};
    for (const auto& c : cases)
        EXPECT_EQ((engine.call("previewSeek", EncodableMap{{"t", c.t}}), waitForFrame(engine.textures(), id, c.frame)),
                  c.frame)
            << "t = " << c.t;
}

TEST(PreviewChannel, PlayPauseAndTheEnd) {
    EngineChannel engine;
    MethodResponse r = engine.call("previewUpdate", spec({seg(0, 1000)}));
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const int64_t id = r.value["textureId"].asInt();

    const uint64_t before = engine.textures().frameCount(id);
    QElapsedTimer played;
    played.start();
    engine.call("previewPlay");
    QTest::qWait(400);
    engine.call("previewPause");
    const double playedFor = played.nsecsElapsed() / 1e9;  // more than 0.4 s on a busy machine
    QTest::qWait(100);
    auto pos = engine.positions();
    ASSERT_GE(pos.size(), 3u);
    EXPECT_TRUE(pos.front().second);
    for (size_t i = 1; i + 1 < pos.size(); ++i) EXPECT_GE(pos[i].first, pos[i - 1].first);
    const double pausedAt = pos.back().first;
    EXPECT_FALSE(pos.back().second);
    EXPECT_GT(pausedAt, 0.2);
    EXPECT_LT(pausedAt, std::min(playedFor, 1.0) + 0.05);
    EXPECT_GT(engine.textures().frameCount(id), before + 5);

    // Paused: no more movement, and the picture is the paused time's frame.
    const size_t events = engine.received.size();
    const uint64_t frames = engine.textures().frameCount(id);
    QTest::qWait(300);
    EXPECT_EQ(engine.received.size(), events);
    EXPECT_EQ(engine.textures().frameCount(id), frames);
    EXPECT_NEAR(Fixtures::frameIndexIn(engine.textures().latestFrame(id)), pausedAt * 30, 2);

    // Played to the end it pauses there; playing again starts from zero.
    engine.call("previewSeek", EncodableMap{{"t", 0.8}});
    engine.received.clear();
    engine.call("previewPlay");
    // A busy machine may send no event while it plays these 0.2 s; the end is what counts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto p = engine.positions();
            return !p.empty() && !p.back().second && p.back().first == 1.0;
        },
        30000));  // generous: CI runs test programs side by side
    EXPECT_DOUBLE_EQ(engine.positions().back().first, 1.0);
    EXPECT_EQ(waitForFrame(engine.textures(), id, 29), 29);

    engine.received.clear();
    engine.call("previewPlay");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.positions().empty(); }, 30000));
    EXPECT_LT(engine.positions().front().first, 0.2);
    EXPECT_TRUE(engine.positions().front().second);
    engine.call("previewPause");
}

TEST(PreviewChannel, StatisticsWhilePlaying) {
    EngineChannel engine;
    ASSERT_TRUE(engine.call("previewUpdate", spec({seg(0, 3000)}, 3)).isSuccess());
    engine.call("previewPlay");
    std::optional<EncodableValue> stats;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& v : engine.received)
                if (v.contains("stats")) stats = v["stats"];
            return stats.has_value();
        },
        30000);
    engine.call("previewPause");
    ASSERT_TRUE(stats.has_value());
    // Small frames keep up with the clock; a busy machine may show fewer.
    EXPECT_GT((*stats)["frames"].asInt(), 20);
    EXPECT_GT((*stats)["fps"].asDouble(), 10);
    EXPECT_LT((*stats)["fps"].asDouble(), 32);
    EXPECT_TRUE((*stats)["late"].isInt());
}

TEST(PreviewSession, TimelineKeyDecidesBetweenSwapAndRebuild) {
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    const tk::TextureId id = session.textureId();

    EncodableMap first = session.update(spec({seg(0, 2000)}));
    EXPECT_TRUE(first.contains("textureId"));
    session.seek(1.5);
    ASSERT_EQ(waitForFrame(textures, id, 45), 45);

    // A grade or a track-level look only swaps the renderer and redraws the paused frame.
    const uint64_t frames = textures.frameCount(id);
    EncodableMap looks = spec({seg(0, 2000, {{"grade", EncodableMap{{"exposure", 0.5}}}})});
    looks.set("background", EncodableMap{{"kind", "color"}});
    EncodableMap swapped = session.update(looks);
    EXPECT_FALSE(swapped.contains("textureId"));
    EXPECT_NEAR(swapped["duration"].asDouble(), 2.0, 1e-3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textures.frameCount(id) > frames; }, 30000));
    EXPECT_EQ(Fixtures::frameIndexIn(textures.latestFrame(id)), 45);

    // New times rebuild; the position is kept, clamped to the new length.
    EncodableMap rebuilt = session.update(spec({seg(0, 1000)}));
    EXPECT_TRUE(rebuilt.contains("textureId"));
    EXPECT_DOUBLE_EQ(session.position(), 1.0);
    EXPECT_EQ(waitForFrame(textures, id, 29), 29);
    EXPECT_EQ(session.textureId(), id);
}

TEST(PreviewSession, UpdateWhilePlayingKeepsPlaying) {
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    session.update(spec({seg(0, 2000)}));
    session.play();
    QTest::qWait(300);
    const double before = session.position();
    session.update(spec({seg(0, 1900)}));
    EXPECT_TRUE(session.playing());
    EXPECT_GE(session.position(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.position() > before + 0.1; }, 30000));
    session.pause();
    EXPECT_FALSE(session.playing());
}

TEST(PreviewSession, TimelineKeyIgnoresLooksOnly) {
    const EncodableMap base = spec({seg(0, 1000)});
    auto with = [&](const char* key, EncodableValue v) {
        EncodableMap m = base;
        m.set(key, std::move(v));
        return previewTimelineKey(m);
    };
    const std::string k = previewTimelineKey(base);
    EXPECT_EQ(previewTimelineKey(spec({seg(0, 1000, {{"grade", "warm"}})})), k);
    EXPECT_EQ(with("captions", EncodableMap{{"enabled", true}}), k);
    EXPECT_EQ(with("effects", EncodableList{}), k);
    EXPECT_NE(previewTimelineKey(spec({seg(0, 1001)})), k);
    EXPECT_NE(with("width", 320), k);
    EXPECT_NE(with("music", EncodableMap{{"path", "/m.wav"}}), k);
    EXPECT_NE(with("sources", EncodableMap{{"a", "/other.mp4"}}), k);
}

TEST(PreviewStats, WindowsOfTwoSeconds) {
    struct Case {
        const char* name;
        std::vector<double> frames;  // times after the start at 10 s
        int64_t late;
        std::optional<double> fps;
        int64_t count;
    };
    std::vector<double> every60, gap, fifty;
    for (int i = 1; i <= 121; ++i) every60.push_back(i / 60.0);
    for (int i = 1; i <= 121; ++i) gap.push_back(i / 60.0 + (i > 60 ? 0.1 : 0));
    for (int i = 1; i <= 50; ++i) fifty.push_back(i * 0.0399);
    fifty.push_back(2.04);
    const Case cases[] = {
        {"steady 60 fps", every60, 0, 60.0, 120},
        {"one 0.1 s gap", gap, 1, std::nullopt, 0},
        {"51 frames over 2.04 s", fifty, 0, 25.0, 51},
    };
    for (const Case& c : cases) {
        PreviewStats s;
        s.setPlaying(true, 10);
        std::optional<PreviewStats::Window> w;
        for (double t : c.frames)
            if (auto got = s.frame(10 + t); got && !w) w = got;
        ASSERT_TRUE(w.has_value()) << c.name;
        EXPECT_EQ(w->late, c.late) << c.name;
        if (c.fps) {
            EXPECT_NEAR(w->fps, *c.fps, 1e-6) << c.name;
            EXPECT_EQ(w->frames, c.count) << c.name;
        }
    }

    // Paused: frames are not counted and no window closes.
    PreviewStats s;
    s.setPlaying(true, 0);
    s.setPlaying(false, 0.5);
    for (int i = 1; i < 300; ++i) EXPECT_FALSE(s.frame(i / 30.0));
    // A new start opens a fresh window.
    s.setPlaying(true, 20);
    EXPECT_FALSE(s.frame(21.99));
    EXPECT_TRUE(s.frame(22.0));
}

TEST(PreviewSession, LookChangeRedrawsThePausedFrameWithTheNewLook) {
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    // A wide picture in a square frame: filled (cropped) at first, then fitted over a red background.
    EncodableMap square = spec({seg(0, 1000)});
    square.set("height", 160);
    session.update(square);
    session.seek(0.5);
    auto topIsRed = [&] {
        const QImage frame = textures.latestFrame(session.textureId());
        if (frame.isNull()) return false;
        const QColor c = frame.pixelColor(80, 4);
        return c.red() > 200 && c.green() < 40 && c.blue() < 40;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return textures.frameCount(session.textureId()) > 0; }, 30000));
    EXPECT_FALSE(topIsRed());

    square.set("background", EncodableMap{{"kind", "color"}, {"color", int64_t{0xFFFF0000}}});
    EXPECT_FALSE(session.update(square).contains("textureId"));
    EXPECT_TRUE(QTest::qWaitFor(topIsRed, 30000));
    EXPECT_DOUBLE_EQ(session.position(), 0.5);
}

TEST(PreviewSession, SeekBackToAFrameJustShownShowsItAtOnceAndEverySeekEndsOnItsFrame) {
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    session.update(spec({seg(0, 2000)}));
    const tk::TextureId id = session.textureId();
    ASSERT_EQ(waitForFrame(textures, id, 0), 0);
    // Clicks here and there, each waited for: every one ends on its own frame.
    const struct {
        double t;
        int frame;
    } clicks[] = {{0.5, 15}, {1.9, 57}, {0.2, 6}, {1.2, 36}, {0.7, 21}};
    for (const auto& c : clicks) {
        session.seek(c.t);
        EXPECT_EQ(waitForFrame(textures, id, c.frame), c.frame) << "t = " << c.t;
        EXPECT_EQ(session.shownFrame(), c.frame);
    }
    // Back to a frame shown a moment ago: it is on the texture when the seek returns.
    const uint64_t before = textures.frameCount(id);
    session.seek(0.5);
    EXPECT_EQ(Fixtures::frameIndexIn(textures.latestFrame(id)), 15);
    EXPECT_GT(textures.frameCount(id), before);
    EXPECT_EQ(session.shownFrame(), 15);
    // Seeks in a quick row, none waited for: the last one is what stays.
    for (double t : {1.0, 1.4, 0.3, 1.6}) session.seek(t);
    EXPECT_EQ(waitForFrame(textures, id, 48), 48);
    QTest::qWait(200);
    EXPECT_EQ(Fixtures::frameIndexIn(textures.latestFrame(id)), 48);
    session.dispose();
}

TEST(PreviewSession, PausedItSetsNoTimerAndReportsWhatEachCallChanged) {
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    std::vector<std::pair<double, bool>> sent;
    session.onPosition = [&](double t, bool playing) { sent.emplace_back(t, playing); };
    session.update(spec({seg(0, 2000)}));
    // The first position goes out, then the paused session has nothing left to watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.empty() && !session.observing(); }, 30000));
    EXPECT_EQ(sent.back(), std::make_pair(0.0, false));

    session.seek(1.5);
    EXPECT_TRUE(session.observing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.observing(); }, 30000));
    EXPECT_EQ(sent.back(), std::make_pair(1.5, false));

    // Playing keeps it watching; a pause is reported, then it stops again.
    session.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.empty() && sent.back().second; }, 30000));
    EXPECT_TRUE(session.observing());
    session.pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.observing(); }, 30000));
    EXPECT_FALSE(sent.back().second);
    EXPECT_GE(sent.back().first, 1.5);
}

namespace {

// Mean difference per channel (0..255) of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// A moving picture with reordered frames (B-frames, some of them references) and a key
// frame every second: what a phone or an editor exports.
std::string reorderedClip() {
    return Fixtures::ffmpeg("reordered.mp4", {"-i", Fixtures::video({.width = 320, .height = 180, .seconds = 4}).string(),
                                              "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "3",
                                              "-sc_threshold", "0", "-crf", "12", "-pix_fmt", "yuv420p"})
        .string();
}

// Frame `n` of the file as the ffmpeg command decodes it, in presentation order.
QImage ffmpegFrame(const std::string& path, int n) {
    const std::string png = Fixtures::ffmpeg("frame" + std::to_string(n) + ".png",
                                             {"-i", path, "-vf", "select=eq(n\\," + std::to_string(n) + ")",
                                              "-fps_mode", "passthrough", "-frames:v", "1", "-update", "1"})
                                .string();
    return QImage(QString::fromStdString(png));
}

}  // namespace

TEST(PreviewSession, PausedSeeksShowExactlyTheFrameFfmpegDecodesAndPlayGoesOnFromThere) {
    const std::string path = reorderedClip();
    tk::TextureRegistry textures;
    PreviewSession session(textures);
    session.update(EncodableMap{{"width", 320},
                                {"height", 180},
                                {"sources", EncodableMap{{"a", path}}},
                                {"segments", EncodableList{seg(0, 4000)}}});
    const tk::TextureId id = session.textureId();
    ASSERT_EQ(waitForFrame(textures, id, 0), 0);
    // Key frames, the frames just before them, reordered pictures mid-way, the last frame;
    // forwards, backwards and within one group of pictures.
    const struct {
        double t;
        int frame;
    } clicks[] = {{2.5, 75}, {1.0, 30}, {0.9667, 29}, {3.9667, 119}, {1.5667, 47}, {1.6, 48}, {0.034, 1}, {2.9, 87}};
    for (const auto& c : clicks) {
        session.seek(c.t);
        ASSERT_EQ(waitForFrame(textures, id, c.frame), c.frame) << "t = " << c.t;
        EXPECT_LT(meanDifference(textures.latestFrame(id), ffmpegFrame(path, c.frame)), 2.0) << "t = " << c.t;
    }
    // Play from the paused frame: the pipeline held still while paused, and goes on in order.
    session.seek(1.0);
    ASSERT_EQ(waitForFrame(textures, id, 30), 30);
    std::vector<int> seen;
    QObject::connect(&textures, &tk::TextureRegistry::frameAvailable, [&] {
        const int n = Fixtures::frameIndexIn(textures.latestFrame(id));
        if (seen.empty() || seen.back() != n) seen.push_back(n);
    });
    session.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty() && seen.back() >= 45; }, 30000));
    session.pause();
    EXPECT_GE(seen.front(), 30);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    session.dispose();
}

TEST(CompositionVideoReader, HeldBackItDecodesNothingPastItsFirstFrame) {
    const std::string path = clip(2);
    const EncodableMap s = spec({seg(0, 2000)});
    auto box = std::make_shared<RendererBox>(std::make_shared<FrameRenderer>(s, 160, 90));
    CompositionBuilder::Built built = CompositionBuilder::build(s, box);
    ASSERT_EQ(built.composition.video.size(), 1u);
    const CompositionVideoReader::Target target{160, 90, AV_PIX_FMT_BGRA};
    // What a lone decoder spends on the frame at 0.5 s.
    VideoDecoder lone(path, 1);
    lone.frameAt(0.5 + 1e-6);
    for (const bool held : {true, false}) {
        auto shelf = std::make_shared<DecoderShelf>(1);
        CompositionVideoReader reader(built.composition, built.instructions, 30, target, 15, shelf, !held);
        av::FramePtr first = reader.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->pts, 15);
        if (held) {
            // Nothing marks "decoded nothing": give a reader that would read on the time to do so.
            QTest::qWait(100);
            reader.stop();
            reader.joinDecoders();
            std::unique_ptr<VideoDecoder> kept = shelf->take(built.composition.video[0].id, path);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->picturesDecoded(), lone.picturesDecoded());
            continue;
        }
        // Let go, it reads on in order.
        for (int64_t n = 16; n < 20; ++n) {
            av::FramePtr f = reader.next();
            ASSERT_TRUE(f);
            EXPECT_EQ(f->pts, n);
        }
    }
}

TEST(CompositionVideoReader, HeldBackItsDecoderTakesNoPacketPastTheFirstFrame) {
    // Reordered pictures and two frame threads hold a picture back until the packets after
    // it are in; a reader held at its first frame (a paused seek) feeds none of those.
    const std::string path = reorderedClip();
    const EncodableMap s{{"width", 320},
                         {"height", 180},
                         {"sources", EncodableMap{{"a", path}}},
                         {"segments", EncodableList{seg(0, 4000)}}};
    auto box = std::make_shared<RendererBox>(std::make_shared<FrameRenderer>(s, 320, 180));
    CompositionBuilder::Built built = CompositionBuilder::build(s, box);
    ASSERT_EQ(built.composition.video.size(), 1u);
    const CompositionVideoReader::Target target{320, 180, AV_PIX_FMT_BGRA};
    for (const int frame : {75, 100, 119}) {
        const double t = frame / 30.0 + 1e-6;
        VideoDecoder readOn(path, 2), stopAt(path, 2);
        readOn.frameAt(t);
        stopAt.frameAt(t, true);
        ASSERT_LT(stopAt.packetsSent(), readOn.packetsSent()) << "the clip holds no picture back";
        auto shelf = std::make_shared<DecoderShelf>(2);
        CompositionVideoReader reader(built.composition, built.instructions, 30, target, frame, shelf, false);
        av::FramePtr first = reader.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->pts, frame);
        EXPECT_LT(meanDifference(QImage(first->data[0], 320, 180, first->linesize[0], QImage::Format_ARGB32),
                                 ffmpegFrame(path, frame)),
                  2.0)
            << frame;
        reader.stop();
        reader.joinDecoders();
        std::unique_ptr<VideoDecoder> kept = shelf->take(built.composition.video[0].id, path);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->packetsSent(), stopAt.packetsSent()) << frame;
    }
}

// In the preview, the tracks' threads shrink the pictures shown smaller than they are; every
// frame still comes out byte for byte as when the compositor shrinks them, whichever way it is
// drawn: graded or plain, solo, dissolved, cropped or wiped.
TEST(CompositionVideoReader, ShrinkingOnTheDecodingThreadsChangesNoFrame) {
    const std::string a = Fixtures::video({.width = 640, .height = 360, .seconds = 2}).string();
    const std::string b = Fixtures::video({.width = 480, .height = 270, .seconds = 2}).string();
    EncodableList m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) m.emplace_back(r == c ? 1.2 : (c == 4 ? 0.03 : 0.0));
    const EncodableList segments{
        EncodableMap{{"src", "a"}, {"s", 0}, {"e", 1000}, {"tr", EncodableMap{{"k", "dissolve"}, {"d", 500}}}},
        EncodableMap{{"src", "b"}, {"s", 0}, {"e", 1000}, {"tr", EncodableMap{{"k", "wipeLeft"}, {"d", 400}}}},
        EncodableMap{{"src", "a"}, {"s", 1000}, {"e", 1500}, {"crop", EncodableMap{{"l", 0.1}, {"t", 0.05}}}},
        EncodableMap{{"src", "b"}, {"s", 1000}, {"e", 1400}}};
    const EncodableMap plain{{"width", 160},
                             {"height", 90},
                             {"background", EncodableMap{{"kind", "none"}}},
                             {"sources", EncodableMap{{"a", a}, {"b", b}}},
                             {"segments", segments}};
    EncodableMap graded = plain;
    graded.set("grade", EncodableMap{{"m", m}});
    for (const EncodableMap* s : {&plain, static_cast<const EncodableMap*>(&graded)}) {
        auto renderer = std::make_shared<FrameRenderer>(*s, 160, 90);
        renderer->setPreview(true);
        CompositionBuilder::Built built = CompositionBuilder::build(*s, std::make_shared<RendererBox>(renderer));
        const CompositionVideoReader::Target target{160, 90, AV_PIX_FMT_BGRA};
        CompositionVideoReader early(built.composition, built.instructions, 30, target);
        CompositionVideoReader late(built.composition, built.instructions, 30, target, 0, nullptr, true, false);
        int frames = 0;
        while (av::FramePtr x = early.next()) {
            av::FramePtr y = late.next();
            ASSERT_TRUE(y) << frames;
            ASSERT_EQ(x->pts, y->pts);
            int differing = 0;
            for (int row = 0; row < 90; ++row)
                differing += std::memcmp(x->data[0] + row * x->linesize[0], y->data[0] + row * y->linesize[0], 160 * 4) != 0;
            EXPECT_EQ(differing, 0) << (s == &graded ? "graded" : "plain") << ", frame " << x->pts;
            ++frames;
            early.recycle(std::move(x));
            late.recycle(std::move(y));
        }
        EXPECT_FALSE(late.next());
        EXPECT_EQ(frames, early.frameCount());
        // Graded, every picture; plain, those of the dissolve's and the wipe's incoming pieces (a
        // solo picture scales straight into the frame).
        EXPECT_EQ(late.shrunkPictures(), 0);
        EXPECT_GT(early.shrunkPictures(), s == &graded ? frames : 0);
    }
}

}  // namespace preview_session_test
