// The direct distribution's update check: the switch file, the feed rules and a real check
// against a feed served on 127.0.0.1.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "support/fake_http_server.h"
#include "core/prefs/key_value_store.h"
#include "runner/app_delegate.h"
#include "runner/updater.h"

namespace {

using runner::Updater;

// Checks the updater from its plain rules up to a real request. The rules decide whether updates
// are on, which feed addresses are accepted, how versions compare and what a feed body means. The
// live check starts an updater against a local server and spins the loop until an outcome arrives;
// the time of the check goes into the preference store, which a second updater then goes by. The
// rest covers the menu entry, its title and the outcome's message box.
TEST(Updater, DistributionSwitchAndFeedRules) {
    QTemporaryDir dir;
    EXPECT_FALSE(Updater::directDistribution(dir.path()));
    // Only the JSON value true switches it on; the text "true", the number 1 and unreadable
    // content leave it off, as does a missing file.
    for (const auto& [content, on] : std::vector<std::pair<QByteArray, bool>>{
             {R"({"TessaroDirectDistribution": true})", true},
             {R"({"TessaroDirectDistribution": false})", false},
             {R"({"TessaroDirectDistribution": "true"})", false},
             {R"({"TessaroDirectDistribution": 1})", false},
             {"not json", false}}) {
        QFile f(dir.path() + "/distribution.json");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        EXPECT_EQ(Updater::directDistribution(dir.path()), on) << content.toStdString();
    }
    EXPECT_TRUE(Updater::checkedFeedUrl("https://updates.example/feed.json"));
    EXPECT_TRUE(Updater::checkedFeedUrl("http://127.0.0.1:8080/feed.json"));
    EXPECT_FALSE(Updater::checkedFeedUrl("http://updates.example/feed.json"));
    EXPECT_FALSE(Updater::checkedFeedUrl("file:///etc/feed.json"));
    EXPECT_FALSE(Updater::checkedFeedUrl(""));

    // Parts compare as numbers and a missing part counts as 0: 1.2 equals 1.2.0, and 1.10 is above
    // 1.9.9 because 10 > 9, where text order would say otherwise.
    EXPECT_LT(Updater::compareVersions("0.1.0", "0.2"), 0);
    EXPECT_EQ(Updater::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_GT(Updater::compareVersions("1.10", "1.9.9"), 0);

    auto prefs = std::make_shared<tessaro::KeyValueStore>((dir.path() + "/prefs.json").toStdString());
    Updater updater(prefs, "", "1.2.0", [](const Updater::Outcome&, bool) {});
    EXPECT_EQ(updater.evaluate(R"({"version":"1.2","url":"https://x.example/d"})").kind, Updater::Outcome::Kind::upToDate);
    auto newer = updater.evaluate(R"({"version":"1.3","url":"https://x.example/d"})");
    EXPECT_EQ(newer.kind, Updater::Outcome::Kind::available);
    EXPECT_EQ(newer.page, QUrl("https://x.example/d"));
    // A newer version whose page is plain http counts as a failure, not as an update.
    EXPECT_EQ(updater.evaluate(R"({"version":"1.3","url":"http://x.example/d"})").kind, Updater::Outcome::Kind::failed);
    EXPECT_EQ(updater.evaluate("[]").kind, Updater::Outcome::Kind::failed);
    EXPECT_TRUE(updater.automaticChecks());
    updater.setAutomaticChecks(false);
    EXPECT_FALSE(updater.automaticChecks());
}

TEST(Updater, ChecksTheFeedAndRemembersWhen) {
    tessaro::test::FakeHttpServer server;
    server.route("GET", "/feed.json", tessaro::test::FakeHttpServer::Response::json(
                                          {{"version", "2.0.1"}, {"url", "https://tessaro.example/download"}}));
    QTemporaryDir dir;
    auto prefs = std::make_shared<tessaro::KeyValueStore>((dir.path() + "/prefs.json").toStdString());
    std::vector<std::pair<Updater::Outcome, bool>> outcomes;
    Updater updater(prefs, QString::fromStdString(server.url("/feed.json")), "2.0",
                    [&](const Updater::Outcome& o, bool user) { outcomes.emplace_back(o, user); });
    updater.start();  // never checked: checks at once
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!outcomes.empty()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first.kind, Updater::Outcome::Kind::available);
    // False marks a check that the user did not ask for.
    EXPECT_FALSE(outcomes[0].second);
    EXPECT_GT(updater.lastCheckSeconds(), 0);

    // Checked less than a day ago: a new start does not ask again.
    Updater again(prefs, QString::fromStdString(server.url("/feed.json")), "2.0",
                  [&](const Updater::Outcome& o, bool user) { outcomes.emplace_back(o, user); });
    // Shares the first updater's store, which is how it knows of the earlier check.
    again.start();
    // Gives a wrongly sent request 200 ms to reach the server before the count is read.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(Updater, MenuEntryGoesBelowTheFirstEntryUnlessAppHasOne) {
    // A stub to hand to the menu code; declared before the windows, so it outlives their menus.
    struct NoUpdates final : runner::UpdateControl {
        bool automaticChecks() const override { return false; }
        double lastCheckSeconds() const override { return 0; }
        void checkForUpdates(bool) override {}
        void setAutomaticChecks(bool) override {}
    } control;
    QMainWindow window;
    EXPECT_FALSE(runner::addUpdateMenuEntry(&window, control));  // no menu
    QMenu* app = window.menuBar()->addMenu("Tessaro");
    app->addAction("About Tessaro");
    app->addAction("Settings…");
    EXPECT_TRUE(runner::addUpdateMenuEntry(&window, control));
    ASSERT_EQ(app->actions().size(), 3);
    EXPECT_EQ(app->actions()[1]->objectName(), "hostCheckForUpdates");

    QMainWindow other;
    QMenu* own = other.menuBar()->addMenu("Tessaro");
    own->addAction("About Tessaro");
    // An entry with the check's title is enough to count as App's own, even without the host's
    // object name.
    own->addAction(runner::checkTitle({"en"}));
    EXPECT_FALSE(runner::addUpdateMenuEntry(&other, control));
}

TEST(Updater, CheckTitleFollowsTheFirstLanguage) {
    // The language part of the first tag decides: "fr-CA" gives French and the "en" after it is
    // not used. An empty list or a language without a text, here pt, falls back to English.
    EXPECT_EQ(runner::checkTitle({"fr-CA", "en"}), QString::fromUtf8("Rechercher les mises à jour…"));
    EXPECT_EQ(runner::checkTitle({"pt-BR"}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(runner::checkTitle({}), QString::fromUtf8("Check for Updates…"));
    EXPECT_EQ(runner::checkTitle({"nl"}), QString::fromUtf8("Controleren op updates…"));
}

}  // namespace

// The outcome's message box is awaited, not run in a loop of its own: the call returns while it
// is open, and the window under it may go away meanwhile.
TEST(Updater, OutcomeBoxOutlivesItsWindow) {
    auto* window = new QWidget;
    window->show();
    Updater::Outcome available{Updater::Outcome::Kind::available, "2.0.1", QUrl("https://tessaro.example/d"), {}};
    Updater::showOutcome(available, true, "2.0", window);
    // The box is a child of the window; the guarded pointer turns null once the box is deleted.
    QPointer<QMessageBox> box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 10000));
    delete window;
    EXPECT_TRUE(box.isNull());
    // Lets events still queued for the outcome run after box and window are gone; touching either
    // could show up here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
