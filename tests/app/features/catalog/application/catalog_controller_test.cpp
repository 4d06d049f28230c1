/*
 * Drives the catalog controller with a scripted server and an in-memory store, so the choice of
 * source, the writes and the timing can be checked without a network. A test queues replies,
 * starts a load or refresh, and pumps the fake scheduler until it ends. The recorded calls then
 * show which tag and version were sent, and the store shows what was kept. The controller's
 * waiting times are crossed by advancing the fake clock.
 */
#include "features/catalog/application/catalog_controller.h"

#include "core/app_log.h"
#include "features/catalog/domain/catalog_content.h"
#include "pump.h"
#include "toolkit/base/files.h"

#include <gtest/gtest.h>

#include <deque>

namespace tessaro {

namespace catalog_controller_test {
namespace {

using namespace std::chrono_literals;

// Counting the writes separates "stored the same document again" from "stored nothing", which the
// contents alone could not show.
class MemoryCatalogStore : public CatalogStore {
public:
    StoredCatalog stored;
    int writes = 0;
    StoredCatalog read() override { return stored; }
    void write(const std::string& json, const std::optional<std::string>& etag) override {
        ++writes;
        // Document and tag are replaced together, so a write without a tag removes the earlier
        // one.
        stored = {json, etag};
    }
};

// A scripted server: each call takes the next reply (or waits on a completer the test holds).
struct ScriptedFetch {
    struct Call {
        std::optional<std::string> etag, version;
    };
    // One record per request, in order. The size tells whether a refresh reached the server at
    // all.
    std::vector<Call> calls;
    // A reply must be queued before the call that takes it, since the front of an empty queue is
    // read without a check. Tests expecting no request therefore queue nothing.
    std::deque<tk::Future<CatalogReply>> replies;

    CatalogFetch fn() {
        // This is a plain function, not a coroutine: it records the call and takes the reply as
        // soon as it is called. The future then goes by value into `awaitReply()`, whose frame
        // keeps it while waiting. The lambda holds `this`, so the script must outlive the
        // repository using it.
        return [this](std::optional<std::string> etag, std::optional<std::string> version) -> QCoro::Task<CatalogReply> {
            calls.push_back({etag, version});
            tk::Future<CatalogReply> next = replies.front();
            replies.pop_front();
            return awaitReply(next);
        };
    }
    static QCoro::Task<CatalogReply> awaitReply(tk::Future<CatalogReply> f) { co_return co_await f; }
    // Queues a reply that is already complete. For one that is still pending, a test puts the
    // future of its own completer in the queue.
    void reply(CatalogReply r) {
        tk::Completer<CatalogReply> c;
        c.complete(std::move(r));
        replies.push_back(c.future());
    }
};

// A caption style under a new id, so finding "mine" with size 44 proves that the look-up went
// through the installed catalog.
const char* kDoc = R"({"version": "v5", "entries": [{"id": "mine", "type": "caption", "family": "pop",
    "params": {"font_size": 44}}]})";

std::string logText() { return tk::tryReadFile(*AppLog::path()).value_or(""); }

class CatalogControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLog::init(AppDirs::support());
        previous_ = tk::Scheduler::setCurrent(&fake);
        logStart = logText().size();
    }
    void TearDown() override {
        CaptionStyle::setCatalogLookup({});
        tk::Scheduler::setCurrent(previous_);
    }
    // Returns just the lines written since `SetUp()`, because the log file is shared with other
    // tests.
    std::string newLog() const { return logText().substr(logStart); }
    std::shared_ptr<CatalogRepository> repo(std::function<std::string()> asset = {}) {
        // By default the bundled copy cannot be read, which pushes the controller on to the
        // built-in catalog unless the store has a document.
        if (!asset) asset = [] () -> std::string { throw std::runtime_error("no asset"); };
        return std::make_shared<CatalogRepository>(fetch.fn(), store, asset);
    }

    tk::FakeScheduler fake;
    tk::Scheduler* previous_ = nullptr;
    std::size_t logStart = 0;
    ScriptedFetch fetch;
    std::shared_ptr<MemoryCatalogStore> store = std::make_shared<MemoryCatalogStore>();
};

TEST_F(CatalogControllerTest, FirstStartWithNothingLocal) {
    CatalogController c(repo());
    // Before any load the controller already has a usable catalog, the built-in one.
    EXPECT_EQ(c.state()->source(), CatalogSource::builtin);
    fetch.reply({304, nullptr, std::nullopt});
    const tk::Future<bool> loaded = c.load();
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return loaded.isCompleted(); }));
    EXPECT_EQ(c.state()->source(), CatalogSource::builtin);
    EXPECT_EQ(c.state()->version(), "builtin");
    ASSERT_EQ(fetch.calls.size(), 1u);
    EXPECT_FALSE(fetch.calls[0].etag);
    // The built-in catalog's version, "builtin", is not sent, so the server sees a client with no
    // document at all.
    EXPECT_FALSE(fetch.calls[0].version);
    EXPECT_NE(newLog().find("catalog: bundled copy unreadable (no asset)"), std::string::npos);
    EXPECT_EQ(store->writes, 0);
}

