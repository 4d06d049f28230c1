// Overlay answers: grouping, keys against what the engine holds, rasters, caption timing.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "features/export/application/overlay_exporter.h"
#include "features/layers/render/layer_painter.h"
#include "support/task_runner.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

namespace overlay_exporter_test {
namespace {

LayerPtr layer(const std::string& json) { return Layer::fromJson(Json::parse(json)); }

// Times are in milliseconds, with 0 to 5000 as the default. The JSON is joined from plain strings,
// so id and blend must not hold characters that need escaping.
LayerPtr textLayer(const std::string& id, const std::string& blend, int z, int s = 0, int e = 5000) {
    return layer(R"({"id":")" + id + R"(","type":"text","text":"Hello","s":)" + std::to_string(s) + R"(,"e":)" +
                 std::to_string(e) + R"(,"z":)" + std::to_string(z) + R"(,"blend":")" + blend + R"("})");
}

ProjectPtr project(LayerList layers, CaptionWords words = {}, const char* settings = R"({"captions":{"on":true}})",
                   std::vector<SegmentPtr> track = {}) {
    // Without a track of its own the project plays the source from 0 to 20 s, which makes
    // composition time and source time the same.
    if (track.empty()) track.push_back(Segment::fromJson(Json::parse(R"({"src":"a","s":0,"e":20000})")));
    return Project::make({.id = "p1",
                          .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 60000}})},
                          .timeline = Timeline(std::move(track)),
                          .captions = std::move(words),
                          .settings = EditSettings::fromJson(Json::parse(settings)),
                          .layers = std::move(layers)});
}

// Lists the blend modes of a reply's groups from bottom to top. The reply must carry rasters: one
// with the key alone has no "g" to read.
std::vector<std::string> modesOf(const tk::EncodableMap& reply) {
    std::vector<std::string> out;
    for (const auto& g : reply.find("g")->asList()) out.push_back(g["m"].asString());
    return out;
}

TEST(OverlayGroups, OnlyConsecutiveNormalLayersShareARaster) {
    // Layers a and b merge, while c and d stay apart although their modes match, since each must
    // be blended on its own. Layer e cannot join a and b, because that would move it below c and
    // d.
    const LayerList five{textLayer("a", "normal", 1), textLayer("b", "normal", 2), textLayer("c", "multiply", 3),
                         textLayer("d", "multiply", 4), textLayer("e", "normal", 5)};
    std::vector<std::pair<std::string, std::size_t>> got;
    for (const auto& g : OverlayExporter::groupLayers(five, false)) got.emplace_back(g.mode, g.layers.size());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>{
                       {"normal", 2}, {"multiply", 1}, {"multiply", 1}, {"normal", 1}}));

    // A caption adds a normal group at the end, above the layers. Its layer list is empty because
    // the caption is no layer, and it is there even when the project has no layers at all.
    const auto withCaption = OverlayExporter::groupLayers({textLayer("a", "screen", 1)}, true);
    ASSERT_EQ(withCaption.size(), 2u);
    EXPECT_EQ(withCaption[0].mode, "screen");
    EXPECT_EQ(withCaption[1].mode, "normal");
    EXPECT_TRUE(withCaption[1].layers.empty());
    EXPECT_EQ(OverlayExporter::groupLayers({}, true).size(), 1u);
}

