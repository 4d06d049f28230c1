// The demo content and the guided tour, driven through a real controller over an
// in-memory store, a local player and a fake clock.
#include "app/features/editor/application/editor_fixture.h"
#include "support/app_log_lines.h"
#include "features/editor/application/qa_v2_demo.h"
#include "support/page_player.h"
#include "support/task_runner.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

namespace tessaro::test {
namespace {

// Tests open a project, build a QaV2Demo on the fixture's controller and this player, then read
// the outcome from proj() and st(). The app log is started before a test and shut down after it
// because some checks read logged lines. The player is a fixture member, so it outlives a demo
// declared inside a test body.
class QaDemoTest : public EditorFixture {
protected:
    void SetUp() override { AppLog::init(); }
    void TearDown() override { AppLog::shutdown(); }
    tessaro_test::LocalPlayer player{60000};

    // Spans of the layers with this text, effect name or sound path.
    std::vector<std::pair<std::int64_t, std::int64_t>> spansOf(const std::string& what) const {
        // Matches come back in layer order and a layer is counted once, whichever of the three
        // kinds it is. No match gives an empty list, which is how the tests assert that something
        // was not added. Layer times are plain milliseconds, unlike clip times, which go through
        // fromMs.
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& l : proj()->layers()) {
            const bool hit = (l->asText() && l->asText()->text() == what) ||
                             (l->asEffect() && l->asEffect()->effect() == what) ||
                             (l->asAudio() && l->asAudio()->path() == what);
            if (hit) out.emplace_back(l->start(), l->end());
        }
        return out;
    }
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
};

TEST_F(QaDemoTest, PopulateFitsTheMainTrack) {
    // One enabled 3 s clip: the call to action fills it, no cut effects, no speed change.
    open({.segments = {clip("a", 0, 3000)}, .sources = {source("a", 3000)}});
    QaV2Demo demo(*ctl, player);
    runTask(demo.populate(std::nullopt));
    // The call to action runs for 4 s at the end of the 10 s track in the next test; here the
    // track is only 3 s long, so its start stops at 0.
    EXPECT_EQ(spansOf("Abonne-toi"), (Spans{{0, 3000}}));
    EXPECT_EQ(spansOf("zoom_in"), (Spans{{0, 3000}}));
    EXPECT_TRUE(spansOf("flash").empty());
    EXPECT_TRUE(spansOf("whip").empty());
    EXPECT_EQ(proj()->timeline()[0]->speed(), 1.0);
    // The title ends at 3300 on a 3000 ms track, so unlike the call to action it is not cut to the
    // track's length.
    EXPECT_EQ(spansOf("Tessaro"), (Spans{{300, 3300}}));
    EXPECT_EQ(proj()->layers().size(), 9u);
    EXPECT_FALSE(st().selectedLayer().has_value());
    const auto lines = appLogLines("qa v2demo: ");
    // Stops the test on an empty list, since back() on one is undefined. The last line is read
    // because its count describes the finished run, and it must agree with the nine layers found
    // above.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "qa v2demo: 9 layers");
    // Emoji keyframes as given, eased.
    const auto emoji = std::find_if(proj()->layers().begin(), proj()->layers().end(),
                                    [](const LayerPtr& l) { return l->asImage() && l->asImage()->emoji(); });
    // Stops here when no emoji layer exists, because the checks below dereference the iterator and
    // then index its keyframes.
    ASSERT_NE(emoji, proj()->layers().end());
    ASSERT_EQ((*emoji)->keyframes().size(), 3u);
    EXPECT_EQ((*emoji)->keyframes()[0].ease, Ease::back);
    EXPECT_EQ((*emoji)->keyframes()[1].rot, 14.0);

    // Called again, the text it added makes it a no-op.
    const auto before = proj();
    runTask(demo.populate(std::nullopt));
    // Compares the project pointers, so even an edit that produced an equal project would fail
    // here.
    EXPECT_EQ(proj(), before);
}

TEST_F(QaDemoTest, PopulateUsesTheCutsAndSlowsTheFourthClip) {
    // Five enabled clips of 2 s with a disabled one first: cuts at 2000, 4000, 6000, 8000.
    auto off = clip("a", 0, 1000)->copyWith({.enabled = false});
    // The disabled clip takes no output time, so the first enabled clip starts at 0 and the four
    // cuts fall between the 2 s clips.
    open({.segments = {off, clip("a", 0, 2000), clip("a", 2000, 4000), clip("a", 4000, 6000), clip("a", 6000, 8000),
                       clip("a", 8000, 10000)},
          .sources = {source("a", 10000)}});
    QaV2Demo demo(*ctl, player);
    runTask(demo.populate(std::nullopt));
    EXPECT_EQ(spansOf("zoom_in"), (Spans{{0, 2000}}));  // the first enabled clip
    // The flash is centred on the first cut, 2000 - 150 to 2000 + 150, and the whip below on the
    // third, 6000 - 200 to 6000 + 200.
    EXPECT_EQ(spansOf("flash"), (Spans{{1850, 2150}}));
    EXPECT_EQ(spansOf("whip"), (Spans{{5800, 6200}}));
    EXPECT_EQ(spansOf("Abonne-toi"), (Spans{{6000, 10000}}));
    // Index 3 counts the disabled clip, so this is the third enabled one, source time 4000 to
    // 6000. At half speed it lasts 4 s, while the spans above are measured on the cuts as they
    // were before slowing.
    EXPECT_EQ(proj()->timeline()[3]->speed(), 0.5);
}

TEST_F(QaDemoTest, BrandFromTheLogo) {
    QTemporaryDir dir;
    const std::string bad = (dir.path() + "/missing.png").toStdString();
    QImage logo(64, 64, QImage::Format_ARGB32);
    logo.fill(QColor(230, 40, 40));
    const QString good = dir.path() + "/logo.png";
    // A failed save has to stop the test here, or the later call with the good path would fail for
    // the wrong reason.
    ASSERT_TRUE(logo.save(good));

    // The full run logs an unreadable logo and goes on.
    open({.segments = {clip("a", 0, 3000)}, .sources = {source("a", 3000)}});
    QaV2Demo demo(*ctl, player);
    runTask(demo.populate(bad));
    EXPECT_FALSE(appLogLines("qa brand failed: ").empty());
    // Accepts either no brand at all or one that was not applied; both mean the unreadable logo
    // had no effect.
    EXPECT_FALSE(proj()->brand() && proj()->brand()->applied);

    // With text already there only the brand is set; an unreadable logo fails the call.
    const auto before = proj();
    // The same path that was only logged above now throws, because the text from the first run
    // sends this call down the brand-only route. The project pointer must be untouched afterwards.
    EXPECT_THROW(runTask(demo.populate(bad)), std::exception);
    EXPECT_EQ(proj(), before);
    runTask(demo.populate(good.toStdString()));
    ASSERT_TRUE(proj()->brand());
    EXPECT_TRUE(proj()->brand()->applied);
    EXPECT_EQ(proj()->layers().size(), before->layers().size());
}

TEST_F(QaDemoTest, KeywordsPlacement) {
    struct Case {
        std::int64_t trackMs, timeMs, start, end;
    };
    // The layers last 3500 ms and start 1800 ms before the given time, held between 0 and track
    // length - 3500. So 2000 gives 200; 9000 gives 7200, pulled back to 500 on the 4 s track and
    // to 6500 on the 10 s one; 500 gives -1300, raised to 0.
    for (const Case& c : {Case{10000, 2000, 200, 3700}, Case{4000, 9000, 500, 4000}, Case{10000, 9000, 6500, 10000},
                          Case{10000, 500, 0, 3500}}) {
        // Packs both inputs into one number for the failure message: 10000 and 2000 read as
        // 1000002000. The times are below 100000, so the two parts do not overlap.
        SCOPED_TRACE(c.trackMs * 100000 + c.timeMs);
        open({.segments = {clip("a", 0, c.trackMs)}, .sources = {source("a", c.trackMs)}});
        QaV2Demo demo(*ctl, player);
        // Returns the id of the text layer that carries the keyword style, which is also the one
        // left selected. The other three layers share its span.
        const std::string id = demo.populateKeywords(c.timeMs);
        ASSERT_EQ(proj()->layers().size(), 4u);
        for (const auto& l : proj()->layers()) {
            EXPECT_EQ(l->start(), c.start);
            EXPECT_EQ(l->end(), c.end);
        }
        EXPECT_EQ(st().selectedLayer(), id);
        EXPECT_EQ(layer(id)->asText()->text(), "Un rendu vraiment pro");
        ASSERT_EQ(layer(id)->asText()->style().keywords.size(), 1u);
    }
}

TEST_F(QaDemoTest, EditorContentIsAddedOnceAndSelectedByName) {
    open({.segments = {clip("a", 0, 10000)}, .sources = {source("a", 10000)}});
    QaV2Demo demo(*ctl, player);

    demo.populateEditor(2000, "sfx");
    // The repeated call must add nothing: the sound checks below expect one span for each path,
    // and a second copy would give two.
    demo.populateEditor(2000, "sfx");
    // With the time at 2000, the whoosh starts 1000 ms before it and the impact 1000 ms after it.
    EXPECT_EQ(spansOf("sfx:whoosh"), (Spans{{1000, 2050}}));
    EXPECT_EQ(spansOf("sfx:impact"), (Spans{{3000, 5800}}));
    ASSERT_NE(layer("qa-sfx-whoosh"), nullptr);
    EXPECT_FALSE(st().selectedLayer().has_value());

    demo.populateEditor(2000, "multi");
    const std::size_t count = proj()->layers().size();
    EXPECT_EQ(count, 5u);
    // The selection order is shape, emoji, text. These ids serve as the reference for the single
    // selections below, which must pick the existing layers and leave the count at five.
    const auto ids = st().selection();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(layer(ids[0])->asImage()->shape().has_value());
    EXPECT_TRUE(layer(ids[1])->asImage()->emoji().has_value());
    EXPECT_EQ(layer(ids[2])->asText()->text(), "Tout est réglable");
    EXPECT_EQ(spansOf("Tout est réglable"), (Spans{{500, 5500}}));

    demo.populateEditor(2000, "image");
    EXPECT_EQ(proj()->layers().size(), count);
    EXPECT_EQ(st().selectedLayer(), ids[1]);
    demo.populateEditor(2000, "shape");
    EXPECT_EQ(st().selectedLayer(), ids[0]);
    demo.populateEditor(2000, "text");
    EXPECT_EQ(st().selectedLayer(), ids[2]);
}

TEST_F(QaDemoTest, TourAddsAndRestylesItsOwnTextThenEnds) {
    open({.layers = {imageLayer("pic")}, .segments = {clip("a", 0, 20000)}, .sources = {source("a", 20000)}});
    QaV2Demo demo(*ctl, player);
    std::vector<std::string> opened;
    // Set before the tour starts because the text it adds begins at the player's position: 1234 to
    // 5234, a length of 4000 ms.
    player.pos = fromMs(1234);
    // The returned task has to be kept, since the tour stops when it is destroyed. Starting the
    // tour also plays the video and leaves no layer selected.
    tk::ScopedTask timer = demo.tour([&](const std::string& t) { opened.push_back(t); });
    EXPECT_TRUE(player.isPlaying);
    EXPECT_FALSE(st().selectedLayer().has_value());

    // One millisecond short of the 2400 ms interval nothing may have opened; the next millisecond
    // completes the first tick.
    clock.advance(tk::Millis(2399));
    EXPECT_TRUE(opened.empty());
    clock.advance(tk::Millis(1));
    EXPECT_EQ(opened, std::vector<std::string>{"text"});
    clock.advance(tk::Millis(2400 * 4));  // add, colour and stroke, background, animation
    ASSERT_TRUE(st().selectedLayer().has_value());
    const auto* text = layer(*st().selectedLayer())->asText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "TEXTE ANIMÉ");
    EXPECT_EQ(text->start(), 1234);
    EXPECT_EQ(text->end(), 5234);
    EXPECT_EQ(text->style().color, 0xFFFFD60Au);
    EXPECT_EQ(text->style().stroke.width, 4);
    EXPECT_EQ(text->style().bg.kind, TextBgKind::rounded);
    EXPECT_EQ(text->style().bg.color, 0xE6000000u);
    EXPECT_EQ(text->anim().inId, "bounce");
    EXPECT_EQ(text->anim().loopId, "wobble");

