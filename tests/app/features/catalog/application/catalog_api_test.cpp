/*
 * Loads the catalog over real HTTP from a fake server and checks the requests sent, what is stored
 * and what is logged. The fixture swaps in a fake scheduler and a test preference store, then
 * starts a load or refresh and pumps network events together with the fake clock until it ends.
 * Time limits therefore pass by advancing the clock, while replies still take real time. The last
 * test instead runs the built program as a child process and watches which requests arrive.
 */
#include "features/catalog/application/catalog_providers.h"

#include "../../account/account_test_util.h"
#include "core/app_log.h"
#include "pump.h"
#include "toolkit/base/files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace tessaro {

namespace catalog_api_test {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

// Its version "v5" is what the second run has to send back after reading the document from the
// cache.
const Json kDoc = Json::parse(R"({"version": "v5", "entries": [{"id": "x", "type": "effect", "family": "vhs"}]})");

// Shared state is replaced here: the preference store, the current scheduler and the caption-style
// look-up. The container is declared last, so it is built from a ready `rig.api` and destroyed
// before the rig and the scheduler.
class CatalogOverApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLog::init(AppDirs::support());
        KeyValueStore::setShared(rig.prefs);
        previous = tk::Scheduler::setCurrent(&fake);
    }
    void TearDown() override {
        // An installed catalog answers caption-style look-ups through this global hook. Left in
        // place, it would reach into the catalog of a finished test.
        CaptionStyle::setCatalogLookup({});
        tk::Scheduler::setCurrent(previous);
        KeyValueStore::setShared(nullptr);
    }
    // The server keeps its requests for the whole test, so the counts below add up: the second
    // request makes the size 2, not 1.
    std::vector<FakeHttpServer::Request> catalogRequests() const { return rig.server.requestsTo("GET", "/v2/catalog"); }

    test::ApiRig rig;
    tk::FakeScheduler fake;
    tk::Scheduler* previous = nullptr;
    tk::ProviderContainer container{{tessaroApiProvider.overrideWithValue(rig.api)}};
};

TEST_F(CatalogOverApiTest, ConditionalRequestsOnTheWire) {
    // Signed in: the catalog request still carries no token.
    rig.keychain->items["tessaro.access"] = "acc";
    rig.keychain->items["tessaro.refresh"] = "ref";
    rig.keychain->items["tessaro.exp"] = tk::DateTime::now().add(std::chrono::seconds(3600)).toIso8601String();
    test::finish(fake, test::start(rig.api->restore()));
    // Without tokens in place, the missing Authorization header checked below would prove nothing.
    ASSERT_TRUE(rig.api->hasTokens());
    rig.server.route("GET", "/v2/catalog", FakeHttpServer::Response{.status = 200, .body = kDoc.dump(),
                                                                    .headers = {{"ETag", "\"e1\""}}});
    CatalogController& c = container.notifier(catalogProvider);
    const tk::Future<bool> loaded = c.load();
    // `load()` gives a future rather than a task, so its completion is polled here instead of
    // going through `start()` and `finish()`.
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return loaded.isCompleted(); }));
    auto first = catalogRequests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].target, "/v2/catalog?build=20&v=bundled");  // the shipped copy names its version
    EXPECT_FALSE(first[0].hasHeader("If-None-Match"));
    EXPECT_FALSE(first[0].hasHeader("Authorization"));
    EXPECT_EQ(c.state()->source(), CatalogSource::server);
    // The tag is stored with its quotes, since it goes back unchanged in If-None-Match.
    EXPECT_EQ(rig.prefs->getString("catalog.v1.etag"), "\"e1\"");
    EXPECT_EQ(Json::parse(*rig.prefs->getString("catalog.v1.json")), kDoc);

    // A new run with the cached document sends its tag and version; a 304 writes nothing.
    tk::ProviderContainer next{{tessaroApiProvider.overrideWithValue(rig.api)}};
    rig.server.route("GET", "/v2/catalog", FakeHttpServer::Response{.status = 304});
    // The raw bytes of the preference file are kept, so a rewrite that changed the contents in any
    // way would show up after the 304.
    const std::string storedBefore = tk::readFile(rig.prefs->file());
    CatalogController& again = next.notifier(catalogProvider);
    const tk::Future<bool> reloaded = again.load();
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return reloaded.isCompleted(); }));
    auto second = catalogRequests();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].header("If-None-Match"), "\"e1\"");
    EXPECT_EQ(second[1].queryValue("v"), "v5");
    EXPECT_EQ(second[1].queryValue("build"), "20");
    EXPECT_EQ(again.state()->source(), CatalogSource::cache);
    EXPECT_EQ(tk::readFile(rig.prefs->file()), storedBefore);

    // A reply without ETag removes the stored tag.
    fake.advance(30min);
    Json newer = kDoc;
    newer["version"] = "v6";
    // This reply carries no ETag header. The clock was moved on by 30 minutes because a refresh
    // sooner than that after the last request sends nothing.
    rig.server.route("GET", "/v2/catalog", FakeHttpServer::Response::json(newer));
    auto refreshed = test::start(again.refresh());
    test::finish(fake, refreshed);
    EXPECT_EQ(again.state()->version(), "v6");
    EXPECT_FALSE(rig.prefs->contains("catalog.v1.etag"));
}