TEST(OverlayFrames, KeyAloneOnlyWhenTheEngineHoldsThatKey) {
    // The text is visible from 0 to 2000 ms, so 100 ms falls inside it and 3000 ms past it.
    OverlayExporter ex(project({textLayer("t", "normal", 1, 0, 2000)}), 64, 36, false);
    const auto first = ex.frame(100, std::nullopt);
    ASSERT_TRUE(first.contains("g"));
    const std::string key = first.find("k")->asString();
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(first.find("w")->asInt(), 64);
    EXPECT_EQ(first.find("h")->asInt(), 36);
    ASSERT_EQ(first.find("g")->size(), 1u);
    const auto& bytes = first.find("g")->asList()[0]["d"].get<tk::EncodableBytes>();
    // Four bytes per pixel with no padding between rows: 64 x 36 x 4 = 9216.
    EXPECT_EQ(bytes.size(), 64u * 36u * 4u);
    EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) << "the text is drawn";

    // Unchanged frame, engine holds the key: the key alone.
    const auto same = ex.frame(100, key);
    EXPECT_EQ(same, (tk::EncodableMap{{"k", key}}));
    // The engine lost it (a late or failed reply): full rasters again.
    for (const std::optional<std::string>& have : {std::optional<std::string>(""), std::optional<std::string>("other"),
                                                   std::optional<std::string>()}) {
        // An empty key, a foreign key and no key at all are treated alike: none matches the frame,
        // so each gets the rasters in full.
        const auto full = ex.frame(100, have);
        ASSERT_TRUE(full.contains("g"));
        EXPECT_EQ(full.find("g")->asList()[0]["d"].size(), 64u * 36u * 4u);
    }
    // Nothing visible.
    EXPECT_EQ(ex.frame(3000, key), (tk::EncodableMap{{"k", ""}}));
    // Six requests were made: the first, the repeat, the three with a key that does not match and
    // the empty frame. The repeat and the empty frame needed no rasters, which leaves four
    // rendered.
    EXPECT_EQ(ex.frames(), 6);
    EXPECT_EQ(ex.rendered(), 4);
}

TEST(OverlayFrames, BlendModesTakeEffectOnceInTheEngine) {
    // A multiply layer is painted source-over inside its own raster; the mode travels as "m".
    OverlayExporter ex(project({textLayer("n", "normal", 1), textLayer("m", "multiply", 2)}), 64, 36, false);
    const auto reply = ex.frame(500, std::nullopt);
    // Two visible layers with different modes give two groups, in z order.
    EXPECT_EQ(modesOf(reply), (std::vector<std::string>{"normal", "multiply"}));
    const auto& multiplied = reply.find("g")->asList()[1]["d"].get<tk::EncodableBytes>();
    EXPECT_TRUE(std::any_of(multiplied.begin(), multiplied.end(), [](uint8_t b) { return b != 0; }));
}

TEST(OverlayFrames, CaptionsFollowTheSourceTimeOfTheCutProject) {
    // Word times are source times, given here in milliseconds and converted by fromMs.
    auto word = [](const char* t, int s, int e) {
        return makeCaptionWord({.sourceId = "a", .text = t, .start = fromMs(s), .end = fromMs(e)});
    };
    // The main track plays the source from 10 s: composition 0 is source 10 s.
    const auto p = project({textLayer("s", "screen", 1, 0, 1000)}, {word("late", 10000, 12000)},
                           R"({"captions":{"on":true}})",
                           {Segment::fromJson(Json::parse(R"({"src":"a","s":10000,"e":20000})"))});
    OverlayExporter ex(p, 64, 36, true);
    // Composition 500 ms is source 10500 ms, inside the word's 10000 to 12000, and the layer still
    // runs until 1000. Both therefore show, the caption on top.
    const auto reply = ex.frame(500, std::nullopt);
    EXPECT_EQ(modesOf(reply), (std::vector<std::string>{"screen", "normal"}));
    // The caption takes part in the key, so a change of caption alone makes the engine's held
    // raster out of date.
    EXPECT_NE(reply.find("k")->asString().find("#cap:"), std::string::npos);
    const auto& caption = reply.find("g")->asList()[1]["d"].get<tk::EncodableBytes>();
    EXPECT_TRUE(std::any_of(caption.begin(), caption.end(), [](uint8_t b) { return b != 0; }));
    // Past the line and the layer: nothing.
    EXPECT_EQ(ex.frame(5000, std::nullopt), (tk::EncodableMap{{"k", ""}}));
    // Only a caption: one normal group, a key starting "#cap:".
    const auto only = ex.frame(1500, std::nullopt);
    // At 1500 ms the layer has ended, while source 11500 ms is still inside the word. With no
    // layer part before it, the caption part opens the key.
    EXPECT_TRUE(only.find("k")->asString().starts_with("#cap:"));
    EXPECT_EQ(modesOf(only), (std::vector<std::string>{"normal"}));
}

