/*
 * Draws an animated on/off switch, and a labelled row that holds one. A tap does not change the
 * shown value itself: it hands the opposite value to the change action, and the owner answers with
 * setValue, which starts the animation. Animation steps store the progress and ask for a repaint,
 * and the paint mixes the colours and places the knob from that progress. In the row, the row
 * itself takes the taps and the change action, while the inner switch stores and shows the value.
 */
#include "core/ui/kv_switch.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_paint.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace tessaro {

KvSwitch::KvSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : KvPressable(parent), value_(value), progress_(value ? 1 : 0) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(180);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    // Goes through the setter so that a null action also leaves the switch without a tap handler.
    setOnChanged(std::move(onChanged));
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

void KvSwitch::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    if (onChanged_) {
        // Reads value_ when the tap comes, so one handler serves both states. At false it reports
        // true, and reports true again on a second tap if the owner has not called setValue in
        // between.
        setOnTap([this] {
            if (onChanged_) onChanged_(!value_);
        });
    } else {
        setOnTap(nullptr);
    }
}

void KvSwitch::setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    anim_->stop();
    // Starts from the progress now on screen, so a change in mid-motion turns round without a
    // jump: switched off at 0.6, the knob runs from 0.6 back to 0. value_ has already changed by
    // then; only the picture lags.
    anim_->setStartValue(progress_);
    anim_->setEndValue(value_ ? 1.0 : 0.0);
    anim_->start();
}

QSize KvSwitch::sizeHint() const { return QSize(KvScale::ipx(KvSwitchMetrics::width), KvScale::ipx(KvSwitchMetrics::height)); }

void KvSwitch::paintEvent(QPaintEvent*) {
    namespace M = KvSwitchMetrics;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const QRectF track(0, (height() - M::height * s) / 2, M::width * s, M::height * s);
    p.setPen(Qt::NoPen);
    p.setBrush(kvMix(KvColors::surfaceHigher(), KvColors::fg(), progress_));
    p.drawRoundedRect(track, 11 * s, 11 * s);
    const QRectF knobRect(track.left() + kvSwitchKnobLeft(progress_) * s, track.top() + M::padding * s, M::knob * s, M::knob * s);
    kvPaintShadow(p, knobRect, -1, KvShadow{QColor::fromRgba(0x33000000), 2, 0, {0, 1}}, s);
    p.setBrush(kvMix(KvColors::textMuted(), KvColors::onFg(), progress_));
    p.drawEllipse(knobRect);
}

class KvRowSwitch::Label : public QWidget {
public:
    explicit Label(const QString& text) : text_(text) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const KvTextStyle st = style();
        // The casts drop the fraction, so one pixel is added to keep the text from being cut: a
        // width of 40.3 asks for 41.
        return QSize(static_cast<int>(kvTextWidth(st, text_)) + 1, static_cast<int>(st.lineHeightPx()) + 1);
    }
    // A minimum width of 0 lets the layout squeeze the label below its text width, while the line
    // keeps its full height.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        updateGeometry();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kvDrawText(p, QRectF(rect()), style(), text_);
    }

private:
    static KvTextStyle style() { return KvText::label().withSize(12.5).withWeight(500); }
    QString text_;
};

void KvRowSwitch::setLabel(const QString& label) {
    setSemanticLabel(label);
    label_->setText(label);
}

KvRowSwitch::KvRowSwitch(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : KvPressable(parent), onChanged_(std::move(onChanged)) {
    setPressedScale(1.0);
    setHoverScale(1.02);
    setSemanticLabel(label);
    auto* row = new QWidget;
    // Mouse events pass through the content, so a press on the label or the switch lands on this
    // widget.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    label_ = new Label(label);
    switch_ = new KvSwitch(value, nullptr);
    // The row takes the taps; the switch only shows the value.
    switch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its own disabled look would dim it: it is driven by the row.
    switch_->setOnChanged([](bool) {});
    // A picture of the row's value: the row is the control Tab reaches and assistive
    // technology announces.
    switch_->setFocusPolicy(Qt::NoFocus);
    switch_->unsetCursor();
    switch_->setProperty("kvDecorative", true);
    layout->addWidget(label_, 1);
    layout->addWidget(switch_);
    auto relayout = [layout] {
        layout->setContentsMargins(0, KvScale::ipx(4), 0, KvScale::ipx(4));
        layout->setSpacing(KvScale::ipx(10));
    };
    relayout();
    // Bound to the row widget, which owns the layout, so the connection ends with it and relayout
    // cannot reach a deleted layout.
    connect(&KvScale::instance(), &KvScale::changed, row, relayout);
    setChild(row);
    setOnTap([this] {
        if (onChanged_) onChanged_(!switch_->value());
    });
    // Tests the member, as the parameter was already moved from in the initializer list.
    if (!onChanged_) setOnTap(nullptr);
}

void KvRowSwitch::setValue(bool value) { switch_->setValue(value); }
bool KvRowSwitch::value() const { return switch_->value(); }

}  // namespace tessaro
