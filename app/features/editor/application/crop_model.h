// The crop editor's rectangle in the unit square of the source frame: handle
// picking, dragging with snapping and the ratio lock, and the rules that pick
// the still frame and the frame's aspect.
#pragma once

#include "model/timeline.h"

#include <array>
#include <functional>
#include <optional>

namespace tessaro {

struct CropBox {
    double left = 0, top = 0, right = 1, bottom = 1;
    bool operator==(const CropBox&) const = default;
};

struct CropPt {
    double x = 0, y = 0;
};

class CropModel {
public:
    static constexpr double kMinSide = 0.04;
    static constexpr int kMove = 8;

    CropModel(const ClipCrop& start, double aspect, double outputRatio, std::function<void(const ClipCrop&)> onChanged,
              std::function<void()> onStart);

    CropBox rect() const { return rect_; }
    ClipCrop crop() const;
    bool locked() const { return lock_; }
    bool snapping() const { return snap_; }
    void setSnapping(bool on) { snap_ = on; }
    // Turning the lock on reshapes the rectangle to the project's ratio (one undo step).
    void setLock(bool on);
    // Back to the whole frame (one undo step).
    void reset();

    // Handles 0..7: corners and edge midpoints clockwise from the top-left.
    static std::array<CropPt, 8> handles(const CropBox& r);
    // The handle under a point of a W × H view, kMove inside the rectangle, else nothing.
    std::optional<int> pick(CropPt p, double w, double h) const;

    // In view pixels. A drag that grabs nothing does nothing until it ends.
    bool startDrag(CropPt p, double w, double h);
    void dragTo(CropPt p, double w, double h);
    void endDrag() { handle_.reset(); }
    std::optional<int> dragging() const { return handle_; }

    // Clamps each side; refuses a side under kMinSide. True when applied.
    bool apply(CropBox r);

private:
    double snap(double v, double d) const;
    CropBox rect_;
    double aspect_, ratio_;
    std::function<void(const ClipCrop&)> onChanged_;
    std::function<void()> onStart_;
    bool lock_ = false, snap_ = true;
    std::optional<int> handle_;
    CropBox startRect_;
    CropPt startPoint_;
};

// The source time of the still: under the playhead when it is in this clip,
// else the middle of the clip's source range.
Micros cropFrameTime(const Timeline& tl, std::int64_t index, Micros playhead);
// Image size first, else the source's (swapped when turned a quarter), else 16/9.
double cropAspect(std::optional<std::pair<int, int>> image, int sourceW, int sourceH, int rotation);
// The frame view inside a window of the given size.
std::pair<double, double> cropViewSize(double windowW, double windowH, double aspect);

}  // namespace tessaro
