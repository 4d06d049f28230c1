/*
 * Keeps a slider and a number field in step over one value from -100 to 100. An edit in either
 * control is stored in props_.value, pushed to the other control and reported to the owner with
 * history false, while start() asks for the undo checkpoint. An event filter watches presses
 * before the widgets get them, and turns a double-click into a reset to 0 that shares the undo
 * step its first press may have opened.
 */
#include "features/effects/presentation/grade_slider_row.h"

#include "core/theme/kv_scale.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_slider.h"
#include "core/ui/panel_kit.h"
#include "features/effects/application/grade_panel_model.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/gesture_constants.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {

GradeSliderRow::GradeSliderRow(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("grade-") + props_.key);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(2));
    label_ = new QLabel(this);
    col->addWidget(label_);
    auto* row = new QHBoxLayout;
    row->setSpacing(KvScale::ipx(8));
    KvSlider::Options so;
    so.value = props_.value;
    so.min = -100;
    so.max = 100;
    so.onStart = [this] { start(); };
    so.onChanged = [this](double v) {
        props_.value = gradeSliderValue(v);
        // field_ is looked up when the callback runs, so the slider must not report a change
        // before the field below has been created.
        field_->setValue(props_.value);
        refreshLabel();
        if (props_.onChanged) props_.onChanged(props_.value, false);
    };
    slider_ = new KvSlider(std::move(so), this);
    slider_->setAccessibleName(props_.label);
    row->addWidget(slider_, 1);
    KvNumberField::Options fo;
    fo.value = props_.value;
    fo.min = -100;
    fo.max = 100;
    fo.onStart = [this] { start(); };
    fo.onChanged = [this](double v) {
        // Typed values become whole numbers within the range: 12.6 gives 13 and 140 gives 100.
        props_.value = std::clamp(std::round(v), -100.0, 100.0);
        slider_->setValue(props_.value);
        refreshLabel();
        if (props_.onChanged) props_.onChanged(props_.value, false);
    };
    fo.width = 44;
    field_ = new KvNumberField(std::move(fo), this);
    row->addWidget(field_);
    col->addLayout(row);
    // The number field is not on this list, so its own mouse events do not pass through the
    // filter.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(label_), static_cast<QWidget*>(slider_)})
        w->installEventFilter(this);
    refreshLabel();
}

void GradeSliderRow::setProps(Props props) {
    // The control callbacks read props_ at call time, so new owner callbacks take effect without
    // rebuilding the controls.
    props_ = std::move(props);
    slider_->setValue(props_.value);
    field_->setValue(props_.value);
    refreshLabel();
}

void GradeSliderRow::start() {
    // A step opened while a watched press is down is remembered, so that a double-click reset does
    // not ask for a second one.
    if (inPress_) pressOpenedStep_ = true;
    if (props_.onCheckpoint) props_.onCheckpoint();
}

void GradeSliderRow::refreshLabel() {
    label_->setText(props_.label);
    const QColor fg = props_.dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
    QColor c = fg;
    // The label is at half strength while the value is 0, which shows at a glance which rows are
    // in use.
    c.setAlphaF(props_.value != 0 ? 1.0 : 0.5);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb)));
}

bool GradeSliderRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto now = tk::Scheduler::current().now();
        const bool second = lastPressAt_ && now - *lastPressAt_ <= tk::input::kDoubleTapTimeout;
        lastPressAt_ = now;
        // The second press of a double-click belongs to the double-click: the slider must not
        // open another step for it.
        if (second) return true;
        // A press that may start a double-click must not tick for the thumb it finds in place:
        // the reset gives the one tick of a double-click.
        slider_->settleTick();
        // Taken before the slider handles the press. With 30 here and a press that jumps to 55,
        // the double-click still sees 30 and resets.
        beforePress_ = props_.value;
        pressOpenedStep_ = false;
        inPress_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        inPress_ = false;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        inPress_ = false;
        // Forgetting the time makes the next press count as a first one, even if it follows
        // quickly.
        lastPressAt_.reset();
        // Judged on the value before the first press, which may have moved the slider.
        if (beforePress_ == 0) return true;
        Haptics::tap();
        // The first press already opened this action's step: the reset joins it.
        if (!pressOpenedStep_ && props_.onCheckpoint) props_.onCheckpoint();
        props_.value = 0;
        // Neither control made this change, so both are updated.
        slider_->setValue(0);
        field_->setValue(0);
        refreshLabel();
        if (props_.onChanged) props_.onChanged(0, false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaro
