// Filmstrips and waveforms against a fake engine.
#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "features/editor/application/filmstrip.h"
#include "features/editor/application/waveforms.h"
#include "support/task_runner.h"
#include "toolkit/async/delay.h"
#include "toolkit/async/fake_scheduler.h"
#include "toolkit/channels/channel_errors.h"

namespace tessaro {
namespace {

// Thumbnails are answered at once (or fail at chosen times); loudness from a table.
class PictureEngine final : public MediaEngine {
public:
    // Filled before any delay or failure, so its size counts requests made, not pictures
    // delivered.
    std::vector<std::pair<std::string, Micros>> asked;
    // Source times in microseconds, matched exactly: a failure triggers only if the strip asks for
    // precisely that instant, such as 750,000.
    std::set<Micros> failAt;
    std::map<std::string, std::vector<double>> loudnessOf;
    std::vector<std::string> loudnessAsked;
    // At zero the coroutine skips its wait and finishes without the clock moving, which the tests
    // without a fake scheduler depend on.
    tk::Millis thumbnailTime{0};  // through the scheduler's clock

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide) override {
        asked.emplace_back(path, at);
        if (thumbnailTime.count() > 0) co_await tk::delay(thumbnailTime);
        // An EXPECT rather than an ASSERT, because the ASSERT macros use a plain return, which a
        // coroutine does not allow.
        EXPECT_EQ(maxSide, 180);
        if (failAt.contains(at)) throw tk::PlatformError("engine", "reader failed: decode");
        // The name carries the requested time in milliseconds, so an expected string also proves
        // which instant was asked for: 750,000 becomes "@750.jpg".
        co_return path + "@" + std::to_string(toMs(at)) + ".jpg";
    }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string path, std::int64_t windowMs) override {
        loudnessAsked.push_back(path);
        auto it = loudnessOf.find(path);
        // The path is already in loudnessAsked at this point, so a failing request still counts as
        // asked.
        if (it == loudnessOf.end()) throw tk::PlatformError("engine", "reader failed: no audio");
        co_return LoudnessEnvelope{id, windowMs, it->second};
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        return tk::StreamController<double>().stream();
    }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
    QCoro::Task<MediaInfo> probe(std::string) override { co_return MediaInfo{}; }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return std::vector<double>{}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return std::string(); }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return std::vector<Micros>{}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
};

ProjectPtr withSources(const std::vector<Json>& sources, LayerList layers = {}) {
    MediaSourceList list;
    for (const Json& s : sources) list.push_back(MediaSource::fromJson(s));
    return Project::make({.id = "p1", .sources = std::move(list), .layers = std::move(layers)});
}

