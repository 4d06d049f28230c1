/*
 * Draws one wheel and turns mouse, keyboard and slider input into changes of a single WheelValue.
 * ColorWheel owns the WheelEdit that holds the value, and ColorWheelDisc works on the same object
 * by reference, so the puck, label and luminance slider read one state. Presses and moves on the
 * disc pass through a CanvasGesture into the edit, whose change callback repaints the disc,
 * refreshes the label and slider, then tells the host. Values from the host enter through
 * setProps. The edit needs its geometry before it can place the puck, so the disc sets it on
 * resize and again on each press.
 */
#include "features/effects/presentation/color_wheel.h"

#include "core/theme/kv_scale.h"
#include "core/ui/kv_press_proxy.h"
#include "l10n/l10n.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_slider.h"
#include "toolkit/input/gesture_constants.h"

#include <QConicalGradient>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
namespace color_wheel_impl {
namespace {

QColor wheelBackground(bool dark) { return dark ? QColor(0x0A, 0x0A, 0x0A) : QColor(0xF2, 0xF2, 0xF4); }

}  // namespace
}  // namespace color_wheel_impl

using namespace color_wheel_impl;

// The picture is sized in device pixels but drawn in logical ones. Radius 40 at ratio 2 gives
// ceil(160) + 2 = 162 pixels a side, or 81 logical, with the centre at 40.5. The two spare pixels
// keep the antialiased rim from being cut off.
QPixmap colorWheelDisc(double radius, const QColor& background, double dpr) {
    const int side = static_cast<int>(std::ceil(2 * radius * dpr)) + 2;
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    // A radius of 0 returns a transparent picture of 2 by 2 pixels, so the caller still gets a
    // pixmap that is not null.
    if (!(radius > 0)) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(side / dpr / 2, side / dpr / 2);
    // Qt's conical gradient runs counter-clockwise on screen, so the clockwise sequence red,
    // magenta, blue, cyan, green, yellow is laid out backwards.
    QConicalGradient hue(c, 0);
    const QColor stops[] = {QColor(0xFF, 0x4D, 0x4D), QColor(0xFF, 0xFF, 0x4D), QColor(0x4D, 0xFF, 0x4D),
                            QColor(0x4D, 0xFF, 0xFF), QColor(0x4D, 0x4D, 0xFF), QColor(0xFF, 0x4D, 0xFF)};
    // The stops lie 60 degrees apart: yellow at 1/6, green at 2/6, and so on. Red is set again at
    // 1 so that the last sector blends from magenta back to red without a seam at angle 0.
    for (int i = 0; i < 6; ++i) hue.setColorAt(i / 6.0, stops[i]);
    hue.setColorAt(1, stops[0]);
    p.setPen(Qt::NoPen);
    p.setBrush(hue);
    p.drawEllipse(c, radius, radius);
    // The background covers the middle almost fully and thins out to nothing at the rim, so colour
    // strength appears to grow with distance from the centre, as the puck's does.
    QRadialGradient fade(c, radius);
    fade.setColorAt(0, kvWithAlpha(background, 0.95));
    fade.setColorAt(0.35, kvWithAlpha(background, 0.6));
    fade.setColorAt(1, kvWithAlpha(background, 0));
    p.setBrush(fade);
    p.drawEllipse(c, radius, radius);
    return pm;
}

ColorWheelDisc::ColorWheelDisc(WheelEdit& edit, bool dark, QWidget* parent)
    : QWidget(parent), edit_(edit), dark_(dark) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // The handlers go by position: drag start, drag update, drag end, tap, double tap. The two
    // empty ones mean that ending a drag or tapping once does nothing further here.
    CanvasGesture::Handlers h{[this](QPointF p) { edit_.dragStart(p); },
                              [this](QPointF p) { edit_.dragUpdate(p); },
                              {},
                              {},
                              [this](QPointF) { edit_.doubleTap(); }};
    gesture_ = std::make_unique<CanvasGesture>(std::move(h), false, tk::input::kPreciseSlop);
}

QSize ColorWheelDisc::sizeHint() const { return {KvScale::ipx(96), KvScale::ipx(96)}; }

