/*
 * Draws one frame of a transition between two small built-in scenes, A going out and B coming in,
 * at a progress t that runs from 0 to 1. paint gathers size, progress and pixel scale in a Ctx,
 * looks up the drawing function by transition id and runs it inside a rounded frame. Those
 * functions move, clip and blend the scenes, going through layer when they need an offscreen
 * image. Layers take their images from a per-thread pool indexed by nesting depth. Scattered
 * effects use a fixed hash instead of random numbers, so repainting the same t gives the same
 * picture.
 */
#include "features/editor/presentation/panels/transition_painter.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "core/ui/kv_paint.h"
#include "model/easing_curves.h"
#include "features/catalog/domain/transition_catalog.h"
#include "toolkit/canvas/color_ops.h"
#include "toolkit/canvas/image_filters.h"

namespace tessaro {
namespace transition_painter_impl {
namespace {

constexpr double kPi = std::numbers::pi;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Reads 0xAARRGGBB with its alpha; building a QColor straight from the number would drop the alpha
// and make it opaque.
QColor argb(std::uint32_t v) { return QColor::fromRgba(v); }

using Draw = std::function<void()>;
using Filter = std::function<void(QImage&)>;

// Layer images are reused from paint to paint; layers nest only a few deep.
constexpr int kMaxDepth = 8;
// One image and one mask for each nesting depth. A slot is in use from the start of a layer until
// it has been composited, so a nested layer has to take the next one.
struct LayerPool {
    std::array<QImage, kMaxDepth> images;
    std::array<QImage, kMaxDepth> masks;
};
LayerPool& pool() {
    // Each thread has its own set, so painting on two threads does not share images.
    thread_local LayerPool p;
    return p;
}

// Reallocates when size or format differ and otherwise reuses the memory. The clearing cannot be
// skipped, as the slot still holds the previous drawing. The returned reference is good until the
// slot is asked for again.
QImage& pooled(QImage& slot, const QSize& size) {
    if (slot.size() != size || slot.format() != QImage::Format_ARGB32_Premultiplied)
        slot = QImage(size, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
    return slot;
}

// The state of one paint. t is the progress, pk rises from 0 at both ends to 1 halfway, u is a
// length that scales with the height, and dpr is device pixels per unit. layer swaps p for its own
// painter while drawing, so drawing code must go through c.p each time and not keep a painter.
struct Ctx {
    QPainter* p = nullptr;
    double w = 0, h = 0, t = 0, pk = 0, u = 1, dpr = 1;
    std::optional<TransitionDirection> dir;
    int depth = 0;

    QRectF R() const { return {0, 0, w, h}; }
    QPointF c() const { return {w / 2, h / 2}; }
    double D() const { return std::sqrt(w * w + h * h); }
    // Rounded up and at least one pixel each way, so a tiny frame still gets a valid image.
    QSize pixels() const {
        return {std::max(1, static_cast<int>(std::ceil(w * dpr))), std::max(1, static_cast<int>(std::ceil(h * dpr)))};
    }
};

// A layer covers R, or only the device pixels of `bounds` when the drawing cannot reach
// beyond them (a clip's shape).
struct LayerArea {
    QPoint origin;  // device pixels
    QSize size;
};

LayerArea areaOf(const Ctx& c, const std::optional<QRectF>& bounds) {
    const QSize full = c.pixels();
    if (!bounds) return {{0, 0}, full};
    const QRectF r = bounds->intersected(c.R());
    if (r.isEmpty()) return {{0, 0}, {0, 0}};
    const int x0 = std::max(0, static_cast<int>(std::floor(r.left() * c.dpr)));
    const int y0 = std::max(0, static_cast<int>(std::floor(r.top() * c.dpr)));
    const int x1 = std::min(full.width(), static_cast<int>(std::ceil(r.right() * c.dpr)));
    const int y1 = std::min(full.height(), static_cast<int>(std::ceil(r.bottom() * c.dpr)));
    return {{x0, y0}, {std::max(0, x1 - x0), std::max(0, y1 - y0)}};
}

void setupPainter(QPainter& q, const Ctx& c, const LayerArea& area) {
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin is in device pixels, so this shift has to come before the scaling; the other way
    // round it would be multiplied by dpr.
    q.translate(-area.origin.x(), -area.origin.y());
    q.scale(c.dpr, c.dpr);
}

// An offscreen image of R, optionally filtered, composited back with an opacity and a mode.
void layer(Ctx& c, double opacity, const Draw& draw, const std::function<void(QImage&, const LayerArea&)>& filter = {},
           QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver,
           const std::optional<QRectF>& bounds = std::nullopt) {
    const double a = clamp01(opacity);
    // At zero opacity, or when nested too deep, the draw callback is not run at all.
    if (a <= 0 || c.depth >= kMaxDepth) return;
    const LayerArea area = areaOf(c, bounds);
    if (area.size.isEmpty()) return;
    QImage& img = pooled(pool().images[c.depth], area.size);
    // Raised before drawing, so a layer opened by the callback uses the next slot and does not
    // clear this one.
    ++c.depth;
    {
        // The inner scope ends this painter before the filter touches the image's pixels. The
        // outer painter is put back in c.p by then, ready for compositing.
        QPainter q(&img);
        setupPainter(q, c, area);
        QPainter* outer = c.p;
        c.p = &q;
        draw();
        c.p = outer;
    }
    if (filter) filter(img, area);
    --c.depth;
    c.p->save();
    // Multiplied into the opacity already set, so nested fades combine.
    c.p->setOpacity(c.p->opacity() * a);
    c.p->setCompositionMode(mode);
    // The pixel area is divided by dpr to get back to logical units, which puts the image where
    // its drawing would have gone.
    c.p->drawImage(QRectF(area.origin.x() / c.dpr, area.origin.y() / c.dpr, img.width() / c.dpr, img.height() / c.dpr),
                   img);
    c.p->restore();
}

std::function<void(QImage&, const LayerArea&)> whole(const Filter& f) {
    // An empty filter must stay empty: wrapped, it would look callable to layer and throw when
    // called.
    if (!f) return {};
    return [f](QImage& img, const LayerArea&) { f(img); };
}

// The raster engine clips paths without anti-aliasing: draw into a layer and keep only what
// the anti-aliased path covers.
void maskWith(const Ctx& c, QImage& img, const LayerArea& area, const QPainterPath& path, int slot) {
    // The mask has its own slot, since img is itself a pooled image. DestinationIn then scales
    // each pixel of img by the alpha of the mask, which gives soft edges.
    QImage& mask = pooled(pool().masks[slot], img.size());
    {
        QPainter q(&mask);
        setupPainter(q, c, area);
        q.fillPath(path, Qt::black);
    }
    QPainter q(&img);
    q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    q.drawImage(0, 0, mask);
}

void clipped(Ctx& c, const QPainterPath& path, const Draw& draw) {
    if (path.isEmpty()) return;
    // Read before layer raises the depth, so the mask slot is the one matching this layer's image.
    const int slot = c.depth;
    layer(
        c, 1, draw, [&](QImage& img, const LayerArea& area) { maskWith(c, img, area, path, slot); },
        QPainter::CompositionMode_SourceOver, path.controlPointRect().adjusted(-1, -1, 1, 1));
}

QPainterPath rectPath(const QRectF& r) {
    QPainterPath p;
    p.addRect(r);
    return p;
}

Filter blurFilter(const Ctx& c, double sigmaX, double sigmaY) {
    // Sigmas arrive in logical units and are blurred in device pixels. Under 0.1 pixel an axis
    // counts as sharp, and with both sharp there is no filter; the negated comparison also sorts
    // out NaN.
    const double sx = sigmaX * c.dpr, sy = sigmaY * c.dpr;
    if (!(sx >= 0.1) && !(sy >= 0.1)) return {};
    return [sx, sy](QImage& img) { tk::gaussianBlur(img, sx >= 0.1 ? sx : 0, sy >= 0.1 ? sy : 0, tk::BlurEdge::clamp); };
}

// The rectangle may lie partly or wholly outside the frame, which is how scenes slide in and out.
void A(Ctx& c, const QRectF& r) { TransitionPreviewPainter::frameA(*c.p, r); }
void B(Ctx& c, const QRectF& r) { TransitionPreviewPainter::frameB(*c.p, r); }
void A(Ctx& c) { A(c, c.R()); }
void B(Ctx& c) { B(c, c.R()); }
void scene(Ctx& c, bool b, const QRectF& r) { b ? B(c, r) : A(c, r); }

void layerB(Ctx& c, double alpha, const Draw& draw) { layer(c, alpha, draw); }

// A stays opaque underneath while B fades in: at t = 0.25 B has a quarter of the weight. Also used
// for ids without a drawing function.
void dissolve(Ctx& c) {
    A(c);
    layerB(c, c.t, [&] { B(c); });
}

void fill(Ctx& c, const QColor& colour) { c.p->fillRect(c.R(), colour); }

// The colour covers A until it is solid at t = 0.5, then uncovers B, so the change of scene falls
// where nothing shows through. At 0.25 and at 0.75 the veil is half opaque.
void veil(Ctx& c, std::uint32_t colour) {
    if (c.t >= 0.5) {
        B(c);
        fill(c, kvWithAlpha(argb(colour), (1 - c.t) * 2));
    } else {
        A(c);
        fill(c, kvWithAlpha(argb(colour), 2 * c.t));
    }
}

// Turns and scales a scene about the frame's centre. The angle is in radians and converted to the
// degrees QPainter expects.
void turned(Ctx& c, double angle, double scale, bool sceneB) {
    c.p->save();
    c.p->translate(c.w / 2, c.h / 2);
    c.p->rotate(angle * 180 / kPi);
    // Spinning shrinks a scene to zero at one end, and a zero scale could not be inverted.
    const double s = std::max(scale, 0.001);
    c.p->scale(s, s);
    c.p->translate(-c.w / 2, -c.h / 2);
    scene(c, sceneB, c.R());
    c.p->restore();
}
void scaled(Ctx& c, double s, bool sceneB) { turned(c, 0, s, sceneB); }

// Draws A everywhere and B inside the path; an empty path leaves A alone, which is what happens at
// the start of most reveals.
void revealThrough(Ctx& c, const QPainterPath& path) {
    A(c);
    clipped(c, path, [&] { B(c); });
}

// ---- fades ----

void lumaFade(Ctx& c) {
    B(c);
    // The last row computes alpha from the colour, so the bright parts of A vanish before the dark
    // ones. The three weights add up to -4, and 4 times 255 is 1020: white reaches zero alpha at t
    // = 1/6 and black at t = 5/6.
    const tk::ColorMatrix20 m{1, 0, 0, 0, 0,  //
                              0, 1, 0, 0, 0,  //
                              0, 0, 1, 0, 0,  //
                              -0.8504, -2.8608, -0.2888, 0, (1.25 - 1.5 * c.t) * 1020};
    layer(c, 1, [&] { A(c); }, whole([m](QImage& img) { tk::applyColorMatrix(img, m); }));
}

void flash(Ctx& c) {
    scene(c, c.t >= 0.5, c.R());
    // The white reaches full strength at pk = 0.625, well before the middle, so the cut between
    // scenes at t = 0.5 lies under it.
    fill(c, kvWithAlpha(Qt::white, 1.6 * c.pk));
}

// ---- slides and wipes ----

TransitionDirection dirOr(const Ctx& c, TransitionDirection fallback) { return c.dir.value_or(fallback); }

// The offset of one whole frame in the given direction; y grows downwards, so up is negative.
QPointF towards(const Ctx& c, TransitionDirection d) {
    switch (d) {
        case TransitionDirection::left: return {-c.w, 0};
        case TransitionDirection::right: return {c.w, 0};
        case TransitionDirection::up: return {0, -c.h};
        default: return {0, c.h};
    }
}

// Both scenes move together, edge to edge. Going left at t = 0.25, A is a quarter frame to the
// left and B three quarters to the right.
void push(Ctx& c) {
    const QPointF v = towards(c, dirOr(c, TransitionDirection::down));
    A(c, c.R().translated(v * c.t));
    B(c, c.R().translated(v * (c.t - 1)));
}

void cover(Ctx& c) {
    // Negated, so B starts on the side opposite to its movement and travels in the named
    // direction.
    const QPointF v = -towards(c, dirOr(c, TransitionDirection::down));
    A(c);
    B(c, c.R().translated(v * (1 - c.t)));
}

void reveal(Ctx& c) {
    const QPointF v = towards(c, dirOr(c, TransitionDirection::down));
    B(c);
    A(c, c.R().translated(v * c.t));
}

void whipPan(Ctx& c) {
    const double e = TransitionPreviewPainter::easeInOut(c.t);
    // The blur is strongest halfway, with 5% of the width, and gone at both ends.
    const double sigma = 0.05 * c.w * c.pk;
    layer(
        c, 1,
        [&] {
            A(c, c.R().translated(-c.w * e, 0));
            B(c, c.R().translated(c.w * (1 - e), 0));
        },
        whole(sigma > 0.05 ? blurFilter(c, sigma, 0.001) : Filter{}));
}

void slideBounce(Ctx& c) {
    A(c);
    fill(c, kvWithAlpha(Qt::black, 0.35 * c.t));
    const double e = TransitionPreviewPainter::easeOutBack(c.t);
    // An eased value above 1 carries B past its resting place to the left, and the darkened A
    // shows in the strip it leaves.
    B(c, c.R().translated(c.w * (1 - e), 0));
}

// B grows from the edge opposite to the direction: going left at t = 0.25 it covers the rightmost
// quarter.
void wipe(Ctx& c) {
    QRectF r;
    switch (dirOr(c, TransitionDirection::down)) {
        case TransitionDirection::left: r = QRectF(QPointF(c.w * (1 - c.t), 0), QPointF(c.w, c.h)); break;
        case TransitionDirection::right: r = QRectF(QPointF(0, 0), QPointF(c.w * c.t, c.h)); break;
        case TransitionDirection::up: r = QRectF(QPointF(0, c.h * (1 - c.t)), QPointF(c.w, c.h)); break;
        default: r = QRectF(QPointF(0, 0), QPointF(c.w, c.h * c.t)); break;
    }
    revealThrough(c, rectPath(r));
}

void split(Ctx& c, bool horizontal) {
    struct Half {
        QRectF rect;
        QPointF offset;
    };
    const Half halves[2] = {
        horizontal ? Half{QRectF(QPointF(0, 0), QPointF(c.w / 2, c.h)), QPointF(-(c.w / 2) * c.t, 0)}
                   : Half{QRectF(QPointF(0, 0), QPointF(c.w, c.h / 2)), QPointF(0, -(c.h / 2) * c.t)},
        horizontal ? Half{QRectF(QPointF(c.w / 2, 0), QPointF(c.w, c.h)), QPointF((c.w / 2) * c.t, 0)}
                   : Half{QRectF(QPointF(0, c.h / 2), QPointF(c.w, c.h)), QPointF(0, (c.h / 2) * c.t)}};
    B(c);
    // Clip and picture move by the same offset, so each half of A carries its own part of the
    // image out; at t = 1 both are just outside the frame.
    for (const Half& half : halves)
        clipped(c, rectPath(half.rect.translated(half.offset)), [&] { A(c, c.R().translated(half.offset)); });
}

void stripes(Ctx& c) {
    const double s = c.w / 10;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);  // the half-point overlaps must not cancel out
    for (int i = 0; i < 10; ++i) {
        // Each stripe starts 0.04 after the one before and takes 0.6, so the last runs from 0.36
        // to 0.96. Even stripes grow from the top and odd ones from the bottom.
        const double J = clamp01((c.t - 0.04 * i) / 0.6);
        const double L = TransitionPreviewPainter::easeOut(J);
        if (!(L > 0)) continue;
        if (i % 2 == 0) path.addRect(QRectF(QPointF(i * s, 0), QPointF(i * s + s + 0.5, L * c.h)));
        else path.addRect(QRectF(QPointF(i * s, (1 - L) * c.h), QPointF(i * s + s + 0.5, c.h)));
    }
    revealThrough(c, path);
}

// Draws a curtain of width x from each side of the rectangle, in five folds of x / 5 shaded dark,
// bright, dark. The extra half unit on a fold closes the seam to the next.
void curtainSides(Ctx& c, const QRectF& rect, double x) {
    if (x <= 0.01) return;
    const double a = std::max(0.02 * rect.width(), 1.0);
    const double L = rect.left(), Rr = rect.right();
    const double fw = x / 5;
    for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < 5; ++j) {
            const double left = side == 0 ? L + j * fw : Rr - (j + 1) * fw;
            const QRectF fold(left, rect.top(), fw + 0.5, rect.height());
            QLinearGradient g(QPointF(fold.left(), 0), QPointF(fold.right(), 0));
            g.setColorAt(0, argb(0xFF5E0812));
            g.setColorAt(0.5, argb(0xFFC0202F));
            g.setColorAt(1, argb(0xFF5E0812));
            c.p->fillRect(fold, g);
        }
        // A shadow falls from the inner edge of each side towards the middle, darkest at the
        // curtain.
        QRectF shadow;
        QLinearGradient g;
        if (side == 0) {
            shadow = QRectF(QPointF(L + x, rect.top()), QPointF(L + x + a, rect.bottom()));
            g = QLinearGradient(QPointF(L + x, 0), QPointF(L + x + a, 0));
        } else {
            shadow = QRectF(QPointF(Rr - x - a, rect.top()), QPointF(Rr - x, rect.bottom()));
            g = QLinearGradient(QPointF(Rr - x, 0), QPointF(Rr - x - a, 0));
        }
        g.setColorAt(0, argb(0x99000000));
        g.setColorAt(1, argb(0x00000000));
        c.p->fillRect(shadow, g);
    }
}

void curtain(Ctx& c) {
    scene(c, c.t >= 0.5, c.R());
    // Halfway each side is half a frame wide, so the curtain is closed when the scenes are
    // swapped.
    curtainSides(c, c.R(), (c.w / 2) * TransitionPreviewPainter::smooth(c.pk));
}

// ---- zoom, spin and shapes ----

void zoomIn(Ctx& c) {
    scaled(c, 1 + 0.6 * c.t, false);
    // B shrinks from 1.35 to exactly 1, so the last frame is the plain scene without a jump.
    layerB(c, c.t, [&] { scaled(c, 1.35 - 0.35 * c.t, true); });
}

void zoomOut(Ctx& c) {
    // A shrinks to 0.65 and no longer fills the frame, so the ground behind it has to be painted.
    fill(c, Qt::black);
    scaled(c, 1 - 0.35 * c.t, false);
    layerB(c, c.t, [&] { scaled(c, 1.35 - 0.35 * c.t, true); });
}

void zoomBlur(Ctx& c) {
    const double sigma = 4 * c.pk * c.u;
    layer(
        c, 1,
        [&] {
            const double g = std::min(2 * c.t, 1.0);
            scaled(c, 1 + 0.5 * TransitionPreviewPainter::easeIn(g), false);
            // B appears at once at the middle, when A has grown to 1.5 and B starts from the same
            // 1.5. The matching scales and the strongest blur fall together at the cut.
            const double o = c.t >= 0.5 ? 1 : 0;
            layerB(c, o, [&] {
                scaled(c, 1 + 0.5 * (1 - TransitionPreviewPainter::easeOut(std::max(2 * c.t - 1, 0.0))), true);
            });
        },
        whole(blurFilter(c, sigma, sigma)));
}

// The sign s sets the sense of rotation. A turns half a circle while shrinking away, and B starts
// half a circle back, so that it arrives upright and full size at t = 1.
void spin(Ctx& c, double s) {
    fill(c, Qt::black);
    turned(c, s * kPi * c.t, 1 - c.t, false);
    layerB(c, c.t, [&] { turned(c, s * kPi * (c.t - 1), c.t, true); });
}

void circle(Ctx& c) {
    QPainterPath path;
    // The diameter ends at the frame's diagonal, so the circle reaches the corners exactly at t =
    // 1.
    const double d = c.t * c.D();
    path.addEllipse(c.c(), d / 2, d / 2);
    revealThrough(c, path);
}

void diamond(Ctx& c) {
    // A corner lies w / 2 across and h / 2 down from the centre, and this diamond reaches it when
    // d is their sum, at t = 1.
    const double d = c.t * (c.w + c.h) / 2;
    const QPointF o = c.c();
    QPainterPath path;
    path.moveTo(o.x(), o.y() - d);
    path.lineTo(o.x() + d, o.y());
    path.lineTo(o.x(), o.y() + d);
    path.lineTo(o.x() - d, o.y());
    path.closeSubpath();
    revealThrough(c, path);
}

void clock(Ctx& c) {
    const QPointF o = c.c();
    QPainterPath path;
    path.moveTo(o);
    for (int k = 0; k <= 48; ++k) {
        const double a = k * (2 * kPi * c.t) / 48 - kPi / 2;
        path.lineTo(o + (c.w + c.h) * QPointF(std::cos(a), std::sin(a)));
    }
    path.closeSubpath();
    revealThrough(c, path);
}

void blinds(Ctx& c) {
    const double b = c.h / 6;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Six slats, each filled from its own top edge, so they all finish together at t = 1.
    for (int k = 0; k < 6; ++k) path.addRect(QRectF(QPointF(0, k * b), QPointF(c.w, k * b + c.t * b)));
    revealThrough(c, path);
}

void checker(Ctx& c) {
    const double cw = c.w / 8, ch = c.h / 5;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int m = 0; m < 8; ++m)
        for (int r = 0; r < 5; ++r) {
            // Every second square waits 0.35, and each column adds a little, up to 0.2625. The
            // last squares therefore start at 0.6125 and are done at 0.9625.
            const double delay = ((m + r) % 2) * 0.35 + (m / 8.0) * 0.3;
            const double J = clamp01((c.t - delay) / 0.35);
            if (!(J > 0)) continue;
            // Squares grow from their centres; the extra half unit hides hairlines between full
            // ones.
            const double rw = cw * J + 0.5, rh = ch * J + 0.5;
            path.addRect(QRectF((m + 0.5) * cw - rw / 2, (r + 0.5) * ch - rh / 2, rw, rh));
        }
    revealThrough(c, path);
}