    // One tick, then four, then these seven make twelve. Only seven of them open something, as the
    // list shows; the others edit the project or restyle the text. The task is still active until
    // one more tick.
    clock.advance(tk::Millis(2400 * 7));
    EXPECT_EQ(opened, (std::vector<std::string>{"text", "effects", "stickers", "speed", "audio", "brand", ""}));
    EXPECT_EQ(spansOf("rgb_split").size(), 1u);
    EXPECT_TRUE(timer.isActive());
    clock.advance(tk::Millis(2400));  // the thirteenth tick ends it
    EXPECT_FALSE(timer.isActive());
    const auto after = proj();
    // Three more intervals after the end must neither call back nor touch the project.
    clock.advance(tk::Millis(2400 * 3));
    EXPECT_EQ(opened.size(), 7u);
    EXPECT_EQ(proj(), after);
}

TEST_F(QaDemoTest, TourLeavesAnotherSelectedKindAloneAndStopsWithItsOwner) {
    open({.segments = {clip("a", 0, 20000)}, .sources = {source("a", 20000)}});
    QaV2Demo demo(*ctl, player);
    std::vector<std::string> opened;
    {
        tk::ScopedTask timer = demo.tour([&](const std::string& t) { opened.push_back(t); });
        // The first tick opens the text panel and the second adds the tour's text, so the next
        // three ticks are the restyling ones.
        clock.advance(tk::Millis(2400 * 2));
        ctl->addLayer(imageLayer("pic"));  // selected instead of the tour's text
        // Taken after the picture was added, so the comparison covers only what the restyling
        // ticks do when the selected layer is not a text.
        const auto before = proj();
        clock.advance(tk::Millis(2400 * 3));
        EXPECT_EQ(proj(), before);
    }
    // The task died with the scope above, so 24 s of further time must not add a call: the only
    // one recorded is from the first tick.
    clock.advance(tk::Millis(2400 * 10));
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace tessaro::test
