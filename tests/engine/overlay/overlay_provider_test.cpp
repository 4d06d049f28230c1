#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <optional>
#include <thread>
#include <vector>

#include "overlay/overlay_provider.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

using namespace kalvio;
using namespace std::chrono_literals;

namespace {

// Runs `fn` on a rendering thread while this (UI) thread keeps its event loop
// turning, as during an export.
template <typename F>
auto offUi(F fn) {
    using R = decltype(fn());
    std::optional<R> out;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        out.emplace(fn());
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
    return std::move(*out);
}

const tk::EncodableValue& argAt(const tk::EncodableMap& m, const char* key) {
    const tk::EncodableValue* v = m.find(key);
    return v ? *v : tk::EncodableValue::null();
}

// A w x h raster of one premultiplied RGBA colour.
tk::EncodableBytes raster(int w, int h, std::array<uint8_t, 4> rgba, size_t extra = 0) {
    tk::EncodableBytes b;
    for (int i = 0; i < w * h; ++i) b.insert(b.end(), rgba.begin(), rgba.end());
    b.resize(b.size() + extra, 0);
    return b;
}

tk::EncodableMap group(tk::EncodableBytes d, std::optional<std::string> mode = "normal") {
    tk::EncodableMap g{{"d", std::move(d)}};
    if (mode) g.set("m", *mode);
    return g;
}

tk::EncodableMap full(const std::string& key, int w, int h, tk::EncodableList groups) {
    return tk::EncodableMap{{"k", key}, {"w", w}, {"h", h}, {"g", std::move(groups)}};
}

// App's end of the engine channel, answering from a script of replies.
struct FakeApp {
    tk::LocalMessengerPair pair;
    std::shared_ptr<tk::MethodChannel> engine = std::make_shared<tk::MethodChannel>("kalvio/engine", pair.platform());
    tk::MethodChannel app{"kalvio/engine", pair.app()};
    std::vector<tk::EncodableMap> requests;
    OverlayProvider provider;

    FakeApp() {
        provider.setChannel(engine);
        provider.setTimeout(300ms);
    }
    // Every request is answered by `answer`.
    void answer(std::function<void(const tk::EncodableMap&, std::unique_ptr<tk::MethodResult>)> answer) {
        app.setMethodCallHandler([this, answer](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> r) {
            EXPECT_EQ(call.method, "overlayFrame");
            requests.push_back(call.argumentsMap());
            answer(call.argumentsMap(), std::move(r));
        });
    }
    void reply(tk::EncodableValue value) {
        answer([value](const tk::EncodableMap&, std::unique_ptr<tk::MethodResult> r) { r->success(value); });
    }
    std::vector<OverlayImage> frame(int64_t ms) {
        return offUi([&] { return provider.images(ms); });
    }
};

// The engine's warnings as they reach the program's log (every "kalvio." category goes there).
struct EngineWarnings {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    QtMessageHandler previous;
    EngineWarnings() {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& m) {
            if (type != QtWarningMsg || !c.category || !std::string_view(c.category).starts_with("kalvio.")) return;
            std::lock_guard lock(mutex());
            lines().push_back(m.toStdString());
        });
    }
    ~EngineWarnings() { qInstallMessageHandler(previous); }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        return std::exchange(lines(), {});
    }
};

}  // namespace

