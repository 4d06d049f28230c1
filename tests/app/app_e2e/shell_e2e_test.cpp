#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "../core/host_test_util.h"
#include "app/desktop_status.h"
#include "app/tessaro_root.h"
#include "core/commands.h"
#include "core/desktop/desktop_host.h"
#include "core/theme/kv_scale.h"
#include "features/settings/data/key_value_store.h"
#include "features/splash/presentation/splash_screen.h"
#include "l10n/l10n.h"
#include "toolkit/base/files.h"

using namespace tessaro;

namespace {

Json prefsOnDisk(const QTemporaryDir& dir) {
    return Json::parse(tk::readFile(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));
}

template <typename Pred>
bool waitFor(Pred pred, int ms = 3000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QTest::qWait(20);
    }
    return pred();
}

TEST(ShellEndToEnd, SplashScaleKeysAndQuitSheet) {
    QTemporaryDir dir;
    qputenv("TESSARO_HOME", dir.path().toUtf8());
    qunsetenv("TESSARO_AUTH_URL");
    KeyValueStore::setShared(
        std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json"));

    tk::LocalMessengerPair pair;
    MacDesktopHost host(pair.app());
    tessaro::testing::FakeHost fake(pair.platform(), "tessaro/desktop");
    for (const char* m : {"status", "window", "quitNow"}) fake.answers[m] = tk::EncodableValue();

    {
        tk::ProviderContainer container;
        QMainWindow window;
        window.resize(1360, 860);
        auto* root = new TessaroRoot(container, window.menuBar(), &host);
        window.setCentralWidget(root);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // A click leaves the splash for home.
        auto* splash = root->findChild<SplashScreen*>("splash");
        ASSERT_NE(splash, nullptr);
        QTest::mouseClick(splash, Qt::LeftButton, {}, splash->rect().center());
        ASSERT_TRUE(waitFor([&] { return root->router().current().path == "/"; }));

        // The interface-size shortcuts reach the scale and its stored value.
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_NEAR(prefsOnDisk(dir)["ui.scale"].get<double>(), 0.935, 1e-12);
        EXPECT_NEAR(KvScale::factor(), 0.935, 1e-12);
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        EXPECT_NEAR(prefsOnDisk(dir)["ui.scale"].get<double>(), 0.85, 1e-12);

        // Quit while a render runs asks first; Cancel keeps running.
        LiveActivity::start("export", "", "Film");
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QWidget* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = window.findChild<QWidget*>("quit-confirm")) != nullptr; }));
        bool saysRender = false;
        for (auto* label : sheet->findChildren<QLabel*>())
            saysRender |= label->text() == "A render is in progress: it will be stopped.";
        EXPECT_TRUE(saysRender);
        auto* cancel = sheet->findChild<QWidget*>("quit-cancel");
        ASSERT_NE(cancel, nullptr);
        QTest::qWait(450);  // the sheet's opening
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("quit-confirm") == nullptr; }));
        auto quitCalls = [&] {
            return std::count_if(fake.calls.begin(), fake.calls.end(),
                                 [](const tk::MethodCall& c) { return c.method == "quitNow"; });
        };
        EXPECT_EQ(quitCalls(), 0);

        // Asked again, "Quit Anyway" tells the host to quit.
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return window.findChild<QWidget*>("quit-anyway") != nullptr; }));
        QTest::qWait(450);
        auto* anyway = window.findChild<QWidget*>("quit-anyway");
        QTest::mouseClick(anyway, Qt::LeftButton, {}, anyway->rect().center());
        ASSERT_TRUE(waitFor([&] { return quitCalls() == 1; }));

        // The status item was told about the render (one push after the changes settle).
        ASSERT_TRUE(waitFor([&] {
            for (const auto& c : fake.calls)
                if (c.method == "status") return true;
            return false;
        }));
        LiveActivity::end("", true);
    }
    AppCommands::instance().resetForTest();
    KvScale::set(KvScale::defaultFactor);
}

}  // namespace
