// The keychain channel against a real keyring: a private D-Bus session with its own
// gnome-keyring, so nothing of the user's is touched and nothing can prompt.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <map>

#undef signals
#include <libsecret/secret.h>
// GLib's headers use signals as an ordinary member name, which Qt's macro of that name would
// rewrite. The macro is therefore off while libsecret is included and comes back here for the Qt
// headers below.
#define signals Q_SIGNALS

#include "core/app_log.h"
#include "core/secure/secure_box.h"
#include "core/prefs/key_value_store.h"
#include "runner/keychain_bridge.h"
#include "support/task_runner.h"
#include "toolkit/channels/method_channel.h"

namespace {

// libsecret also matches on the schema name when the flags are SECRET_SCHEMA_NONE, so an item
// stored under another name is not found through this schema, even with equal attributes. The
// entry with the null name ends the attribute list.
const SecretSchema* testSchema() {
    static const SecretSchema s = {"app.tessaro.Secret", SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// A session bus and a keyring of this test program's own.
class PrivateKeyring : public ::testing::Environment {
public:
    void SetUp() override {
        // Without both daemons ready_ stays false, and the fixture skips its tests instead of
        // failing them.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
            QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            return;
        }
        const QString root = QString::fromUtf8(qgetenv("TESSARO_TEST_ROOT")) + "/runtime";
        QDir().mkpath(root);
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", root.toUtf8());
        const QString address = "unix:path=" + root + "/bus";
        bus_.start("dbus-daemon", {"--session", "--nofork", "--address=" + address});
        if (!bus_.waitForStarted(3000)) return;
        // A started process is not yet a listening one, so wait up to 2 s (100 times 20 ms) for
        // the socket file to appear.
        for (int i = 0; i < 100 && !QFile::exists(root + "/bus"); ++i) QThread::msleep(20);
        // This must be set before anything in this process connects to the session bus, or the
        // user's own bus would be used. The keyring daemon started next inherits it, together with
        // XDG_RUNTIME_DIR.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // The login keyring is made (and unlocked) with the password read from standard input.
        keyring_.start("sh", {"-c", "echo test-password | exec gnome-keyring-daemon --foreground --unlock "
                                    "--components=secrets"});
        if (!keyring_.waitForStarted(3000)) return;
        // Ask only once the login keyring exists: the first answer about it would be kept.
        const QString loginKeyring = QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + "/keyrings/login.keyring";
        // Waits at most 5 s (250 times 20 ms). Running out of time is no error here, because the
        // probe below decides whether the keyring is usable.
        for (int i = 0; i < 250 && !QFile::exists(loginKeyring); ++i) QThread::msleep(20);
        QThread::msleep(200);
        // Storing a real item proves that the default collection exists and is unlocked, which a
        // running daemon alone does not. Each try begins with a null error, as GLib requires, and
        // frees the one it got. Only the last of the 100 failures is printed.
        for (int i = 0; i < 100; ++i) {
            GError* error = nullptr;
            if (secret_password_store_sync(testSchema(), SECRET_COLLECTION_DEFAULT, "probe", "x", nullptr, &error,
                                           "service", "probe", "key", "probe", nullptr)) {
                ready_ = true;
                break;
            }
            if (error) {
                if (i == 99) fprintf(stderr, "keyring not ready: %s\n", error->message);
                g_error_free(error);
            }
            QThread::msleep(50);
        }
    }
    void TearDown() override {
        keyring_.kill();
        keyring_.waitForFinished(2000);
        bus_.kill();
        bus_.waitForFinished(2000);
    }
    static bool ready() { return ready_; }

private:
    QProcess bus_, keyring_;
    // Static, so that the fixture can ask for it without holding the environment object, which
    // belongs to GoogleTest.
    static inline bool ready_ = false;
};

// GoogleTest takes ownership of the environment and deletes it. Registering it from a static
// initializer makes it known before the tests run, so its SetUp comes ahead of the first fixture.
const auto* const keyringEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

// A failed ASSERT_TRUE returns from this helper only, so the calling test is marked as failed but
// goes on. The attribute pairs must end with nullptr. Storing again under the same attributes
// replaces the item.
void storeItem(const std::string& service, const std::string& key, const std::string& value,
               const SecretSchema* schema = testSchema()) {
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, "item", value.c_str(), nullptr, &error,
                                           "service", service.c_str(), "key", key.c_str(), nullptr))
        << (error ? error->message : "");
}

// Asks the keyring directly and not through the channel, so a test can check what the bridge
// really left behind. An error and a missing item both give nullopt. The text is copied first
// because secret_password_free releases it.
std::optional<std::string> lookupItem(const std::string& service, const std::string& key) {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(testSchema(), nullptr, &error, "service", service.c_str(), "key",
                                              key.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!text) return std::nullopt;
    std::string out(text);
    secret_password_free(text);
    return out;
}

tk::EncodableValue callKeychain(tk::BinaryMessenger& app, const std::string& method, tk::EncodableValue args) {
    tk::MethodChannel channel("tessaro/keychain", app);
    QCoro::Task<tk::EncodableValue> call = channel.invokeMethod(method, std::move(args));
    return tessaro::test::runTask(std::move(call), std::chrono::seconds(10));
}