TEST(OverlayProviderTest, FullReplyIsDecodedAndAnUnchangedKeyReusesIt) {
    FakeApp f;
    tk::EncodableList groups{group(raster(4, 2, {128, 0, 0, 128})), group(raster(4, 2, {0, 0, 255, 255}), "multiply")};
    f.reply(full("a", 4, 2, groups));
    const std::vector<OverlayImage> first = f.frame(40);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].mode, "normal");
    EXPECT_EQ(first[1].mode, "multiply");
    ASSERT_EQ(first[0].image.width(), 4);
    ASSERT_EQ(first[0].image.height(), 2);
    // Premultiplied sRGB bytes become premultiplied linear light.
    const cv::Vec4f half = first[0].image.pixel(0, 1);
    EXPECT_NEAR(half[3], 128 / 255.0, 1e-3);
    EXPECT_NEAR(half[0], 128 / 255.0, 1e-3);  // full red at half cover
    EXPECT_NEAR(first[1].image.pixel(3, 0)[2], 1.0, 1e-3);
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0]["t"], tk::EncodableValue(int64_t{40}));
    EXPECT_EQ(f.requests[0]["have"], tk::EncodableValue(""));

    f.reply(tk::EncodableMap{{"k", "a"}});
    const std::vector<OverlayImage> second = f.frame(80);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].image.mat().data, first[0].image.mat().data);  // the very rasters, not a new decode
    EXPECT_EQ(f.requests[1]["have"], tk::EncodableValue("a"));

    // The same key with rasters is decoded again. Its first row is the frame's top.
    tk::EncodableBytes rows = raster(4, 1, {0, 255, 0, 255});
    const tk::EncodableBytes bottomRow = raster(4, 1, {0, 0, 0, 0});
    rows.insert(rows.end(), bottomRow.begin(), bottomRow.end());
    f.reply(full("a", 4, 2, {group(rows)}));
    const std::vector<OverlayImage> third = f.frame(120);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NEAR(third[0].image.pixel(0, 1)[1], 1.0, 1e-3);
    EXPECT_EQ(third[0].image.pixel(0, 0)[3], 0.f);
}

TEST(OverlayProviderTest, EmptyAndForeignKeysLeaveNothingCached) {
    FakeApp f;
    f.reply(full("a", 2, 2, {group(raster(2, 2, {255, 255, 255, 255}))}));
    ASSERT_EQ(f.frame(0).size(), 1u);

    f.reply(tk::EncodableMap{{"k", ""}});
    EXPECT_TRUE(f.frame(40).empty());
    EXPECT_EQ(f.provider.lastKey(), std::optional<std::string>(""));

    f.reply(full("a", 2, 2, {group(raster(2, 2, {255, 255, 255, 255}))}));
    ASSERT_EQ(f.frame(80).size(), 1u);
    // A key alone that is not the one held stands for rasters the engine never got.
    f.reply(tk::EncodableMap{{"k", "b"}});
    EXPECT_TRUE(f.frame(120).empty());
    EXPECT_EQ(f.provider.lastKey(), std::nullopt);
    f.reply(tk::EncodableMap{{"k", "b"}});
    EXPECT_TRUE(f.frame(160).empty());
    EXPECT_EQ(f.requests.back()["have"], tk::EncodableValue(""));
}

TEST(OverlayProviderTest, BadGroupsAreLeftOutAndTheirNeighboursKept) {
    FakeApp f;
    tk::EncodableList groups{
        group(raster(3, 2, {255, 0, 0, 255})),
        group(raster(3, 2, {0, 255, 0, 255}, 0), std::nullopt),  // no mode: source-over
        tk::EncodableMap{{"m", "screen"}, {"d", tk::EncodableBytes(3 * 2 * 4 - 1, 255)}},  // one byte short
        group(raster(3, 2, {0, 0, 255, 255}, 7), "Multiply"),  // extra bytes are fine
        tk::EncodableMap{{"m", "screen"}},                      // no raster
        tk::EncodableMap{{"m", "screen"}, {"d", std::vector<int32_t>(24, 255)}},  // not bytes
    };
    f.reply(full("k1", 3, 2, groups));
    const std::vector<OverlayImage> images = f.frame(0);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].mode, "normal");
    EXPECT_EQ(images[1].mode, "normal");
    EXPECT_EQ(images[2].mode, "Multiply");
    EXPECT_NEAR(images[2].image.pixel(2, 1)[2], 1.0, 1e-3);

    // Without a usable size every group is left out, yet the key is kept.
    tk::EncodableMap noSize{{"k", "k2"}, {"w", 0}, {"h", 2}, {"g", tk::EncodableList{group(raster(3, 2, {1, 1, 1, 1}))}}};
    f.reply(noSize);
    EXPECT_TRUE(f.frame(40).empty());
    EXPECT_EQ(f.provider.lastKey(), std::optional<std::string>("k2"));
}

