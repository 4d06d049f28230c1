// Time left of a running export from its elapsed time and progress, smoothed from one
// estimate to the next, and its clock text.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "model/timeline.h"

namespace tessaro {

class ExportEta {
public:
    // Elapsed time since the export started, in µs. The default clock starts now, on the
    // current Scheduler's time.
    using Clock = std::function<Micros()>;

    ExportEta();
    explicit ExportEta(Clock elapsed);

    // The estimate at the clock's elapsed time.
    std::optional<Micros> update(double progress);
    // None while too early to tell (under 3 % or 2 s); zero once finished. Resets the
    // smoothing whenever it cannot estimate.
    std::optional<Micros> estimate(Micros elapsed, double progress);
    const std::optional<Micros>& last() const { return last_; }

    // "m:ss" or "h:mm:ss", whole seconds rounded up.
    static QString format(Micros d);

private:
    Clock elapsed_;
    std::optional<Micros> last_;
};

}  // namespace tessaro
