/*
 * Paints and drives small controls for inspector tabs: a keyframe diamond, a Bézier curve editor,
 * a gradient stop bar, a slider paired with a diamond and a curve picker. The curve editor, stop
 * bar and picker never change their own value: they report a new one through a callback and redraw
 * when the owner passes it back through a setter. In the editor and the bar, onStart comes before
 * the first change of a drag, so the owner can open one undo step. The picker shows the curve
 * editor under its chips while its value is a custom Bézier.
 */
#include "features/editor/presentation/panels/inspector_kit.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "l10n/l10n.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr QRgb kAccentYellow = 0xFFFFD60A;

// A passive picture: it lets mouse events through to the KfDiamond around it, which handles the
// taps.
class DiamondFace : public QWidget {
public:
    DiamondFace(KfState s, bool active, QWidget* parent) : QWidget(parent), s_(s), active_(active) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(KvScale::ipx(30), KvScale::ipx(30));
    }
    void set(KfState s, bool active) {
        // Unchanged values skip the repaint, since refreshes can arrive with each move of the
        // playhead.
        if (s == s_ && active == active_) return;
        s_ = s;
        active_ = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!active_) p.setOpacity(0.4);  // dimmed: taps are off, the long press still clears
        paintKfDiamond(p, QRectF(rect()), s_, active_);
    }

private:
    KfState s_;
    bool active_;
};

QString diamondTip(KfState s) {
    const auto& l = L10n::of();
    switch (s) {
        case KfState::off: return l.edKfStart();
        case KfState::animated: return l.edKfAdd();
        case KfState::onKey: return l.edKfRemove();
    }
    return {};
}

}  // namespace

