// The host's end of "tessaro/desktop": App's window commands and job status, the figures,
// the window's visibility towards App and the quit handshake. One per process.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runner/desktop_panel_model.h"
#include "runner/metrics_sampler.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_channel.h"

class QMainWindow;
class QSystemTrayIcon;
class QToolButton;
class QWidget;

namespace runner {

class DesktopBridge {
public:
    static DesktopBridge& shared();

    // Creates the channel on `messenger` and keeps the window (weakly). Only the first call counts.
    void registerWith(tk::BinaryMessenger& messenger, QMainWindow* window);
    bool registered() const { return channel_ != nullptr; }
    QMainWindow* window() const;

    // One window command of App's menus and title bar; unknown names do nothing.
    void command(const std::string& name);
    void showMainWindow();
    // Hides the main window; in full screen the hide waits until full screen has been left.
    void hideMainWindow();
    // Closing the window (its close button, the Close command): hidden while a tray icon shows
    // and can bring it back; without one, closing the last window is a quit through the quit
    // rule, which asks first while work is running.
    void closeMainWindow();
    // True while the status item is an icon in a visible system tray.
    bool trayIconVisible() const;
    // Sends "visible" when the window's visibility differs from what App was last told.
    void notifyVisibility();
    // The window's state changed (minimized, restored, full screen left, shown, exposed).
    void windowStateChanged();
    // The window system's word on whether the window can be seen on screen.
    void setExposed(bool exposed);
    // Runs a status panel action: "open" and "quit" here, the rest goes to App.
    void perform(const std::string& action, tk::EncodableMap args);

    // Sends "confirmQuit"; `onResponse` gets App's answer.
    void sendConfirmQuit(std::function<void(tk::MethodResponse)> onResponse);

    int busy() const { return busy_; }
    bool allowQuit() const { return allowQuit_; }
    void setAllowQuit() { allowQuit_ = true; }
    bool hideAfterFullScreen() const { return hideAfterFullScreen_; }
    std::optional<bool> lastVisible() const { return lastVisible_; }
    // The last "status" map's texts (for the host's own quit question).
    std::string statusString(const std::string& key, const std::string& fallback) const;
    // The last "status" map as App sent it (what the panel shows).
    const tk::EncodableMap& lastStatus() const { return lastStatus_; }

    MetricsSampler& sampler() { return sampler_; }
    DesktopPanelModel& model() { return model_; }

    // The status item: a tray icon, or (without a tray) a button in the menu bar's corner.
    void installStatusItem();
    // Opens the panel (sampling at once, then every 2 s) or closes it when open.
    void togglePanel();
    void closePanel();
    QWidget* panel() const;
    // Redraws the status item for the desktop's current colour scheme.
    void refreshStatusIcon();

private:
    DesktopBridge() = default;
    void handle(const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result);

    std::unique_ptr<tk::MethodChannel> channel_;
    QPointer<QMainWindow> window_;
    MetricsSampler sampler_;
    std::optional<bool> lastVisible_;
    bool hideAfterFullScreen_ = false;
    bool exposed_ = true;
    int busy_ = 0;
    bool allowQuit_ = false;
    tk::EncodableMap lastStatus_;
    DesktopPanelModel model_;
    QPointer<QWidget> panel_;
    QPointer<QSystemTrayIcon> tray_;
    QPointer<QToolButton> cornerButton_;
    bool statusItemInstalled_ = false;
    tk::ScopedTask panelTimer_;
};

}  // namespace runner
