// Previews, hover and adds on the fake clock with a fake player: the timings,
// the toggles and the player identity that guards every asynchronous step.
#include <gtest/gtest.h>

#include "fake_preview_player.h"
#include "features/sfx/application/sound_panel_model.h"
#include "features/sfx/application/sound_preview_controller.h"
#include "toolkit/async/fake_scheduler.h"

namespace sound_preview_controller_test {

using namespace tessaro;
using sound_library_test::FakePlayers;
using tk::Millis;

namespace {

// The type keeps its default here, where music() sets its own; the length passed in decides when a
// preview ends.
LibSoundPtr effect(std::string id, std::int64_t ms) {
    auto s = std::make_shared<LibSound>();
    s->id = std::move(id);
    s->title = s->id;
    s->durationMs = ms;
    return s;
}

// Three minutes long, well past the thirty seconds after which a preview of music is cut.
LibSoundPtr music(std::string id) {
    auto s = std::make_shared<LibSound>();
    s->id = std::move(id);
    s->type = "music";
    s->durationMs = 180000;
    return s;
}

// Member order matters: the override needs the clock, and make() reads players while c is being
// initialised. Destruction runs backwards, so the controller goes first, while the clock and the
// players it uses still exist.
class PreviewTest : public ::testing::Test {
protected:
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    FakePlayers players;
    std::unique_ptr<SoundPreviewController> c = make();