// Width alone is enough because heightForWidth returns the width, which makes the disc's preferred
// shape a square.
void ColorWheelDisc::syncGeometry() { edit_.setGeometry({static_cast<double>(width()), KvScale::factor()}); }

std::vector<KvPiece> ColorWheelDisc::actingPieces() const {
    const WheelGeometry& g = edit_.geometry();
    if (!g.usable()) return {};
    const QPointF puck = g.puckAt(edit_.value());
    // The same 6 units as the puck drawn in paintEvent, so the reported piece matches what is
    // seen: at scale 1.5 it is a square of 18 by 18 around the puck. Change both together.
    const double r = 6 * g.scale;
    return {{QStringLiteral("puck"), QRectF(puck.x() - r, puck.y() - r, 2 * r, 2 * r)}};
}

void ColorWheelDisc::paintEvent(QPaintEvent*) {
    const WheelGeometry& g = edit_.geometry();
    if (!g.usable()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = g.radius();
    const QColor bg = wheelBackground(dark_);
    // Building the gradients is the costly part, so the picture is kept while the radius stays the
    // same and a puck drag just draws it again. The initial radius of -1 matches no real one.
    if (discRadius_ != r || disc_.isNull()) {
        disc_ = colorWheelDisc(r, bg, devicePixelRatioF());
        discRadius_ = r;
    }
    const QPointF c = g.centre();
    // The picture is slightly larger than the circle because of its margin, so it is centred by
    // its own logical size. Placing it by the radius would shift it against the ring and the puck.
    const QSizeF dsz = disc_.deviceIndependentSize();
    p.drawPixmap(QPointF(c.x() - dsz.width() / 2, c.y() - dsz.height() / 2), disc_);
    const QColor fg = dark_ ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
    const QColor ring = kvWithAlpha(fg, 0.18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, 0));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(ring, 1));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    const WheelValue& v = edit_.value();
    const QPointF puck = g.puckAt(v);
    // The spoke from centre to puck is left out while the puck is practically at the centre, where
    // it would have no length or direction.
    if (std::hypot(v.x, v.y) > 0.001) {
        p.setPen(QPen(kvWithAlpha(Qt::white, 0.6), 1));
        p.drawLine(c, puck);
    }
    const double s = g.scale;
    p.setPen(QPen(kvWithAlpha(Qt::black, 0.6), 1.2 * s));
    p.setBrush(Qt::white);
    p.drawEllipse(puck, 6 * s, 6 * s);
}

void ColorWheelDisc::resizeEvent(QResizeEvent*) {
    syncGeometry();
    // The preferred height follows the width, so the layout has to ask for it again after a
    // resize.
    updateGeometry();
}

void ColorWheelDisc::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Geometry is taken afresh before the gesture starts, since the edit converts pointer
    // positions with the stored width and scale.
    syncGeometry();
    gesture_->press(e->position());
}

// Qt sends this event in place of the second press. Passing it on as a press lets the gesture see
// both presses and recognise a double tap.
void ColorWheelDisc::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void ColorWheelDisc::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) gesture_->move(e->position());
}

void ColorWheelDisc::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) gesture_->release(e->position());
}

