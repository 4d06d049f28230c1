/*
 * Runs the automatic edit pipeline against a scripted media engine and a scripted transcriber,
 * then compares the progress events, the resulting project, the log and the recorded engine calls.
 * Scripts are keyed by file path, so one source can fail while its neighbours succeed. The fixture
 * starts a run, collects its events through a stream subscription and spins the Qt event loop
 * until the stream is done. Engine, transcriber and loudness cache are shared pointers, which lets
 * a test script them before a run and inspect them afterwards.
 */
#include "features/processing/auto_edit_pipeline.h"

#include "core/app_log.h"
#include "toolkit/async/future.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace tessaro;

namespace {

// An engine scripted per file path; every call recorded as "method:path".
class ScriptedEngine final : public MediaEngine {
public:
    // Kept in call order. The cancel test relies on the last entry to know how far a run has got.
    std::vector<std::string> calls;
    // For stills the path part also carries the moment, as in "thumbnail:/m/1.mp4@500", so a
    // single moment can fail on its own.
    std::set<std::string> failing;  // "method:path"
    // These maps are read with operator[], so a path without a script yields an empty list rather
    // than an error.
    std::map<std::string, std::vector<double>> loudnessOf;
    std::map<std::string, std::vector<Micros>> scenesOf;
    std::map<std::string, MediaInfo> infoOf;
    std::optional<tk::Completer<bool>> loudnessGate;  // holds the next loudness call until completed

    // Where a source has pictures: the still is a real JPEG, black before `dark` ends.
    struct Pictures {
        QString folder;
        Micros dark = 0;
    };
    std::map<std::string, Pictures> picturesOf;

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t) override {
        note("thumbnail", path + "@" + std::to_string(toMs(at)));
        const std::string name = path + "@" + std::to_string(toMs(at)) + ".jpg";
        auto it = picturesOf.find(path);
        // Without scripted pictures the returned name points to no file. isBlankStill answers
        // false for such a path, so the name is accepted as a thumbnail.
        if (it == picturesOf.end()) co_return name;
        QImage still(64, 36, QImage::Format_RGB32);
        // Dark frames are nearly black rather than pure zero, so the blank check has to work with
        // a threshold.
        still.fill(at < it->second.dark ? QColor(3, 3, 3) : QColor(200, 120, 40));
        // The file is named by the moment alone. Two sources sharing a folder would overwrite each
        // other's stills, so give each its own.
        const QString file = it->second.folder + "/" + QString::number(toMs(at)) + ".jpg";
        still.save(file, "JPEG", 80);
        co_return file.toStdString();
    }
    QCoro::Task<MediaInfo> probe(std::string path) override {
        note("probe", path);
        // A source without a script probes as 10 s of 1920x1080, which differs from the 8 s that
        // projectWith imports. The difference shows whether the probe was used.
        co_return infoOf.count(path) ? infoOf[path] : MediaInfo{.duration = fromMs(10000), .width = 1920, .height = 1080};
    }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string path, std::int64_t windowMs) override {
        // Recorded before the gate and checked for failure after it, unlike note(), which does
        // both at once. A test can thus see that the call has arrived while it is still held.
        calls.push_back("loudness:" + path);
        if (loudnessGate) {
            // The future is kept in the coroutine's own frame, so it stays valid while the call is
            // suspended.
            const auto gate = loudnessGate->future();
            co_await gate;
        }
        fail("loudness", path);
        co_return LoudnessEnvelope{id, windowMs, loudnessOf[path]};
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        return {};
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string path) override {
        note("subjectTrack", path);
        co_return std::vector<double>{0.25, 0.5};
    }
    QCoro::Task<std::string> extractSpeechAudio(std::string path) override {
        note("extractSpeechAudio", path);
        co_return path + ".speech.wav";
    }
    QCoro::Task<std::vector<Micros>> scenes(std::string path) override {
        note("scenes", path);
        co_return scenesOf[path];
    }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }

private:
    void note(const std::string& method, const std::string& path) {
        // The call is recorded before it may throw, so failed calls appear in the list too.
        calls.push_back(method + ":" + path);
        fail(method, path);
    }
    void fail(const std::string& method, const std::string& path) {
        // Thrown inside a coroutine body, so the caller meets it when awaiting the task. The text
        // names the method but not the path, and the log checks match on exactly this wording.
        if (failing.count(method + ":" + path)) throw std::runtime_error("engine: reader failed: " + method);
    }
};