void iris(Ctx& c) {
    fill(c, Qt::black);
    // Falls from 1 to 0 and rises again, so the opening closes on A, leaves black at the middle
    // and opens on B.
    const double x = c.t < 0.5 ? 1 - 2 * c.t : 2 * c.t - 1;
    const double radius = (c.D() / 2) * TransitionPreviewPainter::smooth(x);
    QPainterPath path;
    path.addEllipse(c.c(), radius, radius);
    clipped(c, path, [&] { scene(c, c.t >= 0.5, c.R()); });
}

void star(Ctx& c) {
    // At t = 1 the inner points are 0.45 times 1.15, or 0.5175 of the diagonal, from the centre.
    // That is over half, so even the notches clear the corners.
    const double ro = 1.15 * c.t * c.D();
    revealThrough(c, TransitionPreviewPainter::starPath(c.c(), ro, 0.45 * ro, 0.6 * c.t));
}

void heart(Ctx& c) {
    revealThrough(c, TransitionPreviewPainter::heartPath(c.c(), std::max(c.w, c.h) * 3 * c.t * c.t));
}

void tiles(Ctx& c) {
    A(c);
    const double rh = c.h / 4, cw = c.w / 6;
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 6; ++k) {
            // Each tile starts at its own time below 0.6 and takes 0.4, so all have landed by t =
            // 1.
            const double r = TransitionPreviewPainter::hash2(k, j + 40);
            const double J = clamp01((c.t - 0.6 * r) / 0.4);
            if (J <= 0) continue;
            // The tile drops from 0.6 of the height above its place and slows down as it lands.
            const double dy = -std::pow(1 - J, 3) * c.h * 0.6;
            const QRectF cell(QPointF(k * cw, j * rh), QPointF(k * cw + cw + 0.5, j * rh + rh + 0.5));
            // A tile is fully opaque after the first quarter of its fall. Clip and scene share the
            // shift, so it carries its own piece of B.
            layerB(c, std::min(4 * J, 1.0),
                   [&] { clipped(c, rectPath(cell.translated(0, dy)), [&] { B(c, c.R().translated(0, dy)); }); });
        }
}