TEST(Filmstrip, StepsCountsAndMemo) {
    auto engine = std::make_shared<PictureEngine>();
    Filmstrip strip;
    // One source for each case the strip treats differently: three lengths of video, a still, and
    // audio without pictures.
    const auto p = withSources({{{"id", "short"}, {"path", "/f/sixty.mp4"}, {"durationMs", 60000}},
                                {{"id", "long"}, {"path", "/f/ten-min.mp4"}, {"durationMs", 600000}},
                                {{"id", "film"}, {"path", "/f/two-h.mp4"}, {"durationMs", 7200000}},
                                {{"id", "pic"}, {"path", "/f/still.mov"}, {"durationMs", 300000}, {"still", "/f/p.png"}},
                                {{"id", "snd"}, {"path", "/f/s.m4a"}, {"durationMs", 9000}, {"kind", "audio"}}});
    test::runTask(strip.build(p, engine));
    // 60 s in steps of 1.5 s gives the 40 pictures expected on the next line.
    EXPECT_EQ(strip.stepOf("short"), 1'500'000);
    EXPECT_EQ(strip.strips().at("short").size(), 40u);
    // Pictures are taken in the middle of their step: the first at 1500 / 2 = 750 ms, the last at
    // 39 * 1500 + 750 = 59,250 ms.
    EXPECT_EQ(strip.strips().at("short").front(), "/f/sixty.mp4@750.jpg");
    EXPECT_EQ(strip.strips().at("short").back(), "/f/sixty.mp4@59250.jpg");
    // The step grows with the length: 600 s / 4 s = 150 pictures here, and 7200 s / 20 s = 360 for
    // the film.
    EXPECT_EQ(strip.stepOf("long"), 4'000'000);
    EXPECT_EQ(strip.strips().at("long").size(), 150u);
    EXPECT_EQ(strip.stepOf("film"), 20'000'000);
    EXPECT_EQ(strip.strips().at("film").size(), 360u);
    // A still needs a single picture however long its clip is, and frameAt then returns that one
    // for a time as late as 290 s.
    EXPECT_EQ(strip.strips().at("pic"), (std::vector<std::string>{"/f/still.mov@2500.jpg"}));
    EXPECT_EQ(strip.frameAt("pic", 290'000'000), "/f/still.mov@2500.jpg");
    EXPECT_FALSE(strip.strips().contains("snd"));
    // A source without a strip still has a step, so callers may ask for one without checking that
    // pictures exist.
    EXPECT_EQ(strip.stepOf("snd"), 2'000'000);
    EXPECT_EQ(strip.frameAt("short", 99'000'000), "/f/sixty.mp4@59250.jpg") << "beyond the last step: the last";
    // 3.1 s / 1.5 s rounds down to step 2, whose middle is 2 * 1500 + 750 = 3750 ms.
    EXPECT_EQ(strip.frameAt("short", 3'100'000), "/f/sixty.mp4@3750.jpg");

    // A new page gets successful strips back without asking.
    const auto asked = engine->asked.size();
    // The second strip shares just the project and the engine with the first, so the pictures must
    // come from a memo kept outside the instance.
    Filmstrip again;
    test::runTask(again.build(p, engine));
    EXPECT_EQ(engine->asked.size(), asked);
    EXPECT_EQ(again.strips().at("long").size(), 150u);
}

