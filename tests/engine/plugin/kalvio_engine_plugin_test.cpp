/*
 * Drives the engine plug-in through its method channel and checks the answers, error codes and
 * events that come back. The first tests run the real operations on generated media; later ones
 * pass in an EngineOperations whose lambdas and fakes record what the plug-in hands them, so
 * argument defaults, threading and session lifetime can be checked without media work. Results
 * come back as the answer to a call, while positions and progress travel on separate event
 * channels and may arrive later, so tests wait for them. Recorders are held by shared pointers
 * because the operations and fakes use them from inside the plug-in.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <thread>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "../engine_channel.h"
#include "analysis/cache.h"
#include "media/engine_error.h"
#include "overlay/overlay_provider.h"
#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"
#include "support/files.h"
#include "support/fixtures.h"

using namespace kalvio;
using tessaro::test::Fixtures;
using tessaro::test::pathIn;
using kalvio::testing::EngineChannel;
using tk::EncodableList;
using tk::EncodableMap;
using tk::EncodableValue;
using tk::MethodResponse;

namespace {

// The kind is asserted first because code and message mean something only for an error. A failed
// assertion leaves only this helper, and the calling test goes on.
void expectError(const MethodResponse& r, const std::string& code, const std::string& message) {
    ASSERT_EQ(r.kind, MethodResponse::Kind::error) << r.value.toDebugString();
    EXPECT_EQ(r.errorCode, code);
    EXPECT_EQ(r.errorMessage, message);
    EXPECT_TRUE(r.errorDetails.isNull());
}

}  // namespace

TEST(EnginePlugin, ProbeAnswersTheMapsAppReads) {
    EngineChannel engine;
    const std::string plain = Fixtures::video({.seconds = 2, .audio = true}).string();

    MethodResponse r = engine.call("probe", EncodableMap{{"path", plain}});
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const EncodableMap& m = r.value.asMap();
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k.asString());
    // Comparing vectors pins the order as well as the names: a key added, dropped or moved fails
    // here. It also shows that a clip with pictures carries no "audioOnly" key.
    EXPECT_EQ(keys, (std::vector<std::string>{"durationMs", "width", "height", "rotation", "hasAudio", "fps"}));
    EXPECT_TRUE(r.value["durationMs"].is<int64_t>());
    EXPECT_NEAR(r.value["durationMs"].asInt(), 2000, 50);
    EXPECT_EQ(r.value["width"], EncodableValue(int64_t{160}));
    EXPECT_EQ(r.value["height"], EncodableValue(int64_t{90}));
    EXPECT_EQ(r.value["hasAudio"], EncodableValue(true));
    EXPECT_DOUBLE_EQ(r.value["fps"].asDouble(), 30.0);

    // The fixture's default picture is 160 by 90, as the first clip shows. With a quarter turn the
    // answer is 90 by 160, so width and height are those of the turned picture, and the rotation
    // is still reported beside them.
    r = engine.call("probe", EncodableMap{{"path", Fixtures::video({.audio = true, .rotation = 90}).string()}});
    EXPECT_EQ(r.value["width"].asInt(), 90);
    EXPECT_EQ(r.value["height"].asInt(), 160);
    EXPECT_EQ(r.value["rotation"].asInt(), 90);

    // A cover picture inside a sound file must not pass for a video track: the width is 0 and
    // "fps" is left out altogether.
    r = engine.call("probe", EncodableMap{{"path", Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string()}});
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value["audioOnly"], EncodableValue(true));
    EXPECT_EQ(r.value["width"].asInt(), 0);
    EXPECT_FALSE(r.value.contains("fps"));

    expectError(engine.call("probe", EncodableMap{{"path", Fixtures::image({.width = 64, .height = 48, .format = "jpg", .solidColor = "blue"}).string()}}), "engine", "no video track");
    expectError(engine.call("probe", EncodableMap{{"path", (Fixtures::folder() / "missing.mov").string()}}), "engine", "no video track");
    expectError(engine.call("probe"), "engine", "no video track");  // no arguments: empty path
}

TEST(EnginePlugin, ThumbnailDefaultsAndReuse) {
    EngineChannel engine;
    const std::string plain = Fixtures::video({.seconds = 1, .audio = true}).string();
    MethodResponse r = engine.call("thumbnail", EncodableMap{{"path", plain}});
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    const std::string file = r.value.asString();
    // The cache name carries the file's key, the longest side and the time, so a call with only a
    // path shows both defaults: 360 and 0.
    EXPECT_EQ(file, cacheURL("thumb-" + fileKey(plain) + "-360-0.jpg"));
    const auto written = std::filesystem::last_write_time(file);

    // 0.9 is cut to 0 and the text "big" falls back to 360, so this request leads to the same
    // cache name. The unchanged write time shows that the file was reused and not written again.
    MethodResponse again = engine.call("thumbnail", EncodableMap{{"path", plain}, {"atMs", 0.9}, {"maxSide", "big"}});
    EXPECT_EQ(again.value.asString(), file);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    MethodResponse bad = engine.call("thumbnail", EncodableMap{{"path", Fixtures::tone({.seconds = 1, .format = "mp3", .coverPicture = true}).string()}});
    EXPECT_EQ(bad.errorCode, "engine");
    EXPECT_FALSE(bad.errorMessage.empty());
}

TEST(EnginePlugin, StillClipWithoutImageIsFiveMinutesOfBlackPortrait) {
    QTemporaryDir tmp;
    EngineChannel engine;
    const std::string out = pathIn(tmp, "still.mov");
    MethodResponse r = engine.call("stillClip", EncodableMap{{"out", out}});
    ASSERT_TRUE(r.isSuccess()) << r.errorMessage;
    // The default 300 seconds come back as 300 * 1000 = 300000 ms.
    EXPECT_EQ(r.value, EncodableValue(EncodableMap{{"path", out},
                                                   {"durationMs", int64_t{300000}},
                                                   {"width", int64_t{1080}},
                                                   {"height", int64_t{1920}}}));
    // Reading the file back checks that the clip really has the length the answer claims.
    MethodResponse p = engine.call("probe", EncodableMap{{"path", out}});
    EXPECT_EQ(p.value["durationMs"].asInt(), 300000);

    expectError(engine.call("stillClip", EncodableMap{{"out", out}, {"width", 10}}), "engine",
                "reader failed: image too small");
}

TEST(EnginePlugin, ArgumentsTakeTheirDefaultsAndNumberRules) {
    struct Seen {
        std::mutex m;
        std::vector<std::string> calls;
        // The lock is there because operations may run on a thread other than the test's. The test
        // looks at the list only after the call has been answered.
        void add(std::string s) {
            std::lock_guard l(m);
            calls.push_back(std::move(s));
        }
    };
    // Each lambda holds its own share, so the recorder lives as long as any operation that could
    // still write to it.
    auto seen = std::make_shared<Seen>();
    EngineOperations ops;
    ops.loudness = [seen](const std::string& p, int64_t w) {
        seen->add("loudness " + p + " " + std::to_string(w));
        return std::vector<float>{-20.5f, -120.f};
    };
    ops.scenes = [seen](const std::string& p, double t) {
        seen->add("scenes " + p + " " + std::to_string(t));
        return std::vector<int64_t>{0, 1500};
    };
    ops.subjectTrack = [seen](const std::string&, int64_t s) {
        seen->add("subject " + std::to_string(s));
        return std::vector<double>{0.5};
    };
    ops.thumbnail = [seen](const std::string&, int64_t at, int64_t side) {
        seen->add("thumb " + std::to_string(at) + " " + std::to_string(side));
        return std::string("t.jpg");
    };
    ops.stillClip = [seen](const std::optional<std::string>& image, uint32_t color, int64_t w, int64_t h,
                           int64_t s, const std::string& out) {
        // The brackets make an empty output path visible as [].
        seen->add("still " + image.value_or("none") + " " + std::to_string(color) + " " + std::to_string(w) +
                  " " + std::to_string(h) + " " + std::to_string(s) + " [" + out + "]");
        return EncodableMap{};
    };
    EngineChannel engine(ops);

    // Fractions are cut towards zero: 50.7 gives 50 and -99.9 gives -99, where rounding down would
    // give -100. A value of the wrong type counts as absent, so path 7 becomes an empty path,
    // which leaves two spaces in "loudness  20". An integer is accepted where a real is wanted:
    // threshold 1 prints as 1.000000. 5000000000 does not fit in 32 bits and must pass whole.
    // Colours are unsigned 32-bit: -1 becomes 4294967295, and the default 4278190080 is
    // 0xFF000000, opaque black.
    struct Case {
        const char* method;
        EncodableValue args;
        std::string expected;
    } cases[] = {
        {"loudness", EncodableMap{{"path", "a.wav"}, {"windowMs", 50.7}}, "loudness a.wav 50"},
        {"loudness", EncodableMap{{"path", 7}, {"windowMs", "50"}}, "loudness  20"},
        {"loudness", EncodableValue("not a map"), "loudness  20"},
        {"scenes", EncodableMap{{"threshold", 1}}, "scenes  1.000000"},
        {"scenes", EncodableMap{}, "scenes  0.350000"},
        {"subjectTrack", EncodableMap{{"stepMs", -99.9}}, "subject -99"},
        {"subjectTrack", {}, "subject 200"},
        {"thumbnail", EncodableMap{{"atMs", int64_t{5000000000}}}, "thumb 5000000000 360"},
        {"stillClip", EncodableMap{}, "still none 4278190080 1080 1920 300 []"},
        {"stillClip", EncodableMap{{"image", "p.png"}, {"color", -1}, {"seconds", 3.9}, {"out", "o.mov"}},
         "still p.png 4294967295 1080 1920 3 [o.mov]"},
        {"stillClip", EncodableMap{{"image", 5}, {"color", 0x00FF0000}, {"width", 64.5}}, "still none 16711680 64 1920 300 []"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the size check below proves that one call runs its operation
        // exactly once.
        seen->calls.clear();
        MethodResponse r = engine.call(c.method, c.args);
        EXPECT_TRUE(r.isSuccess()) << c.method << " " << r.errorMessage;
        ASSERT_EQ(seen->calls.size(), 1u) << c.method;
        EXPECT_EQ(seen->calls[0], c.expected);
    }

    // Reply shapes: typed float32 levels, lists of integers and reals.
    EXPECT_EQ(engine.call("loudness").value, EncodableValue(std::vector<float>{-20.5f, -120.f}));
    EXPECT_EQ(engine.call("scenes").value, EncodableValue(EncodableList{int64_t{0}, int64_t{1500}}));
    EXPECT_EQ(engine.call("subjectTrack").value, EncodableValue(EncodableList{0.5}));
}

TEST(EnginePlugin, AnalysisRunsOffTheUiThreadAndFailuresKeepTheirText) {
    EngineOperations ops;
    auto uiThread = QThread::currentThread();
    // Atomic because the operation writes it on another thread than the one that reads it.
    std::atomic<bool> offUi{false};
    // The path picks the outcome. An EngineError brings its "reader failed: " prefix with it,
    // while a plain exception's text passes through unchanged; both are answered under the code
    // "engine".
    ops.probe = [&](const std::string& path) -> EncodableMap {
        offUi = QThread::currentThread() != uiThread;
        if (path == "bad") throw EngineError::readerFailed("broken");
        if (path == "odd") throw std::runtime_error("Cannot open odd");
        return {{"ok", true}};
    };
    EngineChannel engine(ops);
    EXPECT_TRUE(engine.call("probe", EncodableMap{{"path", "x"}}).isSuccess());
    EXPECT_TRUE(offUi.load());
    expectError(engine.call("probe", EncodableMap{{"path", "bad"}}), "engine", "reader failed: broken");
    expectError(engine.call("probe", EncodableMap{{"path", "odd"}}), "engine", "Cannot open odd");
}

// With no operation set, three groups of names stay distinct: unknown ones are not implemented,
// known ones that need an operation fail with a code for their area, and the control calls succeed
// with null because there is nothing to control.
TEST(EnginePlugin, UnknownAndUnbuiltMethods) {
    EngineChannel engine(EngineOperations{});
    // Names are matched exactly, so "Probe" with a capital is as unknown as the empty name.
    for (const char* name : {"saveToLibrary", "Probe", ""}) {
        EXPECT_EQ(engine.call(name).kind, MethodResponse::Kind::notImplemented) << name;
    }
    struct Case {
        const char* method;
        const char* code;
    } unbuilt[] = {{"probe", "engine"},         {"loudness", "engine"},           {"scenes", "engine"},
                   {"subjectTrack", "engine"},  {"thumbnail", "engine"},          {"stillClip", "engine"},
                   {"extractSpeechAudio", "engine"}, {"transcribe", "transcribe"}, {"previewUpdate", "preview"},
                   {"export", "export"}};
    for (const auto& c : unbuilt) expectError(engine.call(c.method), c.code, "reader failed: not built yet");
    for (const char* name : {"previewPlay", "previewPause", "previewSeek", "previewDispose", "exportCancel"}) {
        MethodResponse r = engine.call(name);
        EXPECT_TRUE(r.isSuccess()) << name;
        EXPECT_TRUE(r.value.isNull()) << name;
    }
}

namespace {

// The texture is registered on construction and released only in dispose(), not by a destructor,
// so whoever owns the session has to call dispose() before dropping it. The log is shared and can
// be read after the session is gone.
struct FakePreview : PreviewSessionApi {
    struct Log {
        std::vector<std::string> calls;
    };
    FakePreview(tk::TextureRegistry& textures, std::shared_ptr<Log> log)
        : textures_(textures), log_(std::move(log)), id_(textures.registerTexture()) {}
    EncodableMap update(const EncodableMap& request) override {
        // Thrown before the log entry, so a failed update leaves no trace in the recorded calls.
        if (request.contains("fail")) throw EngineError::readerFailed("empty timeline");
        log_->calls.push_back("update");
        // The position goes out while the update is still running, before its answer exists.
        if (onPosition) onPosition(1.5, false);
        return {{"duration", 12.5}};
    }
    void play() override { log_->calls.push_back("play"); }
    void pause() override { log_->calls.push_back("pause"); }
    void seek(double t) override { log_->calls.push_back("seek " + std::to_string(t)); }
    void dispose() override {
        log_->calls.push_back("dispose");
        textures_.unregisterTexture(id_);
    }
    tk::TextureId textureId() const override { return id_; }

    // Held by reference, so the registry must outlive the session; dispose() still uses it.
    tk::TextureRegistry& textures_;
    std::shared_ptr<Log> log_;
    tk::TextureId id_;
};

}  // namespace

TEST(EnginePlugin, PreviewSessionLivesUntilDisposed) {
    auto log = std::make_shared<FakePreview::Log>();
    EngineOperations ops;
    // Runs again for each new session, and all sessions write to the same log.
    ops.makePreview = [log](tk::TextureRegistry& t) { return std::make_unique<FakePreview>(t, log); };
    EngineChannel engine(ops);
    std::vector<EncodableValue> events;
    auto sub = engine.listen("kalvio/engine/preview", events);

    EXPECT_TRUE(engine.call("previewSeek").isSuccess());  // before any session: nothing happens
    MethodResponse first = engine.call("previewUpdate", EncodableMap{{"width", 720}});
    ASSERT_TRUE(first.isSuccess()) << first.errorMessage;
    EXPECT_DOUBLE_EQ(first.value["duration"].asDouble(), 12.5);
    // The fake's update returns only a duration, so the texture id in the answer was added by the
    // plug-in.
    ASSERT_TRUE(first.value["textureId"].is<int64_t>());
    const int64_t id = first.value["textureId"].asInt();

    // A failing update must leave the running session in place, which the unchanged texture id two
    // lines on confirms.
    expectError(engine.call("previewUpdate", EncodableMap{{"fail", true}}), "preview", "reader failed: empty timeline");
    EXPECT_TRUE(engine.plugin().hasPreview());
    EXPECT_EQ(engine.call("previewUpdate").value["textureId"].asInt(), id);

    engine.call("previewPlay");
    // The integer 2 reaches the session as 2.0, and the next seek, which has no "t", as 0.
    engine.call("previewSeek", EncodableMap{{"t", 2}});
    engine.call("previewSeek");
    engine.call("previewPause");
    engine.call("previewDispose");
    EXPECT_FALSE(engine.plugin().hasPreview());
    // Only two updates appear, as the failed one threw before logging, and the seek sent before
    // any session existed is absent too.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"update", "update", "play", "seek 2.000000", "seek 0.000000",
                                                    "pause", "dispose"}));
    // After a dispose the next update builds a new session, which registers a texture of its own.
    EXPECT_NE(engine.call("previewUpdate").value["textureId"].asInt(), id);

    // Three updates succeeded, counting the one after the dispose, and each sends one position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 30000));
    EXPECT_EQ(events[0], EncodableValue(EncodableMap{{"t", 1.5}, {"playing", false}}));
}

namespace {

// start() keeps the callbacks and returns at once. A request with "quick" reports half and then
// finishes from another thread; any other stays open until cancel() ends it.
struct FakeExporter : ExporterApi {
    std::function<void(Outcome)> done;
    std::function<void(double)> progress;
    void start(const EncodableMap& request, std::function<void(double)> p, std::function<void(Outcome)> d) override {
        progress = std::move(p);
        done = std::move(d);
        // The thread below takes its own copy of the completion callback, so it never touches this
        // object, which may be gone by the time it runs.
        if (request.contains("quick")) {
            progress(0.5);
            // Completion may arrive on any thread.
            std::thread([d = done] { d(std::string("/tmp/out.mp4")); }).detach();
        }
    }
    void cancel() override {
        // Completion is called from inside cancel(), before it returns, and needs a start() first
        // to have set the callback. An outcome is either a path or an exception.
        done(std::make_exception_ptr(EngineError::readerFailed("cancelled")));
    }
};

}  // namespace

TEST(EnginePlugin, ExportReportsProgressAndEndsWithPathOrError) {
    EngineOperations ops;
    ops.makeExporter = [] { return std::make_unique<FakeExporter>(); };
    EngineChannel engine(ops);

    // No listener: progress is dropped and the export still answers.
    MethodResponse r = engine.call("export", EncodableMap{{"quick", true}});
    EXPECT_EQ(r.value, EncodableValue("/tmp/out.mp4"));

    std::vector<EncodableValue> progress;
    auto sub = engine.listen("kalvio/engine/progress", progress);
    // Gives the subscription time to reach the plug-in; progress sent before that would be
    // dropped, as in the export above.
    QTest::qWait(50);
    r = engine.call("export", EncodableMap{{"quick", true}});
    EXPECT_EQ(r.value, EncodableValue("/tmp/out.mp4"));
    // Progress has its own channel, so it may still be on its way when the export's answer is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 30000));
    EXPECT_EQ(progress[0], EncodableValue(0.5));
    // The plug-in lets go of the exporter once the export has ended.
    EXPECT_FALSE(engine.plugin().hasExporter());

    // A long export is cancelled: the cancel answers null, the export its error.
    std::optional<MethodResponse> pending;
    bool cancelled = false;
    // Queued before the export starts because that call returns only when the export is answered.
    // The timer fires while the call waits, and the cancel inside it is what lets the outer call
    // finish.
    QTimer::singleShot(0, [&] {
        MethodResponse c = engine.call("exportCancel");
        cancelled = c.isSuccess() && c.value.isNull();
    });
    pending = engine.call("export", EncodableMap{});
    EXPECT_TRUE(cancelled);
    expectError(*pending, "export", "reader failed: cancelled");
}

TEST(EnginePlugin, RegistrationHandsTheChannelToOverlaysAndLoadsCaptionFonts) {
    QTemporaryDir assets;
    const QString files = assets.path() + "/fonts/node_modules/@fontsource/poppins/files";
    QDir().mkpath(files);
    // A different font is stored under the caption font's file name. The family reported below is
    // "DejaVu Sans", so the name comes from the font data and not from the file.
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", files + "/poppins-latin-700-normal.woff"));
    // Must come before the engine is created, since the fonts are loaded when the plug-in
    // registers. The inner scope ends that engine before the root is put back.
    tk::setAssetsRoot(assets.path());
    {
        EngineChannel engine;
        EXPECT_EQ(engine.plugin().registeredFontFamilies(), QStringList{"DejaVu Sans"});
    }
    tk::setAssetsRoot({});
    // The shipped assets hold the caption face itself.
    EngineChannel engine;
    const QStringList families = engine.plugin().registeredFontFamilies();
    // Counts only the entries that start with Poppins, so other families may be registered beside
    // them.
    EXPECT_EQ(families.filter(QRegularExpression("^Poppins")).size(), 6) << families.join(", ").toStdString();
    // Nothing here sets the channel on the shared provider: creating the engine is enough to hand
    // it over.
    auto channel = OverlayProvider::shared().channel();
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->name(), "kalvio/engine");
}
