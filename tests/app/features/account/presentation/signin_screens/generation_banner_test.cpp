/*
 * Follows the card that announces the end of a generation: when it appears, how long it stays, and
 * what its button and its dismissal do. The model gets finished jobs through onEvent and acts on
 * the app through callbacks, which the rig records. A fake clock drives the time limit.
 */
#include <gtest/gtest.h>

#include "features/ai/application/generation_banner_model.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;

namespace {

// The defaults describe an unseen job with project p1, which is what a card needs in order to
// show.
GenEventPtr ended(const std::string& job, GenStatus status, const std::string& project = "p1", bool seen = false) {
    Generation g;
    g.job = job;
    g.prompt = "Bakery";
    g.status = status;
    g.projectId = project;
    g.seen = seen;
    return std::make_shared<const GenEvent>(GenEvent{g});
}

// The model stands last because its callbacks write into the members above it, and because the
// clock override must be in place before it sets a timer.
struct BannerRig {
    tk::FakeScheduler clock;
    tk::SchedulerOverride use{clock};
    std::string location = "/";
    std::vector<std::string> seen, retried, pushed;
    int cleared = 0, heavy = 0, light = 0;
    GenerationBannerModel model{{
        .location = [this] { return location; },
        .markSeen = [this](const std::string& j) { seen.push_back(j); },
        .clearEvent = [this] { ++cleared; },
        .retry = [this](const std::string& j) { retried.push_back(j); },
        .push = [this](const std::string& l) { pushed.push_back(l); },
        .haptic = [this](bool h) { ++(h ? heavy : light); },
    }};
};

}  // namespace

TEST(GenerationBanner, HidesAfterEightSecondsLeavingTheJobUnseen) {
    BannerRig rig;
    rig.model.onEvent(ended("j1", GenStatus::done));
    ASSERT_TRUE(rig.model.shown());
    EXPECT_EQ(rig.heavy, 1);
    rig.clock.advance(std::chrono::milliseconds(5000));
    // A newer end replaces the card and the count starts again.
    rig.model.onEvent(ended("j2", GenStatus::failed));
    EXPECT_EQ(rig.model.shown()->job, "j2");
    EXPECT_EQ(rig.light, 1);
    // 7999 ms after the second event is 12999 ms after the first. A timer left over from j1 would
    // have hidden the card 3000 ms into this step.
    rig.clock.advance(std::chrono::milliseconds(7999));
    EXPECT_TRUE(rig.model.shown());
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rig.model.shown());
    EXPECT_TRUE(rig.seen.empty());
    EXPECT_EQ(rig.cleared, 0);
}

TEST(GenerationBanner, ButtonAndDismissal) {
    BannerRig rig;
    rig.model.onEvent(ended("j1", GenStatus::done, "p9"));
    rig.model.press();
    EXPECT_EQ(rig.seen, std::vector<std::string>{"j1"});
    EXPECT_EQ(rig.pushed, std::vector<std::string>{"/editor/p9"});
    EXPECT_EQ(rig.cleared, 1);
    EXPECT_FALSE(rig.model.shown());
    // The timer of the dismissed card is gone.
    rig.clock.advance(std::chrono::seconds(9));

    // A job already marked as seen brings up no card.
    rig.model.onEvent(ended("j1", GenStatus::done, "p9", /*seen=*/true));
    EXPECT_FALSE(rig.model.shown());

    rig.model.onEvent(ended("j3", GenStatus::openFailed));
    // For a project that failed to open, the button retries the job and leaves the location alone.
    rig.model.press();
    EXPECT_EQ(rig.retried, std::vector<std::string>{"j3"});
    EXPECT_EQ(rig.pushed.size(), 1u);

    rig.model.onEvent(ended("j4", GenStatus::failed));
    rig.model.dismiss();
    EXPECT_EQ(rig.seen.back(), "j4");
    EXPECT_EQ(rig.retried.size(), 1u);
}

TEST(GenerationBanner, NoCardInTheProjectsOwnEditor) {
    BannerRig rig;
    rig.location = "/editor/p1";
    rig.model.onEvent(ended("j1", GenStatus::done, "p1"));
    EXPECT_FALSE(rig.model.shown());
    EXPECT_EQ(rig.heavy + rig.light, 0);
    rig.location = "/editor/other";
    rig.model.onEvent(ended("j1", GenStatus::done, "p1"));
    EXPECT_TRUE(rig.model.shown());

    Generation g;
    g.prompt = "From the prompt";
    g.projectId = "p1";
    // With no projects to look in, the name falls back on the prompt.
    EXPECT_EQ(bannerProjectName(g, {}), "From the prompt");
}
