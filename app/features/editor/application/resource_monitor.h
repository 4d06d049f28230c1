// Polls the desktop host for CPU and memory figures while someone watches,
// the window is visible and the app is active, so a hidden or backgrounded
// editor costs nothing. The top bar's meter chip and its popover listen.
#pragma once

#include "core/desktop/desktop_host.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/listenable.h"

#include <QMetaObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace tessaro {

enum class AppLifecycle { unknown, resumed, inactive, hidden, paused, detached };

// The lifecycle a Qt application state stands for.
AppLifecycle lifecycleOf(Qt::ApplicationState state);

class ResourceMonitor : public tk::ChangeNotifier {
public:
    static constexpr tk::Millis kInterval{2000};
    static constexpr std::size_t kHistory = 40;

    // The lifecycle starts as the application's current state.
    ResourceMonitor(DesktopHost& host, tk::Scheduler& scheduler);
    ~ResourceMonitor() override;

    // The first listener starts watching the lifecycle and the window; the
    // last one leaving stops all polling.
    tk::Subscription addListener(std::function<void()> fn) override;

    void didChangeAppLifecycleState(AppLifecycle state);

    const std::optional<SysMetrics>& latest() const { return latest_; }
    // App CPU samples, 0..100, oldest first.
    const std::deque<double>& cpuHistory() const { return cpuHistory_; }
    bool listening() const { return listening_; }
    bool polling() const { return timer_.isActive(); }

private:
    struct Core;
    bool active() const;
    void update();
    void stop();
    void sample();
    static QCoro::Task<> fetch(std::shared_ptr<Core> core, std::uint64_t seq);
    void apply(std::uint64_t seq, const std::optional<SysMetrics>& result);

    DesktopHost& host_;
    tk::Scheduler& scheduler_;
    std::shared_ptr<Core> core_;
    std::optional<SysMetrics> latest_;
    std::deque<double> cpuHistory_;
    tk::TaskHandle timer_;
    bool listening_ = false;
    AppLifecycle lifecycle_;
    int listeners_ = 0;
    tk::Subscription visibleSub_;
    QMetaObject::Connection stateConn_;
};

// "–" when absent; else 0..100 without decimals, then " %".
QString meterPct(std::optional<double> value);
// "–" when absent; decimal units: "1000 MB", "1.0 GB", "150 GB".
QString formatBytes(std::optional<std::int64_t> bytes);

}  // namespace tessaro
