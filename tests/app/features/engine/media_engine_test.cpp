// The engine client against a fake engine on a private messenger pair.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_providers.h"
#include "features/engine/data/media_engine.h"
#include "support/task_runner.h"
#include "toolkit/channels/channel_errors.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {
namespace {

using test::runTask;

// Answers each method with what the test put in `replies`; records the calls.
class FakeEngine {
public:
    using Reply = std::function<void(const tk::MethodCall&, tk::MethodResult&)>;

    // The fake sits on the platform end of the pair and the client on the app end. The channel
    // names have to match the client's, or its calls do not arrive here.
    FakeEngine() : channel_("kalvio/engine", pair.platform()), progress_("kalvio/engine/progress", pair.platform()) {
        // This handler and the stream handler below capture this, so the object must stay where it
        // was constructed.
        channel_.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            // Recorded before the reply is looked up, so calls without a scripted reply are listed
            // as well.
            calls.push_back({call.method, call.arguments});
            auto it = replies.find(call.method);
            if (it == replies.end()) {
                // Leaving a method out of replies is how a test reaches the client's fallback for
                // an engine that lacks it.
                result->notImplemented();
                return;
            }
            // An export result outlives the handler, so a test can send progress first and answer
            // later. It is moved into pendingExport before the reply runs, and an immediate answer
            // goes through the same object.
            if (call.method == "export") {
                pendingExport = std::move(result);
                it->second(call, *pendingExport);
                return;
            }
            it->second(call, *result);
        });
        // Listening stores the sink and cancelling clears it, which lets a test read from sink
        // whether the client is subscribed at the moment.
        progress_.setStreamHandler(std::make_shared<tk::StreamHandlerFunctions>(
            [this](const tk::EncodableValue&, std::shared_ptr<tk::EventSink> s) {
                sink = std::move(s);
                return tk::noStreamError();
            },
            [this](const tk::EncodableValue&) {
                sink.reset();
                return tk::noStreamError();
            }));
    }

    // Replaces an earlier reply for the same method. The value is held by the lambda, so it can be
    // given for repeated calls.
    void answer(const std::string& method, tk::EncodableValue value) {
        replies[method] = [value](const tk::MethodCall&, tk::MethodResult& r) { r.success(value); };
    }
    void fail(const std::string& method, std::string code, std::string message) {
        replies[method] = [code, message](const tk::MethodCall&, tk::MethodResult& r) { r.error(code, message); };
    }

    // Must stay declared before channel_ and progress_: members are initialised in declaration
    // order and both channels are built from it.
    tk::LocalMessengerPair pair;
    std::map<std::string, Reply> replies;
    std::vector<std::pair<std::string, tk::EncodableValue>> calls;
    std::unique_ptr<tk::MethodResult> pendingExport;
    std::shared_ptr<tk::EventSink> sink;

private:
    tk::MethodChannel channel_;
    tk::EventChannel progress_;
};

// Values and errors go to separate lists, so their order relative to one another is not recorded.
struct Collected {
    std::vector<double> values;
    std::vector<std::string> errors;
    bool done = false;
};

// The callbacks write through a reference to c, so it must outlive the subscription. The tests
// declare it first, which makes it the later one to be destroyed.
tk::Subscription collect(tk::Stream<double> s, Collected& c) {
    return s.listen([&c](const double& v) { c.values.push_back(v); },
                    [&c](std::exception_ptr e) {
                        // An exception_ptr cannot be inspected directly; rethrowing is the way to
                        // its text. Something not derived from std::exception would escape this
                        // handler.
                        try {
                            std::rethrow_exception(e);
                        } catch (const std::exception& ex) {
                            c.errors.push_back(ex.what());
                        }
                    },
                    [&c] { c.done = true; });
}

