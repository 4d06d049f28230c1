/*
 * Turns mouse, keyboard and assistive input into a tap or long-press action and shows the
 * control's state by scale and opacity. Mouse presses and releases go through setPressed, which
 * sends the scale to springTo and the opacity to refreshLook. springTo only aims the animator; a
 * 16 ms timer then runs tick, which samples it on the control's own clock, hands the scale to the
 * transform effect and stops once the spring rests. Keys and assistive technology skip the pressed
 * state and run the action directly.
 */
#include "core/ui/kv_pressable.h"

#include "core/ui/haptics.h"
#include "core/ui/kv_paint.h"

#include "core/theme/kv_scale.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>

namespace tessaro {
namespace {

// Drawn over the control while keyboard focus is on it; takes no pointer events.
class FocusRing : public QWidget {
public:
    explicit FocusRing(KvPressable* owner, std::function<double()> radius)
        : QWidget(owner), radius_(std::move(radius)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The ring is outside the owner's layout, so it watches the owner's resizes to keep
        // covering it.
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        kvPaintFocusRing(p, QRectF(rect()), radius_());
    }

private:
    std::function<double()> radius_;
};

}  // namespace

// Builds the effect and the fade before the closing refreshLook, which uses both. With no action
// set yet, the control starts inactive at opacity 0.4.
KvPressable::KvPressable(QWidget* parent) : QWidget(parent) {
    kvEnsureAccessibility();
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
    // Says when its press or hover spring rests, as the kit's moving pieces do.
    setProperty("kvSettled", true);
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

// Brings cursor, focus policy and opacity in line with the actions and the pressed state, so it
// must run after a change to either. activeChanged is called on each run, presses included; from
// the constructor that is this class's own empty version, since the subclass does not exist yet.
void KvPressable::refreshLook() {
    if (isActive()) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    // Tab reaches what can be pressed; a click leaves the focus where it was.
    setFocusPolicy(isActive() ? Qt::TabFocus : Qt::NoFocus);
    const double target = targetOpacity();
    activeChanged();
    // A fade already headed for this target is left to run rather than restarted.
    if (fade_->endValue().isValid() && fade_->endValue().toDouble() == target) return;
    fade_->stop();
    // Before it is first shown there is nothing to animate from.
    if (!isVisible()) {
        // Kept as the end value though no fade runs, so the next call has it to compare with.
        fade_->setEndValue(target);
        effect_->setOpacity(target);
        return;
    }
    // Starting from the opacity now showing avoids a jump when a press is released in mid-fade.
    fade_->setStartValue(effect_->opacity());
    fade_->setEndValue(target);
    fade_->start();
}

void KvPressable::springTo(double target) {
    animator_.animateTo(target, now());
    // Cleared before tick, which sets it again at once if the spring is already at rest.
    setProperty("kvSettled", false);
    if (!frame_->isActive()) frame_->start();
    tick();
}

void KvPressable::tick() {
    const double t = now();
    effect_->setScale(animator_.value(t));
    if (!animator_.isRunning(t)) {
        frame_->stop();
        setProperty("kvSettled", true);
    }
}

// pressed_ is stored first because refreshLook reads it through targetOpacity. Pressed wins over
// hover: with the default scales a press goes to 0.94, and its release to 1.02 while still
// hovered, else to 1.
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
        // The control may be deleted before the delay is over; the guarded pointer then makes the
        // callback do nothing.
        QPointer<KvPressable> self(this);
        longPress_ = tk::Scheduler::current().timer(longPressDelay, [self] {
            if (!self || !self->pressed_) return;
            // Marks the press as used up, so the release that follows does not also tap.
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

void KvPressable::activate() {
    if (onTap_) {
        Haptics::tap();
        // The action may delete this control; nothing runs after it.
        auto action = onTap_;
        action();
    } else if (onLongPress_) {
        Haptics::medium();
        auto action = onLongPress_;
        action();
    }
}

QStringList KvPressable::accessActions() const {
    QStringList names;
    // Tests whether there is a state, not what it is: a toggle that is off still offers toggle
    // rather than press.
    if (onTap_) names << (toggledState() ? QAccessibleActionInterface::toggleAction() : QAccessibleActionInterface::pressAction());
    else if (onLongPress_) names << QAccessibleActionInterface::pressAction();
    if (onTap_ && onLongPress_) names << QAccessibleActionInterface::showMenuAction();
    return names;
}

void KvPressable::accessDo(const QString& action) {
    if (action == QAccessibleActionInterface::showMenuAction() && onLongPress_) {
        Haptics::medium();
        auto run = onLongPress_;
        run();
        return;
    }
    activate();
}

bool KvPressable::claimsKey(const QKeyEvent& e) const {
    return isActive() && (kvIsActivateKey(e) || (arrowGroup_ && kvIsMoveKey(e)));
}

void KvPressable::keyPressEvent(QKeyEvent* e) {
    if (isActive() && kvIsActivateKey(*e)) {
        e->accept();
        // A held key acts once; its repeats are swallowed.
        if (!e->isAutoRepeat()) activate();
        return;
    }
    if (arrowGroup_ && kvIsMoveKey(*e) && parentWidget()) {
        e->accept();
        // Collects the siblings that can take the focus and, at matching indexes, their rectangles
        // in the parent's coordinates. Inactive members have no Tab focus and are skipped.
        std::vector<KvPressable*> group;
        std::vector<QRectF> rects;
        int me = -1;
        for (QObject* o : parentWidget()->children()) {
            auto* p = qobject_cast<KvPressable*>(o);
            if (!p || !p->arrowGroup_ || !p->isVisibleTo(parentWidget()) || !(p->focusPolicy() & Qt::TabFocus)) continue;
            if (p == this) me = int(group.size());
            group.push_back(p);
            rects.push_back(QRectF(p->geometry()));
        }
        const int next = kvStepItem(rects, me, e->key());
        if (next < 0 || next == me) return;
        KvPressable* target = group[std::size_t(next)];
        target->setFocus(Qt::TabFocusReason);
        // A group inside a scrolling row keeps the focused member in view.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(target);
                break;
            }
        return;
    }
    QWidget::keyPressEvent(e);
}

// Goes by the smaller side. At scale 1, a control of 120 by 40 gets 20, and one of 200 by 80 gets
// 14.
double KvPressable::focusRingRadius() const {
    const double h = std::min(width(), height());
    return h <= KvScale::px(56) ? h / 2 : KvScale::px(14);
}

void KvPressable::showRing(bool on) {
    if (on && !ring_) {
        ring_ = new FocusRing(this, [this] { return focusRingRadius(); });
        ring_->setGeometry(rect());
    }
    if (!ring_) return;
    if (on) {
        ring_->setGeometry(rect());
        // A child added since the ring was made would otherwise cover it.
        ring_->raise();
    }
    ring_->setVisible(on);
}

void KvPressable::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    showRing(kvFocusShown(e->reason()));
}

void KvPressable::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    showRing(false);
}

}  // namespace tessaro