class ScriptedTranscription final : public TranscriptionService {
public:
    bool fails = false;
    std::vector<std::string> asked;
    QCoro::Task<std::vector<CaptionWordPtr>> transcribe(std::string sourceId, std::string audioPath) override {
        asked.push_back(audioPath);
        // The request is recorded first, so a failing service still shows what it was asked.
        if (fails) throw TranscriptionError("server down");
        // "euh" is the filler. Spoken from 2000 to 2200 ms, it becomes the cut 1960 to 2240, which
        // is 40 ms more on either side.
        co_return std::vector<CaptionWordPtr>{transcribedWord(sourceId, "so", 1.0, 1.3),
                                              transcribedWord(sourceId, "euh", 2.0, 2.2),
                                              transcribedWord(sourceId, "yes", 2.5, 2.9)};
    }
    std::string typeName() const override { return "ScriptedTranscription"; }
};

// Speech at -20 dB with a quiet second from 4 s to 5 s, in 20 ms windows.
std::vector<double> speechWithPause() {
    // 500 windows of 20 ms make 10 s. Indices 200 to 249 are the quiet second, and the expected
    // silence cut of 4120 to 4880 leaves 120 ms of it at both ends.
    std::vector<double> v(500, -20.0);
    for (int i = 200; i < 250; ++i) v[i] = -70.0;
    return v;
}

ProjectPtr projectWith(int sources, std::optional<std::string> thumb = std::nullopt, SubjectTracks tracks = {}) {
    MediaSourceList list;
    for (int i = 0; i < sources; ++i) {
        list.push_back(std::make_shared<const MediaSource>(MediaSource{
            .id = "s" + std::to_string(i), .path = "/m/" + std::to_string(i) + ".mp4", .duration = fromMs(8000),
            .name = "clip", .hasAudio = false}));
    }
    Project::Fields f{.id = "p", .sources = list, .stage = ProjectStage::imported, .subjectTracks = std::move(tracks)};
    f.thumbnailPath = std::move(thumb);
    // A 1 ms segment of an unknown source stands in the timeline at the start. It appears in no
    // expected result, so a run that failed to replace it would be noticed.
    f.timeline = Timeline({Segment::make({.src = "old", .start = 0, .end = fromMs(1)})});
    return Project::make(std::move(f));
}

// Writes the timeline as text, for instance "s0[4120,4880]!silence " for a disabled segment with
// its reason. Enabled segments carry no mark, and each entry ends in a space that the expected
// strings must include.
std::string spans(const Timeline& t) {
    std::ostringstream o;
    for (const auto& s : t.segments()) {
        o << s->src() << "[" << toMs(s->start()) << "," << toMs(s->end()) << "]";
        if (!s->enabled()) o << "!" << s->reason().value_or("");
        o << " ";
    }
    return o.str();
}

