#include "features/layers/render/text_painter.h"

#include "features/layers/domain/keyframes.h"

#include <QPainterPathStroker>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {

QColor qcolor(Argb c) { return QColor::fromRgba(c); }


struct Shadow {
    QColor color;
    QPointF offset;
    double blur = 0;  // radius
};

struct Look {
    QBrush brush;
    double strokeWidth = 0;  // 0 fills the glyphs
    std::vector<Shadow> shadows;
};

double sigmaOf(double radius) { return radius > 0 ? 0.57735 * radius + 0.5 : 0; }

void drawShadow(QPainter& q, const QPainterPath& shape, const Shadow& s) {
    const double sigma = sigmaOf(s.blur);
    const QPainterPath moved = shape.translated(s.offset);
    if (sigma <= 0) {
        q.fillPath(moved, s.color);
        return;
    }
    LayerRenderer::Isolation how;
    how.blur = sigma;
    LayerRenderer::isolate(q, moved.boundingRect().adjusted(-1, -1, 1, 1), how,
                           [&](QPainter& l) { l.fillPath(moved, s.color); });
}

QPainterPath strokeOf(const QPainterPath& outline, double width) {
    QPainterPathStroker st;
    st.setWidth(width);
    st.setJoinStyle(Qt::RoundJoin);
    QPainterPath out = st.createStroke(outline);
    out.setFillRule(Qt::WindingFill);
    return out;
}

enum Pass { kShadows = 1, kBodies = 2, kAll = 3 };

// Draws a styled span through the run cache: first every shadow, then the glyphs.
void drawSpan(QPainter& q, const std::vector<TextPiece>& pieces, const LaidText& painter, QPointF at,
              const std::function<Look(const TextPiece&)>& lookOf, int passes = kAll) {
    const auto run = cachedRun(pieces, painter.width(), painter.align());
    std::vector<Look> looks;
    looks.reserve(pieces.size());
    for (const TextPiece& piece : pieces) looks.push_back(lookOf(piece));
    auto shapeOf = [&](int s, int e, const Look& l) {
        QPainterPath o = run->outline(s, e).translated(at);
        return l.strokeWidth > 0 ? strokeOf(o, l.strokeWidth) : o;
    };
    if (passes & kShadows) {
        int pos = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const int end = pos + int(pieces[i].text.size());
            if (!looks[i].shadows.empty()) {
                const QPainterPath shape = shapeOf(pos, end, looks[i]);
                for (const Shadow& s : looks[i].shadows) drawShadow(q, shape, s);
            }
            pos = end;
        }
    }
    if (passes & kBodies) {
        int pos = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const int end = pos + int(pieces[i].text.size());
            if (looks[i].strokeWidth > 0)
                q.fillPath(shapeOf(pos, end, looks[i]), looks[i].brush);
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
    out.dur = a.dur;
    out.outDur = a.outDur;
    out.loopSpeed = 1;
    out.amount = 1;
    return out;
}

QTransform unitMove(const UnitState& s, QPointF o, double u) {
    QTransform move;
    move.translate(s.dx * u + o.x(), s.dy * u + o.y());
    if (s.rotation != 0) move.rotateRadians(s.rotation);
    move.scale(s.scaleX * s.scale, s.scale * s.scaleY);
    move.translate(-o.x(), -o.y());
    return move;
}

bool isMoved(const UnitState& s) {
    return s.dx != 0 || s.dy != 0 || s.rotation != 0 || s.scale != 1 || s.scaleX != 1 || s.scaleY != 1;
}

// What a unit drawn over `rect` may touch once its state is applied.
QRectF unitReach(const UnitState& s, QPointF o, const QRectF& rect, double u, double ink) {
    const double m = ink + 0.35 * u;
    QRectF r = rect.adjusted(-m, -m, m, m);
    if (isMoved(s)) r = unitMove(s, o, u).mapRect(r);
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
        if (moved) q.setTransform(unitMove(s, o, u), true);
        if (s.reveal < 0.999) {
            const QRectF r = rect.adjusted(-0.35 * u, -0.35 * u, 0.35 * u, 0.35 * u);
            q.setClipRect(QRectF(r.left(), r.top(), r.width() * std::clamp(s.reveal, 0.0, 1.0), r.height()),
                          Qt::IntersectClip);
        }
        draw(q);
        q.restore();
    };
    if (!faded && !blurred) {
        body(p);
        return;
    }
    LayerRenderer::Isolation how;
    how.opacity = std::clamp(s.opacity, 0.0, 1.0);
    how.blur = blurred ? s.blur * u : 0;
    LayerRenderer::isolate(p, unitReach(s, o, rect, u, inkMargin), how, body);
}