// ---- effects ----

void blur(Ctx& c) {
    // The sine is zero at both ends, which keeps the first and last frames sharp; the factor u
    // ties the strength to the frame's height.
    const double sigma = std::sin(kPi * c.t) * 5 * c.u;
    layer(c, 1, [&] { dissolve(c); }, whole(blurFilter(c, sigma, sigma)));
}

void glitch(Ctx& c) {
    const bool mainB = c.t >= 0.5;
    // Splits the progress into twelve steps. The bands below are hashed from this number, so they
    // hold still within a step and jump at the next.
    const int i = static_cast<int>(std::floor(12 * c.t));
    fill(c, Qt::black);
    const double off = 0.04 * c.w * c.pk;
    struct Pass {
        int channel;
        double shift;
    };
    // Green stays put while red and blue move apart. Adding the three passes over black restores
    // the full picture where they agree and leaves coloured fringes where they do not.
    for (const Pass pass : {Pass{1, 0.0}, Pass{0, off}, Pass{2, -off}}) {
        // The matrix that keeps one channel and the alpha: on premultiplied pixels that is
        // clearing the other two channels.
        const QRgb keep = pass.channel == 0 ? 0xFFFF0000u : pass.channel == 1 ? 0xFF00FF00u : 0xFF0000FFu;
        layer(
            c, 1, [&] { scene(c, mainB, c.R().translated(pass.shift, 0)); },
            [keep](QImage& img, const LayerArea&) {
                for (int y = 0; y < img.height(); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                    for (int x = 0; x < img.width(); ++x) row[x] &= keep;
                }
            },
            QPainter::CompositionMode_Plus);
    }
    // Seven candidate bands; those with a small shift are skipped. The others are 3% to 13% of the
    // height, move sideways by up to 12% of the width, and some show the other scene.
    for (int k = 0; k <= 6; ++k) {
        const double J = TransitionPreviewPainter::hash2(i + 3 * k, 13) * 2 - 1;
        if (std::abs(J) < 0.35) continue;
        const double bh = (TransitionPreviewPainter::hash2(i + k, 17) * 0.1 + 0.03) * c.h;
        const double top = TransitionPreviewPainter::hash2(2 * i + k, 19) * c.h - bh / 2;
        const bool bandB = TransitionPreviewPainter::hash2(i, k) > 0.6 ? !mainB : mainB;
        const QRectF band(QPointF(0, top), QPointF(c.w, top + bh));
        clipped(c, rectPath(band), [&] { scene(c, bandB, c.R().translated(J * c.w * 0.12 * c.pk, 0)); });
    }
}