TEST_F(CatalogOverApiTest, ServerFailuresKeepTheCatalog) {
    // The log file also holds lines from earlier tests in the same process, so the search below
    // starts at its present length.
    const std::size_t logStart = tk::tryReadFile(*AppLog::path()).value_or("").size();
    rig.server.route("GET", "/v2/catalog", FakeHttpServer::Response::json({{"error", "boom"}}, 500));
    CatalogController& c = container.notifier(catalogProvider);
    const AppCatalogPtr before = c.state();
    test::finish(fake, test::start(c.refresh()));
    // This compares pointers: a failure must leave the same catalog object installed, not an equal
    // copy.
    EXPECT_EQ(c.state(), before);

    // A reply slower than 10 s is abandoned.
    fake.advance(30min);
    rig.server.route("GET", "/v2/catalog", FakeHttpServer::Response{.status = 200, .body = kDoc.dump(), .delay = 1500ms});
    auto slow = test::start(c.refresh());
    // The request must have reached the server before the clock moves; otherwise the ten seconds
    // could pass with nothing on the wire.
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return catalogRequests().size() == 2; }));
    // Ten fake seconds pass at once, while the reply needs 1500 ms of real time, so the time limit
    // is reached first.
    fake.advance(10s);
    test::finish(fake, slow);
    EXPECT_EQ(c.state(), before);
    const std::string log = tk::tryReadFile(*AppLog::path()).value_or("").substr(logStart);
    EXPECT_NE(log.find("catalog: server unavailable (ApiError(500"), std::string::npos) << log;
    EXPECT_NE(log.find("catalog: server unavailable (catalog request took longer than 10000 ms)"), std::string::npos) << log;
    // Wait out the abandoned reply so it ends before the server does.
    test::pumpUntil(fake, [] { return false; }, 1800);
}

// The whole program, headless, pointed at a fake service.
TEST(CatalogProgram, StartUpAsksForTheCatalogOnce) {
    const QString program = QCoreApplication::applicationDirPath() + "/tessaro";
    // The program is looked for beside the test binary. A build without it skips this test instead
    // of failing it.
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "the tessaro program is not built";
    FakeHttpServer server;
    server.route("GET", "/v2/catalog", FakeHttpServer::Response{.status = 304});
    QTemporaryDir home;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fresh home directory holds no cached catalog, which is why the request below names the
    // bundled version and sends no stored one.
    env.insert("TESSARO_HOME", home.path());
    // The offscreen platform lets Qt start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSARO_API_URL", QString::fromStdString(server.baseUrl()));
    run.setProcessEnvironment(env);
    run.start(program, {});
    ASSERT_TRUE(run.waitForStarted());
    const bool asked = test::spinFor([&] { return !server.requestsTo("GET", "/v2/catalog").empty(); }, 20000);
    // Give a second request the chance to show up.
    test::spinFor([] { return false; }, 1500);
    // The child is stopped before anything is asserted, because a failing ASSERT leaves the
    // function at once and would skip this step.
    run.kill();
    run.waitForFinished();
    ASSERT_TRUE(asked);
    const auto requests = server.requestsTo("GET", "/v2/catalog");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v2/catalog?build=20&v=bundled");  // the shipped copy names its version
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
}

}  // namespace

}  // namespace catalog_api_test
}  // namespace tessaro
