// The preview player against a fake engine, frames driven by a FakeScheduler.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "features/editor/application/native_preview_player.h"
#include "support/task_runner.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {
namespace {

// Both sources exist whichever segments are given, so a segment may name "a" or "b". Times in the
// JSON are milliseconds within the source.
ProjectPtr project(const std::vector<const char*>& segments) {
    std::vector<SegmentPtr> track;
    for (const char* s : segments) track.push_back(Segment::fromJson(Json::parse(s)));
    return Project::make({.id = "p1",
                          .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 60000}}),
                                      MediaSource::fromJson(Json{{"id", "b"}, {"path", "/m/b.mp4"}, {"durationMs", 60000}})},
                          .timeline = Timeline(std::move(track))});
}

class PreviewEngine {
public:
    PreviewEngine() : channel_("kalvio/engine", pair.platform()), events_("kalvio/engine/preview", pair.platform()) {
        channel_.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
            calls.push_back(call);
            if (call.method == "previewUpdate") {
                // Updates stay unanswered until answerUpdate, which lets a test hold one in
                // flight. Other methods are answered at once.
                pending.push_back(std::move(r));
            } else if (call.method == "previewSeek" && failSeek) {
                r->error("preview", "seek failed");
            } else {
                r->success();
            }
        });
        events_.setStreamHandler(std::make_shared<tk::StreamHandlerFunctions>(
            [this](const tk::EncodableValue&, std::shared_ptr<tk::EventSink> s) {
                // There is no cancel handler, so the sink stays usable after the player stops
                // listening; the dispose test sends a late event through it.
                sink = std::move(s);
                return tk::noStreamError();
            },
            nullptr));
    }
    int count(const std::string& method) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.method == method; }));
    }
    // Answers the oldest update and needs at least one pending. The result leaves the list before
    // it is answered, so an update arriving in response is not mixed up with it.
    void answerUpdate(tk::EncodableValue reply) {
        auto r = std::move(pending.front());
        pending.erase(pending.begin());
        r->success(std::move(reply));
    }

    // Declared before the channels, which are constructed from it.
    tk::LocalMessengerPair pair;
    std::vector<tk::MethodCall> calls;
    std::vector<std::unique_ptr<tk::MethodResult>> pending;
    std::shared_ptr<tk::EventSink> sink;
    bool failSeek = false;

private:
    tk::MethodChannel channel_;
    tk::EventChannel events_;
};

// Runs the Qt event loop in real time while the fake clock stands still. Used before checks that
// something did not happen, to give a wrong message time to arrive.
void spin(int ms = 20) { QTest::qWait(ms); }

TEST(NativePreviewPlayer, UpdatesCoalesceToOneInFlightWithTheNewestProject) {
    tk::FakeScheduler fake;
    tk::SchedulerOverride use(fake);
    PreviewEngine engine;
    NativePreviewPlayer player(engine.pair.app());
    const auto p1 = project({R"({"src":"a","s":0,"e":1000})"});
    const auto p2 = project({R"({"src":"a","s":0,"e":2000})"});
    const auto p3 = project({R"({"src":"a","s":0,"e":3000})"});
    player.update(p1);
    player.update(p2);
    player.update(p3);
    spin();
    EXPECT_EQ(engine.count("previewUpdate"), 0) << "nothing before the frame";
    fake.pumpFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pending.size() == 1; }, 30000));
    // The end of the segment tells the three projects apart: 3000 means p3 went out and the two
    // older ones were dropped.
    EXPECT_EQ(engine.calls.back().arguments["segments"][0]["e"].asInt(), 3000);
    EXPECT_EQ(engine.calls.back().arguments["width"].asInt(), 720);
    EXPECT_FALSE(engine.calls.back().arguments.contains("output"));

    // While that one waits, later updates send nothing.
    player.update(p1);
    // p2 replaces p1 as the waiting project, and the two frames that follow must not send it while
    // the first update is unanswered.
    player.update(p2);
    fake.pumpFrame();
    spin();
    fake.pumpFrame();
    spin();
    EXPECT_EQ(engine.count("previewUpdate"), 1);

    int notified = 0;
    auto sub = player.addListener([&] { ++notified; });
    engine.answerUpdate(tk::EncodableMap{{"textureId", 3}, {"duration", 12.3456789}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.textureId() == 3; }, 30000));
    // Seconds become microseconds by rounding: 12.3456789 gives 12,345,679, where cutting off
    // would give 12,345,678.
    EXPECT_EQ(player.duration(), 12'345'679);
    // The texture and the duration change together and are announced once.
    EXPECT_EQ(notified, 1);
    // The newest pending project goes at the next frame.
    spin();
    // The answer alone does not release the waiting project; a frame has to pass first.
    EXPECT_EQ(engine.count("previewUpdate"), 1);
    fake.pumpFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pending.size() == 1; }, 30000));
    EXPECT_EQ(engine.calls.back().arguments["segments"][0]["e"].asInt(), 2000);
    engine.answerUpdate(tk::EncodableValue());  // a malformed reply: no texture, no length
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.textureId(); }, 30000));
    EXPECT_EQ(player.duration(), 0);
}

