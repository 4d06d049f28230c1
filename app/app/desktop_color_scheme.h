// The desktop's light or dark preference, for the "system" theme: read from the
// xdg-desktop-portal Settings interface ("org.freedesktop.appearance" "color-scheme") and
// followed through its change signal; without a portal, the palette's lightness decides.
#pragma once

#include <QObject>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <functional>
#include <optional>

namespace tessaro {

// The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
bool colorSchemeIsLight(std::optional<unsigned> portalValue, bool paletteLight);

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // `changed` runs whenever the desktop's preference changes.
    explicit DesktopColorScheme(std::function<void()> changed, QObject* parent = nullptr);
    bool isLight() const;

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void setPortalValue(const QVariant& v);

    std::optional<unsigned> portal_;
    std::function<void()> changed_;
};

}  // namespace tessaro