TEST(OverlayProviderTest, LateAndFailedRepliesKeepTheCache) {
    FakeApp f;
    EngineWarnings warnings;
    std::vector<std::unique_ptr<tk::MethodResult>> parked;
    auto silent = [&](const tk::EncodableMap&, std::unique_ptr<tk::MethodResult> r) { parked.push_back(std::move(r)); };

    // A time-out at the first frame after reset has nothing to repeat.
    f.answer(silent);
    EXPECT_TRUE(f.frame(0).empty());
    EXPECT_EQ(warnings.take(),
              std::vector<std::string>{"overlay: no answer for 0 ms within 300 ms; the frame is drawn without an overlay"});

    f.reply(full("a", 2, 2, {group(raster(2, 2, {255, 0, 0, 255}))}));
    ASSERT_EQ(f.frame(40).size(), 1u);

    f.answer(silent);
    QElapsedTimer clock;
    clock.start();
    const std::vector<OverlayImage> late = f.frame(80);
    EXPECT_GE(clock.elapsed(), 250);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_NEAR(late[0].image.pixel(0, 0)[0], 1.0, 1e-3);
    EXPECT_EQ(warnings.take(),
              std::vector<std::string>{"overlay: no answer for 80 ms within 300 ms; the previous frame's overlay is reused"});
    // The reply that finally comes is dropped.
    for (auto& r : parked) r->success(full("z", 2, 2, {}));
    parked.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.provider.lastKey(), std::optional<std::string>("a"));

    // Error replies and a missing handler give nothing for the frame only.
    f.answer([](const tk::EncodableMap&, std::unique_ptr<tk::MethodResult> r) { r->error("paint", "failed"); });
    EXPECT_TRUE(f.frame(120).empty());
    f.app.setMethodCallHandler(nullptr);
    EXPECT_TRUE(f.frame(160).empty());
    f.reply(tk::EncodableValue("not a map"));
    EXPECT_TRUE(f.frame(200).empty());
    f.reply(tk::EncodableMap{{"k", "a"}});
    EXPECT_EQ(f.frame(240).size(), 1u);
    EXPECT_TRUE(warnings.take().empty()) << "answered frames, failed or not, say nothing";

    f.provider.reset();
    EXPECT_EQ(f.provider.lastKey(), std::nullopt);
    f.answer(silent);
    EXPECT_TRUE(f.frame(280).empty());
}

TEST(OverlayProviderTest, AsksNothingWithoutChannelOrOnTheUiThread) {
    FakeApp f;
    f.reply(full("a", 2, 2, {group(raster(2, 2, {255, 0, 0, 255}))}));
    EXPECT_TRUE(f.provider.images(0).empty());  // this test runs on the UI thread
    OverlayProvider bare;
    EXPECT_TRUE(offUi([&] { return bare.images(0); }).empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.requests.empty());
}

// App's side as it answers: the key alone only when it equals what the engine
// says it holds. One reply fails after App has moved on to a new key.
TEST(OverlayProviderTest, FramesAfterAFailedReplyStillCarryTheirOverlay) {
    FakeApp f;
    int calls = 0;
    f.answer([&](const tk::EncodableMap& args, std::unique_ptr<tk::MethodResult> r) {
        ++calls;
        const std::string key = argAt(args, "t").asInt() < 1000 ? "title@0" : "title@1";
        if (calls == 3) {
            r->error("paint", "read-back failed");
            return;
        }
        if (argAt(args, "have").asString() == key) {
            r->success(tk::EncodableMap{{"k", key}});
            return;
        }
        r->success(full(key, 2, 2, {group(raster(2, 2, {255, 255, 255, 255}))}));
    });
    std::vector<size_t> counts;
    for (int64_t ms : {0, 500, 1000, 1500, 2000}) counts.push_back(f.frame(ms).size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 0, 1, 1}));
    EXPECT_EQ(f.provider.lastKey(), std::optional<std::string>("title@1"));
}

namespace {

// App's side as it answers an export: the title changes every 100 ms, each title a raster of
// its own colour; the key alone when the engine holds that key (named, or the reply before).
// Replies are worked out in the order asked but sent in another one: one in four waits, and
// the frame at `lateMs` comes after the engine's time-out.
struct TitleApp {
    FakeApp f;
    std::optional<std::string> lastSent;
    int fullReplies = 0;
    int64_t lateMs = -1;
    int open = 0;  // replies not sent yet

