/*
 * Holds the crop as edges in the unit square and converts to and from ClipCrop, which stores
 * insets from each side. Changes to the rectangle go through apply, which clamps, checks the
 * minimum size and then calls onChanged_. A drag runs startDrag, dragTo, endDrag, and each dragTo
 * works from the rectangle saved at the start, so snapping does not pile up. onStart_ is called
 * before the first change of a drag, a reset or turning the lock on.
 */
#include "features/editor/application/crop_model.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace crop_model_impl {
namespace {

constexpr double kTargets[] = {0.0, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0};
constexpr double kMaxStart = 1.0 - CropModel::kMinSide;

double clampD(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Handle numbers follow the order in handles(): a corner passes two of these four tests and an
// edge midpoint one. Changing that order means changing these tests and the lock cases in dragTo.
bool touchesLeft(int h) { return h == 0 || h == 6 || h == 7; }
bool touchesRight(int h) { return h == 2 || h == 3 || h == 4; }
bool touchesTop(int h) { return h == 0 || h == 1 || h == 2; }
bool touchesBottom(int h) { return h == 4 || h == 5 || h == 6; }

}  // namespace
}  // namespace crop_model_impl

using namespace crop_model_impl;

// Right and bottom insets become edges, so an inset of 0.25 gives an edge at 0.75. A ratio that is
// not above zero falls back to 16:9, which keeps later divisions valid.
CropModel::CropModel(const ClipCrop& start, double aspect, double outputRatio,
                     std::function<void(const ClipCrop&)> onChanged, std::function<void()> onStart)
    : rect_{start.l, start.t, 1 - start.r, 1 - start.b},
      aspect_(aspect > 0 ? aspect : 16.0 / 9.0),
      ratio_(outputRatio > 0 ? outputRatio : 16.0 / 9.0),
      onChanged_(std::move(onChanged)),
      onStart_(std::move(onStart)) {}

ClipCrop CropModel::crop() const { return ClipCrop{rect_.left, rect_.top, 1 - rect_.right, 1 - rect_.bottom}; }

bool CropModel::apply(CropBox r) {
    r.left = clampD(r.left, 0, kMaxStart);
    r.top = clampD(r.top, 0, kMaxStart);
    r.right = clampD(r.right, kMinSide, 1);
    r.bottom = clampD(r.bottom, kMinSide, 1);
    // A hair below the limit counts as the limit: edges clamped onto it land there in floating point.
    constexpr double eps = 1e-9;
    // A refused box leaves rect_ as it was and sends no callback.
    if (r.right - r.left < kMinSide - eps || r.bottom - r.top < kMinSide - eps) return false;
    rect_ = r;
    if (onChanged_) onChanged_(crop());
    return true;
}

void CropModel::reset() {
    if (onStart_) onStart_();
    apply(CropBox{});
}

