/*
 * Replaces the installed KvTiming for as long as the object lives, queueing frame callbacks and
 * timers until endFrame or advance runs them on the calling thread.
 */
#pragma once
// Timing the test drives by hand: frames end and time passes only when told.
#include "core/theme/kv_timing.h"

#include <map>
#include <vector>

namespace tessaro::testing {

class FakeTiming : public KvTiming {
public:
    FakeTiming() { KvTiming::install(this); }
    ~FakeTiming() override { KvTiming::install(nullptr); }

    void afterNextFrame(Callback fn) override { frame_.push_back(std::move(fn)); }
    TimerId after(std::chrono::milliseconds delay, Callback fn) override {
        // The key sorts by due time, then by id, so timers due together run in the order they were
        // requested.
        timers_.emplace(std::make_pair(now_ + delay, ++next_), std::move(fn));
        return next_;
    }
    void cancel(TimerId id) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
        }
    }

    void endFrame() {
        // Callbacks that ask for another frame land in the emptied frame_ and wait for the next
        // endFrame.
        auto due = std::move(frame_);
        frame_.clear();
        for (auto& fn : due) fn();
    }
    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        while (!timers_.empty() && timers_.begin()->first.first <= until) {
            // Taken out before the call, so the callback may add or cancel timers. With now_ at
            // the due time, a 30 ms timer that re-arms itself runs at 30, 60 and 90 during
            // advance(100).
            auto node = timers_.extract(timers_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = until;
    }
    std::size_t pendingTimers() const { return timers_.size(); }

private:
    std::chrono::milliseconds now_{0};
    TimerId next_ = 0;
    std::vector<Callback> frame_;
    std::map<std::pair<std::chrono::milliseconds, TimerId>, Callback> timers_;
};

}  // namespace tessaro::testing