TEST(MediaEngineClient, RequestsCarryTheirArgumentsAndRepliesAreConverted) {
    FakeEngine engine;
    MethodChannelMediaEngine client(engine.pair.app());
    engine.answer("thumbnail", "/cache/thumb-1.jpg");
    // Leaves out rotation and hasAudio, which the client fills with 0 and true, and gives the
    // duration a fraction that has to be dropped.
    engine.answer("probe", tk::EncodableMap{{"durationMs", 5000.6}, {"width", 1920}, {"height", 1080}, {"fps", 30}});
    engine.answer("scenes", tk::EncodableList{1234.7, 5000});
    // Sent as floats and compared as doubles; 0.25 and 0.5 are exact in both, so plain equality
    // holds.
    engine.answer("subjectTrack", std::vector<float>{0.25f, 0.5f});
    // A null reply here is not an error: it becomes an envelope with the requested id, the default
    // window of 20 and no values.
    engine.answer("loudness", tk::EncodableValue());
    engine.answer("extractSpeechAudio", "/cache/speech.wav");

    EXPECT_EQ(runTask(client.thumbnail("/a.mp4", 1234900)), "/cache/thumb-1.jpg");
    // calls.back() is the latest request, so arguments are checked before the next call is made.
    // 1,234,900 microseconds become 1234 ms, cut off rather than rounded to 1235.
    EXPECT_EQ(engine.calls.back().second,
              tk::EncodableValue(tk::EncodableMap{{"path", "/a.mp4"}, {"atMs", int64_t{1234}}, {"maxSide", int64_t{360}}}));

    const MediaInfo info = runTask(client.probe("/a.mp4"));
    EXPECT_EQ(info, (MediaInfo{.duration = 5000000, .width = 1920, .height = 1080, .rotation = 0, .hasAudio = true}));

    // The fraction goes before the change of unit: 1234.7 ms becomes 1234 and then 1,234,000
    // microseconds.
    EXPECT_EQ(runTask(client.scenes("/a.mp4")), (std::vector<Micros>{1234000, 5000000}));
    // The test passed just a path, so the threshold, like the stepMs below, is a default supplied
    // on the client's side.
    EXPECT_EQ(engine.calls.back().second["threshold"].asDouble(), 0.35);
    EXPECT_EQ(runTask(client.subjectTrack("/a.mp4")), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(engine.calls.back().second["stepMs"].asInt(), 200);

    const LoudnessEnvelope env = runTask(client.loudness("clip-1", "/a.mp4"));
    EXPECT_EQ(env, (LoudnessEnvelope{"clip-1", 20, {}}));
    EXPECT_EQ(runTask(client.extractSpeechAudio("/a.mp4")), "/cache/speech.wav");
}

TEST(MediaEngineClient, FailuresPassThroughOrFallBackAsEachOperationSays) {
    FakeEngine engine;
    MethodChannelMediaEngine client(engine.pair.app());
    engine.fail("probe", "engine", "reader failed: open");
    engine.fail("thumbnail", "engine", "reader failed: decode");
    engine.answer("extractSpeechAudio", tk::EncodableValue());
    engine.fail("stillClip", "engine", "reader failed: jpeg");

    EXPECT_THROW(runTask(client.probe("/x")), tk::PlatformError);
    EXPECT_THROW(runTask(client.thumbnail("/x", 0)), tk::PlatformError);
    // An error sent by the engine arrives as PlatformError, whereas a reply that came but cannot
    // be used, such as null for a path, raises MediaEngineReplyError.
    EXPECT_THROW(runTask(client.extractSpeechAudio("/x")), MediaEngineReplyError);
    // A map without durationMs and height is refused, although a missing rotation or hasAudio is
    // filled in.
    engine.answer("probe", tk::EncodableMap{{"width", 10}});
    EXPECT_THROW(runTask(client.probe("/x")), MediaEngineReplyError);

    // Unlike probe and thumbnail, stillClip turns an engine error into an empty result, so its
    // callers test the optional instead of catching.
    EXPECT_EQ(runTask(client.stillClip("/out.mov")), std::nullopt);
    // Not implemented by the engine: the fallbacks.
    EXPECT_FALSE(runTask(client.saveToLibrary("/out.mp4")));
    EXPECT_EQ(runTask(client.deviceStatus()), std::nullopt);
    // deviceStatus reports the lack as nullopt, and currentDeviceStatus replaces it with a default
    // status, so its callers have a value in either case.
    EXPECT_EQ(runTask(client.currentDeviceStatus()), DeviceStatus{});
}

TEST(MediaEngineClient, StillClipKeepsTheRequestedSizeWhenTheReplyHasNone) {
    FakeEngine engine;
    MethodChannelMediaEngine client(engine.pair.app());
    engine.answer("stillClip", tk::EncodableMap{{"path", "/o.mov"}, {"durationMs", 300000}});
    // Only the image is set, so the size, colour and 300 seconds checked below come from the
    // defaults of StillClipRequest.
    const auto info = runTask(client.stillClip("/o.mov", {.image = "/p.png"}));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (MediaInfo{.duration = 300000000, .width = 1080, .height = 1920, .rotation = 0, .hasAudio = false}));
    const auto& args = engine.calls.back().second;
    EXPECT_EQ(args["image"].asString(), "/p.png");
    // The value is above the largest signed 32-bit integer, so it has to travel as a 64-bit one to
    // stay positive.
    EXPECT_EQ(args["color"].asInt(), 0xFF000000LL);
    EXPECT_EQ(args["seconds"].asInt(), 300);
    EXPECT_EQ(args["out"].asString(), "/o.mov");
}

