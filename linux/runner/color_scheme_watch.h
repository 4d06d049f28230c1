// Hears the desktop's light/dark switch from the settings portal, so the status item's ring
// and triangle can be redrawn in the matching ink.
#pragma once

#include <QDBusMessage>
#include <QObject>
#include <functional>

namespace runner {

class ColorSchemeWatch final : public QObject {
    Q_OBJECT
public:
    ColorSchemeWatch(std::function<void()> onChange, QObject* parent);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    std::function<void()> onChange_;
};

}  // namespace runner
