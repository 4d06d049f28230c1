// Keeps the host's status item in step with the app (one push 250 ms after the last change),
// runs the host's quick actions and asks before a quit that would stop running work.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/desktop_status.h"
#include "core/desktop/desktop_host.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/stream.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

namespace tessaro {

// The quit sheet over `context`: true only when the user chose "Quit Anyway".
tk::Future<bool> showQuitConfirm(QWidget* context, BusyCounts counts);

class DesktopStatusSync {
public:
    // `context`: the widget sheets are shown over (none: no sheet can be shown).
    DesktopStatusSync(DesktopHost* host, tk::ProviderContainer& container, tk::Router& router, QWidget* context);
    ~DesktopStatusSync();

    void schedule();
    void push();
    QCoro::Task<> requestQuit();
    QCoro::Task<bool> confirmQuit();
    void onAction(const DesktopAction& action);
    // Each incoming app link brings the window to the front (stream errors are ignored).
    void followLinks(tk::Stream<std::string> links);
    // Where the host's "openFile" action sends its path (none: the action does nothing).
    void setOpenFile(std::function<void(const std::string&)> open) { openFile_ = std::move(open); }
    QCoro::Task<> newPresentation();
    BusyCounts busy() const;
    bool asking() const { return *asking_; }

private:
    DesktopHost* host_;
    tk::ProviderContainer& container_;
    tk::Router& router_;
    QPointer<QWidget> context_;
    tk::ScopedTask timer_;
    std::shared_ptr<bool> asking_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<tk::Subscription> subs_;
    std::function<void()> quit_;
    std::function<void(const std::string&)> openFile_;
};

}  // namespace tessaro