// The whole log is read on each call, so it includes what earlier tests wrote. Without a log path
// or a readable file the result is empty, which satisfies a check that some text is absent but
// fails one that it is present.
std::string logText() {
    auto path = tessaro::AppLog::path();
    if (!path) return {};
    QFile f(QString::fromStdString(path->string()));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

class LegacyKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!PrivateKeyring::ready()) GTEST_SKIP() << "no private keyring (dbus-daemon, gnome-keyring-daemon)";
        // GoogleTest builds a new fixture object for each test, so a function-local static is what
        // limits this to one run per process.
        static bool logging = [] {
            tessaro::AppLog::init();
            return true;
        }();
        (void)logging;
        // The bridge is attached once to the platform end; the tests call from the app end of the
        // same pair.
        static bool registered = [] {
            runner::KeychainBridge::registerWith(pair().platform());
            return true;
        }();
        (void)registered;
    }
    // One pair serves the whole run. A pair per test would leave the bridge registered on the
    // first one, and later calls would find no handler.
    static tk::LocalMessengerPair& pair() {
        static tk::LocalMessengerPair p;
        return p;
    }
};

TEST_F(LegacyKeychainTest, ReadsOnlyWhatExistsAndDeletesIt) {
    storeItem("svc-a", "one", "first");
    tk::EncodableList keys{tk::EncodableValue("missing"), tk::EncodableValue("one"), tk::EncodableValue("gone")};
    tk::EncodableValue read = callKeychain(pair().app(), "readLegacy", tk::EncodableMap{{"service", "svc-a"}, {"keys", keys}});
    // Three keys were asked for and one exists, so the answer holds one entry and no placeholders
    // for the others.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read["one"].asString(), "first");
    EXPECT_EQ(logText().find("missing"), std::string::npos);

    // A key list given as one string is no list.
    EXPECT_EQ(callKeychain(pair().app(), "readLegacy", tk::EncodableMap{{"service", "svc-a"}, {"keys", "one"}}).size(), 0u);
    // The same request is sent twice. The answers 1 and then 0 show that the count is of items
    // removed, not of the three keys named.
    tk::EncodableMap removal{{"service", "svc-a"}, {"keys", keys}};
    EXPECT_EQ(callKeychain(pair().app(), "deleteLegacy", removal).asInt(), 1);
    EXPECT_EQ(callKeychain(pair().app(), "deleteLegacy", removal).asInt(), 0);
    EXPECT_FALSE(lookupItem("svc-a", "one"));
}

TEST_F(LegacyKeychainTest, ItemsOfOtherSchemasAreOutOfReach) {
    // Has the same attribute names as testSchema and differs in the schema name, so that name
    // alone must keep the item out of reach.
    static const SecretSchema foreign = {"org.example.Other", SECRET_SCHEMA_NONE,
                                         {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                         0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    storeItem("mail", "password", "hunter2", &foreign);
    tk::EncodableMap request{{"service", "mail"}, {"keys", tk::EncodableList{tk::EncodableValue("password")}}};
    EXPECT_EQ(callKeychain(pair().app(), "readLegacy", request).size(), 0u);
    EXPECT_EQ(callKeychain(pair().app(), "deleteLegacy", request).asInt(), 0);
}

TEST_F(LegacyKeychainTest, AppMigrationMovesALegacyItemThroughTheHost) {
    const std::string service(tessaro::SecureBox::kLegacyService);
    const std::string key(tessaro::secureKeys::user);
    storeItem(service, key, "{\"id\":7}");

    // Keeps secrets in a map, and its coroutines finish without suspending. A missing key reads as
    // nullopt, like a store that never held it.
    struct MemoryStore final : tessaro::ISecretStore {
        std::map<std::string, std::string> items;
        QCoro::Task<std::optional<std::string>> read(std::string k) override {
            auto it = items.find(k);
            co_return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
        }
        QCoro::Task<> write(std::string k, std::string v) override {
            items[k] = v;
            co_return;
        }
        QCoro::Task<> remove(std::string k) override {
            items.erase(k);
            co_return;
        }
    };
    auto normal = std::make_shared<MemoryStore>();
    tessaro::SecureBox::Options options;
    options.normal = normal;
    // This store is empty, so the value expected in normal can only come from the keyring item, by
    // way of the messenger.
    options.legacy = std::make_shared<MemoryStore>();
    options.prefs = std::make_shared<tessaro::KeyValueStore>(
        std::filesystem::path(qgetenv("TESSARO_TEST_ROOT").toStdString()) / "migration-prefs.json");
    options.messenger = &pair().app();
    tessaro::SecureBox box(options);
    tk::Future<bool> migration = box.migrate();
    // Wraps the future in a task, which is what runTask takes. The future is a by-value parameter
    // and so lives in the coroutine frame; a capture would die with the lambda object.
    auto waiting = [](tk::Future<bool> f) -> QCoro::Task<bool> { co_return co_await f; };
    EXPECT_TRUE(tessaro::test::runTask(waiting(migration), std::chrono::seconds(10)));
    EXPECT_EQ(normal->items[key], "{\"id\":7}");
    // A migration that merely copied the secret would pass the check above and fail here.
    EXPECT_FALSE(lookupItem(service, key));
}

// Last: the collection stays locked afterwards.
TEST_F(LegacyKeychainTest, ItemsOfALockedCollectionAreSkippedWithoutAPrompt) {
    storeItem("svc-lock", "k", "v");
    GError* error = nullptr;
    // Without SECRET_SERVICE_LOAD_COLLECTIONS the collection list read below could be null,
    // leaving nothing to lock.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service);
    GList* collections = secret_service_get_collections(service);
    ASSERT_TRUE(secret_service_lock_sync(service, collections, nullptr, nullptr, &error));
    // The list comes with a reference to each collection, so both the list and its elements must
    // be released.
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    tk::EncodableMap request{{"service", "svc-lock"}, {"keys", tk::EncodableList{tk::EncodableValue("k")}}};
    EXPECT_EQ(callKeychain(pair().app(), "readLegacy", request).size(), 0u);
    // An empty answer would also fit an item that does not exist. The log entry shows that this
    // one was found and passed over.
    EXPECT_NE(logText().find("LegacyKeychain: read k skipped (-25308)"), std::string::npos);
}

}  // namespace
