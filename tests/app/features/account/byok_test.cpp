// Own model keys: the controller over a store that can fail, the provider in effect, the
// header value, and the key tester against a local server.
#include "features/account/application/byok_controller.h"
#include "features/account/data/llm_key_tester.h"
#include "core/prefs/prefs_controller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTimer>
#include <map>

#include "support/fake_http_server.h"
#include "support/task_runner.h"
#include "toolkit/async/fake_scheduler.h"

using namespace tessaro;
using tessaro::test::FakeHttpServer;
using tessaro::test::runTask;

namespace {

class MemoryByokStore : public ByokStore {
public:
    std::map<LlmProvider, std::string> items;
    bool failReads = false;
    bool failWrites = false;

    QCoro::Task<std::optional<std::string>> read(LlmProvider p) override {
        if (failReads) throw std::runtime_error("locked");
        auto it = items.find(p);
        co_return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<> write(LlmProvider p, std::string key) override {
        if (failWrites) throw std::runtime_error("store refused");
        items[p] = std::move(key);
        co_return;
    }
    QCoro::Task<> remove(LlmProvider p) override {
        if (failWrites) throw std::runtime_error("store refused");
        items.erase(p);
        co_return;
    }
};

struct ByokFixture : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> kv = std::make_shared<KeyValueStore>(dir.filePath("prefs.json").toStdString());
    std::shared_ptr<MemoryByokStore> store = std::make_shared<MemoryByokStore>();
    std::unique_ptr<tk::ProviderContainer> c;

