// The main window's size rules, offscreen: the automation override on a fake clock and the
// frame kept between runs.
#include <gtest/gtest.h>

#include "core/prefs/key_value_store.h"
#include "runner/main_window.h"
#include "runner/window_rules.h"
#include "toolkit/async/fake_scheduler.h"

namespace {

// Checks how the main window gets its size. A saved frame takes the place of the default 1360x860;
// a size text under the automation key is applied 400 ms after the window shows, and text that
// does not parse changes nothing. The tests use one shared store, so they clear its keys around
// their runs.
TEST(WindowRules, QaWindowSizeParsing) {
    struct Case {
        const char* text;
        std::optional<QSize> size;
    };
    // Split at x, parts that are not numbers drop out, and exactly two positive numbers must
    // remain: "1280xabcx720" passes, while "1x2x3" leaves three and "0x0" is not positive.
    const std::vector<Case> cases = {
        {"1280x720", QSize(1280, 720)}, {"1280xx720", QSize(1280, 720)}, {"x1280x720x", QSize(1280, 720)},
        {"1280x", std::nullopt},         {"axb", std::nullopt},            {"1x2x3", std::nullopt},
        {"1280xabcx720", QSize(1280, 720)}, {"", std::nullopt},            {"0x0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::parseQaWindowSize(c.text), c.size) << c.text;
}

struct FakeClock {
    tk::FakeScheduler scheduler;
    // Must follow scheduler, since members are built in order and this one installs it; the
    // destructor restores the previous one while scheduler still exists.
    tk::Scheduler* previous = tk::Scheduler::setCurrent(&scheduler);
    ~FakeClock() { tk::Scheduler::setCurrent(previous); }
};

TEST(WindowRules, QaWindowSizeAppliesAfterFourTenthsOfASecond) {
    auto store = tessaro::KeyValueStore::shared();
    store->remove(runner::kFrameKey);
    for (const auto& [text, expected] : std::vector<std::pair<std::string, QSize>>{
             {"1280x720", QSize(1280, 720)}, {"axb", QSize(1360, 860)}}) {
        store->setString(runner::kQaWindowSizeKey, text);
        // Installed before the window, so the window's delay runs on the fake clock.
        FakeClock clock;
        runner::MainWindow window;
        window.awakeFromNib();
        window.show();
        EXPECT_EQ(window.size(), QSize(1360, 860)) << text;
        clock.scheduler.advance(tk::Millis(399));
        EXPECT_EQ(window.size(), QSize(1360, 860)) << text;
        clock.scheduler.advance(tk::Millis(1));
        EXPECT_EQ(window.size(), expected) << text;
        window.hide();
        // Hiding stored this round's frame, which would replace the default size in the next.
        store->remove(runner::kFrameKey);
    }
    store->remove(runner::kQaWindowSizeKey);
}

TEST(WindowRules, FrameIsKeptAcrossRuns) {
    auto store = tessaro::KeyValueStore::shared();
    store->remove(runner::kFrameKey);
    {
        runner::MainWindow first;
        first.awakeFromNib();
        first.show();
        first.resize(1001, 702);
        first.hide();  // hiding keeps the frame
    }
    ASSERT_TRUE(store->getString(runner::kFrameKey).has_value());
    runner::MainWindow second;
    // Restores the size by itself, before any show().
    second.awakeFromNib();
    EXPECT_EQ(second.size(), QSize(1001, 702));
    store->remove(runner::kFrameKey);
}

}  // namespace
