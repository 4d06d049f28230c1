/*
 * Draws a laid-out text layer at a moment of its animation and reports the rectangle it may touch.
 * Painting resolves style and layout, evaluates the state of each unit (or of the block as a
 * whole), and sends the drawing through a wrapper that applies movement, reveal, opacity and blur.
 * Inside it, split copies, shadows, fill and outline are stacked in an order that depends on the
 * outline's position. Blurred shadows and steady outlines are kept as pictures on the cached run,
 * so later frames can reuse them. The bounds share the unit state and transform helpers with
 * painting, so a change to one side must be matched on the other.
 */
#include "features/layers/render/text_painter.h"

#include "model/keyframes.h"

#include "toolkit/canvas/image_filters.h"

#include <QPainterPathStroker>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {
namespace {

// fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb would make the colour
// opaque.
QColor qcolor(Argb c) { return QColor::fromRgba(c); }


// Offset and blur are already multiplied by k() when a shadow is built in paintRun.
struct Shadow {
    QColor color;
    QPointF offset;
    double blur = 0;  // radius
};

// How one piece is drawn: drawSpan asks for one per piece and uses it in both its shadow and its
// glyph pass.
struct Look {
    QBrush brush;
    // Names the brush relative to the run when its outline may be kept as a picture; empty: drawn each time.
    std::string brushKey{};
    // When set, shadows are cast by the stroked shape too, not by the bare glyphs.
    double strokeWidth = 0;  // 0 fills the glyphs
    std::vector<Shadow> shadows{};
};

// A zero radius gives exactly 0, which callers test to skip blurring, while a positive one gives
// more than 0.5. A radius of 10 gives about 6.27.
double sigmaOf(double radius) { return radius > 0 ? 0.57735 * radius + 0.5 : 0; }

// Draws a picture made from a run, kept with the run: `paint` draws in run
// coordinates, the picture is blurred by `sigma` and drawn with the run's
// origin at `at`. Only under a plain scale-and-move transform; false otherwise
// (the caller then draws directly). Blurred pictures keep scales in steps of
// about 9 %: a scale animation reuses a few, each drawn scaled by the
// remainder, so the shape stays exact and only the blur is off, by under 5 %.
// Sharp pictures keep the exact scale and the half-pixel phase of their position.
bool drawPicture(QPainter& q, const LaidText& run, const std::string& look, QPointF at, double sigma,
                 const QRectF& reach, const std::function<void(QPainter&)>& paint) {
    const QTransform T = q.combinedTransform();
    // Type values grow with complexity, so this lets identity, translation and scaling through and
    // turns away rotation, shear and perspective.
    if (T.type() > QTransform::TxScale) return false;
    const auto step = [](double v) {
        const double a = std::abs(v);
        // Zero has no logarithm, so a vanishing scale is passed through unrounded.
        if (a < 1e-6) return v;
        // Eight steps per doubling: a scale of 1.5 has log2 0.585, times 8 is 4.68, rounded to 5,
        // which gives 2^(5/8), about 1.542. The sign is put back below so mirrored text stays
        // mirrored.
        const double r = std::exp2(std::round(std::log2(a) * 8) / 8);
        return v < 0 ? -r : r;
    };
    const bool sharp = sigma <= 0;
    const double sx = sharp ? T.m11() : step(T.m11()), sy = sharp ? T.m22() : step(T.m22());
    if (sharp) {
        // A sharp picture pays off only at a scale that holds: while a unit
        // scales from frame to frame, it is drawn directly.
        char seen[64];
        std::snprintf(seen, sizeof seen, "|%.6f|%.6f", sx, sy);
        // The first call at a scale leaves an empty marker and returns false; the next call at the
        // same scale finds it and goes on to make the picture. The "seen|" prefix keeps markers
        // apart from real pictures, whose looks start with "shadow|" or "stroke|".
        if (!run.picture("seen|" + look + seen)) {
            run.keepPicture("seen|" + look + seen, {});
            return false;
        }
    }
    const QPointF origin = T.map(at);
    QPointF base(std::floor(origin.x()), std::floor(origin.y()));
    QPointF phase;
    // The fraction becomes 0, 0.5 or 1, so the picture sits at most a quarter pixel off: x = 10.3
    // gives base 10 and phase 0.5, x = 10.8 gives phase 1.
    if (sharp) phase = QPointF(std::round((origin.x() - base.x()) * 2) / 2, std::round((origin.y() - base.y()) * 2) / 2);
    char key[96];
    // Whatever changes the pixels must be in this key or in `look`, or a stale picture would be
    // drawn. For a blurred picture the phase stays zero, so movement alone does not make a new
    // one.
    std::snprintf(key, sizeof key, "|%.4f|%.6f|%.6f|%.1f|%.1f", sigma, sx, sy, phase.x(), phase.y());
    const std::string fullKey = look + key;
    const LaidText::Picture* pic = run.picture(fullKey);
    if (!pic) {
        // Qt applies the left factor first: scale, then shift by the phase, which is in device
        // pixels.
        const QTransform toDevice = QTransform::fromScale(sx, sy) * QTransform::fromTranslate(phase.x(), phase.y());
        // The blur runs on device pixels, so sigma is scaled by the geometric mean of both axes:
        // scales 2 and 0.5 leave it unchanged.
        const double devSigma = sigma * std::sqrt(std::abs(sx * sy));
        // Three sigmas hold nearly all of a Gaussian, and two more pixels leave room for
        // antialiasing. A device sigma of 4 gives 14.
        const int m = int(std::ceil(3 * devSigma)) + 2;
        const QRect area = toDevice.mapRect(reach).adjusted(-m, -m, m, m).toAlignedRect();
        LaidText::Picture made;
        if (!area.isEmpty() && area.width() < 16384 && area.height() < 16384) {
            made.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents, so it must be cleared before drawing.
            made.image.fill(Qt::transparent);
            QPainter l(&made.image);
            l.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            // Shifts the area's top-left to pixel (0, 0); made.offset keeps that corner so the
            // picture can be put back relative to the run.
            l.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
            paint(l);
            // The painter must let go of the image before the blur changes its pixels.
            l.end();
            if (devSigma > 0) tk::gaussianBlur(made.image, devSigma);
        }
        made.offset = area.topLeft();
        run.keepPicture(fullKey, std::move(made));
        pic = run.picture(fullKey);
    }
    if (pic->image.isNull()) return true;
    q.save();
    // The picture is already in device pixels, so the current transform must not be applied a
    // second time.
    q.resetTransform();
    if (sharp) {
        // Base and offset are whole pixels and the phase is baked into the picture, so nothing is
        // resampled.
        q.drawImage(base + pic->offset, pic->image);
    } else if (sx == T.m11() && sy == T.m22()) {
        // The stored scale happens to be the exact one: rounding to whole pixels avoids resampling
        // and moves the blur by half a pixel at most.
        const QPointF topLeft = origin + pic->offset;
        q.drawImage(QPointF(std::round(topLeft.x()), std::round(topLeft.y())), pic->image);
    } else {
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.translate(origin);
        // Makes up the difference between the stored step and the true scale: 1.5 drawn from the
        // 1.542 picture is scaled by about 0.973 around the run's origin.
        q.scale(T.m11() / sx, T.m22() / sy);
        q.drawImage(pic->offset, pic->image);
    }
    q.restore();
    return true;
}

// A shadow of the characters [s, e) of a run drawn at `at`: the shape filled
// in the shadow colour, moved and blurred.
void drawShadow(QPainter& q, const LaidText& run, int s, int e, double strokeWidth, QPointF at, const Shadow& sh) {
    const double sigma = sigmaOf(sh.blur);
    // The run's own shape, in run coordinates.
    const auto shapeOf = [&] { return strokeWidth > 0 ? run.strokedOutline(s, e, strokeWidth) : run.outline(s, e); };
    // A sharp shadow needs no picture and is filled straight into the target.
    if (sigma <= 0) {
        q.fillPath(shapeOf().translated(at + sh.offset), sh.color);
        return;
    }
    char look[96];
    // The offset is left out of the key because it only moves the picture. The colour includes its
    // alpha, so a glow that changes strength makes new pictures.
    std::snprintf(look, sizeof look, "shadow|%d|%d|%.4f|%08x", s, e, strokeWidth, sh.color.rgba());
    // Grown by the full stroke width although the stroke reaches out by half of it; the room for
    // the blur is added in drawPicture.
    const QRectF reach = run.outline(s, e).boundingRect().adjusted(-strokeWidth, -strokeWidth, strokeWidth, strokeWidth);
    if (drawPicture(q, run, look, at + sh.offset, sigma, reach, [&](QPainter& l) { l.fillPath(shapeOf(), sh.color); }))
        return;
    // Reached when drawPicture declines, as under a rotation: the shape is then blurred anew in a
    // layer of its own.
    LayerRenderer::Isolation how;
    how.blur = sigma;
    const QPainterPath moved = shapeOf().translated(at + sh.offset);
    LayerRenderer::isolate(q, moved.boundingRect().adjusted(-1, -1, 1, 1), how,
                           [&](QPainter& l) { l.fillPath(moved, sh.color); });
}

// An outline of the characters [s, e) of a run drawn at `at`.
void drawStroke(QPainter& q, const LaidText& run, int s, int e, double width, QPointF at, const QBrush& brush,
                const std::string& brushKey) {
    // The painter's own stroker is far quicker than filling a stroked outline.
    const auto paint = [&](QPainter& l, const QBrush& b) {
        l.strokePath(run.outline(s, e), QPen(b, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    };
    // A gradient lies in the coordinates the run is drawn in; in the picture the run sits at its origin.
    QBrush local = brush;
    // Moves the gradient back by `at`: one that starts at x = -200 for a run drawn at x = -200
    // starts at 0 in run coordinates. A solid brush looks the same anywhere.
    if (brush.style() != Qt::SolidPattern) local.setTransform(brush.transform() * QTransform::fromTranslate(-at.x(), -at.y()));
    if (!brushKey.empty()) {
        char look[96];
        std::snprintf(look, sizeof look, "stroke|%d|%d|%.4f|", s, e, width);
        const QRectF reach = run.outline(s, e).boundingRect().adjusted(-width, -width, width, width);
        // Sigma 0 selects the sharp path, so the first frame at a new scale falls through to the
        // direct drawing below.
        if (drawPicture(q, run, look + brushKey, at, 0, reach, [&](QPainter& l) { paint(l, local); })) return;
    }
    q.save();
    // Uses the same run-relative brush as the picture, so switching between both ways does not
    // shift the gradient.
    q.translate(at);
    paint(q, local);
    q.restore();
}

// Bit flags: kAll is both bits, and drawSpan tests each one separately.
enum Pass { kShadows = 1, kBodies = 2, kAll = 3 };

// Draws a styled span through the run cache: first every shadow, then the glyphs.
void drawSpan(QPainter& q, const std::vector<TextPiece>& pieces, const LaidText& painter, QPointF at,
              const std::function<Look(const TextPiece&)>& lookOf, int passes = kAll) {
    // Passing the laid-out width and alignment makes the run wrap and align as the layout did.
    // Pictures are stored on this cached run, so they are lost when it is evicted and no longer
    // held.
    const auto run = cachedRun(pieces, painter.width(), painter.align());
    std::vector<Look> looks;
    looks.reserve(pieces.size());
    for (const TextPiece& piece : pieces) looks.push_back(lookOf(piece));
    // Shadows of the whole span come first, so the shadow of a later piece cannot fall on the
    // glyphs of an earlier one.
    if (passes & kShadows) {
        int pos = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Pieces follow each other in the run's text without gaps: lengths 2 and 3 give the
            // ranges [0, 2) and [2, 5).
            const int end = pos + int(pieces[i].text.size());
            for (const Shadow& s : looks[i].shadows) drawShadow(q, *run, pos, end, looks[i].strokeWidth, at, s);
            pos = end;
        }
    }
    if (passes & kBodies) {
        int pos = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const int end = pos + int(pieces[i].text.size());
            if (looks[i].strokeWidth > 0)
                drawStroke(q, *run, pos, end, looks[i].strokeWidth, at, looks[i].brush, looks[i].brushKey);
            else
                run->fill(q, pos, end, at, looks[i].brush);
            pos = end;
        }
    }
}

// The layer's animation reduced to fades, for a background behind units.
TextAnim backgroundAnim(const TextAnim& a) {
    TextAnim out;
    out.inId = (a.inId == "none" || a.inId == "karaoke") ? "none" : "fade";
    out.outId = (a.outId == "none" || a.outId == "karaoke") ? "none" : "fade";
    out.loopId = "none";
    // The durations are kept, so the fades take their timing from the layer's own animation.
    out.dur = a.dur;
    out.outDur = a.outDur;
    out.loopSpeed = 1;
    out.amount = 1;
    return out;
}

// Qt puts each call in front of the earlier ones, so a point is first moved relative to `o`, then
// scaled, rotated and moved back with the offset. The offset is therefore neither scaled nor
// rotated. It counts in units of `u`: dx = 0.5 at a font size of 80 moves by 40.
QTransform textUnitMove(const UnitState& s, QPointF o, double u) {
    QTransform move;
    move.translate(s.dx * u + o.x(), s.dy * u + o.y());
    if (s.rotation != 0) move.rotateRadians(s.rotation);
    move.scale(s.scaleX * s.scale, s.scale * s.scaleY);
    move.translate(-o.x(), -o.y());
    return move;
}

// Exact comparison with the rest values is intended to tell an untouched state, for which no
// transform is applied.
bool isMoved(const UnitState& s) {
    return s.dx != 0 || s.dy != 0 || s.rotation != 0 || s.scale != 1 || s.scaleX != 1 || s.scaleY != 1;
}

// What a unit drawn over `rect` may touch once its state is applied.
QRectF unitReach(const UnitState& s, QPointF o, const QRectF& rect, double u, double ink) {
    // 0.35 of the font size is the same margin as the reveal clip in withTextUnitTransform.
    const double m = ink + 0.35 * u;
    QRectF r = rect.adjusted(-m, -m, m, m);
    if (isMoved(s)) r = textUnitMove(s, o, u).mapRect(r);
    // The blur is added after the mapping, since it is not scaled or rotated with the unit. The
    // threshold must match the one that switches blurring on.
    const double b = s.blur > 0.002 ? 3 * s.blur * u : 0;
    return r.adjusted(-b, -b, b, b);
}

}  // namespace

