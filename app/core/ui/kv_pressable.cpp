#include "core/ui/kv_pressable.h"

#include "core/ui/haptics.h"
#include "core/ui/kv_paint.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>

namespace tessaro {
namespace {

// Announces every pressable as a button with its enabled flag, its semantic
// label and, for toggles, the toggled state.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(KvPressable* p) : QAccessibleWidget(p, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        auto* p = static_cast<KvPressable*>(widget());
        s.disabled = !p->isActive();
        s.focusable = false;
        if (auto toggled = p->toggledState()) {
            s.checkable = true;
            s.checked = *toggled;
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* pressableFactory(const QString&, QObject* object) {
    if (auto* p = qobject_cast<KvPressable*>(object)) return new PressableAccessible(p);
    return nullptr;
}

}  // namespace

KvPressable::KvPressable(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pressableFactory);
        return true;
    }();
    (void)factoryInstalled;
    clock_.start();
    setAttribute(Qt::WA_Hover);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    effect_ = new KvTransformEffect(this);
    setGraphicsEffect(effect_);
    frame_ = new QTimer(this);
    frame_->setInterval(16);
    connect(frame_, &QTimer::timeout, this, &KvPressable::tick);
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(120);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { effect_->setOpacity(v.toDouble()); });
    effect_->setOpacity(targetOpacity());
    refreshLook();
}

void KvPressable::setChild(QWidget* child) {
    if (child_) {
        layout_->removeWidget(child_);
        child_->deleteLater();
    }
    child_ = child;
    if (child_) layout_->addWidget(child_);
}

void KvPressable::setOnTap(std::function<void()> action) {
    onTap_ = std::move(action);
    refreshLook();
}

void KvPressable::setOnLongPress(std::function<void()> action) {
    onLongPress_ = std::move(action);
    refreshLook();
}

void KvPressable::setSemanticLabel(const QString& label) { setAccessibleName(label); }

double KvPressable::now() const { return clock_.nsecsElapsed() / 1e9; }

double KvPressable::currentScale() const { return animator_.value(now()); }

double KvPressable::targetOpacity() const {
    if (!isActive()) return 0.4;
    return pressed_ ? 0.82 : 1.0;
}

void KvPressable::refreshLook() {
    if (isActive()) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    const double target = targetOpacity();
    activeChanged();
    if (fade_->endValue().isValid() && fade_->endValue().toDouble() == target) return;
    fade_->stop();
    // Before it is first shown there is nothing to animate from.
    if (!isVisible()) {
        fade_->setEndValue(target);
        effect_->setOpacity(target);
        return;
    }
    fade_->setStartValue(effect_->opacity());
    fade_->setEndValue(target);
    fade_->start();
}

void KvPressable::springTo(double target) {
    animator_.animateTo(target, now());
    if (!frame_->isActive()) frame_->start();
    tick();
}

void KvPressable::tick() {
    const double t = now();
    effect_->setScale(animator_.value(t));
    if (!animator_.isRunning(t)) frame_->stop();
}

void KvPressable::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    springTo(pressed_ ? pressedScale_ : hovered_ ? hoverScale_ : 1.0);
    refreshLook();
}

void KvPressable::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (!isActive()) return;
    hovered_ = true;
    if (!pressed_) springTo(hoverScale_);
}

void KvPressable::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    hovered_ = false;
    if (!pressed_) springTo(1.0);
}

void KvPressable::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isActive()) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    longPressed_ = false;
    setPressed(true);
    if (onLongPress_) {
        QPointer<KvPressable> self(this);
        longPress_ = tk::Scheduler::current().timer(longPressDelay, [self] {
            if (!self || !self->pressed_) return;
            self->longPressed_ = true;
            self->setPressed(false);
            Haptics::medium();
            if (self->onLongPress_) self->onLongPress_();
        });
    }
}

void KvPressable::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    longPress_.cancel();
    if (longPressed_ || !pressed_) {
        longPressed_ = false;
        return;
    }
    const bool inside = rect().contains(e->position().toPoint());
    setPressed(false);
    if (inside && isActive() && onTap_) {
        Haptics::tap();
        // The action may delete this control; nothing runs after it.
        auto action = onTap_;
        action();
    }
}

}  // namespace tessaro
