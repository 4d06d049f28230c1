// runExport against a scripted engine: the overlay handler's life, the one export slot, paths.
#include <gtest/gtest.h>

#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "features/export/application/export_runner.h"
#include "features/export/application/export_slot.h"
#include "features/export/application/overlay_exporter.h"
#include "scripted_engine.h"
#include "toolkit/channels/method_channel.h"
#include "support/page_player.h"

namespace tessaro {

namespace export_runner_test {
namespace {

using test::ScriptedEngine;

// Builds a project around one 60 s source whose first 20 s fill the timeline, so a composition
// time equals the source time. Layers come as a JSON array and settings as a JSON object; "[]"
// gives a project with nothing to overlay.
ProjectPtr project(const char* layersJson, const char* settings = "{}") {
    LayerList layers;
    for (const auto& l : Json::parse(layersJson)) layers.push_back(Layer::fromJson(l));
    return Project::make({.id = "p1",
                          .sources = {MediaSource::fromJson(Json{{"id", "a"}, {"path", "/m/a.mp4"}, {"durationMs", 60000}})},
                          .timeline = Timeline({Segment::fromJson(Json::parse(R"({"src":"a","s":0,"e":20000})"))}),
                          .settings = EditSettings::fromJson(Json::parse(settings)),
                          .layers = std::move(layers)});
}

// Holds what one listener received. The callbacks made by follow() write into it by reference, so
// it has to outlive the subscription; the tests declare it first, and it is therefore destroyed
// last.
struct Seen {
    std::vector<double> values;
    std::vector<std::string> errors;
    bool done = false;
};

tk::Subscription follow(const ExportRun& run, Seen& seen) {
    return run.progress.listen([&seen](const double& v) { seen.values.push_back(v); },
                               [&seen](std::exception_ptr e) {
                                   // An exception_ptr gives no access to its message, so it is
                                   // thrown again here to read what(). The tests can then compare
                                   // plain strings.
                                   try {
                                       std::rethrow_exception(e);
                                   } catch (const std::exception& x) {
                                       seen.errors.push_back(x.what());
                                   }
                               },
                               [&seen] { seen.done = true; });
}

using tessaro_test::waitFor;

TEST(ExportRunner, StartsOnListenAndCutsToTheWorkArea) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    const auto p = project(R"([{"id":"t","type":"text","text":"Hi","s":9000,"e":15000}])",
                           R"({"wa":{"in":10000,"out":14000}})");
    // Only the run object is made here. The work area 10000 to 14000 lies inside the 20 s segment,
    // so both of its ends should show up in the spec.
    ExportRun run = runExport(engine, p, ExportQuality::hd720, ExportOptions{}.copyWith({.shortSide = 360}), pair.app());
    // Runs the event loop for a moment, so that a start queued by mistake would get its chance to
    // show before the check.
    QTest::qWait(20);
    EXPECT_TRUE(engine->exports.empty()) << "nothing happens before a listener comes";
    Seen seen;
    auto sub = follow(run, seen);
    // The start reaches the engine by way of the event loop. The assertion also guards exports[0]
    // below, which would be out of range if the wait failed.
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));
    const auto& spec = engine->exports[0]->spec;
    EXPECT_TRUE(spec.find("overlay")->asBool());
    // Segment 0 to 20000 cut by the work area gives 10000 to 14000, still in source milliseconds
    // because the segment starts at 0.
    EXPECT_EQ(spec.find("segments")->asList()[0]["s"].asInt(), 10000);
    EXPECT_EQ(spec.find("segments")->asList()[0]["e"].asInt(), 14000);
    ASSERT_NE(OverlayExporter::active(), nullptr);
    // "t": 0 answers with what lies at the work area's start (the text from 9 s is visible at 10 s).
    EXPECT_TRUE(OverlayExporter::active()->frame(0, std::nullopt).contains("g"));

    // The scripted engine sends 0.5 here, and answer() adds the closing 1.0 before it ends the
    // stream, hence the two values expected below.
    engine->progress(0, 0.5);
    engine->answer(0, "/cache/export-1.mp4");
    ASSERT_TRUE(waitFor([&] { return seen.done; }));
    EXPECT_EQ(seen.values, (std::vector<double>{0.5, 1.0}));
    // Checked right after the stream ended: by the time a listener hears "done", the overlay must
    // be gone, the output set and the slot free.
    EXPECT_EQ(OverlayExporter::active(), nullptr) << "the overlay ends with the export";
    ASSERT_TRUE(run.output.isCompleted());
    EXPECT_EQ(run.output.result(), "/cache/export-1.mp4");
    EXPECT_FALSE(ExportSlot::instance().busy());
}

// ScriptedEngine stores the run's onAnswered callback in its exports list. If that callback held a
// shared pointer back to the engine, the two would keep each other alive, and the weak pointer
// would show it.
TEST(ExportRunner, ARunDoesNotKeepItsEngineAlive) {
    auto engine = std::make_shared<ScriptedEngine>();
    const std::weak_ptr<ScriptedEngine> engineLeft = engine;
    tk::LocalMessengerPair pair;
    {
        ExportRun run = runExport(engine, project("[]"), ExportQuality::hd720, ExportOptions{}, pair.app());
        Seen seen;
        auto sub = follow(run, seen);
        ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));
        engine->answer(0, "/cache/export-1.mp4");
        ASSERT_TRUE(waitFor([&] { return seen.done; }));
    }
    // Run and subscription went out of scope above, so this drops the last reference the test
    // holds. Whatever still keeps the engine alive would have to be a cycle.
    engine.reset();
    EXPECT_TRUE(engineLeft.expired()) << "the engine keeps the run's answer, so the run must not keep the engine";
}

