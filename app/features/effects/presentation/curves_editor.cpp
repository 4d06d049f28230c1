/*
 * Shows a tone curve in a square and lets its points be edited by mouse or keyboard. CurvesPainter
 * draws the whole picture from plain values, while CurvesEditor feeds gestures into a CurvesEdit,
 * which holds the curve and the active point. When the edit reports a change, the editor refreshes
 * itself and then tells the host, whose answer comes back through setProps. Repaints are decided
 * by comparing the painter's present state with the one last painted. The edit's geometry has to
 * match the widget's width before a press is handled.
 */
#include "features/effects/presentation/curves_editor.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_press_proxy.h"
#include "l10n/l10n.h"
#include "features/effects/presentation/grade_histogram.h"
#include "toolkit/input/gesture_constants.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tessaro {
namespace curves_editor_impl {
namespace {

QColor curvesFaint(const QColor& c, double alpha) {
    QColor out = c;
    out.setAlphaF(alpha);
    return out;
}

}  // namespace
}  // namespace curves_editor_impl

using namespace curves_editor_impl;

void CurvesPainter::paint(QPainter& p, double side, double scale) const {
    // Turns away zero, negative, NaN and infinite sides. The sampling below converts the side to
    // an integer and divides by it, so none of these may get through.
    if (!(side > 0) || !std::isfinite(side)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    const double radius = 8 * scale;
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    p.fillPath(clip, background);
    // Everything after this is cut to the rounded corners, including the ends of the diagonal. The
    // save and restore around the drawing keep the clip from staying on the caller's painter.
    p.setClipPath(clip);
    if (bins) paintHistogram(p, square.adjusted(1, 1, -1, -1), *bins, curvesFaint(channelColour, 0.16));

    p.setPen(QPen(grid, 1));
    // Quarter lines: a side of 280 puts them at 70, 140 and 210.
    for (int i = 1; i < 4; ++i) {
        const double at = side * i / 4;
        p.drawLine(QPointF(at, 0), QPointF(at, side));
        p.drawLine(QPointF(0, at), QPointF(side, at));
    }
    p.setPen(QPen(diagonal, 1));
    // The line where output equals input. It runs from bottom left to top right because screen y
    // grows downwards.
    p.drawLine(QPointF(0, side), QPointF(side, 0));

    // About one sample per logical pixel: a side of 280 gives k = 280 and 281 points, with both
    // ends included. Rounding up keeps k at 1 or more, so the division by k holds even for a side
    // below 1.
    const int k = static_cast<int>(std::ceil(side));
    QPolygonF line;
    line.reserve(k + 1);
    for (int i = 0; i <= k; ++i) {
        const double x = static_cast<double>(i) / k;
        // Output is flipped for the screen: a value of 0.25 on a side of 280 lands at y = 210.
        line << QPointF(x * side, (1 - curve.eval(x)) * side);
    }
    QPen stroke(channelColour, 1.8 * scale);
    stroke.setJoinStyle(Qt::RoundJoin);
    stroke.setCapStyle(Qt::RoundCap);
    p.setPen(stroke);
    p.drawPolyline(line);

    // The background may be translucent. Filling inactive points with its opaque form hides the
    // curve line running beneath them, so they read as hollow rings.
    QColor opaqueBg = background;
    opaqueBg.setAlpha(255);
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const bool isActive = active && *active == i;
        const double r = (isActive ? 5.5 : 4.5) * scale;
        const QPointF c(curve.points[i].x * side, (1 - curve.points[i].y) * side);
        p.setPen(QPen(channelColour, 1.6 * scale));
        p.setBrush(isActive ? channelColour : opaqueBg);
        p.drawEllipse(c, r, r);
    }
    p.restore();
}

