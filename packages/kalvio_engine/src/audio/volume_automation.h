#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kalvio {

// Volume commands of one mix input: the input plays at 1 until its first
// command; a set holds its value from its time on; a ramp moves linearly from
// its start value at t to its end value at t + d and then holds it. The
// command started last wins (equal times: the one given last).
class VolumeAutomation {
public:
    struct Command {
        double t, d;
        float from, to;
        bool operator==(const Command&) const = default;
    };

    void set(double t, float v) { add({std::max(t, 0.0), 0, v, v}); }
    void ramp(float from, float to, double t, double d) { add({std::max(t, 0.0), std::max(d, 0.0), from, to}); }

    bool empty() const { return cmds_.empty(); }
    const std::vector<Command>& commands() const { return cmds_; }

    // Gain at output time t; cheapest when t only grows.
    float at(double t) {
        if (cmds_.empty()) return 1.f;
        if (idx_ >= cmds_.size() || cmds_[idx_].t > t) idx_ = 0;
        while (idx_ + 1 < cmds_.size() && cmds_[idx_ + 1].t <= t) ++idx_;
        const Command& c = cmds_[idx_];
        if (c.t > t) return 1.f;
        if (c.d > 0 && t < c.t + c.d) return static_cast<float>(c.from + (c.to - c.from) * ((t - c.t) / c.d));
        return c.to;
    }

private:
    void add(Command c) {
        // Kept sorted by time, stable for equal times.
        auto it = std::upper_bound(cmds_.begin(), cmds_.end(), c.t, [](double t, const Command& x) { return t < x.t; });
        cmds_.insert(it, c);
        idx_ = 0;
    }
    std::vector<Command> cmds_;
    size_t idx_ = 0;
};

}  // namespace kalvio