void withTextUnitTransform(QPainter& p, const UnitState& s, QPointF o, const std::function<void(QPainter&)>& draw,
                           const QRectF& rect, double u, double inkMargin) {
    const bool moved = isMoved(s);
    const bool faded = s.opacity < 0.999;
    const bool blurred = s.blur > 0.002;
    auto body = [&](QPainter& q) {
        q.save();
        // Combines with the painter's transform instead of replacing it.
        if (moved) q.setTransform(textUnitMove(s, o, u), true);
        if (s.reveal < 0.999) {
            const QRectF r = rect.adjusted(-0.35 * u, -0.35 * u, 0.35 * u, 0.35 * u);
            // Set after the move, so the clip edge travels and turns with the unit. It opens from
            // the left: a 100 wide rectangle at u = 100 gives a 170 wide clip from -35, and a
            // reveal of 0.5 ends it at 50, the middle.
            q.setClipRect(QRectF(r.left(), r.top(), r.width() * std::clamp(s.reveal, 0.0, 1.0), r.height()),
                          Qt::IntersectClip);
        }
        draw(q);
        q.restore();
    };
    // At full opacity and without blur no intermediate layer is needed.
    if (!faded && !blurred) {
        body(p);
        return;
    }
    // Opacity goes to the finished layer, not to its parts, so shadow, outline and fill do not
    // show through one another during a fade.
    LayerRenderer::Isolation how;
    how.opacity = std::clamp(s.opacity, 0.0, 1.0);
    how.blur = blurred ? s.blur * u : 0;
    LayerRenderer::isolate(p, unitReach(s, o, rect, u, inkMargin), how, body);
}

