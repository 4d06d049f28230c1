// "tessaro/system": the update state and commands, opening web and mail addresses, showing a
// file in the file manager and the window's appearance.
#pragma once

#include <QString>

#include "toolkit/channels/binary_messenger.h"

class QMainWindow;

namespace runner {

// What "tessaro/system" asks of the update layer.
class UpdateControl {
public:
    virtual ~UpdateControl() = default;
    virtual bool automaticChecks() const = 0;
    // Seconds since 1970 of the last check; 0 when there was none.
    virtual double lastCheckSeconds() const = 0;
    virtual void checkForUpdates(bool userInitiated) = 0;
    virtual void setAutomaticChecks(bool on) = 0;
};

namespace SystemBridge {
void registerWith(tk::BinaryMessenger& messenger, QMainWindow* window);
// The update layer, once it exists (direct distribution only).
void setUpdater(UpdateControl* updater);
// "https" and "mailto" addresses only, the scheme exactly as written.
bool openUrl(const QString& text);
// Shows the file selected in the file manager, else opens its folder.
void reveal(const QString& path);
// The desktop's colour-scheme preference from the settings portal: 1 dark, 2 light, 0 none,
// -1 when no portal answers.
int desktopColorScheme();
// "light", "system" or anything else (dark).
void applyAppearance(QMainWindow& window, const std::string& name);
}  // namespace SystemBridge

}  // namespace runner
