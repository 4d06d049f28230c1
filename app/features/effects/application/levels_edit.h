// What the levels editor does with the pointer and its number fields, free of widgets.
#pragma once

#include "model/color_grade.h"

#include <QPointF>

#include <functional>
#include <optional>

namespace tessaro {

enum class LevelsHandle { inBlack, gamma, inWhite, outBlack, outWhite };

// The 128-high canvas: histogram, input bar and its handles, output bar and its handles.
// Logical heights are multiplied by `scale`; `width` is the available width.
struct LevelsGeometry {
    double width = 0;
    double scale = 1;

    static constexpr double kHeight = 128;

    bool usable() const;
    double height() const { return kHeight * scale; }
    double xOf(double level) const;
    double vOf(double x) const;
    // 0.5 to the power gamma: where the gamma handle stands between the input handles.
    static double gammaT(double gamma);
    double handleX(const LevelsChannel& c, LevelsHandle h) const;
    // The apex height of a handle.
    double anchorY(LevelsHandle h) const;
    // The handle a press at p picks, if any.
    std::optional<LevelsHandle> nearest(const LevelsChannel& c, QPointF p) const;
    // The channel with that handle moved to x; the channel unchanged on an unusable canvas.
    LevelsChannel moveTo(const LevelsChannel& c, LevelsHandle h, double x) const;
};

// One of the five number fields under the canvas.
LevelsChannel levelsWithField(const LevelsChannel& c, LevelsHandle field, double typed);

class LevelsEdit {
public:
    struct Callbacks {
        std::function<void(const LevelsChannel&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
    };
    explicit LevelsEdit(Callbacks cb) : cb_(std::move(cb)) {}

    void setChannel(const LevelsChannel& c) { channel_ = c; }
    const LevelsChannel& channel() const { return channel_; }
    void setGeometry(LevelsGeometry g) { geo_ = g; }
    const LevelsGeometry& geometry() const { return geo_; }
    std::optional<LevelsHandle> dragging() const { return drag_; }

    void dragStart(QPointF p);
    void dragUpdate(QPointF p);
    void dragEnd() { drag_.reset(); }
    void doubleTap();
    // A number field's start opens the step, its submit hands the value over.
    void fieldStart();
    void fieldSubmit(LevelsHandle field, double typed);

private:
    void set(const LevelsChannel& c);
    Callbacks cb_;
    LevelsChannel channel_;
    LevelsGeometry geo_;
    std::optional<LevelsHandle> drag_;
};

}  // namespace tessaro
