#include "app/desktop_color_scheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>

namespace tessaro {

namespace {
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
}  // namespace

bool colorSchemeIsLight(std::optional<unsigned> portalValue, bool paletteLight) {
    if (portalValue == 1u) return false;
    if (portalValue == 2u) return true;
    return paletteLight;
}

DesktopColorScheme::DesktopColorScheme(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Taken as the whole message and read here: connected to a slot with typed arguments
    // (string, string, variant), Qt delivered no switch at all unless its D-Bus debugging was on.
    // Matched on path and interface only: a match on the portal's bus name waits on Qt's
    // lookup of the name's owner.
    bus.connect(QString(), kPortalPath, kPortalSettings, "SettingChanged", this, SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError()) setPortalValue(reply.value());
        w->deleteLater();
    });
}

void DesktopColorScheme::setPortalValue(const QVariant& v) {
    QVariant value = v;
    // "Read" wraps the value in one more variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    const std::optional<unsigned> next = ok ? std::optional<unsigned>(scheme) : std::nullopt;
    if (next == portal_) return;
    portal_ = next;
    if (changed_) changed_();
}

void DesktopColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3) return;
    if (args[0].toString() == "org.freedesktop.appearance" && args[1].toString() == "color-scheme") setPortalValue(args[2]);
}
bool DesktopColorScheme::isLight() const {
    return colorSchemeIsLight(portal_, QApplication::palette().color(QPalette::Window).lightness() >= 128);
}

}  // namespace tessaro
