// Shared pieces of the account tests: an in-memory keychain behind a real SecureBox, a client
// pointed at a fake service on 127.0.0.1, and running tasks to their end.
#pragma once

#include "core/secure/secure_box.h"
#include "features/account/data/tessaro_api.h"
#include "features/settings/data/key_value_store.h"
#include "support/fake_http_server.h"
#include "support/task_runner.h"
#include "toolkit/channels/binary_messenger.h"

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

inline bool spinFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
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