void CropModel::setLock(bool on) {
    lock_ = on;
    if (!on) return;
    // Width over height in unit coordinates, since the frame itself is not square. A 9:16 output
    // on a 16:9 source gives 0.5625 / 1.778, about 0.316.
    const double g = ratio_ / aspect_;
    // Keeps the width unless the height would exceed the frame. From the whole frame with g =
    // 0.316 the height is capped at 1 and the width becomes 0.316, centred from 0.342 to 0.658.
    const double h = std::min((rect_.right - rect_.left) / g, 1.0);
    const double w = g * h;
    const double cx = (rect_.left + rect_.right) / 2, cy = (rect_.top + rect_.bottom) / 2;
    if (onStart_) onStart_();
    apply(CropBox{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
}

std::array<CropPt, 8> CropModel::handles(const CropBox& r) {
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return {CropPt{r.left, r.top},     CropPt{cx, r.top},        CropPt{r.right, r.top},
            CropPt{r.right, cy},       CropPt{r.right, r.bottom}, CropPt{cx, r.bottom},
            CropPt{r.left, r.bottom},  CropPt{r.left, cy}};
}

std::optional<int> CropModel::pick(CropPt p, double w, double h) const {
    if (w <= 0 || h <= 0) return std::nullopt;
    const double ux = p.x / w, uy = p.y / h;
    // 14 pixels of the shorter side, as a unit fraction. On a 700 × 400 view that is 0.035, which
    // is 14 pixels vertically but 24.5 horizontally.
    const double reach = 14.0 / std::min(w, h);
    std::optional<int> best;
    double bestD = reach;
    const auto hs = handles(rect_);
    for (int i = 0; i < 8; ++i) {
        const double d = std::abs(hs[static_cast<std::size_t>(i)].x - ux) + std::abs(hs[static_cast<std::size_t>(i)].y - uy);
        if (d < bestD) {  // strictly smaller: the earlier handle keeps a tie
            bestD = d;
            best = i;
        }
    }
    // Handles come before the inside test, so an edge can be grabbed from within the rectangle.
    if (best) return best;
    if (ux >= rect_.left && ux <= rect_.right && uy >= rect_.top && uy <= rect_.bottom) return kMove;
    return std::nullopt;
}

bool CropModel::startDrag(CropPt p, double w, double h) {
    handle_ = pick(p, w, h);
    if (!handle_) return false;
    startRect_ = rect_;
    startPoint_ = CropPt{p.x / w, p.y / h};
    if (onStart_) onStart_();
    return true;
}

double CropModel::snap(double v, double d) const {
    if (!snap_) return v;
    for (double t : kTargets) {
        if (std::abs(v - t) < d) return t;
    }
    return v;
}

void CropModel::dragTo(CropPt p, double w, double h) {
    if (!handle_ || w <= 0 || h <= 0) return;
    const double dx = p.x / w - startPoint_.x, dy = p.y / h - startPoint_.y;
    const double d = 10.0 / std::min(w, h);
    const CropBox s = startRect_;
    if (*handle_ == kMove) {
        const double rw = s.right - s.left, rh = s.bottom - s.top;
        double left = clampD(s.left + dx, 0, 1 - rw), top = clampD(s.top + dy, 0, 1 - rh);
        // Tries the near edge, then the far edge, then the centre, and returns the near edge's
        // position. With a = 0.305, a length of 0.2 and d = 0.0125, the far edge at 0.505 snaps to
        // 0.5 and the result is 0.3.
        auto snapAxis = [&](double a, double len) {
            const double sa = snap(a, d);
            if (sa != a) return sa;
            const double far = a + len, sf = snap(far, d);
            if (sf != far) return sf - len;
            const double mid = a + len / 2, sm = snap(mid, d);
            if (sm != mid) return sm - len / 2;
            return a;
        };
        // Clamped again because a snap can push the box out: at left 0 with width 0.34, the far
        // edge may snap to 1/3 and give a left of about -0.007.
        left = clampD(snapAxis(left, rw), 0, 1 - rw);
        top = clampD(snapAxis(top, rh), 0, 1 - rh);
        apply(CropBox{left, top, left + rw, top + rh});
        return;
    }
    const int hd = *handle_;
    CropBox r = s;
    // The opposite edge stays put, and the clamp keeps kMinSide between the two before snapping.
    if (touchesLeft(hd)) r.left = snap(clampD(s.left + dx, 0, s.right - kMinSide), d);
    if (touchesRight(hd)) r.right = snap(clampD(s.right + dx, s.left + kMinSide, 1), d);
    if (touchesTop(hd)) r.top = snap(clampD(s.top + dy, 0, s.bottom - kMinSide), d);
    if (touchesBottom(hd)) r.bottom = snap(clampD(s.bottom + dy, s.top + kMinSide, 1), d);
    if (lock_) {
        const double g = ratio_ / aspect_;
        const double hh = (r.right - r.left) / g;
        // With the lock on, the top corners keep the bottom edge and derive the top from the
        // width. The top and bottom midpoints let the height lead and widen around the centre; the
        // remaining handles keep the top edge.
        if (hd == 0 || hd == 2) {
            r.top = r.bottom - hh;
        } else if (hd == 1 || hd == 5) {
            const double cx = (r.left + r.right) / 2, width = g * (r.bottom - r.top);
            r.left = cx - width / 2;
            r.right = cx + width / 2;
        } else {
            r.bottom = r.top + hh;
        }
        // Skips this step instead of clamping, as cutting one side would break the ratio. The last
        // rectangle that fitted stays.
        if (r.top < 0 || r.bottom > 1 || r.left < 0 || r.right > 1) return;
    }
    apply(r);
}

Micros cropFrameTime(const Timeline& tl, std::int64_t index, Micros playhead) {
    if (index < 0 || index >= static_cast<std::int64_t>(tl.size())) return 0;
    const auto& seg = tl[static_cast<std::size_t>(index)];
    const auto loc = tl.locate(playhead);
    if (loc && static_cast<std::int64_t>(loc->index) == index) return loc->source;
    // A clip using 2 s to 6 s of its source gives 4 s.
    return seg->start() + (seg->end() - seg->start()) / 2;
}

double cropAspect(std::optional<std::pair<int, int>> image, int sourceW, int sourceH, int rotation) {
    if (image && image->first > 0 && image->second > 0) return double(image->first) / double(image->second);
    if (sourceW > 0 && sourceH > 0) {
        // An odd quarter turn swaps the sides: 1920 × 1080 turned by 90 gives 0.5625. Negative
        // turns work too, as -90 % 180 is also non-zero.
        return rotation % 180 != 0 ? double(sourceH) / double(sourceW) : double(sourceW) / double(sourceH);
    }
    return 16.0 / 9.0;
}

std::pair<double, double> cropViewSize(double windowW, double windowH, double aspect) {
    double w = std::min(windowW - 80, 760.0);
    double h = w / aspect;
    const double maxH = std::min(windowH * 0.55, 520.0);
    // The width is tried first and the height limit wins. In a 1280 × 800 window, 16:9 gives 760 ×
    // 427.5, while 9:16 would be too tall and becomes 247.5 × 440.
    if (h > maxH) {
        h = maxH;
        w = h * aspect;
    }
    return {w, h};
}

}  // namespace tessaro