UnitState TextPainter::unitState(const TextLayer& layer, const TextBlockLayout& layout, double t, int index,
                                 int count) {
    const TextAnim& anim = layer.anim();
    const double layerMs = double(layer.end() - layer.start());
    if (layout.units.empty()) return evaluateUnit(anim, layerMs, 0, 1, t);
    const TextUnit& unit = layout.units[std::size_t(index)];
    UnitState state = evaluateUnit(anim, layerMs, index, count, t, unit.word, layout.wordCount);
    const KeywordRef kw = unit.kw();
    if (!kw || kw->anim() == "none" || state.opacity <= 0.002 || state.reveal <= 0.001) return state;
    const double appear = unitAppearMs(layerMs, index, anim.dur, anim.inId, count);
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
        const QRectF r = line.translated(origin).adjusted(-pad, -0.45 * pad, pad, 0.45 * pad);
        QPainterPath one;
        one.addRoundedRect(r, radius, radius);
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

void TextPainter::paintRun(QPainter& q, const RunArgs& a) const {
    const TextStyleSpec& style = *a.style;
    const UnitState& state = *a.state;
    const auto& pieces = *a.pieces;
    const LaidText& painter = *a.painter;
    q.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    std::optional<QBrush> gradient;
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
        if (state.glow > 0.01) {
            QColor c = qcolor(piece.keyword ? piece.keyword->color().value_or(style.highlight) : style.highlight);
            c.setAlphaF(float(0.85 * state.glow));
            out.push_back({c, QPointF(), 26 * state.glow * k()});
        }
        return out;
    };
    const auto fillOf = [&](const TextPiece& piece, bool withShadows) {
        Look l;
        l.brush = (!gradient || piece.keyword) ? QBrush(qcolor(colorOf(piece))) : *gradient;
        if (withShadows) l.shadows = shadowsOf(piece);
        return l;
    };
    const QRectF runRect(a.origin, QSizeF(painter.width(), painter.height()));
    const auto strokeOfWidth = [&](double width, bool withShadows) {
        return [&, width, withShadows](const TextPiece& piece) {
            Look l;
            l.strokeWidth = width;
            l.brush = style.stroke.gradient
                          ? style.stroke.gradient->shader(runRect.adjusted(-width, -width, width, width))
                          : QBrush(qcolor(style.stroke.color));
            if (withShadows) l.shadows = shadowsOf(piece);
            return l;
        };
    };

    if (state.split > 0.001) {
        const double v = state.split;
        drawSpan(q, pieces, painter, a.origin + QPointF(-v * a.fs, 0),
                 [](const TextPiece&) { return Look{QBrush(qcolor(0xCCFF2D55))}; });
        drawSpan(q, pieces, painter, a.origin + QPointF(v * a.fs, 0),
                 [](const TextPiece&) { return Look{QBrush(qcolor(0xCC00E5FF))}; });
    }
    const double w = a.strokeW.value_or(style.stroke.width) * k();
    if (w <= 0.01) {
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); });
        return;
    }
    const std::string& pos = style.stroke.position;
    if (pos == "inside") {
        // The outline shows only over the fill just drawn: both go through one
        // layer in which the outline is composited source-atop.
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); }, kShadows);
        const double m = 4 + 2 * w;
        LayerRenderer::isolate(q, runRect.adjusted(-m, -m, m, m), {}, [&](QPainter& l) {
            l.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            drawSpan(l, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, false); });
            l.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            drawSpan(l, pieces, painter, a.origin, strokeOfWidth(2 * w, false));
        });
    } else if (pos == "center") {
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, true); });
        drawSpan(q, pieces, painter, a.origin, strokeOfWidth(w, false));
    } else {
        drawSpan(q, pieces, painter, a.origin, strokeOfWidth(2 * w, true));
        drawSpan(q, pieces, painter, a.origin, [&](const TextPiece& p) { return fillOf(p, false); });
    }
}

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
    const QPointF origin(-layout->size.width() / 2, -layout->size.height() / 2);
    const double fs = layout->fontSize;
    const double ink = inkMargin(style, layer, fs);
    const double pad = style.bg.kind != TextBgKind::none ? style.bg.pad * k() : 0;
    const QRectF block(origin, layout->size);
    QRectF out = block.adjusted(-pad, -pad, pad, pad);
    const int n = int(layout->units.size());
    if (n == 0) return unitReach(unitState(layer, *layout, t, 0, 1), block.center(), out, fs, ink);
    for (int i = 0; i < n; ++i) {
        const QRectF r = layout->units[std::size_t(i)].rect.translated(origin);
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
    if (animates(kf, "strokeWidth")) strokeOverride = evaluateProp(kf, "strokeWidth", t, style.stroke.width);
    std::optional<double> angleOverride;
    if (animates(kf, "gradAngle"))
        angleOverride = evaluateProp(kf, "gradAngle", t, style.gradient ? style.gradient->angle : style.gradAngle);

    const double ink = inkMargin(style, layer, fs);

    const double layerMs = double(layer.end() - layer.start());
    const int n = int(layout->units.size());
    const auto runArgs = [&](const std::vector<TextPiece>& pieces, const LaidText& painter, QPointF at,
                             const UnitState& st) {
        return RunArgs{&pieces, &painter, at, &style, fs, &st,
                       st.highlight ? style.highlight : colour, st.highlight ? std::nullopt : gradRect,
                       angleOverride, strokeOverride};
    };
    if (n > 0) {
        std::vector<UnitState> states;
        states.reserve(std::size_t(n));
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            states.push_back(unitState(layer, *layout, t, i, n));
            sum += states.back().opacity;
        }
        if (style.bg.kind != TextBgKind::none && sum / n > 0.001) {
            const double alpha = evaluateUnit(backgroundAnim(layer.anim()), layerMs, 0, 1, t).opacity;
            paintBackground(p, style, *layout, origin, alpha);
        }
        for (int i = 0; i < n; ++i) {
            const UnitState& st = states[std::size_t(i)];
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
    withTextUnitTransform(
        p, st, block.center(),
        [&](QPainter& q) {
            paintBackground(q, style, *layout, origin, 1);
            paintRun(q, runArgs(layout->pieces, *layout->painter, origin, st));
        },
        block.adjusted(-pad, -pad, pad, pad), fs, ink);
}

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
    static TextLayerPainter painter;
    return painter;
}

}  // namespace tessaro