TEST(MediaEngineClient, DeviceStatusFromMapFillsEachMissingKey) {
    const DeviceStatus half = DeviceStatus::fromMap(tk::EncodableMap{{"battery", 0.5}});
    // The other fields get fixed defaults when their keys are missing; a missing battery, as in
    // the next case, stays nullopt instead of taking an invented level.
    EXPECT_EQ(half, (DeviceStatus{.battery = 0.5, .charging = true, .thermal = 0, .cores = 4, .memoryMB = 4096}));
    const DeviceStatus full = DeviceStatus::fromMap(tk::EncodableMap{
        {"charging", false}, {"lowPower", true}, {"thermal", 2}, {"cores", 8.7}, {"memoryMB", 16384}});
    // A fractional core count is cut off, 8.7 to 8.
    EXPECT_EQ(full, (DeviceStatus{.battery = std::nullopt, .charging = false, .thermal = 2, .cores = 8, .memoryMB = 16384}));
    // The encoders the engine found, by codec; none known without the keys.
    const DeviceStatus hw = DeviceStatus::fromMap(tk::EncodableMap{{"hardwareH264", true}, {"hardwareHevc", false}});
    EXPECT_TRUE(hw.hardwareEncoderFor("h264"));
    EXPECT_FALSE(hw.hardwareEncoderFor("hevc"));
    EXPECT_FALSE(hw.hardwareEncoderFor("prores"));
    EXPECT_FALSE(half.hardwareEncoderFor("h264"));
}

TEST(MediaEngineClient, ExportForwardsProgressThenOneAfterStoringThePath) {
    FakeEngine engine;
    MethodChannelMediaEngine client(engine.pair.app());
    // Does nothing on purpose: the export stays open in pendingExport until the test answers it.
    engine.replies["export"] = [](const tk::MethodCall&, tk::MethodResult&) {};
    std::optional<std::string> answered;
    Collected got;
    auto sub = collect(client.exportMedia(tk::EncodableMap{{"width", 720}},
                                          [&](std::optional<std::string> p) { answered = p; }),
                       got);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pendingExport != nullptr; }, 30000));
    ASSERT_TRUE(engine.sink) << "the progress channel is listened to before the call";
    EXPECT_EQ(engine.calls.back().second, tk::EncodableValue(tk::EncodableMap{{"width", 720}}));
    engine.sink->success(0.25);
    // An integer 1 must come out as the double 1.0, just like a value sent as a double.
    engine.sink->success(int32_t{1});
    // Both values have to arrive before the export is answered, because the answer cancels the
    // progress listener.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.values.size() == 2; }, 30000));
    engine.pendingExport->success("/cache/kalvio/export-1.mp4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.done; }, 30000));
    // The first two values are the engine's; the last 1.0 is added by the client once the answer
    // is in.
    EXPECT_EQ(got.values, (std::vector<double>{0.25, 1.0, 1.0}));
    EXPECT_TRUE(got.errors.empty());
    EXPECT_EQ(answered, "/cache/kalvio/export-1.mp4");
    EXPECT_EQ(client.lastExportPath(), "/cache/kalvio/export-1.mp4");
    EXPECT_FALSE(engine.sink) << "the progress listener is cancelled with the answer";
}

TEST(MediaEngineClient, FailingExportEmitsTheErrorThenEndsAndKeepsTheOldPath) {
    FakeEngine engine;
    MethodChannelMediaEngine client(engine.pair.app());
    engine.answer("export", "/first.mp4");
    Collected first;
    auto sub1 = collect(client.exportMedia({}), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.done; }, 30000));

    engine.fail("export", "export", "reader failed: cancelled");
    // Starts with a value, so that nullopt afterwards proves the callback ran and was handed
    // nothing.
    std::optional<std::string> answered = "unset";
    Collected got;
    auto sub2 = collect(client.exportMedia({}, [&](std::optional<std::string> p) { answered = p; }), got);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.done; }, 30000));
    // No closing 1.0 on failure: a listener may take that value as a sign of success.
    EXPECT_TRUE(got.values.empty());
    ASSERT_EQ(got.errors.size(), 1u);
    // Searched for rather than compared, since the text of the exception may hold more than the
    // engine's message.
    EXPECT_NE(got.errors[0].find("reader failed: cancelled"), std::string::npos);
    EXPECT_EQ(answered, std::nullopt);
    EXPECT_EQ(client.lastExportPath(), "/first.mp4");
}

TEST(MediaEngineClient, ProviderKeepsOneClientForTheRun) {
    tk::ProviderContainer c;
    auto a = c.read(mediaEngineProvider);
    auto b = c.read(mediaEngineProvider);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(dynamic_cast<MethodChannelMediaEngine*>(a.get()), nullptr);
}

}  // namespace
}  // namespace tessaro