// The edit is created first because the disc's constructor takes a reference to it. That is also
// why the change callback tests disc_ and luminance_, which are still null at that point.
ColorWheel::ColorWheel(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    edit_ = std::make_unique<WheelEdit>(WheelEdit::Callbacks{
        [this](const WheelValue& v, bool h) {
            if (disc_) disc_->update(disc_->rect());
            refreshLabel();
            // Brings the slider along when the edit's luminance changes by another route than the
            // slider itself.
            if (luminance_) luminance_->setValue(v.lum);
            if (props_.onChanged) props_.onChanged(v, h);
        },
        [this] {
            if (props_.onCheckpoint) props_.onCheckpoint();
        }});
    edit_->setValue(props_.value);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(6));
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignHCenter);
    col->addWidget(label_);
    disc_ = new ColorWheelDisc(*edit_, props_.dark, this);
    col->addWidget(disc_);
    // The puck as one item: Up and Down step its strength, Left and Right turn its hue.
    kvMakeItems(disc_, {.items =
                            [this] {
                                const WheelGeometry& g = edit_->geometry();
                                // Without a usable geometry the puck has no position, so no item
                                // is offered.
                                if (!g.usable()) return std::vector<KvAccessItem>{};
                                const WheelValue& v = edit_->value();
                                const QPointF puck = g.puckAt(v);
                                const double r = 8 * g.scale;
                                const double amount = WheelEdit::amountOf(v);
                                return std::vector<KvAccessItem>{
                                    {.name = props_.label,
                                     .rect = QRectF(puck.x() - r, puck.y() - r, 2 * r, 2 * r),
                                     .role = QAccessible::Slider,
                                     .value = KvAccessValue{.value = amount, .min = 0, .max = 1, .step = 0.02},
                                     .valueText = L10n::of().a11yWheelValue(
                                         QStringLiteral("%1%").arg(std::lround(amount * 100)),
                                         QStringLiteral("%1\u00B0").arg(std::lround(WheelEdit::hueOf(v))))}};
                            },
                        .name = [this] { return props_.label; },
                        .ringRadius = 8,
                        .setValue = [this](int, double amount) { edit_->setPolar(WheelEdit::hueOf(edit_->value()), amount); },
                        .onKey =
                            [this](int, const QKeyEvent& e) {
                                if (e.key() != Qt::Key_Left && e.key() != Qt::Key_Right) return false;
                                const WheelValue& v = edit_->value();
                                // From the centre a turn starts at a little strength, else it would not show.
                                const double amount = std::max(0.02, WheelEdit::amountOf(v));
                                // Left adds 5 degrees and Right takes 5 away while the strength
                                // stays: hue 90 at 0.3 becomes 95 or 85, still at 0.3. A puck at
                                // the centre is moved out to 0.02.
                                edit_->setPolar(WheelEdit::hueOf(v) + (e.key() == Qt::Key_Left ? 5 : -5), amount);
                                return true;
                            }});
    // Named once it speaks through the kit: an interface asked for earlier would stay plain.
    disc_->setAccessibleName(props_.label);
    KvSlider::Options o;
    o.value = props_.value.lum;
    o.min = -1;
    o.max = 1;
    // The slider reports to the edit and not to the host, so luminance and puck changes are merged
    // into one WheelValue before they leave the wheel.
    o.onStart = [this] { edit_->luminanceStart(); };
    o.onChanged = [this](double v) { edit_->luminanceChanged(v); };
    luminance_ = new KvSlider(std::move(o), this);
    luminance_->setAccessibleName(props_.label + QStringLiteral(" \u00B7 ") + props_.luminanceLabel);
    col->addWidget(luminance_);
    refreshLabel();
}

ColorWheel::~ColorWheel() = default;

// The new value is compared with the edit and not with the old props, because during a drag the
// edit is already ahead of them. A host that hands back the value just reported therefore causes
// no second repaint of the disc. The comparison has to come before setValue, which overwrites the
// edit's value.
void ColorWheel::setProps(Props props) {
    // The luminance is not drawn on the disc.
    const bool moved = props.value.x != edit_->value().x || props.value.y != edit_->value().y;
    props_ = std::move(props);
    edit_->setValue(props_.value);
    luminance_->setValue(props_.value.lum);
    refreshLabel();
    if (moved) disc_->update();
}

void ColorWheel::refreshLabel() {
    const QString text = label_->fontMetrics().elidedText(props_.label, Qt::ElideRight, std::max(0, width()));
    label_->setText(width() > 0 ? text : props_.label);
    // A neutral wheel shows its label at half strength and a changed one at full. The colour is
    // written in the form with alpha, since the plain name would drop it and both states would
    // look alike.
    const bool set = !edit_->value().isNeutral();
    const QColor fg = props_.dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(kvWithAlpha(fg, set ? 1.0 : 0.5).name(QColor::HexArgb)));
}

std::map<QString, QRect> ColorWheel::keyedRects() const {
    return {{QStringLiteral("disc"), disc_->geometry()}, {QStringLiteral("luminance"), luminance_->geometry()}};
}

}  // namespace tessaro