class PipelineTest : public ::testing::Test {
protected:
    // The log goes into this fixture's temporary folder, so log() reads nothing written by another
    // test.
    void SetUp() override { AppLog::init(fs(dir_.path()) / "support"); }
    static std::filesystem::path fs(const QString& s) { return std::filesystem::path(s.toStdString()); }
    std::string log() const {
        std::ifstream in(fs(dir_.path()) / "support" / "app.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    struct Run {
        std::vector<PipelineProgress> events;
        bool done = false;
        std::exception_ptr error;
        // Declared last and so destroyed first, before the fields that its callbacks write to.
        tk::Subscription subscription;
    };
    std::unique_ptr<Run> start(const ProjectPtr& project) {
        auto run = std::make_unique<Run>();
        // The callbacks keep this raw pointer. The Run lives on the heap, so its address stays the
        // same when the unique_ptr is returned, but it must outlive the subscription.
        Run* r = run.get();
        // The pipeline object is local and gone when start() returns. The run has to carry on
        // through the stream and its subscription alone.
        AutoEditPipeline pipeline(engine, transcription, cache);
        pipeline.setOnTranscriptionFailure([this](const std::string& error) { transcriptionFailures.push_back(error); });
        auto stream = pipeline.run(project);
        r->subscription = stream.listen([r](const PipelineProgress& e) { r->events.push_back(e); },
                                        [r](std::exception_ptr e) { r->error = e; }, [r] { r->done = true; });
        return run;
    }
    std::unique_ptr<Run> runToEnd(const ProjectPtr& project) {
        auto run = start(project);
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // timeout the unfinished run is returned, so the caller's own checks fail as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return run->done; }, 30000));
        return run;
    }
    static std::string steps(const std::vector<PipelineProgress>& events) {
        // Indexed by the step's numeric value, so the order must follow the enum.
        static const char* names[] = {"analyze", "cut", "captions", "reframe", "done"};
        std::string out;
        for (const auto& e : events) {
            // The fraction is cut to four characters, not rounded: 2/3 prints as 0.666667 and
            // becomes "0.66".
            out += std::string(names[static_cast<int>(e.step)]) + " " + std::to_string(e.fraction).substr(0, 4) + ", ";
        }
        return out;
    }

    std::vector<std::string> transcriptionFailures;
    QTemporaryDir dir_{QDir::tempPath() + "/pipeline-XXXXXX"};
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ScriptedTranscription> transcription = std::make_shared<ScriptedTranscription>();
    std::shared_ptr<AutoEditPipeline::LoudnessEnvelopes> cache = std::make_shared<AutoEditPipeline::LoudnessEnvelopes>();
};

TEST_F(PipelineTest, StepsInOrderWithTheWholeProjectEachTime) {
    engine->loudnessOf["/m/0.mp4"] = speechWithPause();
    engine->loudnessOf["/m/1.mp4"] = speechWithPause();
    engine->scenesOf["/m/1.mp4"] = {fromMs(2000)};
    engine->infoOf["/m/1.mp4"] = MediaInfo{.duration = fromMs(9000), .width = 640, .height = 360, .rotation = 90,
                                           .hasAudio = true};
    // "gone" matches no source and its track must survive, while the old track of "s1" must be
    // replaced by a new one.
    const auto project = projectWith(2, std::nullopt, {{"gone", {0.1}}, {"s1", {0.9}}});
    const auto run = runToEnd(project);
    EXPECT_EQ(steps(run->events),
              "analyze 0.50, analyze 1.00, cut 0.50, cut 1.00, captions 0.50, captions 1.00, "
              "reframe 0.50, reframe 1.00, done 1.00, ");
    // Written as i + 1 < size so that an empty list does not wrap around. Every event but the last
    // must still be in the processing stage.
    for (std::size_t i = 0; i + 1 < run->events.size(); ++i) {
        EXPECT_EQ(run->events[i].project->stage(), ProjectStage::processing);
    }
    const ProjectPtr last = run->events.back().project;
    EXPECT_EQ(last->stage(), ProjectStage::ready);
    EXPECT_EQ(last->thumbnailPath(), "/m/0.mp4@500.jpg");  // the first source's still at 500 ms
    const auto& s1 = *last->sources()[1];
    EXPECT_EQ(s1.duration, fromMs(9000));
    EXPECT_EQ(s1.rotation, 90);
    EXPECT_FALSE(s1.hasAudio);  // never taken from the probe
    EXPECT_EQ(s1.name, "clip");
    // Pause less padding cut out; a filler cut from each source; source 1 also split at its scene.
    EXPECT_EQ(spans(last->timeline()),
              "s0[0,1960] s0[1960,2240]!filler s0[2240,4120] s0[4120,4880]!silence s0[4880,10000] "
              "s1[0,1960] s1[1960,2000]!filler s1[2000,2240]!filler s1[2240,4120] s1[4120,4880]!silence "
              "s1[4880,9000] ");
    EXPECT_EQ(last->captions().size(), 6u);
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(cache->at("s1").values.size(), 500u);
    SubjectTracks want{{"gone", {0.1}}, {"s1", {0.25, 0.5}}, {"s0", {0.25, 0.5}}};
    EXPECT_EQ(last->subjectTracks(), want);
    // Source 0 has already supplied the thumbnail, so no still may be requested from source 1.
    EXPECT_EQ(std::count_if(engine->calls.begin(), engine->calls.end(),
                            [](const std::string& c) { return c.rfind("thumbnail:/m/1.mp4", 0) == 0; }),
              0);
    // The intermediate snapshots show the work so far.
    EXPECT_EQ(run->events[2].project->timeline().size(), 3u);
    EXPECT_EQ(run->events[4].project->captions().size(), 3u);
}

TEST_F(PipelineTest, FailuresAreLoggedPerSourceAndTheRunGoesOn) {
    engine->loudnessOf["/m/1.mp4"] = speechWithPause();
    engine->loudnessOf["/m/2.mp4"] = speechWithPause();
    engine->scenesOf["/m/2.mp4"] = {fromMs(2000)};
    // The failures are spread out: source 0 loses probe and loudness, source 1 its still and
    // subject track, source 2 its scenes. A failure that leaked into another source would change
    // that source's result.
    engine->failing = {"loudness:/m/0.mp4", "scenes:/m/2.mp4", "probe:/m/0.mp4", "thumbnail:/m/1.mp4@500",
                       "subjectTrack:/m/1.mp4"};
    engine->infoOf["/m/1.mp4"] = MediaInfo{.duration = fromMs(7000)};
    transcription->fails = true;
    const auto run = runToEnd(projectWith(3, std::nullopt));
    // Four steps for three sources make 12 events, and "done" is the thirteenth. Failed work still
    // reports progress.
    ASSERT_EQ(run->events.size(), 13u);
    const ProjectPtr last = run->events.back().project;
    // Source 0 keeps its imported length as one whole segment; source 2's plan stays unsplit;
    // no words, so no filler cuts.
    EXPECT_EQ(spans(last->timeline()),
              "s0[0,8000] s1[0,4120] s1[4120,4880]!silence s1[4880,7000] s2[0,4120] s2[4120,4880]!silence "
              "s2[4880,10000] ");
    EXPECT_TRUE(last->captions().empty());
    EXPECT_EQ(last->sources()[1]->duration, fromMs(7000));  // a failed still keeps the probe
    // The still of source 1 failed and the probe of source 0 did too, so the thumbnail comes from
    // source 2.
    EXPECT_EQ(last->thumbnailPath(), "/m/2.mp4@500.jpg");
    EXPECT_EQ(last->subjectTracks().size(), 2u);
    const std::string text = log();
    // A failed still is logged under "probe failed" as well, which is why that prefix appears
    // twice with different endings.
    for (const char* line : {"probe failed: engine: reader failed: probe", "probe failed: engine: reader failed: thumbnail",
                             "auto-cut failed: engine: reader failed: loudness",
                             "auto-cut failed: engine: reader failed: scenes", "transcription failed: server down",
                             "subject tracking failed: engine: reader failed: subjectTrack"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Each source's transcription failure reaches whoever shows it.
    EXPECT_EQ(transcriptionFailures, (std::vector<std::string>(3, "server down")));
}

// A clip that opens on black: its still at 500 ms shows nothing, so the card would be black
// for a clip that shows a picture. A later moment of it is the thumbnail; a clip black
// throughout keeps its first still.
TEST_F(PipelineTest, ABlackStillGivesWayToALaterMomentOfTheClip) {
    // The clip is black before `dark`. With 1500 ms the still at 500 is blank and 2000 shows a
    // picture; with 3000 ms the one at 2000 is blank too and 4000 is taken.
    struct Case {
        Micros dark;
        const char* still;
    } cases[] = {
        {0, "500.jpg"},
        {fromMs(1500), "2000.jpg"},          // a quarter of 8 s
        {fromMs(3000), "4000.jpg"},          // half of it
        {fromMs(9000), "500.jpg"},           // black throughout: the first still stays
    };
    for (const auto& c : cases) {
        QTemporaryDir stills;
        // A new engine and folder for each case, so neither scripts nor still files carry over.
        engine = std::make_shared<ScriptedEngine>();
        engine->infoOf["/m/0.mp4"] = MediaInfo{.duration = fromMs(8000), .width = 1920, .height = 1080};
        engine->picturesOf["/m/0.mp4"] = {stills.path(), c.dark};
        const auto run = runToEnd(projectWith(1));
        const auto thumb = run->events.back().project->thumbnailPath();
        ASSERT_TRUE(thumb) << toMs(c.dark);
        EXPECT_EQ(QFileInfo(QString::fromStdString(*thumb)).fileName(), QString::fromLatin1(c.still)) << toMs(c.dark);
        // 6000 ms merely separates the fully black clip from the other cases. For that one the
        // kept thumbnail really is blank.
        EXPECT_EQ(isBlankStill(*thumb), c.dark > fromMs(6000)) << toMs(c.dark);
    }
    EXPECT_FALSE(isBlankStill("/no/such/still.jpg"));
}

TEST_F(PipelineTest, NoSourcesAndSettingsSwitches) {
    const auto empty = runToEnd(projectWith(0));
    // Without sources no step reports progress, and the imported placeholder segment is cleared as
    // well.
    EXPECT_EQ(steps(empty->events), "done 1.00, ");
    EXPECT_EQ(empty->events[0].project->stage(), ProjectStage::ready);
    EXPECT_EQ(empty->events[0].project->timeline().size(), 0u);

    // Scenes and fillers off: the engine's scene detection is never asked; an existing thumbnail stays.
    engine->loudnessOf["/m/0.mp4"] = speechWithPause();
    const CutSettings off = CutSettings::fromJson(Json::parse(R"({"scn":false,"fill":false})"));
    const auto project = projectWith(1, "/thumb.jpg");
    const auto withOff = project->copyWith({.settings = project->settings().copyWith({.cut = off})});
    const auto run = runToEnd(withOff);
    // The words were still transcribed, "euh" among them, but with fillers off it leaves no cut.
    EXPECT_EQ(spans(run->events.back().project->timeline()), "s0[0,4120] s0[4120,4880]!silence s0[4880,10000] ");
    EXPECT_EQ(run->events.back().project->thumbnailPath(), "/thumb.jpg");
    for (const auto& c : engine->calls) {
        EXPECT_NE(c.rfind("scenes:", 0), 0u) << c;
        EXPECT_NE(c.rfind("thumbnail:", 0), 0u) << c;
    }
}

TEST_F(PipelineTest, ARunNobodyListensToGoesWithItsStream) {
    // A weak pointer watches the engine without keeping it alive. Once the fixture's own reference
    // is dropped, anything that still holds the engine shows up as not expired.
    const std::weak_ptr<ScriptedEngine> engineLeft = engine;
    {
        AutoEditPipeline pipeline(engine, transcription, cache);
        auto unheard = pipeline.run(projectWith(2));
    }
    engine.reset();
    EXPECT_TRUE(engineLeft.expired()) << "the start hook must not keep its own stream, and all it holds, alive";
}

TEST_F(PipelineTest, NothingBeforeListeningAndCancelStopsAfterTheCurrentSource) {
    AutoEditPipeline pipeline(engine, transcription, cache);
    // The stream is kept in a variable, so the lack of calls comes from nobody listening and not
    // from the stream being destroyed.
    auto unheard = pipeline.run(projectWith(2));
    QTest::qWait(50);  // short on purpose: only gives work that should not start its chance to
    EXPECT_TRUE(engine->calls.empty());

    engine->loudnessGate.emplace();
    auto run = start(projectWith(3));
    // The emptiness check has to come first, because back() on an empty vector is undefined.
    // Reaching this call means the run is held at the gate in the middle of source 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->calls.empty() && engine->calls.back() == "loudness:/m/0.mp4"; },
                                30000));
    run->subscription.cancel();
    // Cancelled first and released afterwards, so the pipeline resumes with the cancellation
    // already in place.
    engine->loudnessGate->complete(true);
    // That source's work finishes, and nothing comes after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->calls.back() == "scenes:/m/0.mp4"; }, 30000));
    QTest::qWait(100);  // short on purpose: only gives a wrong next step its chance to start
    EXPECT_EQ(engine->calls.back(), "scenes:/m/0.mp4");
    EXPECT_TRUE(transcription->asked.empty());
    EXPECT_FALSE(run->done);
    EXPECT_EQ(steps(run->events), "analyze 0.33, analyze 0.66, analyze 1.00, ");
    // The envelope of the source that was in progress is still stored, even though the run was
    // cancelled while it was being measured.
    EXPECT_EQ(cache->count("s0"), 1u);
}

}  // namespace
