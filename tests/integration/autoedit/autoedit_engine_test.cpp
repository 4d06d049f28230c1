// The transcription services and the automatic edit on the real engine
// plug-in with generated media. The engine takes the system language from
// the process environment, so each case runs in a child copy of this program
// started with the language it needs.
#include "features/captions/data/device_transcription_service.h"
#include "features/captions/data/server_transcription_service.h"
#include "features/engine/data/media_engine.h"
#include "features/processing/auto_edit_pipeline.h"

#include "core/app_log.h"
#include "plugin/kalvio_engine_plugin.h"
#include "support/fake_http_server.h"
#include "support/fixtures.h"
#include "support/task_runner.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tessaro;
using tessaro::test::FakeHttpServer;
using tessaro::test::Fixtures;
using tessaro::test::runTask;

namespace {

// Only the presence of this variable is tested; its value is never read.
constexpr const char* kChildFlag = "TESSARO_AUTOEDIT_CHILD";

// Every AutoEditEngineChild test skips itself unless this holds, so a plain run of the program
// reaches their bodies only through the AutoEditEngine tests that start a child.
bool inChild() { return qEnvironmentVariableIsSet(kChildFlag); }

// Runs the child tests matching `filter` with the given system language.
void runChild(const std::string& filter, const QString& language) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited. LANGUAGE, LC_ALL and LANG are all replaced,
    // because a leftover value in one of them could outrank the others: "fr_FR" gives
    // LANGUAGE=fr_FR and LC_ALL=LANG=fr_FR.UTF-8.
    env.insert(kChildFlag, "1");
    env.insert("LANGUAGE", language);
    env.insert("LC_ALL", language + ".UTF-8");
    env.insert("LANG", language + ".UTF-8");
    child.setProcessEnvironment(env);
    // With stderr merged into stdout, the one readAll below carries the child's whole output into
    // the failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + filter)});
    ASSERT_TRUE(child.waitForStarted());
    // Ten minutes, which has to stay above the longest wait inside a child, the 300 s of the
    // pipeline case. A failed ASSERT here returns from this helper only, and the calling test ends
    // right after it.
    ASSERT_TRUE(child.waitForFinished(600000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a skipped test, or a filter that matches nothing, also
    // exits with 0. Requiring one passed test catches a misspelt filter or a flag that did not
    // reach the child.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// Joins the application's end of an in-process messenger pair to the real engine plug-in. Members
// are built in declaration order, and the registrar needs the pair and the textures while the
// plug-in needs the registrar, so the order of the fields matters.
class EnginePair {
public:
    EnginePair()
        : registrar_("KalvioEnginePlugin", pair_.platform(), textures_),
          plugin_(kalvio::KalvioEnginePlugin::registerWith(registrar_, kalvio::EngineOperations::standard())) {}
    tk::BinaryMessenger& app() { return pair_.app(); }

private:
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures_;
    tk::LocalMessengerPair pair_;
    tk::PluginRegistrar registrar_;
    std::shared_ptr<kalvio::KalvioEnginePlugin> plugin_;
};

// The probe reports the duration as a JSON string, hence the conversion from text to seconds.
double secondsOf(const std::filesystem::path& media) {
    return std::stod(Fixtures::probe(media)["format"]["duration"].get<std::string>());
}

TEST(AutoEditEngine, DeviceInEnglish) { runChild("AutoEditEngineChild.DeviceWordsInOrder", "en_US"); }
TEST(AutoEditEngine, DeviceInFrenchFallsBackToTheServer) {
    runChild("AutoEditEngineChild.FrenchGoesToTheServer", "fr_FR");
}
TEST(AutoEditEngine, WholeRunInEnglish) { runChild("AutoEditEngineChild.PipelineOnGeneratedClip", "en_US"); }

TEST(AutoEditEngineChild, DeviceWordsInOrder) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    EnginePair engine;
    const auto speech = Fixtures::speech({.text = "one two three four five", .wordsPerMinute = 120});
    DeviceTranscriptionService device(engine.app());
    const auto words = runTask(device.transcribe("s", speech.string()), std::chrono::seconds(120));
    ASSERT_FALSE(words.empty());
    // Seconds to microseconds: a 2.5 s file gives 2500000.
    const Micros length = static_cast<Micros>(secondsOf(speech) * 1e6);
    Micros last = 0;
    for (const auto& w : words) {
        EXPECT_EQ(w->sourceId, "s");
        // Each start is compared with the previous start, not the previous end, so words may
        // overlap but must not go backwards.
        EXPECT_GE(w->start, last);
        EXPECT_LE(w->start, w->end);
        // A word may run up to 50 ms past the probed length of the file.
        EXPECT_LE(w->end, length + fromMs(50));
        last = w->start;
    }
}

TEST(AutoEditEngineChild, FrenchGoesToTheServer) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    EnginePair engine;
    const auto speech = Fixtures::speech({.text = "hello world"});
    auto device = std::make_shared<DeviceTranscriptionService>(engine.app());
    // Stays empty if the device accepts the language, and then the search below finds nothing and
    // the test fails.
    std::string failure;
    try {
        runTask(device->transcribe("s", speech.string()), std::chrono::seconds(120));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_NE(failure.find("unavailable: locale fr"), std::string::npos) << failure;

    FakeHttpServer server;
    server.route("POST", "/api/v1/transcribe",
                 FakeHttpServer::Response::json({{"words", {{{"w", "bonjour"}, {"s", 0.1}, {"e", 0.6}}}}}));
    // The service is given the base ending in "/api" and the fake answers on "/api/v1/transcribe",
    // so this also checks the path the service appends.
    auto serverService = std::make_shared<ServerTranscriptionService>(server.url("/api"), std::nullopt);
    // The local engine is asked for on purpose: the device refuses French, so "bonjour", which the
    // fake server alone supplies, shows that the fallback took place.
    const auto local = transcriptionServiceFor(TranscriptionEngine::local, device, serverService, {});
    const auto words = runTask(local->transcribe("s", speech.string()), std::chrono::seconds(120));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->text, "bonjour");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(AutoEditEngineChild, PipelineOnGeneratedClip) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    EnginePair pair;
    const auto first = Fixtures::speech({.text = "hello there this is the first part", .wordsPerMinute = 150});
    const auto second = Fixtures::speech({.text = "and here comes the second part", .wordsPerMinute = 150});
    const double firstSeconds = secondsOf(first);
    const double secondSeconds = secondsOf(second);
    const double pause = 2.0;
    // Speech, two seconds of digital silence, speech; red turns blue a second into the second part.
    const double sceneAt = firstSeconds + pause + 1.0;
    char red[96], blue[96];
    std::snprintf(red, sizeof red, "color=c=red:s=160x90:r=25:d=%.3f", sceneAt);
    // Blue lasts one second less than the second part, which makes picture and sound equally long.
    // With parts of 3 s and 2.5 s, red runs 3 + 2 + 1 = 6 s and blue 1.5 s, 7.5 s in all, the same
    // as 3 + 2 + 2.5 of sound.
    std::snprintf(blue, sizeof blue, "color=c=blue:s=160x90:r=25:d=%.3f", secondSeconds - 1.0);
    char filter[256];
    // Inputs 0 and 1 are the speech files, 2 and 3 the colours. Both sounds are brought to 48 kHz
    // before they are joined, and the pause is padding added to the end of the first.
    std::snprintf(filter, sizeof filter,
                  "[0:a]aresample=48000,apad=pad_dur=%.3f[a0];[1:a]aresample=48000[a1];[a0][a1]concat=n=2:v=0:a=1[a];"
                  "[2:v][3:v]concat=n=2:v=1:a=0[v]",
                  pause);
    const auto clip = Fixtures::ffmpeg(
        "autoedit-clip.mp4", {"-i", first.string(), "-i", second.string(), "-f", "lavfi", "-i", red, "-f", "lavfi",
                              "-i", blue, "-filter_complex", filter, "-map", "[v]", "-map", "[a]", "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});

    auto engine = std::make_shared<MethodChannelMediaEngine>(pair.app());
    auto transcription = transcriptionServiceFor(TranscriptionEngine::local,
                                                 std::make_shared<DeviceTranscriptionService>(pair.app()),
                                                 std::make_shared<ServerTranscriptionService>(std::nullopt, std::nullopt),
                                                 {});
    // The test keeps its own hold on the cache so that it can look inside after the run.
    auto cache = std::make_shared<AutoEditPipeline::LoudnessEnvelopes>();
    // The source has only an id and a path; the duration checked further down has to be filled in
    // by the run.
    const auto source = std::make_shared<const MediaSource>(MediaSource{.id = "clip", .path = clip.string()});
    const auto project = Project::make({.id = "p", .sources = {source}, .stage = ProjectStage::imported});

    AutoEditPipeline pipeline(engine, transcription, cache);
    std::vector<PipelineProgress> events;
    bool done = false;
    auto sub = pipeline.run(project).listen([&](const PipelineProgress& e) { events.push_back(e); }, {},
                                            [&] { done = true; });
    // Waiting this way keeps the event loop turning, which the engine's answers and the progress
    // events need.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 300000));
    ASSERT_FALSE(events.empty());
    const ProjectPtr last = events.back().project;
    EXPECT_EQ(events.back().step, PipelineStep::done);
    EXPECT_EQ(last->stage(), ProjectStage::ready);
    EXPECT_TRUE(last->thumbnailPath().has_value());
    const Micros duration = last->sources()[0]->duration;
    EXPECT_NEAR(static_cast<double>(duration) / 1e6, secondsOf(clip), 0.1);

    // The pause expected in the result, in microseconds: a first part of 3 s puts it from 3000000
    // to 5000000.
    const Micros pauseStart = static_cast<Micros>(firstSeconds * 1e6);
    const Micros pauseEnd = pauseStart + static_cast<Micros>(pause * 1e6);
    int silences = 0;
    std::ostringstream layout;
    for (const auto& s : last->timeline().segments()) {
        // Builds a readable timeline for the failure messages, times in milliseconds and "!" for a
        // disabled segment, such as "!silence[3000,5000] ".
        layout << (s->enabled() ? "" : "!") << s->reason().value_or("") << "[" << toMs(s->start()) << ","
               << toMs(s->end()) << "] ";
        if (s->reason() != "silence") continue;
        // A silence stays on the timeline as a disabled segment instead of being dropped.
        EXPECT_FALSE(s->enabled());
        // The spoken fixtures carry a quiet tail of their own: a silence may end the clip.
        if (s->end() == duration && s->start() > pauseEnd) continue;
        ++silences;
        // Inside the generated pause, widened by the quiet lead-in and tail of the speech.
        EXPECT_GE(s->start(), pauseStart - fromMs(500)) << layout.str();
        EXPECT_LE(s->end(), pauseEnd + fromMs(500)) << layout.str();
    }
    // Exactly one: a missed pause gives none, and one broken into pieces gives several.
    EXPECT_EQ(silences, 1) << layout.str();
    EXPECT_FALSE(last->captions().empty());
    ASSERT_EQ(last->subjectTracks().size(), 1u);
    const auto& track = last->subjectTracks()[0].second;
    // One tracking point is expected for every 200 ms of the clip. A 7500 ms clip gives 37.5, so
    // 36 to 39 points pass.
    const double expected = static_cast<double>(toMs(duration)) / 200.0;
    EXPECT_NEAR(static_cast<double>(track.size()), expected, 1.5) << track.size();
    // The run must leave its loudness envelope in the shared cache under the source's id.
    EXPECT_EQ(cache->count("clip"), 1u);
    std::printf("timeline: %s\nwords: %zu\n", layout.str().c_str(), last->captions().size());
}

}  // namespace
