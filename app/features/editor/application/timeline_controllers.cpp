/*
 * Carries zoom, fit, hover and drop requests to whichever timeline view is bound, and does the
 * arithmetic of the view's zoom and drop positions. The controllers forward each request to the
 * callbacks given to bind; the zoom the view settles on comes back through report, which updates
 * the value and tells the listeners. TimelineViewport changes its own zoom and scroll, and reads
 * the geometry laid out last to tell what lies under a point.
 */
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/domain/drop_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {

// Asks the view and leaves value_ alone until report is called, so steps made before the view
// answers start from the same zoom. From 60 the first step asks for 84.
void TimelineZoomController::zoomIn() {
    if (zoom_) zoom_(value_ * kTimelineZoomStep);
}

void TimelineZoomController::zoomOut() {
    if (zoom_) zoom_(value_ / kTimelineZoomStep);
}

void TimelineZoomController::set(double z) {
    if (zoom_) zoom_(z);
}

void TimelineZoomController::fit() {
    if (fit_) fit_();
}

void TimelineZoomController::report(double z) {
    if (z == value_ || !std::isfinite(z)) return;
    value_ = z;
    notifyListeners();
}

// A second bind replaces the first. The old view's later unbind then finds another owner and does
// nothing, so the new view may bind before the old one goes.
void TimelineZoomController::bind(const void* owner, std::function<void(double)> zoom, std::function<void()> fit) {
    owner_ = owner;
    zoom_ = std::move(zoom);
    fit_ = std::move(fit);
}

void TimelineZoomController::unbind(const void* owner) {
    if (!boundTo(owner)) return;
    owner_ = nullptr;
    zoom_ = nullptr;
    fit_ = nullptr;
}

std::string TimelineDropInfo::toString() const {
    return "TimelineDropInfo(at: " + dropDurationText(at) + ", main: " + (main ? "true" : "false") +
           ", track: " + (track ? *track : "null") + ", newTrackAt: " + std::to_string(newTrackAt.value_or(-1)) +
           ", kind: " + kind + ")";
}

void TimelineDropController::hover(std::optional<QPointF> local) {
    if (hover_) hover_(local);
}

std::optional<TimelineDropInfo> TimelineDropController::resolve(QPointF local) const {
    if (!resolve_) return std::nullopt;
    return resolve_(local);
}

void TimelineDropController::bind(const void* owner, std::function<std::optional<TimelineDropInfo>(QPointF)> resolve,
                                  std::function<void(std::optional<QPointF>)> hover) {
    owner_ = owner;
    resolve_ = std::move(resolve);
    hover_ = std::move(hover);
}

void TimelineDropController::unbind(const void* owner) {
    if (!boundTo(owner)) return;
    owner_ = nullptr;
    resolve_ = nullptr;
    hover_ = nullptr;
}

// ---- the view's zoom and scroll ----

bool TimelineViewport::setZoom(double z) {
    // std::clamp would pass a NaN on, so it must be caught first.
    if (!std::isfinite(z)) return false;
    const double next = std::clamp(z, kTimelineMinZoom, kTimelineMaxZoom);
    if (next == zoom) return false;
    zoom = next;
    return true;
}

bool TimelineViewport::setZoomCentered(double z, const Timeline& timeline, Micros position) {
    const double z0 = zoom;
    const double s0 = scrollX;
    if (!setZoom(z)) return false;
    if (!geo.free) return true;
    const double p1 = TimelineAxis(timeline, zoom).xForOutput(position);
    const double next = std::max(0.0, p1 - (p1 - s0) * z0 / zoom);
    if (std::isfinite(next)) scrollX = next;
    return true;
}

bool TimelineViewport::fit(const Timeline& timeline, double width) {
    // An empty timeline counts as one second. With 948 px, a 148 px header and 40 px spare, 10 s
    // gives a zoom of 76.
    const double seconds = std::max<double>(1, double(toMs(timeline.duration())) / 1000.0);
    const double z = (width - geo.headerW - 40) / seconds;
    if (!std::isfinite(z)) return false;
    const bool changed = setZoom(z);
    // Going back to the start counts as a change even when the zoom stays the same.
    if (geo.free && scrollX != 0) {
        scrollX = 0;
        return true;
    }
    return changed;
}

double TimelineViewport::origin(const Timeline& timeline, Micros position) const {
    return timelineOrigin(geo, TimelineAxis(timeline, zoom), scrollX, viewW, position);
}

std::optional<TimelineDropInfo> TimelineViewport::resolveExternal(QPointF p, const Timeline& timeline, Micros position,
                                                                  const TrackLayout& tracks) const {
    if (!built || viewW <= 0) return std::nullopt;
    const TimelineAxis axis(timeline, zoom);
    const Micros at = axis.timeAtLocal(p.x(), origin(timeline, position), geo.free);
    const double y = p.y();
    if (y < geo.rulerH || (geo.mainTop - 3 <= y && y <= geo.mainTop + geo.mainH + 3) ||
        (geo.captionH > 0 && geo.captionTop <= y && y < geo.captionTop + geo.captionH)) {
        return TimelineDropInfo{.at = at, .main = true, .kind = "visual"};
    }
    auto lanes = geo.laneTop;
    std::stable_sort(lanes.begin(), lanes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto& specs = tracks.tracks();
    for (const auto& [n, y0] : lanes) {
        // Lane indices come from the geometry and specs from the argument, so the two can differ
        // in size.
        if (n < 0 || std::size_t(n) >= specs.size()) continue;
        const auto it = geo.rows.find(n);
        const int r = it == geo.rows.end() ? 1 : it->second;
        // Tested before the lane's body: with a lane top at 118, y = 121 means a new lane at this
        // index and y = 123 the lane itself.
        if (std::abs(y - y0) <= 4) return TimelineDropInfo{.at = at, .newTrackAt = n, .kind = specs[std::size_t(n)]->kind};
        if (y0 <= y && y < y0 + r * geo.rowH) {
            return TimelineDropInfo{.at = at, .track = specs[std::size_t(n)]->id, .kind = specs[std::size_t(n)]->kind};
        }
    }
    return TimelineDropInfo{.at = at, .newTrackAt = -1, .kind = "any"};
}

}  // namespace tessaro
