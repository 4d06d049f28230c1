// The eyedropper flow over a controller whose engine hands back stills.
#include "app/features/editor/application/editor_fixture.h"
#include "features/editor/presentation/panels/eyedropper.h"
#include "core/ui/kv_pressable.h"

#include "support/task_runner.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaro::test {
namespace {

// Checks how the colour picker gets a still for the playhead, when it gives up, and how a click on
// the still becomes a colour. A fake engine records each thumbnail request and answers with the
// path of a small image that the fixture has saved, or throws when told to. The fixture puts that
// engine into a real controller over an in-memory store. The tests set the playhead first, then
// run the picker's coroutines to their end.
class StillEngine final : public MediaEngine {
public:
    struct Call { std::string path; Micros at; std::int64_t maxSide; };
    std::vector<Call> calls;
    std::string answer;
    bool fail = false;

    // Records the request before it may fail, so failed calls are counted too. As this is a
    // coroutine, the exception is kept in the task and reaches whoever awaits it, not the code
    // that merely makes the call.
    QCoro::Task<std::string> thumbnail(std::string path, Micros at, std::int64_t maxSide) override {
        calls.push_back({path, at, maxSide});
        if (fail) throw std::runtime_error("no still");
        co_return answer;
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

class EyedropperTest : public ::testing::Test {
protected:
    // Holds the still on disk and removes it on destruction; as the first member it outlives the
    // controller and the engine.
    QTemporaryDir tmp;
    std::shared_ptr<MemoryEditorStore> store = std::make_shared<MemoryEditorStore>();
    std::unique_ptr<EditorController> ctl;
    std::shared_ptr<StillEngine> engine = std::make_shared<StillEngine>();
    std::int64_t playheadUs = 0;

    void SetUp() override {
        // Clip a (0–2 s of a from 1 s), a gap source "ghost" that is not in the project, clip b.
        auto p = makeProject({.segments = {clip("a", 1000, 3000), clip("ghost", 0, 1000), clip("b", 0, 2000)},
                              .sources = {source("a", 10000), source("b", 10000)}});
        // The store has to hold the project before the controller is made, since the controller is
        // given only the id and the store.
        store->list = std::vector<ProjectPtr>{p};
        ctl = std::make_unique<EditorController>(p->id(), store);
        ctl->setServices({.engine = engine});
        QImage still(8, 4, QImage::Format_ARGB32);
        still.fill(QColor(200, 100, 50));
        // One pixel is half transparent and black while the rest are opaque, so a test can tell
        // straight from premultiplied bytes and see the order of pixels.
        still.setPixelColor(0, 0, QColor(0, 0, 0, 128));
        engine->answer = (tmp.path() + "/still.png").toStdString();
        ASSERT_TRUE(still.save(QString::fromStdString(engine->answer)));
    }
    // The context reads the playhead through a callback when asked, so a test can set playheadUs
    // at any time before the load. It also holds the bare controller pointer and must not outlive
    // the fixture.
    LayerPanelCtx ctx() { return LayerPanelCtx(ctl.get(), [this] { return playheadUs; }); }
};

TEST_F(EyedropperTest, LoadsTheStillUnderThePlayhead) {
    playheadUs = 1500 * 1000 + 999;  // truncated to 1500 ms
    auto frame = runTask(loadEyedropperFrame(ctx()));
    ASSERT_TRUE(frame);
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].path, "/tmp/a.mp4");
    // The playhead is 1500 ms into clip a, whose source range begins at 1000, so the request is
    // for 2500 ms. The extra 999 µs must not show up here.
    EXPECT_EQ(engine->calls[0].at, fromMs(2500));
    EXPECT_EQ(engine->calls[0].maxSide, 720);
    EXPECT_EQ(frame->image.size(), QSize(8, 4));
    ASSERT_EQ(frame->rgba.size(), 8u * 4 * 4);
    // Straight, not premultiplied: the half-transparent black stays black at alpha 128.
    EXPECT_EQ(frame->rgba[3], 128);
    // Four bytes per pixel, red first: index 3 is the alpha of the first pixel and index 4 the red
    // of the second.
    EXPECT_EQ(frame->rgba[4], 200);
    EXPECT_EQ(frame->rgba[5], 100);
}

TEST_F(EyedropperTest, GapsEndsAndFailuresGiveNone) {
    // On the timeline a takes 0 to 2000 ms, ghost 2000 to 3000 and b 3000 to 5000. So 2500 falls
    // on the source without an entry, and 99000 on nothing.
    for (std::int64_t ms : {2500, 99000}) {  // a source the project lacks; past the end
        playheadUs = ms * 1000;
        EXPECT_FALSE(runTask(loadEyedropperFrame(ctx()))) << ms;
    }
    // Both cases must be settled before the engine is asked for a still.
    EXPECT_TRUE(engine->calls.empty());
    // 3500 ms lies in clip b, which has a source, so the engine is now asked and its failure is
    // what gives none.
    playheadUs = 3500 * 1000;
    engine->fail = true;
    EXPECT_FALSE(runTask(loadEyedropperFrame(ctx())));
    engine->fail = false;
    engine->answer = (tmp.path() + "/missing.png").toStdString();
    EXPECT_FALSE(runTask(loadEyedropperFrame(ctx())));
    // The caller going away before the still arrives gives none, without a sheet.
    engine->answer = (tmp.path() + "/still.png").toStdString();
    auto* host = new QWidget;
    host->resize(400, 600);
    auto task = pickColorFromFrame(host, ctx());
    // The task already exists when its host is deleted and is only run to its end afterwards, so
    // it has to notice that the widget is gone.
    delete host;
    EXPECT_FALSE(runTask(std::move(task)));
}

TEST_F(EyedropperTest, SheetSamplesAndDoneReturnsTheColour) {
    QWidget host;
    host.resize(480, 800);
    host.show();
    playheadUs = 500 * 1000;
    // Starts as true so that the later check fails if the timer callback never gets to read the
    // button.
    bool doneEnabledBeforePick = true;
    // Queued before the picker starts, because runTask below does not return until the sheet is
    // answered. The delay gives the sheet time to open and load its still.
    QTimer::singleShot(600, &host, [&] {
        auto* sheet = static_cast<EyedropperSheet*>(host.findChild<QWidget*>("eyedropper-sheet"));
        ASSERT_TRUE(sheet);
        // The still may take up to 55% of the host's height: 440 of 800, with one pixel for
        // rounding.
        EXPECT_LE(sheet->frameArea()->height(), int(800 * 0.55) + 1);
        doneEnabledBeforePick = static_cast<KvPressable*>(sheet->doneButton())->isActive();
        // The top right corner shows an opaque pixel, well away from the half-transparent one at
        // the top left.
        QTest::mousePress(sheet->frameArea(), Qt::LeftButton, {}, QPoint(sheet->frameArea()->width() - 1, 1));
        QTest::mouseRelease(sheet->frameArea(), Qt::LeftButton, {}, QPoint(sheet->frameArea()->width() - 1, 1));
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    });
    const auto picked = runTask(pickColorFromFrame(&host, ctx()));
    EXPECT_FALSE(doneEnabledBeforePick);
    ASSERT_TRUE(picked);
    // Alpha FF, then 200, 100 and 50 as C8, 64 and 32: the fill colour of the still, fully opaque.
    EXPECT_EQ(*picked, 0xFFC86432u);
}

}  // namespace
}  // namespace tessaro::test