    ~TitleApp() {
        while (open > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    TitleApp() {
        f.answer([this](const tk::EncodableMap& args, std::unique_ptr<tk::MethodResult> r) {
            const int64_t t = argAt(args, "t").asInt();
            const int title = static_cast<int>(t / 100);
            const std::string key = "title@" + std::to_string(title);
            const tk::EncodableValue& follows = argAt(args, "follows");
            const std::optional<std::string> held =
                follows.isBool() && follows.get<bool>() ? lastSent : std::optional<std::string>(argAt(args, "have").asString());
            tk::EncodableMap reply{{"k", key}};
            if (held != key) {
                ++fullReplies;
                const auto level = static_cast<uint8_t>(10 + 7 * title);
                reply = full(key, 2, 2, {group(raster(2, 2, {level, 0, 0, 255}))});
            }
            lastSent = key;
            const int delay = t == lateMs ? 1000 : (argAt(args, "t").asInt() / 33) % 4 == 0 ? 20 : 0;
            std::shared_ptr<tk::MethodResult> result(std::move(r));
            ++open;
            QTimer::singleShot(delay, [this, result, reply] {
                result->success(reply);
                --open;
            });
        });
    }

    // Each frame's rasters as (red, mode), drawn one after another as an export draws them.
    std::vector<std::vector<std::pair<float, std::string>>> run(const std::vector<int>& frames) {
        return offUi([&] {
            std::vector<std::vector<std::pair<float, std::string>>> out;
            for (const int n : frames) {
                std::vector<std::pair<float, std::string>> drawn;
                for (const OverlayImage& i : f.provider.images(std::llround(n / 30.0 * 1000)))
                    drawn.emplace_back(i.image.pixel(0, 0)[0], i.mode);
                out.push_back(std::move(drawn));
            }
            return out;
        });
    }
};

}  // namespace

TEST(OverlayProviderTest, FramesAskedAheadGetTheirOwnRasters) {
    std::vector<int> inOrder;
    for (int n = 0; n < 24; ++n) inOrder.push_back(n);
    // A frame drawn without the overlay step, and one whose overlay is asked for twice.
    std::vector<int> skipAndRepeat = inOrder;
    skipAndRepeat.erase(skipAndRepeat.begin() + 4);
    skipAndRepeat.insert(skipAndRepeat.begin() + 10, 10);
    struct Case {
        const char* name;
        int64_t lateMs;
        std::vector<int> frames;
    };
    // The late frame is the first of its title: the frame after it holds the title before.
    for (const Case& c : {Case{"every answer in time", -1, inOrder}, Case{"one answer after the time-out", 300, inOrder},
                          Case{"a frame left out and one repeated", -1, skipAndRepeat}}) {
        SCOPED_TRACE(c.name);
        EngineWarnings warnings;
        TitleApp one;
        one.lateMs = c.lateMs;
        const auto alone = one.run(c.frames);

        TitleApp ahead;
        ahead.lateMs = c.lateMs;
        ahead.f.provider.askAhead(30, 24, 2, 2);
        const auto asked = ahead.run(c.frames);
        ASSERT_EQ(asked.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(asked[i], alone[i]) << "frame " << c.frames[i];
        ASSERT_EQ(alone[4].size(), 1u);
        EXPECT_EQ(alone[2], alone[1]) << "one title at 33 and 67 ms";
        EXPECT_NE(alone[3], alone[2]) << "the next title at 100 ms";
        // Unchanged frames cost App only the key, asked ahead or not.
        if (c.name == std::string("every answer in time")) {
            EXPECT_EQ(one.fullReplies, 8);
            EXPECT_EQ(ahead.fullReplies, 8);
        }
        int tried = 0;
        for (const auto& r : ahead.f.requests) tried += argAt(r, "follows").isBool();
        EXPECT_GT(tried, 16) << "frames after the first are asked ahead";
        const std::vector<std::string> late = warnings.take();
        EXPECT_EQ(late.size(), c.lateMs < 0 ? 0u : 2u);
        // The last frames ask for nothing past the end.
        for (const auto& r : ahead.f.requests) EXPECT_LT(argAt(r, "t").asInt(), 800);
    }
}
