// The desktop's light/dark switch, heard from a settings portal on a private D-Bus session:
// a small fake portal answers "Read" and sends "SettingChanged" like xdg-desktop-portal does.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>

#include "app/desktop_color_scheme.h"
#include "runner/color_scheme_watch.h"

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

template <typename F>
bool pumpUntil(F done, int ms = 5000) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(5);
    if (!done()) loop.exec();
    return done();
}

// The portal's Settings interface on a connection of its own, as another process would be.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    unsigned scheme = 1;
    int reads = 0;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kSettings) || message.member() != QLatin1String("Read")) return false;
        ++reads;
        // "Read" answers the value wrapped in one more variant.
        QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))));
        return connection.send(reply);
    }
    QString introspect(const QString&) const override { return {}; }

    void change(unsigned value) {
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, "SettingChanged");
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(bus_.send(signal));
    }

private:
    QDBusConnection bus_;
};

// A private session bus for this test program: its address replaces the user's before
// anything connects, so the fake portal is the only one there is.
class PortalSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        daemon_ = new QProcess;
        daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_->waitForStarted(5000) || !daemon_->waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    static void TearDownTestSuite() {
        if (!daemon_) return;
        daemon_->kill();
        daemon_->waitForFinished(5000);
        delete daemon_;
        daemon_ = nullptr;
    }
    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    }
    // The portal goes with the test, also when the test stopped early.
    void TearDown() override {
        if (!portalName_.isEmpty()) stopPortal(portalName_);
        portalName_.clear();
    }
    // Starts the fake portal on a connection of its own and takes the portal's name.
    std::unique_ptr<FakePortal> startPortal(const QString& name) {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
        EXPECT_TRUE(bus.isConnected());
        auto portal = std::make_unique<FakePortal>(bus);
        EXPECT_TRUE(bus.registerVirtualObject(kPath, portal.get()));
        EXPECT_TRUE(bus.registerService(kService));
        portalName_ = name;
        return portal;
    }
    void stopPortal(const QString& name) {
        QDBusConnection bus(name);
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(name);
    }

    QString portalName_;
    static inline QProcess* daemon_ = nullptr;
    static inline QString address_;
};

TEST_F(PortalSession, TheSystemThemeFollowsEachSwitchOfTheDesktop) {
    auto portal = startPortal("portal-a");
    portal->scheme = 1;
    int changes = 0;
    tessaro::DesktopColorScheme scheme([&] { ++changes; });
    ASSERT_TRUE(pumpUntil([&] { return changes == 1; })) << "the first read never arrived";
    EXPECT_FALSE(scheme.isLight());

    // Switch after switch, each one is followed (the fault: none after the first read).
    for (unsigned value : {2u, 1u, 2u}) {
        const int before = changes;
        portal->change(value);
        ASSERT_TRUE(pumpUntil([&] { return changes == before + 1; })) << "switch to " << value << " not followed";
        EXPECT_EQ(scheme.isLight(), value == 2u);
    }
}

TEST_F(PortalSession, APortalThatStartsLaterIsHeardToo) {
    int changes = 0;
    tessaro::DesktopColorScheme scheme([&] { ++changes; });
    int hostChanges = 0;
    QObject parent;
    new runner::ColorSchemeWatch([&] { ++hostChanges; }, &parent);
    // Give the first read its time to fail: there is no portal yet.
    pumpUntil([] { return false; }, 300);

    auto portal = startPortal("portal-b");
    portal->change(2);
    ASSERT_TRUE(pumpUntil([&] { return scheme.isLight(); })) << "the switch from a late portal was missed";
    ASSERT_TRUE(pumpUntil([&] { return hostChanges == 1; })) << "the status item did not hear it";
}

TEST_F(PortalSession, TheStatusItemHearsTheSwitchToo) {
    auto portal = startPortal("portal-c");
    int hostChanges = 0;
    QObject parent;
    new runner::ColorSchemeWatch([&] { ++hostChanges; }, &parent);
    // The watch's match rule goes to the bus without an answer; a call on the same connection
    // returns only after the bus has taken it, so the first switch cannot overtake it.
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    for (unsigned value : {2u, 1u}) {
        const int before = hostChanges;
        portal->change(value);
        ASSERT_TRUE(pumpUntil([&] { return hostChanges == before + 1; })) << "switch to " << value;
    }
}

}  // namespace
