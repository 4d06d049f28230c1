#include "runner/color_scheme_watch.h"

#include <QDBusConnection>

namespace runner {

ColorSchemeWatch::ColorSchemeWatch(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)) {
    // The whole message, from any sender on the portal's path and interface: a slot with typed
    // arguments heard no switch unless Qt's D-Bus debugging was on.
    QDBusConnection::sessionBus().connect(QString(), "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.Settings", "SettingChanged", this,
                                          SLOT(settingChanged(QDBusMessage)));
}

void ColorSchemeWatch::settingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 2) return;
    if (args[0].toString() == QLatin1String("org.freedesktop.appearance") &&
        args[1].toString() == QLatin1String("color-scheme") && onChange_) {
        onChange_();
    }
}

}  // namespace runner