TEST(OverlayHandler, AnswersWhileActiveThenNotImplemented) {
    tk::LocalMessengerPair pair;
    tk::MethodChannel engineSide("kalvio/engine", pair.platform());
    // Sends one request and runs the event loop until the reply comes. A missing reply turns into
    // an error response, so the callers can check its kind without reading an empty optional.
    auto ask = [&](tk::EncodableValue args) {
        std::optional<tk::MethodResponse> got;
        engineSide.invokeMethod("overlayFrame", std::move(args), [&](tk::MethodResponse r) { got = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
        return got.value_or(tk::MethodResponse::error("timeout", "", {}));
    };
    // begin() is a coroutine; running it to its end makes sure the handler is in place before the
    // first request.
    test::runTask(OverlayExporter::begin(project({textLayer("t", "normal", 1)}), 32, 18, false, pair.app()));
    ASSERT_NE(OverlayExporter::active(), nullptr);
    const auto r = ask(tk::EncodableMap{{"t", 10}, {"have", ""}});
    ASSERT_TRUE(r.isSuccess());
    EXPECT_TRUE(r.value.contains("g"));
    // A fractional time is answered with an error and is not rounded to a millisecond.
    EXPECT_EQ(ask(tk::EncodableMap{{"t", 1.5}}).kind, tk::MethodResponse::Kind::error);
    std::optional<tk::MethodResponse> other;
    // While the handler is installed, an unknown method gets a success with a null value. This
    // differs from the notImplemented that comes back once the handler is gone.
    engineSide.invokeMethod("somethingElse", {}, [&](tk::MethodResponse x) { other = std::move(x); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.has_value(); }, 30000));
    EXPECT_TRUE(other->isSuccess());
    EXPECT_TRUE(other->value.isNull());
    OverlayExporter::end();
    EXPECT_EQ(OverlayExporter::active(), nullptr);
    EXPECT_EQ(ask(tk::EncodableMap{{"t", 10}}).kind, tk::MethodResponse::Kind::notImplemented);
    OverlayExporter::end();  // safe when idle
}

}  // namespace
}  // namespace overlay_exporter_test
}  // namespace tessaro