TEST(NativePreviewPlayer, EmptyMainTrackDropsTheTextureOnce) {
    tk::FakeScheduler fake;
    tk::SchedulerOverride use(fake);
    PreviewEngine engine;
    NativePreviewPlayer player(engine.pair.app());
    // Unlike update, load sends its request without a frame being pumped.
    auto loading = player.load(project({R"({"src":"a","s":0,"e":1000})"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pending.size() == 1; }, 30000));
    engine.answerUpdate(tk::EncodableMap{{"textureId", 7}, {"duration", 1.0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.textureId() == 7; }, 30000));

    // The one segment is switched off, so the track counts as empty although its list is not.
    const auto none = project({R"({"src":"a","s":0,"e":1000,"on":false})"});
    // The second round shows that dropping is not repeated once the texture is gone.
    for (int i = 0; i < 2; ++i) {
        player.update(none);
        fake.pumpFrame();
        spin();
    }
    EXPECT_EQ(engine.count("previewDispose"), 1);
    EXPECT_EQ(player.textureId(), std::nullopt);
    EXPECT_EQ(player.duration(), 0);
    // The single update is the one from load; an empty track is not sent to the engine as a
    // project.
    EXPECT_EQ(engine.count("previewUpdate"), 1);
}

TEST(NativePreviewPlayer, EventsSeekLocationAndDispose) {
    tk::FakeScheduler fake;
    tk::SchedulerOverride use(fake);
    PreviewEngine engine;
    NativePreviewPlayer player(engine.pair.app());
    // Two segments of one second each make a timeline of 2 s, with the second one playing source
    // "b" from 5 s to 6 s.
    auto loading = player.load(project({R"({"src":"a","s":0,"e":1000})", R"({"src":"b","s":5000,"e":6000})"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pending.size() == 1 && engine.sink != nullptr; }, 30000));
    engine.answerUpdate(tk::EncodableMap{{"textureId", 1}, {"duration", 2.0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.duration() == 2'000'000; }, 30000));

    std::vector<std::string> order;
    auto sub = player.addListener([&] { order.push_back("notify"); });
    int positions = 0;
    auto posSub = player.positionNotifier().listen([&](const Micros&, const Micros&) { ++positions; });

    // Positions are clamped to the timeline before they are sent: -2 s becomes 0.0, and 9 s below
    // becomes the length, 2.0.
    test::runTask(player.seek(-2'000'000));
    EXPECT_EQ(engine.calls.back().arguments, tk::EncodableValue(tk::EncodableMap{{"t", 0.0}}));
    test::runTask(player.seek(9'000'000));
    EXPECT_EQ(engine.calls.back().arguments["t"].asDouble(), 2.0);
    EXPECT_EQ(player.position(), 2'000'000);
    // At the very end the playhead still names the last segment's source.
    EXPECT_EQ(player.currentSourceId(), "b");
    // The segment's end at 6000 ms is exclusive, so the playhead is held 1 ms inside it, at 5999
    // ms.
    EXPECT_EQ(player.sourcePosition(), 5'999'000);
    engine.failSeek = true;
    // The error reaches the caller, but the position has already moved: 0.5 s lies in the first
    // segment, hence source "a" on the next line.
    EXPECT_THROW(test::runTask(player.seek(500'000)), tk::PlatformError);
    EXPECT_EQ(player.currentSourceId(), "a");

    // "playing" changes with the same "t": listeners hear it, the position notifier does not.
    const int before = positions;
    engine.sink->success(tk::EncodableMap{{"t", 0.5}, {"playing", true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playing(); }, 30000));
    EXPECT_EQ(positions, before);
    // A stats event may be partial: the missing late and frames count as 0. The text rounds to one
    // decimal, so 29.97 reads 30.0.
    engine.sink->success(tk::EncodableMap{{"stats", tk::EncodableMap{{"fps", 29.97}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.statsNotifier().state().has_value(); }, 30000));
    EXPECT_EQ(*player.statsNotifier().state(), (PlaybackStats{.fps = 29.97, .late = 0, .frames = 0}));
    EXPECT_EQ(player.statsNotifier().state()->text(), "fps=30.0 late=0 frames=0");

    player.toggle();  // playing: pauses
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.count("previewPause") == 1; }, 30000));

    // Taken before dispose, so a notification from dispose itself would also be noticed.
    const auto notes = order.size();
    player.dispose();
    engine.sink->success(tk::EncodableMap{{"t", 1.5}, {"playing", false}});
    spin();
    // An update after dispose must be dropped as well; the count of one previewUpdate below is
    // still the one from load.
    player.update(project({R"({"src":"a","s":0,"e":3000})"}));
    fake.pumpFrame();
    spin();
    EXPECT_EQ(order.size(), notes) << "nothing notifies after dispose";
    EXPECT_EQ(engine.count("previewDispose"), 1);
    EXPECT_EQ(engine.count("previewUpdate"), 1);
}

}  // namespace
}  // namespace tessaro