TEST_F(CatalogControllerTest, CachedDocumentAndServerReplies) {
    store->stored = {std::string(kDoc), std::string("\"e1\"")};
    CatalogController c(repo());
    // 304: the cached catalog stays and nothing is written.
    fetch.reply({304, nullptr, std::nullopt});
    const tk::Future<bool> loaded = c.load();
    c.load();  // shares the load in flight: still one request
    ASSERT_TRUE(test::pumpUntil(fake, [&] { return loaded.isCompleted(); }));
    EXPECT_EQ(c.state()->source(), CatalogSource::cache);
    ASSERT_EQ(fetch.calls.size(), 1u);
    // Tag and version both come from the cached copy, so the cache must have been read before the
    // request was made.
    EXPECT_EQ(fetch.calls[0].etag, "\"e1\"");
    EXPECT_EQ(fetch.calls[0].version, "v5");
    EXPECT_EQ(store->writes, 0);
    // The installed catalog answers caption-style look-ups.
    EXPECT_EQ(CaptionStyle::byId("mine")->fontSize, 44);

    // Within 30 minutes a refresh sends nothing; after, one request.
    fake.advance(10min);
    // Nothing is queued for this refresh, as it must not reach the server.
    test::finish(fake, test::start(c.refresh()));
    EXPECT_EQ(fetch.calls.size(), 1u);
    fake.advance(20min);
    // The same version and tag as the cached copy is still stored and installed as the server's.
    fetch.reply({200, Json::parse(kDoc), std::string("\"e1\"")});
    // 10 + 20 = 30 minutes since the first request. The limit itself is enough, and the skipped
    // refresh in between did not restart the wait.
    test::finish(fake, test::start(c.refresh()));
    EXPECT_EQ(fetch.calls.size(), 2u);
    EXPECT_EQ(c.state()->source(), CatalogSource::server);
    EXPECT_EQ(store->writes, 1);

    // The same reply again while the catalog is the server's changes nothing.
    fake.advance(31min);
    fetch.reply({200, Json::parse(kDoc), std::string("\"e1\"")});
    const AppCatalogPtr before = c.state();
    test::finish(fake, test::start(c.refresh()));
    // Equal pointers: the catalog was not even rebuilt, so code holding the old one sees no
    // change.
    EXPECT_EQ(c.state(), before);
    EXPECT_EQ(store->writes, 1);

    // No entries: neither stored nor installed. A reply without a tag removes the stored one.
    fake.advance(31min);
    fetch.reply({200, Json::parse(R"({"version": "v6", "entries": []})"), std::string("\"e2\"")});
    test::finish(fake, test::start(c.refresh()));
    EXPECT_EQ(c.state(), before);
    EXPECT_EQ(store->writes, 1);
    fake.advance(31min);
    // The body here is a JSON string that contains the document, not an object. It has to be
    // parsed once more and is accepted all the same.
    fetch.reply({200, Json(std::string(R"({"version": "v7", "entries": [{"id": "x", "type": "effect", "family": "vhs"}]})")),
                 std::nullopt});
    test::finish(fake, test::start(c.refresh()));
    EXPECT_EQ(c.state()->version(), "v7");
    EXPECT_EQ(store->writes, 2);
    EXPECT_FALSE(store->stored.etag);
    EXPECT_EQ(Json::parse(*store->stored.json)["version"], "v7");
    // The one entry from the server is added to the 225 built-in ones, giving 226.
    EXPECT_EQ(c.state()->entries().size(), 226u);
    // The last request still names the tag and version of the v5 document. The empty v6 reply with
    // its tag "e2" left no trace.
    EXPECT_EQ(fetch.calls.back().etag, "\"e1\"");
    EXPECT_EQ(fetch.calls.back().version, "v5");
}

TEST_F(CatalogControllerTest, BrokenCacheFallsBackToTheAsset) {
    // The text is valid JSON, but its entries are not a list, so the cached copy is refused as a
    // whole.
    store->stored = {std::string(R"({"entries": "nope"})"), std::nullopt};
    CatalogController c(repo([] { return std::string(R"({"version": 9, "entries": []})"); }));
    // The repository is called directly, so just the local sources are tried and no reply is
    // needed.
    auto local = test::finish(fake, test::start(c.repository().loadLocal()));
    EXPECT_EQ(local.source(), CatalogSource::bundled);
    EXPECT_EQ(local.version(), "9");
    // The bundled document has no entries, so the 225 are the built-in ones merged in. Its
    // version, the number 9, is still used, as text.
    EXPECT_EQ(local.entries().size(), 225u);
    EXPECT_NE(newLog().find("catalog: cache unreadable ("), std::string::npos);
}

TEST_F(CatalogControllerTest, SlowServerIsAbandonedAfterTenSeconds) {
    CatalogController c(repo());
    tk::Completer<CatalogReply> never;
    fetch.replies.push_back(never.future());
    auto refreshed = test::start(c.refresh());
    fake.advance(9999ms);
    // The condition is true at once, so this runs a single round of events and microtasks, enough
    // for a timer that was due to take effect.
    test::pumpUntil(fake, [] { return true; });
    EXPECT_FALSE(*refreshed.done);
    // This completes 9999 + 1 = 10000 ms, the exact limit.
    fake.advance(1ms);
    test::finish(fake, refreshed);
    EXPECT_NE(newLog().find("catalog: server unavailable (catalog request took longer than 10000 ms)"), std::string::npos);
    // The next attempt waits 30 minutes from this one.
    test::finish(fake, test::start(c.refresh()));
    EXPECT_EQ(fetch.calls.size(), 1u);
    // The abandoned request is still waiting on this completer. Completing it lets that coroutine
    // run to its end while the fixture is alive, and shows that a late reply does no harm to the
    // finished refresh.
    never.complete({304, nullptr, std::nullopt});
    fake.flushMicrotasks();
}

}  // namespace

}  // namespace catalog_controller_test
}  // namespace tessaro