namespace tessaro {
namespace overlay_exporter_test {
namespace {

// The engine's side of a run of frames at 30 fps: each request names the key the engine holds
// (that of the last reply with rasters); every fifth one pretends an answer was lost.
struct EngineRun {
    // The empty string stands for an engine that holds no raster yet.
    std::optional<std::string> holds = std::string();
    int asked = 0;
    // Frame number to whole milliseconds, rounded: frame 1 is 33 and frame 2 is 67.
    std::int64_t t(int n) const { return std::llround(n / 30.0 * 1000); }
    // Counting from 0, requests 4, 9, 14 and so on report an empty key, which forces full rasters
    // even where the frame did not change.
    std::optional<std::string> have() { return asked++ % 5 == 4 ? std::string() : holds; }
    void took(const tk::EncodableMap& reply) {
        const std::string k = reply.find("k")->asString();
        // A reply with the key alone changes nothing, as the engine already holds that key. An
        // empty key means nothing is visible, so the held raster is dropped.
        if (k.empty() || reply.contains("g")) holds = k;
    }
};

// Turns the callback form of answer() into a plain call by running the event loop until the answer
// arrives. A timeout comes back as an answer with an error, which the caller's check then reports.
OverlayExporter::Answer waitFor(OverlayExporter& ex, std::int64_t t, std::optional<std::string> have) {
    std::optional<OverlayExporter::Answer> got;
    ex.answer(t, std::move(have), [&](OverlayExporter::Answer a) { got = std::move(a); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
    return got.value_or(OverlayExporter::Answer{.reply = {}, .error = "no answer"});
}

auto captionWord = [](const char* t, int s, int e) {
    return makeCaptionWord({.sourceId = "a", .text = t, .start = fromMs(s), .end = fromMs(e)});
};

struct WorkerCase {
    const char* name;
    ProjectPtr project;
    bool captions;
};

// Projects whose picture changes within the first 1100 ms, the span the tests step through. Entry
// and exit animations, a loop, keyframes, layers that start later and word highlights each have to
// reach the workers with the right time.
std::vector<WorkerCase> workerCases() {
    return {
        {"animated text",
         project({layer(R"({"id":"t","type":"text","text":"Big words here","s":0,"e":5000,"z":1,
                           "anim":{"in":"typewriter","dur":600,"loop":"wave"},
                           "kf":[{"t":0,"x":0.3},{"t":1000,"x":0.7}]})"),
                  layer(R"({"id":"u","type":"text","text":"Pop","s":200,"e":900,"z":2,"blend":"screen",
                           "anim":{"in":"pop","dur":400,"out":"blur"}})")}),
         false},
        {"shapes",
         project({layer(R"({"id":"c","type":"shape","shape":"circle","w":0.4,"h":0.4,"fill":"#FF0000","s":0,"e":5000,"z":1,
                           "kf":[{"t":0,"rot":0},{"t":1000,"rot":90}]})"),
                  layer(R"({"id":"p","type":"shape","shape":"star","w":0.3,"h":0.3,"fill":"#00FF88","s":300,"e":5000,"z":2,
                           "blend":"multiply"})")}),
         false},
        {"caption with word highlight",
         project({}, {captionWord("one", 0, 300), captionWord("two", 300, 600), captionWord("three", 600, 1100)},
                 R"({"captions":{"on":true,"st":"karaoke"}})"),
         true},
    };
}

TEST(OverlayWorkers, PaintTheSamePixelsAsTheCallingThread) {
    for (const WorkerCase& c : workerCases()) {
        SCOPED_TRACE(c.name);
        // One exporter for both roads: caption lines are numbered per exporter, and keys name them.
        OverlayExporter ex(c.project, 96, 54, c.captions, 30, {.workers = 3, .lookAhead = 4});
        // Two separate engine states with the same rules. As long as the replies agree, both sides
        // name the same key at every step, lost answers included.
        EngineRun here, workers;
        int painted = 0;
        // Frames 0 to 33 at 30 fps cover 0 to 1100 ms, up to the end of the last caption word.
        for (int n = 0; n <= 33; ++n) {
            // frame() works on the calling thread and serves as the reference for the worker's
            // answer to the same request.
            const auto expected = ex.frame(here.t(n), here.have());
            here.took(expected);
            const auto got = waitFor(ex, workers.t(n), workers.have());
            ASSERT_FALSE(got.error) << *got.error;
            workers.took(got.reply);
            // Compares the whole reply: key, size, modes and every raster byte.
            ASSERT_EQ(got.reply, expected) << "frame " << n;
            painted += expected.contains("g");
        }
        EXPECT_GT(painted, 5) << "the case changes from frame to frame";
        // The count covers replies with rasters from both roads, so each painted frame counts
        // twice. Frames prepared ahead add nothing of their own.
        EXPECT_EQ(ex.rendered(), 2 * painted);
    }
}

// The engine asks ahead: a request follows the one before and names no key. Its reply is the one
// a request naming the key of the reply before gets; frames equal to the one before cost the key.
TEST(OverlayWorkers, RequestsAskedAheadAreAnsweredAsIfTheyNamedTheKeyHeld) {
    for (const int lookAhead : {0, 3}) {
        int keysAlone = 0;
        std::vector<WorkerCase> cases = workerCases();
        // Still titles, one until 400 ms and the next from there on. Most neighbouring frames are
        // equal, so this case supplies many replies with the key alone.
        cases.push_back({"titles that hold", project({textLayer("a", "normal", 1, 0, 400), textLayer("b", "screen", 2, 400, 5000)}),
                         false});
        for (const WorkerCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", painted ahead " + std::to_string(lookAhead));
            OverlayExporter ex(c.project, 96, 54, c.captions, 30, {.workers = 3, .lookAhead = lookAhead});
            std::vector<tk::EncodableMap> replies;
            // Two bursts: the first request of the second finds every earlier one answered.
            for (const auto& [from, to] : {std::pair{0, 17}, std::pair{17, 34}}) {
                for (int n = from; n < to; ++n) {
                    const auto t = std::llround(n / 30.0 * 1000);
                    std::optional<std::string> have;
                    // The first request has none before it to follow, so it states outright that
                    // the engine holds nothing. The later ones leave the key out and are marked as
                    // asked ahead by the last argument.
                    if (n == 0) have = std::string();
                    ex.answer(
                        t, have,
                        [&replies](OverlayExporter::Answer a) {
                            EXPECT_FALSE(a.error);
                            replies.push_back(std::move(a.reply));
                        },
                        n > 0);
                }
                // The event loop runs here, after a whole burst has been queued. The replies must
                // number 17 after the first burst and 34 after the second.
                ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == static_cast<size_t>(to); }, 60000));
            }
            // Read before the reference loop below, because frame() raises the same counter.
            const std::int64_t answered = ex.rendered();
            std::string holds;
            int painted = 0;
            for (int n = 0; n < 34; ++n) {
                // Replays the frames one by one, each request naming the key really held at that
                // point. The answers to the requests asked ahead must match these.
                const auto expected = ex.frame(std::llround(n / 30.0 * 1000), holds);
                ASSERT_EQ(replies[n], expected) << "frame " << n;
                const std::string k = expected.find("k")->asString();
                if (k.empty() || expected.contains("g")) holds = k;
                painted += expected.contains("g");
            }
            EXPECT_GT(painted, 5) << "the case changes from frame to frame";
            // Asking ahead must not cost more full replies than asking in step does.
            EXPECT_EQ(answered, painted);
            // The frames without rasters, added up over the cases for one lookAhead value.
            keysAlone += 34 - painted;
        }
        EXPECT_GT(keysAlone, 10) << "frames equal to the one before are among them";
    }
}

TEST(OverlayWorkers, AnswersFollowTheRequestsWithSeveralWorkers) {
    const WorkerCase c = workerCases()[0];
    // Four workers may finish in any order, so the order of the answers has to be restored before
    // the callbacks run.
    OverlayExporter workers(c.project, 96, 54, false, 30, {.workers = 4, .lookAhead = 3});
    // Asked all at once, a repeat and a step back among them.
    const std::vector<std::int64_t> times{0, 33, 67, 100, 133, 133, 67, 167, 200, 233, 1000, 267};
    std::vector<std::pair<std::int64_t, tk::EncodableMap>> answers;
    for (std::int64_t t : times) {
        // The time is captured by value, so each answer carries the time of its own request
        // whatever order they arrive in.
        workers.answer(t, std::nullopt, [&answers, t](OverlayExporter::Answer a) {
            EXPECT_FALSE(a.error);
            answers.emplace_back(t, std::move(a.reply));
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == times.size(); }, 60000));
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(answers[i].first, times[i]);
        // No key was named and the requests were not marked as asked ahead, so the repeated 133
        // must also come with full rasters.
        EXPECT_EQ(answers[i].second, workers.frame(times[i], std::nullopt)) << "t = " << times[i];
    }
}

TEST(OverlayWorkers, RequestsOpenAtTheEndAreAnsweredAsFailed) {
    auto ex = std::make_unique<OverlayExporter>(workerCases()[0].project, 1920, 1080, false);
    std::vector<std::optional<std::string>> errors;
    // The event loop does not run between these requests and the reset, so no worker result can be
    // delivered and both are still open at the end.
    for (std::int64_t t : {0, 33}) ex->answer(t, std::nullopt, [&](OverlayExporter::Answer a) { errors.push_back(a.error); });
    // Destroying the exporter calls the open callbacks at once. It is done by hand because errors
    // is declared later and would otherwise be gone before the exporter.
    ex.reset();
    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>(2, "the overlay export ended")));
    QTest::qWait(20);  // a worker's result posted before the end finds nothing to answer
}

}  // namespace

}  // namespace overlay_exporter_test
}  // namespace tessaro