void pixelate(Ctx& c) {
    // The block size in points: a height of 34 as the shorter side gives about 6.7 halfway. Near 1
    // the filter is left out, as blocks of one point change nothing.
    const double b = std::min(c.w, c.h) / 6 * c.pk + 1;
    Filter filter;
    if (b > 1.05) {
        const double bd = b * c.dpr;  // blocks of b points
        filter = [bd](QImage& img) {
            const int sw = std::max(1, static_cast<int>(std::ceil(img.width() / bd)));
            const int sh = std::max(1, static_cast<int>(std::ceil(img.height() / bd)));
            // Has a slot of its own, because the pool's image at this depth is the very one being
            // filtered.
            thread_local QImage smallSlot;
            QImage& small = pooled(smallSlot, QSize(sw, sh));
            {
                QPainter q(&small);
                q.setRenderHint(QPainter::SmoothPixmapTransform);
                q.scale(1 / bd, 1 / bd);
                q.drawImage(0, 0, img);
            }
            // Each pixel takes the colour of its block in the shrunken copy. The min keeps the
            // index inside that copy if the division rounds up to its edge.
            for (int y = 0; y < img.height(); ++y) {
                auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
                const auto* in = reinterpret_cast<const QRgb*>(
                    small.constScanLine(std::min(sh - 1, static_cast<int>(std::floor(y / bd)))));
                for (int x = 0; x < img.width(); ++x) out[x] = in[std::min(sw - 1, static_cast<int>(std::floor(x / bd)))];
            }
        };
    }
    layer(c, 1, [&] { dissolve(c); }, whole(filter));
}

