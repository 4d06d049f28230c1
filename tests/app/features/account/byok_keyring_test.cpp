// Own keys through the real Secret Service, in a private D-Bus session with its own keyring:
// the test program runs itself again inside `dbus-run-session` with gnome-keyring unlocked.
#include "core/app_dirs.h"
#include "core/app_log.h"
#include "core/secure/secure_box.h"
#include "features/account/application/byok_controller.h"
#include "core/prefs/prefs_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "support/keyring_session.h"
#include "support/task_runner.h"

using namespace tessaro;
using tessaro::test::inKeyringSession;
using tessaro::test::runInKeyringSession;
using tessaro::test::runTask;

namespace {

constexpr const char* kKeyringChild = "TESSARO_KEYRING_CHILD";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ByokKeyring, KeysLiveOnlyInTheSecretService) {
    if (!inKeyringSession(kKeyringChild)) {
        const QString out = runInKeyringSession(kKeyringChild, "ByokKeyring.KeysLiveOnlyInTheSecretService");
        EXPECT_FALSE(out.contains("sk-proj-SECRET")) << "the key reached the console";
        return;
    }

    const std::filesystem::path support = AppDirs::support();
    AppLog::init(support);
    auto kv = KeyValueStore::shared();
    SecureBox box(SecureBox::Options{
        .normal = std::make_shared<LibsecretStore>("app.tessaro.test.byok"),
        .legacy = std::make_shared<LibsecretStore>("app.tessaro.test.byok.legacy"),
        .prefs = kv,
    });
    auto store = std::make_shared<SecureBoxByokStore>(box);
    {
        tk::ProviderContainer c({byokStoreProvider.overrideWithValue(std::shared_ptr<ByokStore>(store)),
                                 prefsProvider.overrideWith([kv](tk::Ref&) { return std::make_shared<PrefsController>(kv); })});
        auto& byok = c.notifier(byokProvider);
        runTask(byok.setKey(LlmProvider::openai, "  sk-proj-SECRET-42  "));
        setPref(c, prefs::aiProvider, "openai");
        EXPECT_EQ(runTask(llmKeyHeader(c)), "openai sk-proj-SECRET-42");
    }
    // A new run reads the key back from the keyring, trimmed.
    EXPECT_EQ(runTask(store->read(LlmProvider::openai)), "sk-proj-SECRET-42");
    ByokController again(store);
    for (int i = 0; i < 1000 && !again.state(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    ASSERT_TRUE(again.state());
    EXPECT_TRUE(again.state()->openai);
    runTask(again.removeKey(LlmProvider::openai));
    EXPECT_EQ(runTask(store->read(LlmProvider::openai)), std::nullopt);

    AppLog::shutdown();
    // The preferences are written off the UI thread: read the file once the writes have landed.
    kv->flush();
    EXPECT_EQ(slurp(kv->file()).find("sk-proj"), std::string::npos);
    EXPECT_NE(slurp(kv->file()).find("ai.provider"), std::string::npos);
    if (std::filesystem::exists(support / "app.log")) {
        EXPECT_EQ(slurp(support / "app.log").find("sk-proj"), std::string::npos);
    }
}

}  // namespace
