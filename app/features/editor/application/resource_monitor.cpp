/*
 * Samples figures from the desktop host on a timer and formats such figures as short text. The
 * first listener, and later changes in window visibility or app lifecycle, lead to update(), which
 * starts or cancels the timer. A tick passes through sample(), fetch() and apply(), which stores
 * the result and notifies. Answers arrive asynchronously, so the request state sits in a shared
 * Core that can outlive the monitor.
 */
#include "features/editor/application/resource_monitor.h"

#include "core/app_log.h"
#include "l10n/l10n.h"

#include <QGuiApplication>
#include <QLocale>

#include <algorithm>

namespace tessaro {
namespace resource_monitor_impl {
namespace {

// Follows the app's language rather than the system's. Without group separators a thousand reads
// "1000", not "1,000".
QLocale meterLocale() {
    QLocale locale(L10n::of().localeName);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace
}  // namespace resource_monitor_impl

using namespace resource_monitor_impl;

// What an answer in flight needs: the monitor may be gone when it arrives.
struct ResourceMonitor::Core {
    ResourceMonitor* owner = nullptr;
    DesktopHost* host = nullptr;
    bool inFlight = false;
    // Number of the last request sent; `applied` is that of the last answer stored.
    std::uint64_t issued = 0;
    std::uint64_t applied = 0;
};

AppLifecycle lifecycleOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return AppLifecycle::resumed;
        case Qt::ApplicationInactive: return AppLifecycle::inactive;
        case Qt::ApplicationHidden: return AppLifecycle::hidden;
        case Qt::ApplicationSuspended: return AppLifecycle::paused;
    }
    return AppLifecycle::unknown;
}

ResourceMonitor::ResourceMonitor(DesktopHost& host, tk::Scheduler& scheduler)
    : host_(host),
      scheduler_(scheduler),
      core_(std::make_shared<Core>(Core{.owner = this, .host = &host})),
      lifecycle_(qGuiApp ? lifecycleOf(QGuiApplication::applicationState()) : AppLifecycle::unknown) {}

// stop() comes first so that no timer or signal calls in any more. Clearing the owner then turns a
// pending fetch and leftover subscriptions into no-ops.
ResourceMonitor::~ResourceMonitor() {
    stop();
    core_->owner = nullptr;
}

tk::Subscription ResourceMonitor::addListener(std::function<void()> fn) {
    tk::Subscription inner = tk::ChangeNotifier::addListener(std::move(fn));
    ++listeners_;
    if (!listening_) {
        listening_ = true;
        if (qGuiApp) {
            stateConn_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                                          [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleOf(s)); });
        }
        visibleSub_ = host_.visible().addListener([this] { update(); });
        update();
    }
    auto shared = std::make_shared<tk::Subscription>(std::move(inner));
    // A subscription may be kept longer than the monitor lives, so its closure holds Core weakly
    // and checks the owner before touching the count.
    std::weak_ptr<Core> core = core_;
    return tk::Subscription([shared, core] {
        shared->cancel();
        const auto c = core.lock();
        if (!c || !c->owner) return;
        ResourceMonitor* self = c->owner;
        if (--self->listeners_ <= 0) {
            self->listeners_ = 0;
            self->stop();
        }
    });
}

void ResourceMonitor::didChangeAppLifecycleState(AppLifecycle state) {
    lifecycle_ = state;
    update();
}

// inactive and unknown do not stop polling: a window that lost focus but is still visible keeps
// its figures fresh.
bool ResourceMonitor::active() const {
    return host_.visible().state() && lifecycle_ != AppLifecycle::hidden && lifecycle_ != AppLifecycle::paused;
}

void ResourceMonitor::update() {
    if (active()) {
        // A running timer is left alone, or each state change would take an extra sample and
        // restart the interval. Sampling before the timer starts spares a new listener the first
        // 2000 ms wait.
        if (timer_.isActive()) return;
        sample();
        timer_ = scheduler_.periodic(kInterval, [this] { sample(); });
    } else {
        timer_.cancel();
    }
}

void ResourceMonitor::stop() {
    timer_.cancel();
    if (listening_) {
        listening_ = false;
        QObject::disconnect(stateConn_);
        visibleSub_.cancel();
    }
}

void ResourceMonitor::sample() {
    // One request at a time: with a slow host, ticks while one waits are
    // skipped rather than piling up requests.
    if (core_->inFlight) return;
    core_->inFlight = true;
    unawaited(fetch(core_, ++core_->issued));
}

// Static and given Core by value, so the frame keeps Core alive and holds no `this`. The flag is
// cleared before the owner is checked and even for an empty result, since sample() refuses to run
// while it is set.
QCoro::Task<> ResourceMonitor::fetch(std::shared_ptr<Core> core, std::uint64_t seq) {
    QCoro::Task<std::optional<SysMetrics>> asking = core->host->metrics();
    const std::optional<SysMetrics> result = co_await std::move(asking);
    core->inFlight = false;
    if (core->owner) core->owner->apply(seq, result);
}

void ResourceMonitor::apply(std::uint64_t seq, const std::optional<SysMetrics>& result) {
    // A late answer never overwrites a newer one.
    if (!result || !listening_ || seq <= core_->applied) return;
    core_->applied = seq;
    latest_ = result;
    // An answer without appCpu still replaces `latest_` but adds no history entry.
    if (result->appCpu) {
        cpuHistory_.push_back(std::clamp(*result->appCpu, 0.0, 100.0));
        while (cpuHistory_.size() > kHistory) cpuHistory_.pop_front();
    }
    notifyListeners();
}

QString meterPct(std::optional<double> value) {
    if (!value) return QStringLiteral("–");
    return meterLocale().toString(std::clamp(*value, 0.0, 100.0), 'f', 0) + QStringLiteral(" %");
}

QString formatBytes(std::optional<std::int64_t> bytes) {
    if (!bytes) return QStringLiteral("–");
    const QLocale locale = meterLocale();
    const double b = static_cast<double>(*bytes);
    // The decimal is dropped from 100 GB up: 2.5e9 shows 2.5 and 1.5e11 shows 150.
    if (b >= 1e9) return L10n::of().deskGb(locale.toString(b / 1e9, 'f', b >= 1e11 ? 0 : 1));
    return L10n::of().deskMb(locale.toString(b / 1e6, 'f', 0));
}

}  // namespace tessaro