UnitState TextPainter::unitState(const TextLayer& layer, const TextBlockLayout& layout, double t, int index,
                                 int count) {
    const TextAnim& anim = layer.anim();
    const double layerMs = double(layer.end() - layer.start());
    // In whole mode the block counts as unit 0 of 1, whatever index and count were passed, and
    // keyword emphasis is not applied.
    if (layout.units.empty()) return evaluateUnit(anim, layerMs, 0, 1, t);
    const TextUnit& unit = layout.units[std::size_t(index)];
    UnitState state = evaluateUnit(anim, layerMs, index, count, t, unit.word, layout.wordCount);
    const KeywordRef kw = unit.kw();
    // The emphasis is skipped for units that paint would leave out anyway; the limits are the same
    // there.
    if (!kw || kw->anim() == "none" || state.opacity <= 0.002 || state.reveal <= 0.001) return state;
    const double appear = unitAppearMs(layerMs, index, anim.dur, anim.inId, count);
    // The emphasis clock starts half an entrance duration after the unit appears: with appear 300
    // and dur 400 it reads 0 at t = 500 and 100 at t = 600.
    return state.combine(emphasisState(kw->anim(), t - appear - double(anim.dur) * 0.5));
}

void TextPainter::paintBackground(QPainter& p, const TextStyleSpec& style, const TextBlockLayout& layout,
                                  QPointF origin, double alpha) const {
    const TextBg& bg = style.bg;
    if (bg.kind == TextBgKind::none || layout.lines.empty() || alpha <= 0.001) return;
    const double pad = bg.pad * k();
    const double radius = bg.kind == TextBgKind::solid ? 0 : bg.radius * k();
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    for (const QRectF& line : layout.lines) {
        // Vertical padding is 0.45 of the horizontal: a pad of 20 adds 9 above and below each
        // line.
        const QRectF r = line.translated(origin).adjusted(-pad, -0.45 * pad, pad, 0.45 * pad);
        QPainterPath one;
        one.addRoundedRect(r, radius, radius);
        // Lines are merged into one shape, so translucent boxes that overlap are not painted twice
        // where they meet.
        shape = shape.isEmpty() ? one : shape.united(one);
    }
    auto faded = [alpha](Argb c) {
        QColor q = qcolor(c);
        q.setAlphaF(float(q.alphaF() * alpha));
        return q;
    };
    QBrush brush;
    if (bg.kind == TextBgKind::gradient) {
        const QRectF b = shape.boundingRect();
        // The gradient runs from left to right across the merged shape, so lines of different
        // length share one sweep.
        QLinearGradient g(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        g.setColorAt(0, faded(bg.color));
        g.setColorAt(1, faded(bg.color2));
        brush = QBrush(g);
    } else {
        brush = QBrush(faded(bg.color));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, brush);
    p.restore();
}

// The pointers in `a` must stay valid for the call. Later spans paint over earlier ones, so the
// order of the drawSpan calls below decides what is visible.
void TextPainter::paintRun(QPainter& q, const RunArgs& a) const {
    const TextStyleSpec& style = *a.style;
    const UnitState& state = *a.state;
    const auto& pieces = *a.pieces;
    const LaidText& painter = *a.painter;
    q.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    std::optional<QBrush> gradient;
    // gradRect is the whole block's box even for a single unit, so the words show slices of one
    // continuous gradient. A full gradient takes precedence over the two-colour fill, and without
    // a rectangle the fill is flat.
    if (a.gradRect) {
        if (style.gradient) {
            GradientSpec g = *style.gradient;
            if (a.angle) g.angle = *a.angle;
            gradient = g.shader(*a.gradRect);
        } else if (style.fill2) {
            gradient = linearGradientFor(*a.gradRect, a.colour, *style.fill2, a.angle.value_or(style.gradAngle));
        }
    }
    const auto colorOf = [&](const TextPiece& piece) -> Argb {
        if (piece.keyword) return piece.keyword->color().value_or(style.highlight);
        return a.colour;
    };
    const auto shadowsOf = [&](const TextPiece& piece) {
        std::vector<Shadow> out;
        if (style.shadow.enabled)
            out.push_back({qcolor(style.shadow.color), QPointF(style.shadow.dx * k(), style.shadow.dy * k()),
                           style.shadow.blur * k()});
        // The glow is a second shadow without offset that grows with its strength: at 0.5 it has
        // alpha 0.425 and a blur radius of 13 times k().
        if (state.glow > 0.01) {
            QColor c = qcolor(piece.keyword ? piece.keyword->color().value_or(style.highlight) : style.highlight);
            c.setAlphaF(float(0.85 * state.glow));
            out.push_back({c, QPointF(), 26 * state.glow * k()});
        }
        return out;
    };
    const auto fillOf = [&](const TextPiece& piece, bool withShadows) {
        Look l;
        // Keyword pieces keep their own colour or the highlight, even when the rest of the text
        // has a gradient.
        l.brush = (!gradient || piece.keyword) ? QBrush(qcolor(colorOf(piece))) : *gradient;
        if (withShadows) l.shadows = shadowsOf(piece);
        return l;
    };
    const QRectF runRect(a.origin, QSizeF(painter.width(), painter.height()));
    const auto strokeOfWidth = [&](double width, bool withShadows) {
        // Width and flag are copied because the returned lambda outlives this call's parameters;
        // the other captures live until paintRun ends.
        return [&, width, withShadows](const TextPiece& piece) {
            Look l;
            l.strokeWidth = width;
            l.brush = style.stroke.gradient
                          ? style.stroke.gradient->shader(runRect.adjusted(-width, -width, width, width))
                          : QBrush(qcolor(style.stroke.color));
            // Relative to the run, the stroke's paint depends only on the gradient and width.
            l.brushKey = style.stroke.gradient ? "g" + std::to_string(style.stroke.gradient->hash())
                                               : "c" + std::to_string(style.stroke.color);
            if (withShadows) l.shadows = shadowsOf(piece);
            return l;
        };
    };

    // Two translucent copies, one red and one cyan, go under the text, shifted by `v` font sizes
    // to either side: 0.05 at size 100 is 5 each way.
    if (state.split > 0.001) {
        const double v = state.split;
        drawSpan(q, pieces, painter, a.origin + QPointF(-v * a.fs, 0),
                 [](const TextPiece&) { return Look{.brush = QBrush(qcolor(0xCCFF2D55))}; });
        drawSpan(q, pieces, painter, a.origin + QPointF(v * a.fs, 0),
                 [](const TextPiece&) { return Look{.brush = QBrush(qcolor(0xCC00E5FF))}; });
    }
    // An animated width replaces the style's width and is scaled by k() like it.
    const double w = a.strokeW.value_or(style.stroke.width) * k();
    if (w <= 0.01) {
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); });
        return;
    }
    const std::string& pos = style.stroke.position;
    // Shadows stay out of the layer, since source-atop would let the outline show over them as
    // well as over the fill.
    if (pos == "inside") {
        // The outline shows only over the fill just drawn: both go through one
        // layer in which the outline is composited source-atop.
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); }, kShadows);
        const double m = 4 + 2 * w;
        LayerRenderer::isolate(q, runRect.adjusted(-m, -m, m, m), {}, [&](QPainter& l) {
            l.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            drawSpan(l, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, false); });
            l.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // The pen is centred on the glyph edge and its outer half is cut off, so twice the
            // width leaves `w` visible inside: a 6 wide outline uses a 12 wide pen.
            drawSpan(l, pieces, painter, a.origin, strokeOfWidth(2 * w, false));
        });
    } else if (pos == "center") {
        // The outline covers the edge by half its width on both sides; the shadows follow the bare
        // glyphs.
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); });
        drawSpan(q, pieces, painter, a.origin, strokeOfWidth(w, false));
    } else {
        // The fill drawn next covers the inner half of the double-width pen, leaving `w` outside.
        // The shadows are cast by the outlined shape, so the second span must not add them again.
        drawSpan(q, pieces, painter, a.origin, strokeOfWidth(2 * w, true));
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, false); });
    }
}