void ripple(Ctx& c) {
    dissolve(c);
    // Four rings follow each other at a distance of gap. The front one travels three gaps past the
    // corners, so that the last one reaches them at t = 1.
    const double r0 = c.D() / 2, gap = r0 / 4, reach = r0 + 3 * gap, front = c.t * reach;
    for (int k = 0; k < 4; ++k) {
        const double radius = front - k * gap;
        if (!(radius > 0)) continue;
        const double alpha = clamp01((1 - radius / reach) * 0.45 * c.pk);
        QPen pen(kvWithAlpha(Qt::white, alpha), std::max(c.h / 24, 1.0));
        c.p->save();
        c.p->setPen(pen);
        c.p->setBrush(Qt::NoBrush);
        c.p->drawEllipse(c.c(), radius, radius);
        c.p->restore();
    }
}

void disintegrate(Ctx& c) {
    const double cw = c.w / 24, ch = c.h / 15;
    QPainterPath switched, switching;
    switched.setFillRule(Qt::WindingFill);
    switching.setFillRule(Qt::WindingFill);
    for (int m = 0; m < 24; ++m)
        for (int s = 0; s < 15; ++s) {
            const double r = TransitionPreviewPainter::hash2(m, s);
            // A cell starts to switch at a hashed time below 0.85 and takes 0.15, so all are done
            // by t = 1.
            const double J = clamp01((c.t - 0.85 * r) / 0.15);
            const QRectF cell(QPointF(m * cw, s * ch), QPointF(m * cw + cw + 0.5, s * ch + ch + 0.5));
            // The 360 cells are gathered into two paths, finished and in progress, so two masks do
            // the work instead of one for each cell. Cells in progress show B at half opacity.
            if (J >= 1) switched.addRect(cell);
            else if (J > 0) switching.addRect(cell);
        }
    A(c);
    clipped(c, switched, [&] { B(c); });
    clipped(c, switching, [&] { layerB(c, 0.5, [&] { B(c); }); });
}

