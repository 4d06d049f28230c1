// The colour wheel's mapping from pointer to value, free of widgets.
#pragma once

#include "model/color_grade.h"

#include <QPointF>

#include <functional>

namespace tessaro {

// The square wheel of side `side`: centre in the middle, radius side / 2 − 2 (the 2 is a
// logical margin times `scale`).
struct WheelGeometry {
    double side = 0;
    double scale = 1;

    bool usable() const;
    QPointF centre() const { return {side / 2, side / 2}; }
    double radius() const;
    QPointF puckAt(const WheelValue& v) const;
};

// A luminance slider value: 0 within 0.02 of the middle, else at two decimals.
double wheelLuminance(double dragged);

class WheelEdit {
public:
    struct Callbacks {
        std::function<void(const WheelValue&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
    };
    explicit WheelEdit(Callbacks cb) : cb_(std::move(cb)) {}

    void setValue(const WheelValue& v) { value_ = v; }
    const WheelValue& value() const { return value_; }
    void setGeometry(WheelGeometry g) { geo_ = g; }
    const WheelGeometry& geometry() const { return geo_; }

    // The puck at p, pulled onto the rim when outside; nothing on an unusable wheel.
    void set(QPointF p);
    void dragStart(QPointF p);
    void dragUpdate(QPointF p) { set(p); }
    void doubleTap();
    void luminanceStart();
    void luminanceChanged(double dragged);
    // The puck as a hue angle (degrees, 0 red, counter-clockwise on screen) and a distance
    // from the centre (0..1).
    static double hueOf(const WheelValue& v);
    static double amountOf(const WheelValue& v);
    // A keyboard step: the puck to that hue and amount, one undo step.
    void setPolar(double hueDegrees, double amount);

private:
    void handOver(const WheelValue& v);
    Callbacks cb_;
    WheelValue value_;
    WheelGeometry geo_;
};

}  // namespace tessaro
