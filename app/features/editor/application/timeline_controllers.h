// The two small objects the editor page hands to its timeline so that the
// toolbar, the zoom slider and the file-drop handling can act on it without
// holding the view: the zoom controller and the drop controller. Also the
// view's scroll/zoom state they drive, as a plain value the widget owns.
#pragma once

#include "features/editor/application/timeline_geometry.h"
#include "toolkit/state/listenable.h"

#include <QPointF>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

inline constexpr double kTimelineMinZoom = 4;
inline constexpr double kTimelineMaxZoom = 600;
inline constexpr double kTimelineZoomStep = 1.4;

// Listeners hear of every change of `value`, the zoom the view last reported.
class TimelineZoomController : public tk::ChangeNotifier {
public:
    double value() const { return value_; }

    // Inert while no view is bound.
    void zoomIn();
    void zoomOut();
    void set(double z);
    void fit();

    // The bound view tells its zoom; listeners hear only of a change.
    void report(double z);

    // `owner` identifies the binding view, so a view unbinds only itself.
    void bind(const void* owner, std::function<void(double)> zoom, std::function<void()> fit);
    void unbind(const void* owner);
    bool boundTo(const void* owner) const { return owner_ != nullptr && owner_ == owner; }

private:
    double value_ = 60;
    const void* owner_ = nullptr;
    std::function<void(double)> zoom_;
    std::function<void()> fit_;
};

// Where a file dragged in from the file manager would land.
struct TimelineDropInfo {
    Micros at = 0;
    bool main = false;
    std::optional<std::string> track{};
    std::optional<int> newTrackAt{};  // -1: a new lane without a particular place
    std::string kind;                 // "visual", "audio", "effect" or "any"

    std::string toString() const;
    bool operator==(const TimelineDropInfo&) const = default;
};

class TimelineDropController {
public:
    void hover(std::optional<QPointF> local);
    std::optional<TimelineDropInfo> resolve(QPointF local) const;

    void bind(const void* owner, std::function<std::optional<TimelineDropInfo>(QPointF)> resolve,
              std::function<void(std::optional<QPointF>)> hover);
    void unbind(const void* owner);
    bool boundTo(const void* owner) const { return owner_ != nullptr && owner_ == owner; }

private:
    const void* owner_ = nullptr;
    std::function<std::optional<TimelineDropInfo>(QPointF)> resolve_;
    std::function<void(std::optional<QPointF>)> hover_;
};

// The view's zoom and scroll. Steps that would make a value NaN or infinite
// (a view narrower than its header, a zero zoom) do nothing.
struct TimelineViewport {
    double zoom = 60;
    double scrollX = 0;
    double scrollY = 0;
    double viewW = 0;
    bool built = false;  // a geometry has been laid out
    TimelineGeo geo{};

    // Clamps to 4..600; true when the zoom changed.
    bool setZoom(double z);
    // Keeps the playhead where it is on screen in the free layout.
    bool setZoomCentered(double z, const Timeline& timeline, Micros position);
    // Fits the whole main track into `width`.
    bool fit(const Timeline& timeline, double width);
    double origin(const Timeline& timeline, Micros position) const;

    std::optional<TimelineDropInfo> resolveExternal(QPointF p, const Timeline& timeline, Micros position,
                                                    const TrackLayout& tracks) const;
};

}  // namespace tessaro
