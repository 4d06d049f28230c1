/*
 * Supplies the design system's delays from the Qt event loop, or from a replacement set with
 * install(). The built-in timing keeps one single-shot QTimer for each pending delay, found by its
 * id, and drops the entry when the timer fires or is cancelled.
 */
#include "core/theme/kv_timing.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <unordered_map>

namespace tessaro {
namespace {

class LoopTiming final : public KvTiming {
public:
    void afterNextFrame(Callback fn) override {
        // Paint requests are posted events; a zero timer fires once the loop has
        // delivered them, that is after the frame in flight.
        QTimer::singleShot(0, QCoreApplication::instance(), [fn = std::move(fn)] { fn(); });
    }
    TimerId after(std::chrono::milliseconds delay, Callback fn) override {
        const TimerId id = ++next_;
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timers_[id] = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
            // The entry goes before fn runs, so a cancel() of this id from inside fn finds
            // nothing. deleteLater() keeps the timer alive while its own signal is being
            // delivered.
            timers_.erase(id);
            timer->deleteLater();
            fn();
        });
        timer->start(delay);
        return id;
    }
    void cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // The QPointer is null if the application object has already deleted its child timer.
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        timers_.erase(it);
    }

private:
    TimerId next_ = 0;
    std::unordered_map<TimerId, QPointer<QTimer>> timers_;
};

KvTiming* installed = nullptr;

}  // namespace

KvTiming& KvTiming::current() {
    static LoopTiming loop;
    return installed ? *installed : loop;
}

void KvTiming::install(KvTiming* timing) { installed = timing; }

}  // namespace tessaro
