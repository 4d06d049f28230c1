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
    // Matched on the portal's path and interface, not its bus name: a match on the name makes
    // Qt resolve the name's owner first, and a switch that arrives before that lookup settles
    // (or after the portal restarts) is dropped.
    bus.connect(QString(), kPortalPath, kPortalSettings, "SettingChanged", this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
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

void DesktopColorScheme::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns == "org.freedesktop.appearance" && key == "color-scheme") setPortalValue(value.variant());
}

bool DesktopColorScheme::isLight() const {
    return colorSchemeIsLight(portal_, QApplication::palette().color(QPalette::Window).lightness() >= 128);
}

}  // namespace tessaro
