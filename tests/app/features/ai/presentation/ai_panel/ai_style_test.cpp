// The style tab: the local restyle for everyone, the server step for a signed-in user, and
// an older pick's reply never overwriting a newer style.
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "features/ai/data/video_styles.h"
#include "features/ai/presentation/ai_style_tab.h"
#include "model/layer.h"

#include "ai_panel_rig.h"

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Every style built here shares one definition and differs only in id and name, so a test can tell
// two picks apart by id alone.
VideoStyle style(const std::string& id, const std::string& name) {
    Json def = {{"captions", {{"preset", "pill"}, {"highlight_mode", "karaoke"}}}, {"titles", {{"font", "Anton"}}}};
    return VideoStyle::fromJson({{"id", id}, {"name", {{"en", name}}}, {"def", def}});
}

// One title text layer is the whole project, with no sources and no caption words, and that is
// enough for the local restyle to produce a changed project.
ProjectPtr captioned() {
    return Project::make({.id = newProjectId(), .name = "Trip",
                          .layers = {Layer::fromJson({{"id", "title"}, {"type", "text"}, {"role", "title"}, {"text", "Big"}})}});
}

// The completer is completed before its future is handed to the override, so the list is there as
// soon as a tab reads it. That lets a test check the picker right after show() without spinning
// the event loop.
std::vector<tk::ProviderOverride> catalog(VideoStyleList list) {
    tk::Completer<VideoStyleList> done;
    done.complete(std::move(list));
    std::vector<tk::ProviderOverride> o;
    o.push_back(videoStylesProvider.overrideWithValue(done.future()));
    return o;
}

}  // namespace

TEST(AiStyle, SignedOutRestylesLocallyWithoutRequestOrNotice) {
    AiRig rig(captioned(), true, catalog({style("a", "Alpha")}));
    AiStyleTab tab(rig.env());
    tab.show();
    ASSERT_TRUE(tab.picker());
    const std::size_t undo0 = rig.ctl().state()->undo().size();
    // Holds the project pointer, not a copy of its content. An edit puts a new project in its
    // place, so comparing pointers later is enough to detect one.
    const ProjectPtr before = rig.project();
    tab.apply(style("a", "Alpha"));
    EXPECT_EQ(tab.pickedId().value_or(""), "a");
    EXPECT_EQ(rig.ctl().state()->undo().size(), undo0 + 1);
    EXPECT_NE(rig.project(), before);
    // The condition is never true, so this spins for the full 100 ms and gives a stray request
    // time to reach the server before the count is checked.
    spinFor([] { return false; }, 100);
    EXPECT_EQ(rig.server.requestCount(), 0u);
    EXPECT_FALSE(tab.runState().notice);
    EXPECT_FALSE(tab.runState().error);
}

TEST(AiStyle, ANewerPickDropsTheOlderRepliesAndRunsItsOwnStepAfter) {
    AiRig rig(captioned(), true, catalog({style("a", "Alpha"), style("b", "Beta")}));
    rig.signInUser();
    const std::string path = "/v2/projects/" + rig.projectId + "/style";
    // The first reply waits until the newer pick is made, however slow the machine.
    auto released = std::make_shared<std::atomic<bool>>(false);
    rig.server.route("POST", path, [released](const FakeHttpServer::Request& r) {
        const std::string id = r.json().value("style", "");
        // Only the reply for "a" is held back, and for at most 1000 waits of 5 ms, about 5 s, so a
        // failed test cannot hang the server. The flag is shared by value with the handler because
        // a sleeping handler may outlast the test body.
        for (int i = 0; id == "a" && !*released && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The layer id carries the style id, so "from_a" or "from_b" in the project shows whose
        // reply was applied.
        return Response::json({{"ops", Json::array({{{"op", "add_layer"},
                                                     {"layer", {{"id", "from_" + id}, {"type", "text"}, {"text", id}}}}})}});
    });
    AiStyleTab tab(rig.env());
    tab.show();
    tab.apply(style("a", "Alpha"));
    // The second pick must come while the first request is already at the server. Picking earlier
    // would test a request that was never sent, not a reply that arrives too late.
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", path).size() == 1; }));  // after the sync
    tab.apply(style("b", "Beta"));
    *released = true;
    // Both conditions are needed: the second request is counted when it arrives, while its reply
    // has still to be applied.
    ASSERT_TRUE(spinFor([&] { return rig.server.requestsTo("POST", path).size() == 2 && !tab.runState().busy; }));
    EXPECT_FALSE(rig.project()->layer("from_a"));
    EXPECT_TRUE(rig.project()->layer("from_b"));
    EXPECT_EQ(tab.runState().notice.value_or(""), L10n::of().styleApplied("Beta"));
    EXPECT_EQ(rig.server.requestsTo("POST", path)[1].json()["style"], "b");
}