TEST(ExportRunner, NoOverlayNoHandlerAndFailuresEndTheStream) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    // Without layers or captions there is nothing to draw, so the spec must say so and no message
    // handler may be installed for the engine to call.
    ExportRun run = runExport(engine, project("[]"), ExportQuality::hd720, ExportOptions{}, pair.app());
    Seen seen;
    auto sub = follow(run, seen);
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));
    EXPECT_FALSE(engine->exports[0]->spec.find("overlay")->asBool());
    EXPECT_EQ(OverlayExporter::active(), nullptr);
    EXPECT_FALSE(pair.app().hasMessageHandler("kalvio/engine"));
    engine->fail(0, "reader failed: cancelled");
    ASSERT_TRUE(waitFor([&] { return seen.done; }));
    ASSERT_EQ(seen.errors.size(), 1u);
    // A substring search, because what() may carry more than the message itself.
    EXPECT_NE(seen.errors[0].find("reader failed: cancelled"), std::string::npos);
    EXPECT_TRUE(seen.values.empty());
    // A failure has to free the slot just as a success does; otherwise the next export would wait
    // for good.
    EXPECT_FALSE(ExportSlot::instance().busy());
}

TEST(ExportRunner, ACancelledExportHoldsTheSlotUntilTheEngineAnswers) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    // Both runs have text at their start, so each needs the overlay. That makes
    // OverlayExporter::active() show which stage the handover has reached.
    const auto withText = project(R"([{"id":"t","type":"text","text":"Hi","s":0,"e":5000}])");
    ExportRun first = runExport(engine, withText, ExportQuality::hd720, ExportOptions{}, pair.app());
    Seen a;
    auto subA = follow(first, a);
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));
    ASSERT_NE(OverlayExporter::active(), nullptr);

    ExportRun second = runExport(engine, withText, ExportQuality::hd720, ExportOptions{}, pair.app());
    Seen b;
    auto subB = follow(second, b);
    subA.cancel();  // the listener leaves; the engine still renders the first export
    EXPECT_EQ(OverlayExporter::active(), nullptr) << "cancelling ends the overlay answers";
    // Time for the second run to start if the cancel had freed the slot too early. The engine
    // still has export 0 open, so its list must stay at one entry.
    QTest::qWait(30);
    EXPECT_EQ(engine->exports.size(), 1u) << "the second waits: it installs nothing and emits nothing";
    EXPECT_TRUE(b.values.empty());

    // The engine's answer to the abandoned export, here a failure, is what frees the slot and lets
    // the second run begin.
    engine->fail(0, "reader failed: cancelled");
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 2; }));
    EXPECT_NE(OverlayExporter::active(), nullptr);
    // Index 1 is the second run's export, since the engine numbers exports in the order they were
    // started.
    engine->progress(1, 0.2);
    engine->answer(1, "/cache/export-2.mp4");
    ASSERT_TRUE(waitFor([&] { return b.done; }));
    EXPECT_EQ(b.values, (std::vector<double>{0.2, 1.0}));
    // The first listener left before any progress was sent, so nothing may have reached it, the
    // late failure included among the things that add no value.
    EXPECT_TRUE(a.values.empty());
    EXPECT_EQ(second.output.result(), "/cache/export-2.mp4");
    EXPECT_FALSE(ExportSlot::instance().busy());
}

TEST(ExportRunner, CancellingWhileWaitingLeavesTheLine) {
    auto engine = std::make_shared<ScriptedEngine>();
    tk::LocalMessengerPair pair;
    ExportRun first = runExport(engine, project("[]"), ExportQuality::hd720, ExportOptions{}, pair.app());
    Seen a;
    auto subA = follow(first, a);
    ASSERT_TRUE(waitFor([&] { return engine->exports.size() == 1; }));
    {
        ExportRun waiting = runExport(engine, project("[]"), ExportQuality::hd720, ExportOptions{}, pair.app());
        Seen w;
        auto subW = follow(waiting, w);
        // Makes sure the second run really stands in line before the scope ends; leaving earlier
        // would test a run that had not queued yet.
        ASSERT_TRUE(waitFor([&] { return ExportSlot::instance().waiting() == 1u; }));
    }
    // Leaving the scope destroyed the subscription, and that alone must take the run out of the
    // line.
    EXPECT_EQ(ExportSlot::instance().waiting(), 0u);
    engine->answer(0, "/cache/x.mp4");
    ASSERT_TRUE(waitFor([&] { return a.done; }));
    // Once the slot is free, a leftover place in the line would start a second export during this
    // wait.
    QTest::qWait(20);
    EXPECT_EQ(engine->exports.size(), 1u);
    EXPECT_FALSE(ExportSlot::instance().busy());
}

}  // namespace

}  // namespace export_runner_test
}  // namespace tessaro
