/*
 * Maps pointer positions on the levels canvas to channel values and back. A press picks a handle,
 * which is remembered for the whole drag, and each move turns x into a level and passes it through
 * LevelsChannel::copyWith, which keeps the ranges and the gap between the input points. Results
 * are stored and reported with history off, so the checkpoint comes first: at drag start, at
 * double tap or at field start.
 */
#include "features/effects/application/levels_edit.h"

#include "core/ui/haptics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaro {
namespace levels_edit_impl {
namespace {

constexpr std::array<LevelsHandle, 5> kHandles{LevelsHandle::inBlack, LevelsHandle::gamma,
                                               LevelsHandle::inWhite, LevelsHandle::outBlack,
                                               LevelsHandle::outWhite};
// Apex heights in logical units; anchorY multiplies them by the scale.
constexpr double kInputApex = 82, kOutputApex = 116;

bool isInput(LevelsHandle h) {
    return h == LevelsHandle::inBlack || h == LevelsHandle::gamma || h == LevelsHandle::inWhite;
}

double round2(double v) { return std::round(v * 100) / 100; }

}  // namespace
}  // namespace levels_edit_impl

using namespace levels_edit_impl;

bool LevelsGeometry::usable() const {
    return std::isfinite(width) && width > 0 && std::isfinite(scale) && scale > 0;
}

double LevelsGeometry::xOf(double level) const { return std::clamp(level / 255, 0.0, 1.0) * width; }

double LevelsGeometry::vOf(double x) const {
    // Guards the division by width. The clamp below pins a pointer past either edge to 0 or 255.
    if (!usable()) return 0;
    return std::clamp(x / width, 0.0, 1.0) * 255;
}

// Gamma 1 gives 0.5, the middle, and gamma 2 gives 0.25, so a larger gamma stands nearer to black.
// moveTo inverts this with a logarithm.
double LevelsGeometry::gammaT(double gamma) { return std::pow(0.5, std::clamp(gamma, 0.1, 9.99)); }

double LevelsGeometry::handleX(const LevelsChannel& c, LevelsHandle h) const {
    switch (h) {
    case LevelsHandle::inBlack: return xOf(c.inBlack);
    case LevelsHandle::gamma: return xOf(c.inBlack + (c.inWhite - c.inBlack) * gammaT(c.gamma));
    case LevelsHandle::inWhite: return xOf(c.inWhite);
    case LevelsHandle::outBlack: return xOf(c.outBlack);
    case LevelsHandle::outWhite: return xOf(c.outWhite);
    }
    return 0;
}

double LevelsGeometry::anchorY(LevelsHandle h) const {
    return (isInput(h) ? kInputApex : kOutputApex) * scale;
}

std::optional<LevelsHandle> LevelsGeometry::nearest(const LevelsChannel& c, QPointF p) const {
    if (!usable() || !std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
    std::optional<LevelsHandle> pick;
    // The first pass wants the press within 20 logical units of an apex in height and under 22
    // sideways. The comparison is strict, so handles at the same distance go to the earlier one in
    // kHandles.
    double best = 22 * scale;
    for (const auto h : kHandles) {
        const double dx = std::abs(p.x() - handleX(c, h));
        if (std::abs(p.y() - anchorY(h)) < 20 * scale && dx < best) {
            best = dx;
            pick = h;
        }
    }
    if (pick) return pick;
    // A press that missed the handles still counts inside a bar's band, 16 units either side of
    // apex 82 or 116, and takes that bar's closest handle however far away it is.
    const double y = p.y() / scale;
    const auto nearestOf = [&](std::initializer_list<LevelsHandle> hs) {
        LevelsHandle out = *hs.begin();
        double bestDx = INFINITY;
        for (const auto h : hs) {
            const double dx = std::abs(p.x() - handleX(c, h));
            if (dx < bestDx) {
                bestDx = dx;
                out = h;
            }
        }
        return out;
    };
    if (y >= 66 && y <= 98)
        return nearestOf({LevelsHandle::inBlack, LevelsHandle::gamma, LevelsHandle::inWhite});
    if (y >= 100 && y <= 132) return nearestOf({LevelsHandle::outBlack, LevelsHandle::outWhite});
    return std::nullopt;
}

LevelsChannel LevelsGeometry::moveTo(const LevelsChannel& c, LevelsHandle h, double x) const {
    if (!usable() || !std::isfinite(x)) return c;
    const double v = vOf(x);
    LevelsChannel::Patch p;
    switch (h) {
    case LevelsHandle::inBlack: p.inBlack = std::round(v); break;
    case LevelsHandle::inWhite: p.inWhite = std::round(v); break;
    case LevelsHandle::outBlack: p.outBlack = std::round(v); break;
    case LevelsHandle::outWhite: p.outWhite = std::round(v); break;
    case LevelsHandle::gamma: {
        const double span = c.inWhite - c.inBlack;
        // Written as a negation so that a NaN span is refused too.
        if (!(span > 0)) return c;
        // Keeps the logarithm finite and away from zero. With black 0 and white 200, v = 50 gives
        // f = 0.25 and gamma 2. The lower bound 0.02 limits a drag to gamma 5.64, though a typed
        // number can reach 9.99.
        const double f = std::clamp((v - c.inBlack) / span, 0.02, 0.98);
        p.gamma = round2(std::log(f) / std::log(0.5));
        break;
    }
    }
    // If an input handle is dragged past its partner, copyWith pushes the partner along.
    return c.copyWith(p);
}

LevelsChannel levelsWithField(const LevelsChannel& c, LevelsHandle field, double typed) {
    if (!std::isfinite(typed)) return c;
    LevelsChannel::Patch p;
    switch (field) {
    case LevelsHandle::inBlack: p.inBlack = std::clamp(std::round(typed), 0.0, 253.0); break;
    case LevelsHandle::gamma: p.gamma = std::clamp(round2(typed), 0.1, 9.99); break;
    case LevelsHandle::inWhite: p.inWhite = std::clamp(std::round(typed), 2.0, 255.0); break;
    case LevelsHandle::outBlack: p.outBlack = std::clamp(std::round(typed), 0.0, 255.0); break;
    case LevelsHandle::outWhite: p.outWhite = std::clamp(std::round(typed), 0.0, 255.0); break;
    }
    return c.copyWith(p);
}

void LevelsEdit::set(const LevelsChannel& c) {
    channel_ = c;
    if (cb_.onChanged) cb_.onChanged(c, false);
}

void LevelsEdit::dragStart(QPointF p) {
    const auto h = geo_.nearest(channel_, p);
    // A press that picks nothing opens no undo step and gives no haptic tap.
    if (!h) return;
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    // Later moves follow this handle even when the pointer passes over another one.
    drag_ = h;
    set(geo_.moveTo(channel_, *h, p.x()));
}

void LevelsEdit::dragUpdate(QPointF p) {
    if (!drag_ || !geo_.usable() || !std::isfinite(p.x())) return;
    set(geo_.moveTo(channel_, *drag_, p.x()));
}

void LevelsEdit::doubleTap() {
    // Runs even when the channel is already at its default, so that case opens a step as well.
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    set(LevelsChannel{});
}

void LevelsEdit::fieldStart() {
    if (cb_.onCheckpoint) cb_.onCheckpoint();
}

void LevelsEdit::fieldSubmit(LevelsHandle field, double typed) { set(levelsWithField(channel_, field, typed)); }

}  // namespace tessaro