void morph(Ctx& c) {
    const double sigma = 4 * c.pk * c.u;
    layer(
        c, 1,
        [&] {
            // The scenes tilt in opposite directions and swell to 1.22 halfway, then return to
            // rest, while B fades in on a curve that is slow at both ends.
            turned(c, 0.12 * c.pk, 1 + 0.22 * c.pk, false);
            layerB(c, c.t * c.t * (3 - 2 * c.t), [&] { turned(c, -0.12 * c.pk, 1 + 0.22 * c.pk, true); });
        },
        whole(blurFilter(c, sigma, sigma)));
}

// ---- light and pages ----

void screenFill(Ctx& c, const QBrush& brush) {
    c.p->save();
    c.p->setCompositionMode(QPainter::CompositionMode_Screen);
    c.p->fillRect(c.R(), brush);
    c.p->restore();
}

void lightLeak(Ctx& c) {
    dissolve(c);
    // The glow drifts from 20% to 80% of the width while its strength rises and falls with the
    // sine.
    QRadialGradient g(QPointF(c.w * (0.2 + 0.6 * c.t), 0.7 * c.h), 1.1 * std::min(c.w, c.h));
    g.setColorAt(0, kvWithAlpha(QColor(255, 140, 51), std::sin(kPi * c.t)));
    g.setColorAt(1, argb(0x00FF3366));
    screenFill(c, g);
}

void flare(Ctx& c) {
    scene(c, c.t >= 0.5, c.R());
    // Squaring keeps the flare weak until close to the middle: at pk = 0.5 it has a quarter of its
    // strength.
    const double v = clamp01(c.pk * c.pk);
    const QPointF q(c.w / 2, 0.45 * c.h);
    const double rot = 0.6 * c.t;
    c.p->save();
    c.p->setPen(Qt::NoPen);
    c.p->setBrush(kvWithAlpha(QColor(255, 250, 230), 0.55 * v));
    // Twelve thin triangles 30 degrees apart, turning slowly with t. Their lengths are hashed from
    // the ray number alone, so they do not flicker between frames.
    for (int k = 0; k < 12; ++k) {
        const double len = (TransitionPreviewPainter::hash2(k, 3) * 0.5 + 0.5) * (c.w + c.h) * v;
        const double a = k * kPi / 6 + rot;
        const QPointF tri[3] = {q, q + len * QPointF(std::cos(a - 0.04), std::sin(a - 0.04)),
                                q + len * QPointF(std::cos(a + 0.04), std::sin(a + 0.04))};
        c.p->drawPolygon(tri, 3);
    }
    c.p->restore();
    QRadialGradient g(q, 0.9 * std::min(c.w, c.h));
    g.setColorAt(0, kvWithAlpha(Qt::white, v));
    g.setColorAt(0.25, kvWithAlpha(QColor(255, 230, 180), 0.6 * v));
    g.setColorAt(1, argb(0x00FFFFFF));
    c.p->fillRect(c.R(), g);
}

void lightSweep(Ctx& c) {
    revealThrough(c, rectPath(QRectF(QPointF(0, 0), QPointF(c.t * c.w, c.h))));
    // The light begins 2% of the width behind the edge of B, so it covers the hard line of the
    // reveal.
    const double x0 = c.t * c.w - 0.02 * c.w;
    const QRectF band(QPointF(x0, 0), QPointF(x0 + 0.14 * c.w, c.h));
    QLinearGradient g(QPointF(band.left(), 0), QPointF(band.right(), 0));
    g.setColorAt(0, argb(0xF2FFFFFF));
    g.setColorAt(0.35, argb(0x66FFF1C2));
    g.setColorAt(1, argb(0x00FFFFFF));
    c.p->fillRect(band, g);
}

void filmBurn(Ctx& c) {
    // B fades in between t = 0.4 and 0.6, under the brightest part of the burn; smooth limits
    // values outside that span to 0 and 1.
    const double m = TransitionPreviewPainter::smooth((c.t - 0.4) / 0.2);
    A(c);
    layerB(c, m, [&] { B(c); });
    const double e = std::pow(c.pk, 1.5);
    const double big = std::max(c.w, c.h);
    const double a = clamp01(0.9 * e);
    const double grow = c.pk + 0.3;
    // Five glows whose places come from a hash without t, so they swell and fade where they are
    // instead of jumping about.
    for (int l = 0; l < 5; ++l) {
        using P = TransitionPreviewPainter;
        QRadialGradient g(QPointF(P::hash2(l, 5) * c.w, P::hash2(l, 7) * c.h), (P::hash2(l, 9) * 0.5 + 0.3) * big * grow);
        const int G = static_cast<int>(std::lround((P::hash2(l, 11) * 0.3 + 0.45) * 255));
        g.setColorAt(0, kvWithAlpha(QColor(255, G, 26), a));
        g.setColorAt(1, argb(0x00FF3300));
        screenFill(c, g);
    }
    // The fourth power confines this white-out to the middle: at pk = 0.5 its alpha is about 0.06.
    fill(c, kvWithAlpha(QColor(255, 247, 230), 0.9 * std::pow(c.pk, 4)));
}

// The fold is the diagonal line x + y = F. F falls from w + h to 0, so it moves from the bottom
// right corner to the top left one, and A remains on the side towards the top left.
void pageCurl(Ctx& c) {
    B(c);
    // The margin only carries the clip and band shapes beyond the frame; anything past w + 0.07 S
    // draws the same pixels, and smaller shapes rasterise faster.
    const double S = c.w + c.h, F = (1 - c.t) * S, mg = 1.5 * S;
    // A triangle whose long side is the fold: both of its end points add up to F.
    QPainterPath below;
    below.moveTo(F + mg, -mg);
    below.lineTo(-mg, F + mg);
    below.lineTo(-mg, -mg);
    below.closeSubpath();
    clipped(c, below, [&] { A(c); });
    const double s = 0.07 * S;
    const QPointF n(1 / std::sqrt(2.0), 1 / std::sqrt(2.0));
    const QPointF P(F / 2, F / 2);
    // Fills a strip parallel to the fold, lying between the offsets lo and hi from it, with a
    // gradient running along the fold's normal.
    auto band = [&](double lo, double hi, QPointF from, std::uint32_t c0, QPointF to, std::uint32_t c1) {
        QLinearGradient g(from, to);
        g.setColorAt(0, argb(c0));
        g.setColorAt(1, argb(c1));
        c.p->fillPath(TransitionPreviewPainter::strip(lo, hi, F, mg), g);
    };
    // From A outwards: a shadow on the part still lying flat, the back of the turned page, and the
    // shadow the page throws on B.
    band(-s, 0, P, 0x73000000, P - s * n, 0x00000000);
    band(0, s, P, 0xFFF4F0EA, P + s * n, 0xFFB9B3AC);
    band(s, 2.2 * s, P + s * n, 0x66000000, P + 2.2 * s * n, 0x00000000);
}