void paintKfDiamond(QPainter& p, const QRectF& box, KfState state, bool active) {
    // The drawing is laid out on a 30-unit box and scaled: a 45-pixel box gives k 1.5 and a
    // diamond reaching 9.75 pixels from its centre.
    const double k = box.width() / 30.0;
    QPainterPath frame;
    frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9 * k, 9 * k);
    if (state == KfState::off) {
        p.fillPath(frame, KvColors::surfaceHigh());
        p.strokePath(frame, QPen(KvColors::stroke(), 1));
    } else {
        QColor fill = QColor::fromRgba(kAccentYellow);
        fill.setAlphaF(0.14);
        p.fillPath(frame, fill);
        p.strokePath(frame, QPen(QColor::fromRgba(kAccentYellow), 1));
    }
    // active affects the icon alone; the frame follows the state, so an inactive but animated
    // property keeps its yellow frame.
    const QColor icon = active && state != KfState::off ? QColor::fromRgba(kAccentYellow) : KvColors::textMuted();
    const QPointF c = box.center();
    const double r = 6.5 * k;  // icon 16 logical
    if (state == KfState::off) {
        // Outlined timer: a dial, a hand and the crown.
        p.setPen(QPen(icon, 1.6 * k, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // For a 30-unit box the dial spans 10 to 22 vertically and the crown sits at 8, just above
        // it.
        p.drawEllipse(c + QPointF(0, 1 * k), r - 0.5 * k, r - 0.5 * k);
        p.drawLine(c + QPointF(0, 1 * k), c + QPointF(0, -2.5 * k));
        p.drawLine(c + QPointF(-2 * k, -r - 0.5 * k), c + QPointF(2 * k, -r - 0.5 * k));
    } else {
        QPainterPath d;
        d.moveTo(c + QPointF(0, -r));
        d.lineTo(c + QPointF(r, 0));
        d.lineTo(c + QPointF(0, r));
        d.lineTo(c + QPointF(-r, 0));
        d.closeSubpath();
        if (state == KfState::onKey) {
            p.fillPath(d, icon);
        } else {
            p.strokePath(d, QPen(icon, 1.6 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
}

KfDiamond::KfDiamond(KfDiamondModel model, QWidget* parent) : KvPressable(parent) {
    // The face has to exist before setModel, which casts face_ and writes to it.
    face_ = new DiamondFace(model.state, model.active, this);
    setChild(face_);
    setSemanticLabel(L10n::of().keyframes());
    setPressedScale(0.94);
    setHoverScale(1.02);
    setModel(std::move(model));
}

void KfDiamond::setModel(KfDiamondModel model) {
    m_ = std::move(model);
    static_cast<DiamondFace*>(face_)->set(m_.state, m_.active);
    // The pressable gives the haptic tick; a dimmed diamond only clears on a long press.
    setOnTap(m_.active ? m_.onToggle : std::function<void()>{});
    setOnLongPress(m_.onClear);
    setToolTip(diamondTip(m_.state));
}

QSize KfDiamond::sizeHint() const { return {KvScale::ipx(30), KvScale::ipx(30)}; }

// ---- bezier editor ----

namespace {
// These are logical units, scaled by KvScale::px where they are used.
constexpr double kPresetGap = 6;
constexpr double kPresetHeight = 30;
constexpr double kAreaToPresets = 8;
constexpr double kReadoutGap = 4;
}  // namespace

BezierEditor::BezierEditor(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setAccessibleName(QStringLiteral("Bézier"));
    setAccessibleDescription(QString::fromStdString(bezierId(o_.points)));
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag, layouts don't ask heightForWidth, and the height would not follow the
    // width.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void BezierEditor::setPoints(const BezierValues& points) {
    // Leaves dragging_ alone, so the owner can pass back each step while a drag goes on.
    if (points == o_.points) return;
    o_.points = points;
    setAccessibleDescription(QString::fromStdString(bezierId(points)));
    update();
}

// Starts at the widget's origin, so mouse positions can be used in area() without an offset. A
// width of 320 gives a height of 200.
QRectF BezierEditor::curveArea() const { return {0, 0, double(width()), width() / 1.6}; }

BezierArea BezierEditor::area() const {
    const auto r = curveArea();
    return {r.width(), r.height()};
}

// Adds up the parts from top to bottom: at 320 wide and a scale of 1 that is 200 for the curve, 8
// + 30 + 4 for the gaps and chips, and one readout line. Rounded up so that the text isn't cut.
int BezierEditor::heightForWidth(int w) const {
    return int(std::ceil(w / 1.6 + KvScale::px(kAreaToPresets + kPresetHeight + kReadoutGap) +
                         KvText::mono().withSize(11).lineHeightPx()));
}

QSize BezierEditor::sizeHint() const {
    const int w = KvScale::ipx(280);
    return {w, heightForWidth(w)};
}

// Six chips share the width with five gaps: at 330 wide and a scale of 1, each is 50 wide and they
// start at 0, 56, 112 and so on. Painting and hit testing both use this, so they agree.
QRectF BezierEditor::presetRect(int i) const {
    const double gap = KvScale::px(kPresetGap);
    const double w = (width() - 5 * gap) / 6;
    const double top = curveArea().bottom() + KvScale::px(kAreaToPresets);
    return {i * (w + gap), top, w, KvScale::px(kPresetHeight)};
}

void BezierEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto r = curveArea();
    const auto a = area();
    QPainterPath bg;
    bg.addRoundedRect(r, KvScale::px(12), KvScale::px(12));
    p.fillPath(bg, KvColors::surface());
    p.setPen(QPen(KvColors::stroke(), 1));
    p.drawLine(a.toArea(0, 0), a.toArea(1, 0));
    p.drawLine(a.toArea(0, 1), a.toArea(1, 1));
    const auto& v = o_.points;
    // The ends are fixed at (0, 0) and (1, 1); v holds x and y of the first control point, then of
    // the second.
    const QPointF p0 = a.toArea(0, 0), p1 = a.toArea(v[0], v[1]), p2 = a.toArea(v[2], v[3]), p3 = a.toArea(1, 1);
    p.setPen(QPen(KvColors::textMuted(), 1.2));
    p.drawLine(p0, p1);
    p.drawLine(p3, p2);
    QPainterPath curve(p0);
    curve.cubicTo(p1, p2, p3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(kAccentYellow), KvScale::px(2.4), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curve);
    for (const QPointF& c : {p1, p2}) {
        const double rad = KvScale::px(8);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor::fromRgba(kAccentYellow), KvScale::px(2)));
        p.drawEllipse(c, rad, rad);
    }
    // Preset chips with their curve icons.
    for (int i = 0; i < 6; ++i) {
        const auto chip = presetRect(i);
        QPainterPath cp;
        cp.addRoundedRect(chip, KvScale::px(7), KvScale::px(7));
        p.fillPath(cp, KvColors::surfaceHigh());
        p.strokePath(cp, QPen(KvColors::stroke(), 1));
        const double pad = KvScale::px(6);
        const QRectF icon = chip.adjusted(pad, pad, -pad, -pad);
        const auto pts = curveIconPolyline(bezierPresetIconId(bezierPresets()[i]), icon.width(), icon.height());
        QPolygonF poly;
        for (const auto& q : pts) poly << q + icon.topLeft();
        p.setPen(QPen(KvColors::text(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(poly);
    }
    const auto mono = KvText::mono().withSize(11);
    p.setFont(mono.font());
    p.setPen(KvColors::textMuted());
    const double top = presetRect(0).bottom() + KvScale::px(kReadoutGap);
    p.drawText(QRectF(0, top, width(), height() - top), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(bezierReadout(v)));
}

void BezierEditor::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    for (int i = 0; i < 6; ++i) {
        // Chips are tested first and don't start a drag: dragging_ stays empty, so later moves do
        // nothing.
        if (presetRect(i).contains(pos)) {
            if (o_.onStart) o_.onStart();
            if (o_.onChanged) o_.onChanged(bezierPresets()[i]);
            return;
        }
    }
    if (!curveArea().contains(pos)) return;
    // The press takes the nearer handle wherever in the curve area it lands, and that handle's new
    // position is reported at once.
    dragging_ = nearerControlPoint(o_.points, pos, area());
    if (o_.onStart) o_.onStart();
    if (o_.onChanged) o_.onChanged(dragControlPoint(o_.points, *dragging_, pos, area()));
}

void BezierEditor::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    if (o_.onChanged) o_.onChanged(dragControlPoint(o_.points, *dragging_, e->position(), area()));
}

void BezierEditor::mouseReleaseEvent(QMouseEvent*) { dragging_.reset(); }

// ---- gradient stop bar ----

void paintGradientBar(QPainter& p, double width, const GradientSpec& g, std::size_t selected) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, width, kStopBarHeight * s), 7 * s, 7 * s);
    // The inner save confines the rounded clip to the strip; the markers below the bar would
    // otherwise be cut away.
    p.save();
    p.setClipPath(bar);
    const double cell = 8 * s;
    // The checkerboard shows through translucent stops. Cells may run past the right edge, as the
    // third one does at 20 wide with cells of 8, and the clip trims them.
    for (int r = 0; r * cell < kStopBarHeight * s; ++r) {
        for (int c = 0; c * cell < width; ++c) {
            p.fillRect(QRectF(c * cell, r * cell, cell, cell), QColor::fromRgba((c + r) % 2 ? 0xFF5E5E5E : 0xFF9A9A9A));
        }
    }
    // A left-to-right strip in position order, whatever the kind and angle.
    QLinearGradient strip(0, 0, width, 0);
    // QGradient refuses positions outside 0 to 1, so each is clamped.
    for (const auto& st : g.sorted()) strip.setColorAt(std::clamp(st.pos, 0.0, 1.0), QColor::fromRgba(st.color));
    p.fillRect(QRectF(0, 0, width, kStopBarHeight * s), strip);
    p.restore();
    // fromRgba keeps the alpha byte, 0x33 or a fifth here; the plain QColor constructor for a QRgb
    // would drop it and draw solid white.
    p.strokePath(bar, QPen(QColor::fromRgba(0x33FFFFFF), 1));
    // Goes by index in g.stops and not by position, because selected is such an index.
    for (std::size_t i = 0; i < g.stops.size(); ++i) {
        const double x = g.stops[i].pos * width;
        QPainterPath m;
        m.moveTo(x, 23 * s);
        m.lineTo(x + 7 * s, 32 * s);
        m.lineTo(x + 7 * s, 39 * s);
        m.lineTo(x - 7 * s, 39 * s);
        m.lineTo(x - 7 * s, 32 * s);
        m.closeSubpath();
        // Markers are drawn opaque, so a fully transparent stop can still be seen: 0x00FF0000
        // becomes 0xFFFF0000.
        p.fillPath(m, QColor::fromRgba(g.stops[i].color | 0xFF000000u));
        if (i == selected) {
            p.strokePath(m, QPen(Qt::white, 2));
        } else {
            p.strokePath(m, QPen(QColor::fromRgba(0x99000000), 1));
        }
    }
    p.restore();
}