TEST(Filmstrip, AFailureRepeatsThePreviousPictureAndIsNotMemoised) {
    auto engine = std::make_shared<PictureEngine>();
    const auto p = withSources({{{"id", "v"}, {"path", "/f/flaky.mp4"}, {"durationMs", 6000}}});
    // 6 s in steps of 1.5 s asks at 750, 2250, 3750 and 5250 ms; the first and the third of these
    // fail.
    engine->failAt = {750'000, 3'750'000};
    Filmstrip strip;
    test::runTask(strip.build(p, engine));
    // The failure at 750 ms has no earlier picture to repeat and adds nothing, while the one at
    // 3750 ms repeats 2250. That leaves three entries instead of four.
    EXPECT_EQ(strip.strips().at("v"), (std::vector<std::string>{"/f/flaky.mp4@2250.jpg", "/f/flaky.mp4@2250.jpg",
                                                                "/f/flaky.mp4@5250.jpg"}));
    engine->failAt.clear();
    Filmstrip again;
    test::runTask(again.build(p, engine));
    EXPECT_EQ(again.strips().at("v").size(), 4u) << "asked again on a later page";
}

TEST(Filmstrip, NothingIsAskedWhilePlaying) {
    tk::FakeScheduler fake;
    // Installed before the strip is built, so its timers and microtasks run on the fake clock and
    // move only when the test says so.
    tk::SchedulerOverride use(fake);
    auto engine = std::make_shared<PictureEngine>();
    Filmstrip strip;
    int notes = 0;
    auto sub = strip.addListener([&] { ++notes; });
    // Set ahead of build, so the request loop meets the gate before its first thumbnail.
    strip.setPlaying(true);
    const auto p = withSources({{{"id", "v"}, {"path", "/f/gate.mp4"}, {"durationMs", 60000}}});
    // The task is held rather than run to its end: it cannot finish until playing is switched off
    // below.
    auto building = strip.build(p, engine);
    fake.flushMicrotasks();
    EXPECT_TRUE(engine->asked.empty());
    strip.setPlaying(false);
    fake.flushMicrotasks();
    // Thumbnails take no time here, so a single flush carries the whole strip of 60 s / 1.5 s = 40
    // requests.
    EXPECT_EQ(engine->asked.size(), 40u);
    // Finished at once: the finish notifies and cancels the pending batch timer.
    EXPECT_EQ(notes, 1);
    // Long enough for a 300 ms batch timer to fire if the finish had left one running.
    fake.advance(tk::Millis(300));
    EXPECT_EQ(notes, 1);
}

TEST(Filmstrip, GrowingStripsNotifyOncePer12PicturesAnd300ms) {
    tk::FakeScheduler fake;
    tk::SchedulerOverride use(fake);
    auto engine = std::make_shared<PictureEngine>();
    // Requests go one after another, so picture n arrives at n * 100 ms and the strip is complete
    // at 4000 ms.
    engine->thumbnailTime = tk::Millis(100);
    Filmstrip strip;
    std::vector<std::int64_t> notes;
    auto sub = strip.addListener([&] { notes.push_back(fake.now().count()); });
    const auto p = withSources({{{"id", "v"}, {"path", "/f/batches.mp4"}, {"durationMs", 60000}}});
    auto building = strip.build(p, engine);
    // Runs a second past the finish, so a stray late notification would show up in the list. The
    // third batch timer fires at 3900 ms, just ahead of the finish, and is therefore heard rather
    // than cancelled.
    fake.advance(tk::Millis(5000));
    EXPECT_EQ(strip.strips().at("v").size(), 40u);
    // 12, 24 and 36 pictures at 1.2, 2.4 and 3.6 s, each heard 300 ms later; the finish at once.
    EXPECT_EQ(notes, (std::vector<std::int64_t>{1500, 2700, 3900, 4000}));
}

TEST(Waveforms, LevelsOneRequestPerPathAndFailures) {
    auto engine = std::make_shared<PictureEngine>();
    // The levels expected below, 0.0, 0.5 and 1.0, agree with a linear scale from -60 to 0 with
    // clamped ends: (-30 + 60) / 60 = 0.5.
    engine->loudnessOf["/w/a.mp4"] = {-70, -30, 3};
    // Of these, two paths are worth a request: "a" and "a2" share one, and the silent source, the
    // coloured still and the layer whose path begins with "lib:" are left out.
    const auto p = withSources(
        {{{"id", "a"}, {"path", "/w/a.mp4"}, {"durationMs", 1000}},
         {{"id", "a2"}, {"path", "/w/a.mp4"}, {"durationMs", 1000}},
         {{"id", "mute"}, {"path", "/w/m.mp4"}, {"durationMs", 1000}, {"hasAudio", false}},
         {{"id", "pic"}, {"path", "/w/p.mov"}, {"durationMs", 1000}, {"color", "#ff0000"}},
         {{"id", "bad"}, {"path", "/w/bad.mp4"}, {"durationMs", 1000}}},
        {Layer::fromJson(Json::parse(R"({"id":"lib","type":"audio","s":0,"e":100,"path":"lib:not-downloaded"})"))});
    Waveforms waves;
    int notes = 0;
    auto sub = waves.addListener([&] { ++notes; });
    waves.build(p, engine);
    // build gives nothing to await, so the test polls. Waiting for two entries works because a
    // failed path is stored too, as an empty waveform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waves.byPath().size() == 2; }, 30000));
    EXPECT_EQ(engine->loudnessAsked, (std::vector<std::string>{"/w/a.mp4", "/w/bad.mp4"}));
    EXPECT_EQ(waves.byPath().at("/w/a.mp4"), (Waveform{40, {0.0, 0.5, 1.0}}));
    EXPECT_EQ(waves.byPath().at("/w/bad.mp4"), Waveform{});
    EXPECT_EQ(notes, 1) << "a failure does not notify";
    EXPECT_DOUBLE_EQ(waves.byPath().at("/w/a.mp4").peak(0, 100), 1.0);
    // With windows of 40 ms the range 0 to 39 touches the first window alone, while 0 to 100
    // reaches into the third, which holds the 1.0.
    EXPECT_DOUBLE_EQ(waves.byPath().at("/w/a.mp4").peak(0, 39), 0.0);
    // An empty waveform answers silence for a range it has no samples for, so callers need no
    // check for failed paths.
    EXPECT_DOUBLE_EQ(Waveform{}.peak(0, 1000), 0.0);
}

}  // namespace
}  // namespace tessaro
