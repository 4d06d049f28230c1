// The drawing viewport without its widget: two-finger pinch and trackpad
// zoom and pan of the preview while drawing, and the three-finger tap that
// undoes. It writes DrawingTools::view; the preview paints through it.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/pointer_event.h"

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tessaro {

// Scale exactly 1 and no pan.
bool isIdentityView(const CanvasView& v);
inline QPointF viewOffset(const CanvasView& v) { return {v.dx, v.dy}; }
// The alpha of the brush colour, 0..1.
double brushOpacity(const BrushSettings& b);

class DrawingViewportLogic {
public:
    explicit DrawingViewportLogic(tk::Scheduler& clock) : clock_(clock) {}

    void setSize(QSizeF size) { size_ = size; }
    // Raw pointers over the viewport, observed and never consumed.
    void pointer(const tk::input::PointerEvent& e);
    // Touchpad pinch and two-finger scroll; `active` is whether a drawing tool is on.
    void touchpad(const tk::input::TouchpadEvent& e, bool active);

    std::function<void()> onThreeFingerTap{};

    bool pinching() const { return startScale_.has_value(); }

    static constexpr double kMinScale = 1, kMaxScale = 8;
    static constexpr std::int64_t kThreeTapMs = 700;
    static constexpr double kThreeTapSlop = 30;

private:
    void startPinch();
    void apply(QPointF focal, double s0);
    void up(int id, QPointF at);

    tk::Scheduler& clock_;
    std::vector<int> order_;  // touches in the order they came down
    std::map<int, QPointF> touches_, touchStarts_;
    std::optional<double> startScale_;
    QPointF startPan_, startFocal_;
    double startDist_ = 1;
    bool threeTap_ = false;
    std::int64_t threeTapMs_ = 0;
    QSizeF size_{};
    // The touchpad's pan and scale since its gesture began.
    QPointF padPan_;
    double padScale_ = 1;
};

}  // namespace tessaro
