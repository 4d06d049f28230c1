/*
 * Estimates pointer velocity from recent samples and models a glide slowed by friction. Samples go
 * into a ring buffer; a read walks back from the newest, fits x and y separately against time and
 * returns the two slopes. The friction formulas are closed-form, so position and speed can be
 * asked for at any moment without stepping.
 */
#include "toolkit/input/velocity.h"

#include "toolkit/input/gesture_constants.h"

#include <cmath>
#include <optional>
#include <vector>

namespace tk::input {
namespace velocity_impl {
namespace {

// Least-squares polynomial of the given degree through (t, v); returns the linear coefficient,
// the slope at t = 0, or nothing when the system is singular.
std::optional<double> fitSlope(const std::vector<double>& t, const std::vector<double>& v, int degree) {
    const int m = degree + 1;
    // Normal equations A·c = b with A[i][j] = Σ t^(i+j), b[i] = Σ v·t^i.
    double a[3][4] = {};
    for (std::size_t k = 0; k < t.size(); ++k) {
        double pi = 1;
        for (int i = 0; i < m; ++i) {
            double pj = 1;
            for (int j = 0; j < m; ++j) {
                a[i][j] += pi * pj;
                pj *= t[k];
            }
            a[i][m] += v[k] * pi;
            pi *= t[k];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        for (int r = col + 1; r < m; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // Too little spread in time ends here. Three samples 1 ms apart leave about 6.7e-13 as the
        // last quadratic pivot, so the caller falls back to a line.
        if (std::abs(a[pivot][col]) < 1e-12) return std::nullopt;
        if (pivot != col)
            for (int c = 0; c <= m; ++c) std::swap(a[col][c], a[pivot][c]);
        // Clears the column above the pivot as well as below, so row 1 ends up holding only its
        // own unknown and needs no back substitution. For t = {0, -0.01} and v = {10, 8} it ends
        // as 0.01 / 0.00005 = 200.
        for (int r = 0; r < m; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c <= m; ++c) a[r][c] -= f * a[col][c];
        }
    }
    return a[1][m] / a[1][1];
}

}  // namespace
}  // namespace velocity_impl

void VelocityTracker::addPosition(Millis time, QPointF position) {
    // Once full, this overwrites the oldest sample. reset() leaves head_ where it is, since reads
    // go back only count_ entries from it.
    head_ = (head_ + 1) % kCapacity;
    samples_[head_] = Sample{time, position};
    if (count_ < kCapacity) ++count_;
}

QPointF VelocityTracker::velocity() const {
    if (count_ == 0) return {};
    return velocityAt(samples_[head_].time);
}

QPointF VelocityTracker::velocityAt(Millis now) const {
    if (count_ < 2) return {};
    const Sample& newest = samples_[head_];
    if (now - newest.time > kVelocityStopGap) return {};
    std::vector<double> t, x, y;
    Millis previous = newest.time;
    for (int i = 0; i < count_; ++i) {
        // Adding kCapacity keeps the index from going negative: head_ 1 and i 3 give 18.
        const Sample& s = samples_[(head_ - i + kCapacity) % kCapacity];
        if (newest.time - s.time > kVelocityWindow) break;
        // Compares neighbours, not the distance to the newest. Samples at 0, 50, 60 and 70 ms keep
        // the last three, because 50 to 0 exceeds 40 ms.
        if (previous - s.time > kVelocityStopGap) break;
        previous = s.time;
        // Seconds relative to the newest sample, so the slope at 0 is the velocity now.
        t.push_back(std::chrono::duration<double>(s.time - newest.time).count());
        x.push_back(s.position.x());
        y.push_back(s.position.y());
    }
    if (t.size() < 2) return {};
    const int degree = t.size() >= 3 ? 2 : 1;
    auto vx = velocity_impl::fitSlope(t, x, degree);
    auto vy = velocity_impl::fitSlope(t, y, degree);
    // Singularity depends only on t, which both axes share, so both are refitted as lines. If all
    // times are equal the line fails too and the result is zero.
    if ((!vx || !vy) && degree == 2) {
        vx = velocity_impl::fitSlope(t, x, 1);
        vy = velocity_impl::fitSlope(t, y, 1);
    }
    if (!vx || !vy) return {};
    return {*vx, *vy};
}

QPointF clampVelocity(QPointF v, double maxSpeed) {
    const double speed = std::hypot(v.x(), v.y());
    if (speed <= maxSpeed || speed == 0) return v;
    // A velocity of (300, 400) with a limit of 250 is halved to (150, 200).
    return v * (maxSpeed / speed);
}

FrictionSimulation::FrictionSimulation(double drag, double position, double velocity, double velocityTolerance)
    : drag_(drag), logDrag_(std::log(drag)), x0_(position), v0_(velocity), tolerance_(velocityTolerance) {}

double FrictionSimulation::x(double s) const { return x0_ + v0_ * (std::pow(drag_, s) - 1.0) / logDrag_; }

double FrictionSimulation::dx(double s) const { return v0_ * std::pow(drag_, s); }

// The limit of x(s) as the power goes to 0. logDrag_ is negative, so the body moves in the
// direction of v0_: drag 0.5 at 100 px/s travels about 144 px.
double FrictionSimulation::finalX() const { return x0_ - v0_ / logDrag_; }

bool FrictionSimulation::isDone(double s) const { return std::abs(dx(s)) < tolerance_; }

}  // namespace tk::input
