// The frame colour under the playhead, through a fake engine's stills.
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/application/tool_rail_color.h"
#include "support/task_runner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaro {
namespace {

using namespace test;

// Stands in for the media engine: thumbnail() logs the request, then throws or hands back the path
// in answer, so a test picks the outcome by setting fail or answer between calls. The other
// overrides return empty values that the test below never looks at.
class StillsEngine final : public MediaEngine {
public:
    struct Call {
        std::string path;
        Micros at;
        std::int64_t maxSide;
    };
    std::vector<Call> calls;
    std::string answer;
    bool fail = false;

    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide) override {
        // Logged before the failure check, so a request that throws is counted too.
        calls.push_back({path, at, maxSide});
        if (fail) throw std::runtime_error("no still");
        std::string still = answer;  // co_return may move from what it is given
        co_return still;
    }
    tk::Stream<double> exportMedia(tk::EncodableMap, std::function<void(std::optional<std::string>)>) override {
        tk::StreamController<double> c;
        return c.stream();
    }
    std::optional<std::string> lastExportPath() const override { return std::nullopt; }
    QCoro::Task<MediaInfo> probe(std::string) override { co_return MediaInfo{}; }
    QCoro::Task<std::optional<MediaInfo>> stillClip(std::string, StillClipRequest) override { co_return std::nullopt; }
    QCoro::Task<LoudnessEnvelope> loudness(std::string id, std::string, std::int64_t w) override {
        co_return LoudnessEnvelope{id, w, {}};
    }
    QCoro::Task<bool> saveToLibrary(std::string) override { co_return false; }
    QCoro::Task<std::vector<double>> subjectTrack(std::string) override { co_return std::vector<double>{}; }
    QCoro::Task<std::string> extractSpeechAudio(std::string) override { co_return std::string(); }
    QCoro::Task<std::vector<Micros>> scenes(std::string) override { co_return std::vector<Micros>{}; }
    QCoro::Task<std::optional<tk::EncodableMap>> deviceStatus() override { co_return std::nullopt; }
};

TEST(RailFrameColor, SamplesTheStillAtTheRelativePoint) {
    QTemporaryDir tmp;
    auto engine = std::make_shared<StillsEngine>();
    // Left half red, right half blue.
    QImage still(40, 20, QImage::Format_RGB32);
    still.fill(QColor(255, 0, 0));
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) still.setPixelColor(x, y, QColor(0, 0, 255));
    }
    engine->answer = (tmp.path() + "/still.png").toStdString();
    // PNG is lossless, so the exact colour comparisons below hold; a lossy format could shift the
    // values.
    ASSERT_TRUE(still.save(QString::fromStdString(engine->answer)));
    // On the timeline the first clip fills 0 to 2000 ms and the second 2000 to 3000 ms. The second
    // names a source that is not in the list.
    const auto state = EditorState::initial(makeProject(
        {.segments = {clip("a", 1000, 3000), clip("ghost", 0, 1000)}, .sources = {source("a", 10000)}}));

    // 0.9 across a 40 pixel still is x = 36, inside the blue half that starts at 20; the 0.1 used
    // further down is x = 4, in the red half.
    auto c = runTask(railFrameColor(state, fromMs(500), engine, 0.9, 0.5));
    ASSERT_TRUE(c);
    EXPECT_EQ(railArgb(*c), 0xFF0000FFu);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].path, "/tmp/a.mp4");
    // The engine is asked in source time: 500 ms into a clip that starts at 1000 ms of its source
    // gives 1500 ms.
    EXPECT_EQ(engine->calls[0].at, fromMs(1500));
    EXPECT_EQ(engine->calls[0].maxSide, 720);
    const auto left = runTask(railFrameColor(state, fromMs(500), engine, 0.1, 0.5));
    ASSERT_TRUE(left);
    EXPECT_EQ(railArgb(*left), 0xFFFF0000u) << left->r << " " << left->b;

    // A clip whose source is gone, a time past the end, an engine failure and
    // an unreadable still: no colour.
    EXPECT_FALSE(runTask(railFrameColor(state, fromMs(2500), engine, 0.5, 0.5)));
    EXPECT_FALSE(runTask(railFrameColor(state, fromMs(9000), engine, 0.5, 0.5)));
    engine->fail = true;
    EXPECT_FALSE(runTask(railFrameColor(state, fromMs(500), engine, 0.5, 0.5)));
    // Cleared so that the last case gets past the engine and fails on loading the file, which was
    // never written.
    engine->fail = false;
    engine->answer = (tmp.path() + "/missing.png").toStdString();
    EXPECT_FALSE(runTask(railFrameColor(state, fromMs(500), engine, 0.5, 0.5)));
}

}  // namespace
}  // namespace tessaro