// Takes the widest outline of the style and its keyframes, so the margin does not depend on the
// time. At k() = 1, size 100, no outline and no shadow it is 100 + 4 + 3 * 15.51, about 150.5. The
// glow radius of 26 must match the one in paintRun.
double TextPainter::inkMargin(const TextStyleSpec& style, const TextLayer& layer, double fs) const {
    const KeyframeList& kf = layer.keyframes();
    double w = std::max(0.0, style.stroke.width);
    for (const Keyframe& f : kf)
        if (const auto v = f.props.get("strokeWidth")) w = std::max(w, *v);
    w *= k();
    // Outline, glow at full strength, the split (up to a font size either
    // way) and the shadow's offset and blur.
    double ink = 2 * w + fs + 4 + 3 * sigmaOf(26 * k());
    if (style.shadow.enabled)
        ink += std::abs(style.shadow.dx * k()) + std::abs(style.shadow.dy * k()) + 3 * sigmaOf(style.shadow.blur * k());
    return ink;
}

QRectF TextPainter::bounds(const TextLayer& layer, double t) const {
    const TextStyleSpec style = styleOf(layer);
    const auto layout = layoutOf(layer);
    // The layer's own origin is the centre of the block; paint uses the same placement.
    const QPointF origin(-layout->size.width() / 2, -layout->size.height() / 2);
    const double fs = layout->fontSize;
    const double ink = inkMargin(style, layer, fs);
    const double pad = style.bg.kind != TextBgKind::none ? style.bg.pad * k() : 0;
    const QRectF block(origin, layout->size);
    QRectF out = block.adjusted(-pad, -pad, pad, pad);
    const int n = int(layout->units.size());
    // In whole mode the background moves with the text, so the padded block goes through the
    // transform as one.
    if (n == 0) return unitReach(unitState(layer, *layout, t, 0, 1), block.center(), out, fs, ink);
    for (int i = 0; i < n; ++i) {
        const QRectF r = layout->units[std::size_t(i)].rect.translated(origin);
        // With units the background stays in place, so the result starts from the padded block and
        // is widened by each moved unit.
        out = out.united(unitReach(unitState(layer, *layout, t, i, n), r.center(), r, fs, ink));
    }
    return out;
}

