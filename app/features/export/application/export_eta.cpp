/*
 * Assumes the rest of an export runs at the average speed so far, then blends that with the
 * previous estimate to steady it.
 */
#include "features/export/application/export_eta.h"

#include "toolkit/async/scheduler.h"

#include <cmath>
#include <memory>

namespace tessaro {

ExportEta::ExportEta() {
    // The app's clock, so a test's fake time drives the estimate too.
    const tk::Millis started = tk::Scheduler::current().now();
    elapsed_ = [started] { return static_cast<Micros>((tk::Scheduler::current().now() - started).count()) * 1000; };
}

ExportEta::ExportEta(Clock elapsed) : elapsed_(std::move(elapsed)) {}

std::optional<Micros> ExportEta::update(double progress) { return estimate(elapsed_ ? elapsed_() : 0, progress); }

std::optional<Micros> ExportEta::estimate(Micros elapsed, double p) {
    std::optional<Micros> result;
    if (std::isnan(p) || p < 0.03 || p >= 1 || elapsed < 2'000'000) {
        if (!std::isnan(p) && p >= 1) result = 0;
    } else {
        const auto raw = static_cast<Micros>(std::llround(static_cast<double>(elapsed) * (1 - p) / p));
        // With 10 s elapsed at 0.25 the raw estimate is 10 * 0.75 / 0.25 = 30 s; after a previous
        // 40 s the result is 28 + 9 = 37 s.
        result = last_ ? static_cast<Micros>(std::llround(0.7 * static_cast<double>(*last_) + 0.3 * static_cast<double>(raw)))
                       : raw;
    }
    last_ = result;
    return result;
}

QString ExportEta::format(Micros d) {
    const std::int64_t ms = d / 1000;
    // 1500 ms rounds up to 2 s and shows as "0:02". Negative times show as "0:00", and a part
    // below one millisecond is already cut off.
    const std::int64_t s = ms <= 0 ? 0 : (ms + 999) / 1000;
    const std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (h == 0) return QString::number(m) + QLatin1Char(':') + two(sec);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(sec);
}

}  // namespace tessaro