GradientBar::GradientBar(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    setFixedHeight(KvScale::ipx(kStopBarAreaHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GradientBar::setGradient(const GradientSpec& g, std::size_t selected) {
    if (g == o_.gradient && selected == o_.selected) return;
    o_.gradient = g;
    o_.selected = selected;
    update();
}

QSize GradientBar::sizeHint() const { return {KvScale::ipx(260), KvScale::ipx(kStopBarAreaHeight)}; }

void GradientBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGradientBar(p, width(), o_.gradient, o_.selected);
}

void GradientBar::mousePressEvent(QMouseEvent* e) {
    // Logical units: the reach and the add zone are the kit's logical sizes.
    const double s = KvScale::factor();
    const double x = e->position().x() / s, y = e->position().y() / s, w = width() / s;
    const auto tap = stopBarTap(o_.gradient, x, y, w, bool(o_.onAdd));
    if (tap.select && o_.onSelect) o_.onSelect(*tap.select);
    // Called without a check: the last argument of stopBarTap says whether onAdd is set, and add
    // must stay empty when it isn't.
    if (tap.add) o_.onAdd(*tap.add);
    pressed_ = true;
    pressX_ = e->position().x();
    dragging_.reset();
}

void GradientBar::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const double s = KvScale::factor();
    const double w = width() / s;
    if (!dragging_) {
        // A move under 3 pixels is still a tap: after a press at 100, 102 does nothing and 103
        // starts the drag.
        if (std::abs(e->position().x() - pressX_) < 3) return;
        // The drag belongs to the stop under where it started.
        dragging_ = nearestStop(o_.gradient, pressX_ / s, w);
        if (!dragging_) {
            // With no stop in reach the whole gesture is dropped, so it can't pick up a stop it
            // passes over later.
            pressed_ = false;
            return;
        }
        if (o_.onSelect) o_.onSelect(*dragging_);
        if (o_.onStart) o_.onStart();
    }
    // Past the ends the position sticks at 0 or 1: 300 on a bar 260 wide gives 1. The index stays
    // the same for the whole drag, so the owner must not reorder the stops meanwhile.
    if (o_.onMove && w > 0) o_.onMove(*dragging_, std::clamp(e->position().x() / s / w, 0.0, 1.0));
}

void GradientBar::mouseReleaseEvent(QMouseEvent*) {
    pressed_ = false;
    dragging_.reset();
}

}  // namespace tessaro