void TextPainter::paint(QPainter& p, const TextLayer& layer, double t) const {
    const TextStyleSpec style = styleOf(layer);
    const auto layout = layoutOf(layer);
    const QPointF origin(-layout->size.width() / 2, -layout->size.height() / 2);
    const double fs = layout->fontSize;
    const KeyframeList& kf = layer.keyframes();
    const Argb colour = kf.empty() ? style.color : evaluateColor(kf, style.color, t);
    const std::optional<QRectF> gradRect =
        style.fillGradient() ? std::optional<QRectF>(QRectF(origin, layout->size)) : std::nullopt;
    std::optional<double> strokeOverride;
    // The overrides stay empty unless the property is animated, and paintRun then falls back to
    // the style.
    if (animates(kf, "strokeWidth")) strokeOverride = evaluateProp(kf, "strokeWidth", t, style.stroke.width);
    std::optional<double> angleOverride;
    if (animates(kf, "gradAngle"))
        angleOverride = evaluateProp(kf, "gradAngle", t, style.gradient ? style.gradient->angle : style.gradAngle);

    const double ink = inkMargin(style, layer, fs);

    const double layerMs = double(layer.end() - layer.start());
    const int n = int(layout->units.size());
    const auto runArgs = [&](const std::vector<TextPiece>& pieces, const LaidText& painter, QPointF at,
                             const UnitState& st) {
        // A highlighted unit takes the highlight colour and loses its gradient, which would
        // otherwise cover that colour.
        return RunArgs{&pieces, &painter, at, &style, fs, &st,
                       st.highlight ? style.highlight : colour, st.highlight ? std::nullopt : gradRect,
                       angleOverride, strokeOverride};
    };
    if (n > 0) {
        std::vector<UnitState> states;
        states.reserve(std::size_t(n));
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            // States are gathered before anything is drawn, because the background lies under the
            // units but depends on their mean opacity.
            states.push_back(unitState(layer, *layout, t, i, n));
            sum += states.back().opacity;
        }
        if (style.bg.kind != TextBgKind::none && sum / n > 0.001) {
            // The background is evaluated as a single unit with the reduced animation, so it fades
            // as one piece while the words arrive one after another.
            const double alpha = evaluateUnit(backgroundAnim(layer.anim()), layerMs, 0, 1, t).opacity;
            paintBackground(p, style, *layout, origin, alpha);
        }
        for (int i = 0; i < n; ++i) {
            const UnitState& st = states[std::size_t(i)];
            // A unit that cannot be seen is skipped before any layer or run is made for it.
            if (st.opacity <= 0.002 || st.reveal <= 0.001) continue;
            const TextUnit& unit = layout->units[std::size_t(i)];
            const QRectF r = unit.rect.translated(origin);
            withTextUnitTransform(
                p, st, r.center(),
                [&](QPainter& q) { paintRun(q, runArgs(unit.pieces, *unit.painter, r.topLeft(), st)); }, r, fs, ink);
        }
        return;
    }
    const UnitState st = evaluateUnit(layer.anim(), layerMs, 0, 1, t);
    if (st.opacity <= 0.002 || st.reveal <= 0.001) return;
    const QRectF block(origin, layout->size);
    const double pad = style.bg.kind != TextBgKind::none ? style.bg.pad * k() : 0;
    // Background and text share one wrapper, so they move, fade and blur together; hence the
    // background's own alpha of 1. The rectangle includes the padding, so the reveal uncovers the
    // background too.
    withTextUnitTransform(
        p, st, block.center(),
        [&](QPainter& q) {
            paintBackground(q, style, *layout, origin, 1);
            paintRun(q, runArgs(layout->pieces, *layout->painter, origin, st));
        },
        block.adjusted(-pad, -pad, pad, pad), fs, ink);
}

// Both entry points below build their canvas here, so painting and bounds use the same scale and
// brand kit.
TextCanvas TextPainter::canvasOf(const LayerRenderer& renderer) {
    return TextCanvas{renderer.size().width(), renderer.size().height(), renderer.brand()};
}

void TextLayerPainter::paintText(QPainter& canvas, LayerRenderer& renderer, const TextLayer& layer, double localMs) {
    TextPainter(TextPainter::canvasOf(renderer)).paint(canvas, layer, localMs);
}

std::optional<QRectF> TextLayerPainter::textBounds(const LayerRenderer& renderer, const TextLayer& layer,
                                                   double localMs) {
    return TextPainter(TextPainter::canvasOf(renderer)).bounds(layer, localMs);
}

TextLayerPainter& TextLayerPainter::shared() {
    // Created on the first call and kept until the program ends; C++ makes this initialisation
    // happen once even when threads race for it.
    static TextLayerPainter painter;
    return painter;
}

}  // namespace tessaro
