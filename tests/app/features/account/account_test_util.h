// Shared pieces of the account tests: an in-memory keychain behind a real SecureBox, a client
// pointed at a fake service on 127.0.0.1, and running tasks to their end.
#pragma once

#include "core/secure/secure_box.h"
#include "features/account/data/tessaro_api.h"
#include "core/prefs/key_value_store.h"
#include "support/fake_http_server.h"
#include "support/task_runner.h"
#include "toolkit/channels/binary_messenger.h"

#include "../../../toolkit/channels/channel_test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace tessaro::test {

class MemoryKeychain : public ISecretStore {
public:
    std::map<std::string, std::string> items;
    QCoro::Task<std::optional<std::string>> read(std::string key) override {
        auto it = items.find(key);
        co_return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<> write(std::string key, std::string value) override {
        items[key] = value;
        co_return;
    }
    QCoro::Task<> remove(std::string key) override {
        items.erase(key);
        co_return;
    }
};

inline void drive(QCoro::Task<> task) { runTask(std::move(task)); }

inline bool spinFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    return tk::testing::spinUntil(condition, timeoutMs);
}

// A client of the fake service, its keychain and its preference file.
struct ApiRig {
    QTemporaryDir dir;
    FakeHttpServer server;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<KeyValueStore> prefs =
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    tk::LocalMessengerPair pair;
    SecureBox box{SecureBox::Options{.normal = keychain, .legacy = std::make_shared<MemoryKeychain>(),
                                     .prefs = prefs, .messenger = &pair.app(), .console = [](const std::string&) {}}};
    std::shared_ptr<TessaroApi> api;

    explicit ApiRig(TessaroApi::Options extra = {}) {
        extra.services = WebServices{server.baseUrl(), server.baseUrl()};
        extra.box = &box;
        api = std::make_shared<TessaroApi>(extra);
    }

    // Stores a session and loads it into the client; `expiresIn` seconds from now.
    void signIn(const std::string& access, const std::string& refresh, int expiresIn = 3600,
                const std::string& user = R"({"id":"u1","email":"a@b.c"})") {
        keychain->items["tessaro.access"] = access;
        keychain->items["tessaro.refresh"] = refresh;
        keychain->items["tessaro.exp"] = tk::DateTime::now().add(std::chrono::seconds(expiresIn)).toIso8601String();
        keychain->items["tessaro.user"] = user;
        runTask(api->restore());
    }

    // A "/token" that answers refreshes with `access` (and counts them through the server).
    void serveRefresh(const std::string& access, int expiresIn = 3600) {
        server.route("POST", "/token", FakeHttpServer::Response::json(
                                           {{"access_token", access}, {"expires_in", expiresIn}}));
    }
};

}  // namespace tessaro::test

#include "core/app_log.h"
#include "features/account/application/account_controller.h"
#include "toolkit/channels/method_channel.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tessaro::test {

// app.log in a folder of the test's own, read back as text.
struct LogCapture {
    QTemporaryDir dir;
    LogCapture() { AppLog::init(std::filesystem::path(dir.path().toStdString())); }
    ~LogCapture() { AppLog::shutdown(); }
    std::string text() const {
        QFile f(dir.path() + "/app.log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
};

// Stands in for the host's browser sheet on "tessaro/webauth": follows the address to its
// redirect and answers with where it points (or with what `answer` says instead).
struct FakeBrowser {
    explicit FakeBrowser(tk::BinaryMessenger& platform) : channel(kWebAuthChannel, platform) {
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            opened.push_back(call.arguments["url"].asString());
            scheme = call.arguments["callbackUrlScheme"].asString();
            if (cancel) return result->error("CANCELED", "The user closed the sheet");
            if (callback) return result->success(*callback);
            QNetworkRequest req(QUrl::fromEncoded(QByteArray::fromStdString(opened.back())));
            req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = nam.get(req);
            auto held = std::make_shared<std::unique_ptr<tk::MethodResult>>(std::move(result));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, held] {
                (*held)->success(QString::fromUtf8(reply->rawHeader("Location")).toStdString());
                reply->deleteLater();
            });
        });
    }
    tk::MethodChannel channel;
    QNetworkAccessManager nam;
    std::vector<std::string> opened;
    std::string scheme;
    bool cancel = false;
    std::optional<std::string> callback;  // answer this instead of following the page
};

// An account controller over an ApiRig, with the fake browser on its web sign-in.
struct AccountRig : ApiRig {
    FakeBrowser browser{pair.platform()};
    std::shared_ptr<AccountController> account;

    explicit AccountRig(TessaroApi::Options o = {}) : ApiRig(o) {
        AccountDeps deps;
        deps.api = api;
        deps.webAuth = std::make_shared<HostWebAuthSession>(pair.app());
        deps.prefs = prefs;
        account = std::make_shared<AccountController>(std::move(deps));
    }
    // The service's sign-in page: redirects to the app's callback with a code and the state.
    void serveAuthorize(const std::string& code = "code-1", std::optional<std::string> state = std::nullopt) {
        server.route("GET", "/authorize", [code, state](const FakeHttpServer::Request& r) {
            FakeHttpServer::Response res = FakeHttpServer::Response::text("", 302);
            res.headers = {{"Location", r.queryValue("redirect_uri") + "?code=" + code +
                                            "&state=" + state.value_or(r.queryValue("state"))}};
            return res;
        });
    }
    void serveTokens(const std::string& access, const std::string& refresh, bool withUser = true) {
        Json reply{{"access_token", access}, {"refresh_token", refresh}, {"expires_in", 3600}};
        if (withUser) reply["user"] = Json{{"id", "u-" + access}, {"email", "who@example.com"}};
        server.route("POST", "/token", FakeHttpServer::Response::json(reply));
    }
};

}  // namespace tessaro::test