#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_slider.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tessaro {

KfSlider::KfSlider(Options o, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, KvScale::ipx(8));
    row->setSpacing(KvScale::ipx(8));
    KvSlider::Options so;
    // Shown clamped; the diamond keys the unclamped value shown.
    so.value = std::min(std::max(o.model.shown, o.min), o.max);
    so.min = o.min;
    so.max = o.max;
    so.label = o.label;
    if (o.format) so.format = [f = o.format](double v) -> std::optional<QString> { return f(v); };
    // The slider's callbacks are wired once, here; update() passes on only the value and the
    // diamond, so these have to stay valid as long as the slider.
    so.onChanged = o.model.onChanged;
    so.onStart = o.model.onStart;
    slider_ = new KvSlider(so, this);
    row->addWidget(slider_, 1, Qt::AlignBottom);
    diamond_ = new KfDiamond(o.model.diamond, this);
    row->addWidget(diamond_, 0, Qt::AlignBottom);
    min_ = o.min;
    max_ = o.max;
}

void KfSlider::update(double shown, KfDiamondModel diamond) {
    slider_->setValue(std::min(std::max(shown, min_), max_));
    diamond_->setModel(std::move(diamond));
}

namespace {

// Draws the curve its chip offers under the picker's current value, in the chip's
// current look, so the chips survive value changes.
class CurveIcon : public QWidget {
public:
    // The picker is kept as a raw pointer: the icon sits in one of its chips, so it doesn't
    // outlive the picker.
    CurveIcon(EaseId id, const CurvePicker* picker) : id_(std::move(id)), picker_(picker) {
        setFixedSize(KvScale::ipx(18), KvScale::ipx(14));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {KvScale::ipx(18), KvScale::ipx(14)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The parent is looked up at paint time, because the icon is made without one and the chip
        // adopts it later. Under any other parent it paints muted.
        auto* chip = dynamic_cast<const KvChoiceChip*>(parentWidget());
        const QColor color = chip && chip->isSelected() ? QColor(Qt::black) : KvColors::textMuted();
        QPolygonF poly;
        for (const auto& q : curveIconPolyline(curveChipIcon(id_, picker_->value()), width(), height())) poly << q;
        p.setPen(QPen(color, KvScale::px(1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(poly);
    }

private:
    EaseId id_;
    const CurvePicker* picker_;
};

}  // namespace

CurvePicker::CurvePicker(Options o, QWidget* parent) : QWidget(parent), o_(std::move(o)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(10));
    rebuild();
}

void CurvePicker::setValue(const EaseId& value) {
    if (value == o_.value) return;
    o_.value = value;
    rebuild();
}

// Despite the name, it makes the chips and the editor once and then updates them, so a curve drag
// isn't broken off when its own value comes back.
void CurvePicker::rebuild() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    const auto entries = curveEntries(o_.allowDefault);
    const EaseId selected = selectedCurveEntry(o_.value, entries);
    const EaseId value = o_.value;
    if (!row_) {
        KvChoiceRow<EaseId>::Options ro;
        ro.label = [](const EaseId& e) { return curveLabel(e, L10n::of()); };
        ro.onChanged = [this](const EaseId& e) {
            // A chip never starts an undo step of its own; the owner decides.
            if (o_.onChanged) o_.onChanged(chooseCurve(e, o_.value));
        };
        ro.leading = [this](const EaseId& e, bool) -> QWidget* { return new CurveIcon(e, this); };
        auto* row = new KvChoiceRow<EaseId>(entries, selected, ro, this);
        row_ = row;
        col->addWidget(row_);
    } else {
        static_cast<KvChoiceRow<EaseId>*>(row_)->setSelected(selected);
        // One chip can stay selected while the Bézier points change; the repaint lets the icons
        // read the new value.
        row_->update();
    }
    if (isBezierId(value)) {
        const auto pts = bezierPointsOf(value);
        if (!editor_) {
            // The points travel as an id: bezierId packs them for onChanged, and bezierPointsOf
            // unpacks them when the value returns.
            editor_ = new BezierEditor({.points = pts,
                                        .onChanged = [this](const BezierValues& v) {
                                            if (o_.onChanged) o_.onChanged(bezierId(v));
                                        },
                                        .onStart = o_.onStart},
                                       this);
            col->addWidget(editor_);
        } else {
            editor_->setPoints(pts);
        }
        editor_->show();
    } else if (editor_) {
        editor_->hide();
    }
}

}  // namespace tessaro