    std::unique_ptr<SoundPreviewController> make() {
        // Each sound maps straight to an asset named by its id, so these tests depend on no file
        // or address.
        return std::make_unique<SoundPreviewController>(
            players.factory(), [](const LibSound& s) { return PreviewSource{PreviewSource::Kind::asset, s.id}; });
    }
    void advance(int ms) { clock.advance(Millis(ms)); }
    std::optional<std::string> playing() const { return c->playing(); }
};

TEST_F(PreviewTest, AnEffectStopsAfterItsLengthAndMusicAfterThirtySeconds) {
    c->preview(effect("pop", 320));
    EXPECT_EQ(playing(), "pop");
    EXPECT_TRUE(players.last().playing());
    // An effect gets its length plus 150 ms: 320 + 150 = 470, so it still plays at 469 and ends
    // one millisecond later.
    advance(469);
    EXPECT_EQ(playing(), "pop");
    advance(1);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_TRUE(players.last().released);

    c->preview(music("song"));
    advance(29999);
    EXPECT_EQ(playing(), "song");
    advance(1);
    EXPECT_EQ(playing(), std::nullopt);
}

TEST_F(PreviewTest, TheButtonTogglesAndAnotherRowReplacesThePreview) {
    const auto a = effect("a", 2000), b = effect("b", 2000);
    c->preview(a);
    // A second call for the sound already playing stops it. No player is made for that call, so
    // the next preview is made[1].
    c->preview(a);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_TRUE(players.made[0]->released);

    c->preview(a);
    c->preview(b);
    EXPECT_EQ(playing(), "b");
    EXPECT_TRUE(players.made[1]->released);
    EXPECT_TRUE(players.made[2]->playing());
    // Four calls, three players: the one that toggled a off made none.
    ASSERT_EQ(players.made.size(), 3u);
    // The replaced preview's end timer does not stop the new one.
    advance(2149);
    EXPECT_EQ(playing(), "b");
    // b lasts 2000 + 150 = 2150 ms from its own start.
    advance(1);
    EXPECT_EQ(playing(), std::nullopt);
}

TEST_F(PreviewTest, RestingFourHundredMillisecondsPlaysAndLeavingStops) {
    const auto a = effect("a", 5000), b = effect("b", 5000);
    c->hover(a, true);
    advance(399);
    EXPECT_TRUE(players.made.empty());
    // Leaving before the delay plays nothing at all.
    c->hover(a, false);
    // Far beyond the 400 ms delay, so a wait that had survived the leave would have made a player
    // by now.
    advance(1000);
    EXPECT_TRUE(players.made.empty());

    c->hover(a, true);
    advance(400);
    EXPECT_EQ(playing(), "a");
    EXPECT_EQ(c->hovered(), "a");
    // Resting on the next row replaces a preview that hovering started.
    c->hover(a, false);
    // Leaving stops a hover preview at once; the clock has not moved since the leave.
    EXPECT_EQ(playing(), std::nullopt);
    c->hover(b, true);
    advance(400);
    EXPECT_EQ(playing(), "b");
    c->hover(b, false);
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(c->hovered(), std::nullopt);
}

TEST_F(PreviewTest, HoveringWhileAClickedPreviewPlaysKeepsIt) {
    const auto a = effect("a", 10000), b = effect("b", 10000);
    c->hover(a, true);
    c->preview(a);  // clicked before the hover delay ran out
    // The hover delay comes due here with a already playing. If it toggled the sound as a click
    // does, it would stop a.
    advance(400);
    EXPECT_EQ(playing(), "a");
    c->hover(a, false);
    c->hover(b, true);
    // Long enough for b's hover delay to run out, yet short of a's own end at 10150 ms, so only
    // the hover could have changed what plays.
    advance(1000);
    c->hover(b, false);
    EXPECT_EQ(playing(), "a");
    EXPECT_EQ(players.made.size(), 1u);
    EXPECT_EQ(c->hovered(), std::nullopt);
}

TEST_F(PreviewTest, APreviewThatCannotOpenEndsSilently) {
    players.failOpen = true;
    c->preview(effect("a", 1000));
    // The result of opening reaches the controller as a microtask, so the failure shows only after
    // this flush.
    clock.flushMicrotasks();
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_TRUE(players.last().released);
    // No end timer may stay behind for a preview that never began.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PreviewTest, ALateOpenOfAReplacedPlayerTouchesNothing) {
    // Each open now stays pending until the test completes that player's hold, which lets the test
    // choose the order.
    players.holdOpen = true;
    c->preview(effect("a", 1000));
    auto first = players.made[0];
    c->preview(effect("b", 1000));
    auto second = players.made[1];
    // The first player opens only now, after it was replaced: it is not started.
    first->hold->complete(true);
    clock.flushMicrotasks();
    EXPECT_FALSE(first->started);
    // b counts as playing although its own open is still pending.
    EXPECT_EQ(playing(), "b");
    second->hold->complete(true);
    clock.flushMicrotasks();
    EXPECT_TRUE(second->playing());
    // Gone while opening: the player is released and nothing runs later.
    c->preview(effect("c", 1000));
    auto third = players.made[2];
    // The controller is destroyed while the open is pending, so the step that resumes after the
    // hold completes must not rely on it.
    c.reset();
    EXPECT_TRUE(third->released);
    third->hold->complete(true);
    clock.flushMicrotasks();
    advance(5000);
    EXPECT_FALSE(third->started);
}

TEST(SoundAdds, OneAddAtATimeAndAFailureIsReported) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use(clock);
    std::vector<tk::Completer<std::string>> downloads;
    std::vector<std::string> added;
    std::vector<std::string> failures;
    SoundAddGate gate(
        [&](LibSoundPtr) -> QCoro::Task<std::string> {
            downloads.emplace_back();
            // The future is kept in the coroutine's own frame, so a later emplace_back that moves
            // the vector's elements does not disturb the wait.
            const auto f = downloads.back().future();
            co_return co_await f;
        },
        [&](const LibSound& s, const std::string& ref) { added.push_back(s.id + "=" + ref); },
        [&](const std::string& e) { failures.push_back(e); });
    EXPECT_TRUE(gate.add(effect("a", 100)));
    // A refused add is dropped, not queued: b has to be asked for again below, and only then does
    // downloads[1] exist.
    EXPECT_FALSE(gate.add(effect("b", 100)));
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_EQ(gate.adding(), "a");
    downloads[0].complete("lib:a");
    clock.flushMicrotasks();
    EXPECT_EQ(added, std::vector<std::string>{"a=lib:a"});
    EXPECT_EQ(gate.adding(), std::nullopt);

    EXPECT_TRUE(gate.add(effect("b", 100)));
    // The exception comes out of the co_await in the download task. The gate must turn it into a
    // failure text and free itself, just as after a success.
    downloads[1].completeError(std::make_exception_ptr(std::runtime_error("download_failed")));
    clock.flushMicrotasks();
    EXPECT_EQ(added.size(), 1u);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("download_failed"), std::string::npos);
    EXPECT_EQ(gate.adding(), std::nullopt);
}

}  // namespace

}  // namespace sound_preview_controller_test