    void make() {
        c = std::make_unique<tk::ProviderContainer>(std::vector<tk::ProviderOverride>{
            byokStoreProvider.overrideWithValue(store),
            prefsProvider.overrideWith([this](tk::Ref&) { return std::make_shared<PrefsController>(kv); })});
    }
    std::optional<std::string> header() { return runTask(llmKeyHeader(*c)); }
};

TEST_F(ByokFixture, KeysAreTrimmedAndBlankKeysRemoved) {
    store->items[LlmProvider::openai] = "  sk-live-1 \n";
    store->items[LlmProvider::anthropic] = "   ";
    make();
    auto& byok = c->notifier(byokProvider);
    ASSERT_TRUE(byok.state());
    EXPECT_EQ(*byok.state(), (ByokState{.anthropic = false, .openai = true}));
    EXPECT_EQ(runTask(byok.key(LlmProvider::openai)), "sk-live-1");
    EXPECT_EQ(runTask(byok.key(LlmProvider::tessaro)), std::nullopt);

    runTask(byok.setKey(LlmProvider::anthropic, "  ak-2  "));
    EXPECT_EQ(store->items[LlmProvider::anthropic], "ak-2");
    EXPECT_TRUE(byok.state()->anthropic);
    runTask(byok.setKey(LlmProvider::anthropic, "  "));
    EXPECT_FALSE(store->items.count(LlmProvider::anthropic));
    EXPECT_FALSE(byok.state()->anthropic);

    // A store that refuses: the caller hears of it, the state stays.
    store->failWrites = true;
    EXPECT_THROW(runTask(byok.setKey(LlmProvider::anthropic, "ak-3")), std::runtime_error);
    EXPECT_THROW(runTask(byok.removeKey(LlmProvider::openai)), std::runtime_error);
    EXPECT_EQ(*byok.state(), (ByokState{.anthropic = false, .openai = true}));

    // Reads never fail outward.
    store->failReads = true;
    EXPECT_EQ(runTask(byok.key(LlmProvider::openai)), std::nullopt);
}

TEST_F(ByokFixture, OnlyAChosenProviderWithAKeyIsInEffect) {
    store->items[LlmProvider::openai] = "sk-9";
    make();
    EXPECT_EQ(c->read(effectiveLlmProvider), LlmProvider::tessaro);
    EXPECT_EQ(header(), std::nullopt);

    setPref(*c, prefs::aiProvider, "anthropic");  // no Anthropic key stored
    EXPECT_EQ(c->read(wantedLlmProvider), LlmProvider::anthropic);
    EXPECT_EQ(c->read(effectiveLlmProvider), LlmProvider::tessaro);
    EXPECT_EQ(header(), std::nullopt);

    setPref(*c, prefs::aiProvider, "gpt");
    EXPECT_EQ(c->read(wantedLlmProvider), LlmProvider::tessaro);

    setPref(*c, prefs::aiProvider, "openai");
    EXPECT_EQ(c->read(effectiveLlmProvider), LlmProvider::openai);
    EXPECT_EQ(header(), "openai sk-9");

    // The chosen provider is a preference; the key itself never goes near prefs.json.
    kv->reload();
    for (const std::string& k : kv->keys()) {
        const auto v = kv->get(k);
        if (auto s = kv->getString(k)) { EXPECT_EQ(s->find("sk-9"), std::string::npos) << k; }
    }
}

TEST_F(ByokFixture, KeyStateStaysUnknownWhileLoadingAndFailsToTessaro) {
    store->failReads = true;
    make();
    EXPECT_EQ(*c->read(byokProvider), ByokState{});  // a failed read counts as no key
    setPref(*c, prefs::aiProvider, "openai");
    EXPECT_EQ(c->read(effectiveLlmProvider), LlmProvider::tessaro);
}

TEST(LlmProvider, IdsLabelsAndCost) {
    EXPECT_EQ(llmProviderById("openai"), LlmProvider::openai);
    EXPECT_EQ(llmProviderById("OpenAI"), LlmProvider::tessaro);
    EXPECT_EQ(llmProviderLabel(LlmProvider::openai), "OpenAI");
    EXPECT_EQ(byokStorageKey(LlmProvider::anthropic), "tessaro.llm.anthropic");
    EXPECT_EQ(formatCostEur(1.5), "1,50 \u20AC");
    EXPECT_EQ(formatCostEur(0), "0,00 \u20AC");
}

// ---- key tester ----------------------------------------------------------------------------

// Lets the testers' clients go (they close their connections) before a server stops.
void releaseClients() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

struct TesterFixture : ::testing::Test {
    ~TesterFixture() override { releaseClients(); }
    FakeHttpServer server;
    LlmKeyTester tester{LlmKeyTester::Options{.anthropicBase = server.baseUrl(), .openaiBase = server.baseUrl()}};
};

TEST_F(TesterFixture, AnswersBecomeResults) {
    struct Row {
        FakeHttpServer::Response reply;
        KeyTestResult expected;
    };
    const std::vector<Row> rows = {
        {FakeHttpServer::Response::json({{"data", {{{"id", "m1"}, {"display_name", "Model One"}}}}}),
         {KeyTestStatus::ok, "Model One", 200}},
        {FakeHttpServer::Response::json({{"data", {{{"id", "m1"}}}}}), {KeyTestStatus::ok, "m1", 200}},
        {FakeHttpServer::Response::json({{"data", Json::array()}}), {KeyTestStatus::ok, std::nullopt, 200}},
        {FakeHttpServer::Response::json({{"data", {{{"id", 5}}}}}), {KeyTestStatus::error, std::nullopt, 200}},
        {FakeHttpServer::Response::text("<html>"), {KeyTestStatus::error, std::nullopt, 200}},
        {FakeHttpServer::Response::json({{"error", "bad key"}}, 401), {KeyTestStatus::refused, std::nullopt, 401}},
        {FakeHttpServer::Response::json({{"error", "forbidden"}}, 403), {KeyTestStatus::refused, std::nullopt, 403}},
        {FakeHttpServer::Response::json({{"error", "slow down"}}, 429), {KeyTestStatus::error, std::nullopt, 429}},
    };
    for (const Row& r : rows) {
        server.route("GET", "/v1/models", r.reply);
        EXPECT_EQ(runTask(tester.test(LlmProvider::anthropic, " sk-ant-1 ")), r.expected) << r.reply.body;
    }
    const auto sent = server.requestsTo("GET", "/v1/models");
    ASSERT_EQ(sent.size(), rows.size());
    const auto& a = sent.front();
    EXPECT_EQ(a.header("x-api-key"), "sk-ant-1");
    EXPECT_EQ(a.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(a.header("Accept"), "application/json");
    EXPECT_FALSE(a.hasHeader("Authorization"));
    for (const auto& [name, value] : a.headers) {
        EXPECT_EQ(QString::fromStdString(name).toLower().indexOf("tessaro"), -1) << name;
    }

    server.route("GET", "/v1/models", FakeHttpServer::Response::json({{"data", Json::array()}}));
    runTask(tester.test(LlmProvider::openai, "sk-oa"));
    const auto o = server.lastRequest();
    EXPECT_EQ(o.header("Authorization"), "Bearer sk-oa");
    EXPECT_FALSE(o.hasHeader("x-api-key"));

    const std::size_t before = server.requestCount();
    EXPECT_EQ(runTask(tester.test(LlmProvider::openai, "  ")).status, KeyTestStatus::refused);
    EXPECT_EQ(runTask(tester.test(LlmProvider::tessaro, "k")).status, KeyTestStatus::refused);
    EXPECT_EQ(server.requestCount(), before);
}

TEST(LlmKeyTester, NoServiceOrNoAnswerIsOffline) {
    std::string closedBase;
    {
        QTcpServer probe;  // a port that was free a moment ago and now refuses
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedBase = "http://127.0.0.1:" + std::to_string(probe.serverPort());
    }
    LlmKeyTester refused{LlmKeyTester::Options{.anthropicBase = closedBase}};
    EXPECT_EQ(runTask(refused.test(LlmProvider::anthropic, "k")), (KeyTestResult{KeyTestStatus::offline}));

    // A server that holds the answer: the 15 s limit runs on the (fake) clock.
    FakeHttpServer slow;
    FakeHttpServer::Response late = FakeHttpServer::Response::json({{"data", Json::array()}});
    late.delay = std::chrono::milliseconds(1500);
    slow.route("GET", "/v1/models", late);
    tk::FakeScheduler clock;
    LlmKeyTester tester{LlmKeyTester::Options{.openaiBase = slow.baseUrl(), .scheduler = &clock}};
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (slow.requestCount() == 0) return;
        clock.advance(tk::Millis(14999));
        clock.advance(tk::Millis(1));
        tick.stop();
    });
    tick.start(5);
    EXPECT_EQ(runTask(tester.test(LlmProvider::openai, "k")), (KeyTestResult{KeyTestStatus::offline}));
    releaseClients();
}

}  // namespace
