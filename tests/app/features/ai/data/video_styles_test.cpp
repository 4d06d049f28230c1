// The style catalog: service, kept copy, shipped asset.
#include "features/ai/data/video_styles.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "../../account/account_test_util.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;
using tessaro::test::ApiRig;
using tessaro::test::FakeHttpServer;
using tessaro::test::runTask;

namespace {

std::vector<std::string> idsOf(const VideoStyleList& list) {
    std::vector<std::string> out;
    for (const VideoStyle& s : list) out.push_back(s.id());
    return out;
}

struct StylesFixture : ::testing::Test {
    ApiRig rig;
    std::shared_ptr<TessaroV2> v2 = std::make_shared<TessaroV2>(rig.api);
    VideoStyleList load() { return runTask(loadVideoStyles(v2, rig.prefs, styleCatalogAsset())); }
};

TEST_F(StylesFixture, ServiceThenKeptCopyThenAsset) {
    // Nothing from the service and nothing kept: the shipped catalog.
    rig.server.route("GET", "/v2/styles", FakeHttpServer::Response::json({{"error", "down"}}, 503));
    const VideoStyleList shipped = load();
    // A lower bound, so styles can be added to the shipped catalog without touching this test.
    EXPECT_GE(shipped.size(), 8u);
    // The asset is not written to the preferences; only a list from the service becomes the kept
    // copy.
    EXPECT_FALSE(rig.prefs->contains(kStylesCacheKey));

    rig.server.route("GET", "/v2/styles", FakeHttpServer::Response::json(Json::parse(
                                              R"({"styles": [{"id": "b", "sort": 20}, {"id": "a", "sort": 10}, {"id": "z"}]})")));
    // Styles are ordered by "sort", and one without it comes ahead of 10 and 20, which gives z, a,
    // b.
    EXPECT_EQ(idsOf(load()), (std::vector<std::string>{"z", "a", "b"}));
    const std::string kept = *rig.prefs->getString(kStylesCacheKey);

    // An empty list leaves the kept copy as it was and uses it; so does a failing service.
    rig.server.route("GET", "/v2/styles", FakeHttpServer::Response::json({{"styles", Json::array()}}));
    EXPECT_EQ(idsOf(load()), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(*rig.prefs->getString(kStylesCacheKey), kept);
    // The id is a number where text is expected, so the reply counts as unreadable even though the
    // request itself succeeded.
    rig.server.route("GET", "/v2/styles", FakeHttpServer::Response::json({{"styles", {{{"id", 5}}}}}));
    EXPECT_EQ(idsOf(load()), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(*rig.prefs->getString(kStylesCacheKey), kept);

    // An unreadable kept copy falls through to the asset; a missing asset is the one failure.
    rig.prefs->setString(kStylesCacheKey, "{not json");
    // The service still sends the unreadable style from above, so both earlier sources fail here
    // and the size must match the shipped list.
    EXPECT_EQ(load().size(), shipped.size());
    EXPECT_ANY_THROW(runTask(loadVideoStyles(v2, rig.prefs, "/nowhere/catalog.json")));
}

TEST_F(StylesFixture, ASlowServiceIsGivenSixSeconds) {
    FakeHttpServer::Response late = FakeHttpServer::Response::json({{"styles", {{{"id", "late"}}}}});
    // A real delay, long enough for the fake clock to reach the limit before the answer arrives.
    late.delay = std::chrono::milliseconds(400);
    rig.server.route("GET", "/v2/styles", late);
    rig.prefs->setString(kStylesCacheKey, R"([{"id": "kept"}])");
    tk::FakeScheduler clock;
    tk::SchedulerOverride current(clock);  // the wait's own completion resumes on this clock
    QTimer tick;
    // `runTask` blocks this function, so the clock is driven from a real timer while it waits.
    // Time moves only once the request has reached the server; otherwise the limit could pass
    // before anything was asked.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        clock.flushMicrotasks();
        if (rig.server.requestCount() > 0 && clock.now() < kStylesFetchLimit) {
            // The two steps add up to the limit. Starting from zero the clock then stands exactly
            // on it, and the check above keeps later ticks from moving it again.
            clock.advance(kStylesFetchLimit - tk::Millis(1));
            clock.advance(tk::Millis(1));
        }
    });
    tick.start(1);
    EXPECT_EQ(idsOf(runTask(loadVideoStyles(v2, rig.prefs, styleCatalogAsset(), &clock))),
              std::vector<std::string>{"kept"});
    tick.stop();
    // The kept text is unchanged to the byte, so giving up on the service did not rewrite it.
    EXPECT_EQ(*rig.prefs->getString(kStylesCacheKey), R"([{"id": "kept"}])");
    // Let the late answer land before the server goes.
    tessaro::test::spinFor([] { return false; }, 500);
}

// Without a configured service the order is the same minus its first step: the kept copy, then the
// asset once that copy is removed.
TEST(VideoStylesUnconfigured, FallBackWithoutAsking) {
    ApiRig rig;
    TessaroApi::Options o;
    o.services = WebServices{};
    o.box = &rig.box;
    auto v2 = std::make_shared<TessaroV2>(std::make_shared<TessaroApi>(o));
    rig.prefs->setString(kStylesCacheKey, R"([{"id": "kept"}])");
    EXPECT_EQ(idsOf(runTask(loadVideoStyles(v2, rig.prefs, styleCatalogAsset()))), std::vector<std::string>{"kept"});
    rig.prefs->remove(kStylesCacheKey);
    EXPECT_GE(runTask(loadVideoStyles(v2, rig.prefs, styleCatalogAsset())).size(), 8u);
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

}  // namespace