void face(Ctx& c, double angle, double depth, bool sceneB) {
    c.p->save();
    // Passing true combines the matrix with the painter's present transform; replacing it would
    // lose the layer's offset and scale.
    c.p->setTransform(TransitionPreviewPainter::faceMatrix(c.w, c.h, angle, depth), true);
    scene(c, sceneB, c.R());
    // A face darkens as it turns away, from nothing when seen straight on to 0.55 edge-on; at 45
    // degrees it is about 0.39.
    const double shade = clamp01(std::abs(std::sin(angle)) * 0.55);
    if (shade > 0.01) c.p->fillRect(c.R(), kvWithAlpha(Qt::black, shade));
    c.p->restore();
}

void cube(Ctx& c) {
    fill(c, Qt::black);
    // The two faces stay 90 degrees apart, and the depth of half the width puts the axis in the
    // middle of the cube.
    face(c, -(kPi / 2) * c.t, c.w / 2, false);
    face(c, (1 - c.t) * kPi / 2, c.w / 2, true);
}

void flip(Ctx& c) {
    fill(c, Qt::black);
    // With depth 0 the picture turns about its own middle. It is edge-on at t = 0.5, where the
    // scenes are swapped.
    if (c.t >= 0.5) face(c, (1 - (c.t - 0.5) * 2) * kPi / 2, 0, true);
    else face(c, 2 * c.t * (-kPi / 2), 0, false);
}

using Family = void (*)(Ctx&);

// Maps transition ids to drawing functions. Variants that differ in direction share one function,
// which reads the direction paint took from the catalog, so a new one needs the right direction
// there as well as a line here. The lambdas capture nothing, which lets them convert to plain
// function pointers.
const std::unordered_map<std::string, Family>& families() {
    static const std::unordered_map<std::string, Family> table{
        {"dissolve", dissolve},
        {"fadeBlack", [](Ctx& c) { veil(c, 0xFF000000); }},
        {"fadeWhite", [](Ctx& c) { veil(c, 0xFFFFFFFF); }},
        {"dipColor", [](Ctx& c) { veil(c, 0xFFE8552B); }},
        {"flash", flash},
        {"lumaFade", lumaFade},
        {"slideLeft", push},
        {"slideRight", push},
        {"slideUp", push},
        {"slideDown", push},
        {"coverLeft", cover},
        {"coverRight", cover},
        {"coverUp", cover},
        {"coverDown", cover},
        {"revealLeft", reveal},
        {"revealRight", reveal},
        {"revealUp", reveal},
        {"revealDown", reveal},
        {"whipPan", whipPan},
        {"slideBounce", slideBounce},
        {"wipeLeft", wipe},
        {"wipeRight", wipe},
        {"wipeUp", wipe},
        {"wipeDown", wipe},
        {"splitH", [](Ctx& c) { split(c, true); }},
        {"splitV", [](Ctx& c) { split(c, false); }},
        {"stripes", stripes},
        {"curtain", curtain},
        {"zoomIn", zoomIn},
        {"zoomOut", zoomOut},
        {"zoomBlur", zoomBlur},
        {"spinCW", [](Ctx& c) { spin(c, 1); }},
        {"spinCCW", [](Ctx& c) { spin(c, -1); }},
        {"circle", circle},
        {"diamond", diamond},
        {"clock", clock},
        {"blinds", blinds},
        {"checker", checker},
        {"iris", iris},
        {"star", star},
        {"heart", heart},
        {"tiles", tiles},
        {"blur", blur},
        {"glitch", glitch},
        {"pixelate", pixelate},
        {"ripple", ripple},
        {"disintegrate", disintegrate},
        {"morph", morph},
        {"lightLeak", lightLeak},
        {"flare", flare},
        {"lightSweep", lightSweep},
        {"filmBurn", filmBurn},
        {"pageCurl", pageCurl},
        {"cube3D", cube},
        {"flip3D", flip},
    };
    return table;
}

}  // namespace
}  // namespace transition_painter_impl

using namespace transition_painter_impl;

void TransitionPreviewPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    Ctx c;
    c.w = size.width();
    c.h = size.height();
    c.t = std::isfinite(t_) ? t_ : 0;
    // At t = 0.25 this gives 0.5, at 0.5 it gives 1, and at 0.75 again 0.5.
    c.pk = 1 - std::abs(2 * c.t - 1);
    c.u = c.h / 34;
    const double device = canvas.device() ? canvas.device()->devicePixelRatioF() : 1.0;
    // The root of the determinant is the mean scale of the transform: doubling both axes gives 4
    // and so 2. Multiplied by the screen's ratio it makes layers as fine as the pixels they land
    // on; a collapsed transform counts as 1.
    const double scale = std::sqrt(std::abs(canvas.worldTransform().determinant()));
    c.dpr = std::max(0.25, device * (scale > 0 ? scale : 1));
    // An id the catalog does not know leaves the direction empty, and the drawing functions then
    // fall back to down.
    if (const TransitionDef* def = TransitionCatalog::byId(id_)) c.dir = def->direction;
    c.p = &canvas;
    const auto& table = families();
    const auto it = table.find(id_);
    // An id without a drawing function is shown as a dissolve.
    const Family family = it == table.end() ? static_cast<Family>(dissolve) : it->second;
    // The whole frame goes through one layer so its rounded corners are anti-aliased.
    QPainterPath frame;
    frame.addRoundedRect(c.R(), 4, 4);
    clipped(c, frame, [&] { family(c); });
}

bool TransitionPreviewPainter::shouldRepaint(const TransitionPreviewPainter& old) const {
    if (old.id_ != id_) return true;
    // Two equal infinities would pass the comparison below as unchanged, so values that are not
    // finite ask for a repaint here.
    if (!std::isfinite(old.t_) || !std::isfinite(t_)) return true;
    return old.t_ != t_;
}