CurvesEditor::CurvesEditor(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    // The rounded corners leave part of the widget unpainted, so Qt must not assume that a paint
    // covers the full rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    edit_ = std::make_unique<CurvesEdit>(CurvesEdit::Callbacks{
        [this](const GradeCurve& c, bool h) {
            refresh();
            if (props_.onChanged) props_.onChanged(c, h);
        },
        [this] {
            if (props_.onCheckpoint) props_.onCheckpoint();
        }});
    edit_->setCurve(props_.curve);
    // Drag start, tap and double tap refresh on their own, so that a new active point shows even
    // if the edit reports no change of the curve. Drag updates rely on the change callback for
    // their repaint.
    CanvasGesture::Handlers h{[this](QPointF p) {
                                  edit_->dragStart(p);
                                  refresh();
                              },
                              [this](QPointF p) { edit_->dragUpdate(p); },
                              [this] { edit_->dragEnd(); },
                              [this](QPointF p) {
                                  edit_->tap(p);
                                  refresh();
                              },
                              [this](QPointF p) {
                                  edit_->doubleTap(p);
                                  refresh();
                              }};
    gesture_ = std::make_unique<CanvasGesture>(std::move(h), true, tk::input::kPreciseSlop);
    syncGeometry();
    // Each point is a slider of its output: Up and Down step it, Left and Right go along the curve.
    kvMakeItems(this, {.items =
                           [this] {
                               std::vector<KvAccessItem> out;
                               const CurvesGeometry& g = edit_->geometry();
                               const double r = CurvesGeometry::kHitRadius * g.scale;
                               const auto& points = edit_->curve().points;
                               const L10n& l = L10n::of();
                               // Items follow the order of the points, and the index given back to
                               // setValue is used directly as the point index in setOutput. Values
                               // run from 0 to 1 but are spoken on a scale of 0 to 255, so 0.5 is
                               // read as 128.
                               for (std::size_t i = 0; i < points.size(); ++i) {
                                   const QPointF c = g.toScreen(points[i]);
                                   out.push_back(
                                       {.name = l.a11yCurvePoint(int(i) + 1),
                                        .rect = QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r),
                                        .role = QAccessible::Slider,
                                        .selected = edit_->active() == i,
                                        .value = KvAccessValue{.value = points[i].y, .min = 0, .max = 1, .step = 0.01},
                                        .valueText = l.a11yCurveValue(QString::number(std::lround(points[i].x * 255)),
                                                                      QString::number(std::lround(points[i].y * 255)))});
                               }
                               return out;
                           },
                       .name = [this] { return props_.channel.toUpper(); },
                       .ringRadius = CurvesGeometry::kHitRadius,
                       .setValue = [this](int i, double y) { edit_->setOutput(std::size_t(i), y); }});
}

CurvesEditor::~CurvesEditor() = default;

void CurvesEditor::setProps(Props props) {
    props_ = std::move(props);
    edit_->setCurve(props_.curve);
    refresh();
}

// The curve and active point come from the edit and not from props_, so a drag shows at once,
// before the host has answered. Channel, bins and theme come from the props.
CurvesPainter CurvesEditor::painterState() const {
    const QColor fg = props_.dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
    return CurvesPainter{edit_->curve(),
                         gradeChannelColor(props_.channel.toStdString(), props_.dark),
                         props_.bins,
                         edit_->active(),
                         curvesFaint(fg, 0.05),
                         curvesFaint(fg, 0.08),
                         curvesFaint(fg, 0.18)};
}

// Skips the repaint when nothing visible differs from the last paint, for example when the host
// returns the curve it was just given. Until the first paint painted_ is empty and the update goes
// through. Whatever the painter draws from must take part in its comparison, or a change to it
// would not show.
void CurvesEditor::refresh() {
    if (painted_ && *painted_ == painterState()) return;
    update();
}

// The rectangles use the hit radius, not the smaller drawn one, and are rounded to whole pixels.
// Keys count from 0 and the map sorts them as text, so curve-point-10 comes before curve-point-2.
std::map<QString, QRect> CurvesEditor::keyedRects() const {
    std::map<QString, QRect> out;
    const CurvesGeometry& g = edit_->geometry();
    const double r = CurvesGeometry::kHitRadius * g.scale;
    for (std::size_t i = 0; i < edit_->curve().points.size(); ++i) {
        const QPointF c = g.toScreen(edit_->curve().points[i]);
        out.emplace(QStringLiteral("curve-point-%1").arg(i), QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toRect());
    }
    return out;
}

std::vector<KvPiece> CurvesEditor::actingPieces() const { return kvPiecesOf(keyedRects()); }

QSize CurvesEditor::sizeHint() const { return {KvScale::ipx(280), KvScale::ipx(280)}; }

void CurvesEditor::syncGeometry() { edit_->setGeometry({static_cast<double>(width()), KvScale::factor()}); }

void CurvesEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Stored before drawing, so refresh later compares against exactly what is on screen.
    painted_ = painterState();
    painted_->paint(p, width(), KvScale::factor());
}

void CurvesEditor::resizeEvent(QResizeEvent*) {
    syncGeometry();
    updateGeometry();
}

void CurvesEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The edit finds the pressed point through this geometry, so it is brought up to date before
    // the gesture can call dragStart or tap.
    syncGeometry();
    gesture_->press(e->position());
}

// Qt replaces the second press with this event, and without forwarding it the gesture would miss
// half of a double tap.
void CurvesEditor::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void CurvesEditor::mouseMoveEvent(QMouseEvent* e) {
    // Moves without the left button held, such as hovering, do not reach the gesture.
    if (e->buttons() & Qt::LeftButton) gesture_->move(e->position());
}

void CurvesEditor::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) gesture_->release(e->position());
}

}  // namespace tessaro
