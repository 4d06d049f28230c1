#include "runner/color_scheme_watch.h"

#include <QDBusConnection>

namespace runner {

ColorSchemeWatch::ColorSchemeWatch(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)) {
    // Any sender on the portal's path and interface: matching the bus name would drop switches
    // sent before Qt has resolved the name's owner.
    QDBusConnection::sessionBus().connect(QString(), "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.Settings", "SettingChanged", this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void ColorSchemeWatch::settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme") && onChange_) {
        onChange_();
    }
}

}  // namespace runner