// All positions are fractions of r, so moving r moves the whole scene. The disc takes its radius
// from the height on both axes and stays round in any frame.
void TransitionPreviewPainter::frameA(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, argb(0xFFF6A23C));
    g.setColorAt(1, argb(0xFF8E2F2F));
    p.fillRect(r, g);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFFFFE9A8));
    p.drawEllipse(QPointF(r.left() + 0.3 * r.width(), r.top() + 0.36 * r.height()), 0.2 * r.height(), 0.2 * r.height());
    p.restore();
    p.fillRect(QRectF(QPointF(r.left(), r.top() + 0.74 * r.height()), r.bottomRight()), argb(0xFF4A1E1E));
}

void TransitionPreviewPainter::frameB(QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, argb(0xFF3FB5C9));
    g.setColorAt(1, argb(0xFF123A5A));
    p.fillRect(r, g);
    const double L = r.left(), T = r.top(), W = r.width(), H = r.height();
    // The outline begins and ends in the bottom corners, so the shape stands on the lower edge at
    // any size.
    const QPointF mountain[5] = {{L, r.bottom()},
                                 {L + 0.38 * W, T + 0.3 * H},
                                 {L + 0.62 * W, T + 0.62 * H},
                                 {L + 0.8 * W, T + 0.42 * H},
                                 {r.right(), r.bottom()}};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFF0B2238));
    p.drawPolygon(mountain, 5);
    p.restore();
}

// Turns two whole numbers into a fixed value from 0 up to, but not including, 1. The same pair
// gives the same value on each call, which keeps scattered pieces in place from frame to frame.
double TransitionPreviewPainter::hash2(int x, int y) {
    const double v = std::sin(static_cast<double>(x) * 127.1 + static_cast<double>(y) * 311.7) * 43758.5453;
    return v - std::floor(v);
}

double TransitionPreviewPainter::easeIn(double x) { return x * x * x; }
double TransitionPreviewPainter::easeOut(double x) { return 1 - std::pow(1 - x, 3); }
// Both halves give 0.5 at x = 0.5, so the curve has no jump there.
double TransitionPreviewPainter::easeInOut(double x) {
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}
// Limits its input first, so callers may pass values outside 0 to 1.
double TransitionPreviewPainter::smooth(double x) {
    const double c = std::clamp(x, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}
double TransitionPreviewPainter::easeOutBack(double x) { return kvBackOut(x); }

// Ten points 36 degrees apart, outer and inner by turns; without rotation the first one points
// straight up.
QPainterPath TransitionPreviewPainter::starPath(QPointF centre, double outer, double inner, double rotation) {
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        const double radius = k % 2 == 0 ? outer : inner;
        const double angle = rotation - std::numbers::pi / 2 + k * std::numbers::pi / 5;
        const QPointF pt = centre + radius * QPointF(std::cos(angle), std::sin(angle));
        if (k == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Two mirrored curves, from the tip 0.4 s below the centre to the notch 0.27 s above it and back.
QPainterPath TransitionPreviewPainter::heartPath(QPointF centre, double s) {
    const double cx = centre.x(), cy = centre.y();
    QPainterPath path;
    path.moveTo(cx, cy + 0.4 * s);
    path.cubicTo(cx - 0.6 * s, cy, cx - 0.45 * s, cy - 0.6 * s, cx, cy - 0.27 * s);
    path.cubicTo(cx + 0.45 * s, cy - 0.6 * s, cx + 0.6 * s, cy, cx, cy + 0.4 * s);
    path.closeSubpath();
    return path;
}

// The band between the lines x + y = fold + lo and x + y = fold + hi. The margin cancels in each
// corner's sum, so it lengthens the band without moving it.
QPainterPath TransitionPreviewPainter::strip(double lo, double hi, double fold, double margin) {
    QPainterPath path;
    path.moveTo(lo + fold + margin, -margin);
    path.lineTo(hi + fold + margin, -margin);
    path.lineTo(-margin, hi + fold + margin);
    path.lineTo(-margin, lo + fold + margin);
    path.closeSubpath();
    return path;
}

// Builds a row-major matrix for column vectors, so the steps apply from last to first: centre the
// face, push it out by depth, turn it about the vertical axis, pull it back, apply perspective,
// move it to its place. At angle 0 the depth steps cancel and the face is drawn unchanged.
std::array<double, 16> TransitionPreviewPainter::faceMatrix4(double w, double h, double angle, double depth) {
    using M = std::array<double, 16>;
    auto mul = [](const M& a, const M& b) {
        M r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
                r[i * 4 + j] = s;
            }
        return r;
    };
    auto translate = [](double x, double y, double z) {
        return M{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
    };
    const double cs = std::cos(angle), sn = std::sin(angle);
    const M ry{cs, 0, sn, 0, 0, 1, 0, 0, -sn, 0, cs, 0, 0, 0, 0, 1};
    M pe = translate(0, 0, 0);
    // Divides by 1 - z / (1.6 w), so what lies further back is drawn smaller: at z = -0.8 w the
    // divisor is 1.5 and the size two thirds.
    pe[3 * 4 + 2] = -1 / (1.6 * w);
    M m = translate(w / 2, h / 2, 0);
    m = mul(m, pe);
    m = mul(m, translate(0, 0, -depth));
    m = mul(m, ry);
    m = mul(m, translate(0, 0, depth));
    m = mul(m, translate(-w / 2, -h / 2, 0));
    return m;
}

// The z row and column can be dropped because the face is flat and its resulting depth is not
// used. QTransform multiplies row vectors, so the remaining entries go in transposed.
QTransform TransitionPreviewPainter::faceMatrix(double w, double h, double angle, double depth) {
    const auto m = faceMatrix4(w, h, angle, depth);
    auto at = [&](int r, int c) { return m[r * 4 + c]; };
    // Points in the plane z = 0: columns x, y and w of the 4 x 4 matrix, rows x, y and w.
    return QTransform(at(0, 0), at(1, 0), at(3, 0), at(0, 1), at(1, 1), at(3, 1), at(0, 3), at(1, 3), at(3, 3));
}

}  // namespace tessaro
