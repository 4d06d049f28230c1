/*
 * Implements an icon button with its tooltip, and a thin divider. Active, hovered and enabled
 * state feed targetBg() and targetFg(); most changes pass through retarget(), which either
 * repaints or starts a fade from the colours now shown, and paintEvent() takes the targets
 * directly when no fade runs. Left click, activation key and accessible press all end in press(),
 * while a right click or a long press runs the secondary callback. The tooltip watches its target
 * through an event filter and keeps its own timer.
 */
#include "features/editor/presentation/chrome/chrome_button.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "features/editor/application/editor_chrome_toolbar.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QApplication>
#include <QScreen>
#include <algorithm>
#include <QVariantAnimation>

namespace tessaro {

QIcon chromeIcon(const std::string& name, bool filled) {
    return kvIcon(QString::fromStdString(name), filled ? KvIconStyle::filled : KvIconStyle::outlined);
}

namespace {

// Qt places a tip a cursor's height below the point it is given, which for a point just above
// the button lays the tip over the button's upper half; the tip then takes the pointer and
// the button's Leave hides it at once. Once shown it is moved to stand clear above.
void showTipAbove(QWidget* w, const QString& text) {
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    QToolTip::showText(topLeft, text, w);
    for (QWidget* tip : QApplication::topLevelWidgets()) {
        // QToolTip gives no access to its widget, so the visible tip is found by Qt's object name
        // for it. If nothing matches, the tip stays where Qt put it.
        if (tip->objectName() != QLatin1String("qtooltip_label") || !tip->isVisible()) continue;
        QPoint at(topLeft.x(), topLeft.y() - tip->height() - KvScale::ipx(4));
        if (QScreen* screen = w->screen()) {
            const QRect area = screen->availableGeometry();
            // The max keeps the range valid when the tip is wider than the screen; it then starts
            // at the left edge.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - tip->width())));
            // No room above: below the button, still clear of it.
            if (at.y() < area.top()) at.setY(topLeft.y() + w->height() + KvScale::ipx(4));
        }
        tip->move(at);
    }
}

}  // namespace

// The target is also the QObject parent, so the tooltip goes when its target does.
ChromeTooltip::ChromeTooltip(QWidget* target, int delayMs, std::function<QString()> text)
    : QObject(target), target_(target), delay_(delayMs), text_(std::move(text)) {
    target->installEventFilter(this);
}

bool ChromeTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
        // Returning true swallows the event, so Qt does not show a tip of its own.
        case QEvent::ToolTip: return true;  // ours, with our delay
        case QEvent::Enter: {
            inside_ = true;
            // Becomes null if the target is destroyed while the delay runs.
            QPointer<QWidget> w = target_;
            pending_ = tk::Scheduler::current().timer(tk::Millis(delay_), [this, w] {
                if (!w || !w->isVisible() || !inside_) return;
                // Asked for when the delay ends, so a label changed in the meantime is the one
                // shown.
                const QString t = text_ ? text_() : QString();
                if (t.isEmpty()) return;
                showTipAbove(w, t);
            });
            break;
        }
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            // A press leaves the pointer inside, so only the waiting tip is dropped; the next one
            // needs a new Enter.
            if (event->type() != QEvent::MouseButtonPress) inside_ = false;
            pending_ = tk::ScopedTask{};
            QToolTip::hideText();
            break;
        default: break;
    }
    return false;
}

ChromeButton::ChromeButton(ChromeButtonLook look, QWidget* parent) : QWidget(parent), look_(look) {
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        // The target is worked out anew on each step instead of being stored, so the fade ends on
        // whatever the state then calls for.
        bg_ = kvMix(bgFrom_, targetBg(), t);
        fg_ = kvMix(fgFrom_, targetFg(), t);
        update();
    });
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    tooltip_ = new ChromeTooltip(this, 450, [this] { return tooltipText(); });
    const QSize s = sizeHint();
    setFixedSize(s);
    kvEnsureAccessibility();
    applyCursor();
}

// Active wins over the rest, then the circle look, then plain hover. A disabled button shows no
// hover change.
QColor ChromeButton::targetBg() const {
    QColor bg = Qt::transparent;
    if (active_) {
        bg = Qt::white;
    } else if (look_.circle) {
        bg = KvColors::text();
        bg.setAlphaF(hovered_ && enabled() ? 0.22 : 0.14);
    } else if (hovered_ && enabled()) {
        bg = KvColors::text();
        bg.setAlphaF(0.10);
    } else {
        // Same colour as the hover fill with zero alpha, so the two ends of the hover fade differ
        // only in alpha.
        bg = KvColors::text();
        bg.setAlphaF(0);
    }
    return bg;
}

QColor ChromeButton::targetFg() const {
    QColor fg = active_ ? QColor(0x11, 0x11, 0x14) : KvColors::text();
    if (!enabled()) fg.setAlphaF(0.36);
    return fg;
}

// Colour changes after the first paint ease over the look's duration.
void ChromeButton::retarget() {
    // Nothing visible to fade from, or no duration set: a repaint is enough, as paintEvent() picks
    // up the targets itself when no fade is running.
    if (!painted_ || look_.animMs <= 0 || !isVisible()) {
        update();
        return;
    }
    // Starting from the colours on screen lets a change in the middle of a fade turn around
    // without a jump.
    bgFrom_ = bg_;
    fgFrom_ = fg_;
    fade_->stop();
    fade_->setDuration(look_.animMs);
    fade_->start();
}

void ChromeButton::setLook(const ChromeButtonLook& look) {
    look_ = look;
    setFixedSize(sizeHint());
    update();
}

QSize ChromeButton::sizeHint() const {
    // The side margin counts twice, the bottom margin once and there is none on top: a 36 by 36
    // look with margins 2 and 4 gives 40 by 40 before scaling.
    return QSize(KvScale::ipx(look_.width + 2 * look_.marginX), KvScale::ipx(look_.height + look_.marginBottom));
}

void ChromeButton::setIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

void ChromeButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    retarget();
}

void ChromeButton::setOnTap(std::function<void()> tap) {
    // Read before tap_ is replaced. If the enabled state does not change, the cursor, focus policy
    // and colours are left alone.
    const bool was = enabled();
    tap_ = std::move(tap);
    if (was != enabled()) {
        if (!enabled()) hovered_ = false;
        applyCursor();
        retarget();
    }
}

void ChromeButton::setOnSecondary(std::function<void()> menu) { secondary_ = std::move(menu); }

void ChromeButton::setLabel(const QString& label, const std::optional<QString>& shortcut) {
    label_ = label;
    shortcut_ = shortcut;
    setAccessibleName(label);
}

void ChromeButton::setTooltipDelay(int ms) {
    // Deleting the old tooltip also removes its event filter; otherwise two would answer the same
    // Enter.
    delete tooltip_;
    tooltip_ = new ChromeTooltip(this, ms, [this] { return tooltipText(); });
}

QString ChromeButton::tooltipText() const { return chromeTooltip(label_, shortcut_); }

void ChromeButton::applyCursor() {
    if (enabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    // Tab reaches what can be pressed; a click leaves the focus with the editor.
    setFocusPolicy(enabled() ? Qt::TabFocus : Qt::NoFocus);
}

void ChromeButton::press() {
    if (!enabled()) return;
    if (look_.tapHaptic) Haptics::tap();
    // With a corner triangle and a secondary callback, a plain press runs the secondary one. The
    // copy keeps the function alive if the callback replaces it on this button while it runs.
    auto fn = secondary_ && look_.cornerTriangle ? secondary_ : tap_;
    fn();
}

QStringList ChromeButton::accessActions() const {
    if (!enabled()) return {};
    QStringList names{QAccessibleActionInterface::pressAction()};
    if (secondary_) names << QAccessibleActionInterface::showMenuAction();
    return names;
}

// Show menu runs the secondary callback if there is one; other action names fall through to
// press().
void ChromeButton::accessDo(const QString& action) {
    if (!enabled()) return;
    if (action == QAccessibleActionInterface::showMenuAction() && secondary_) {
        auto fn = secondary_;
        fn();
        return;
    }
    press();
}

void ChromeButton::keyPressEvent(QKeyEvent* e) {
    if (enabled() && kvIsActivateKey(*e)) {
        e->accept();
        // Repeats of a held key are accepted but ignored, so holding it down presses once.
        if (!e->isAutoRepeat()) press();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ChromeButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The reason for the focus decides whether the ring shows. The flag outlasts the focus, so
    // paintEvent() checks hasFocus() as well.
    ringShown_ = kvFocusShown(e->reason());
    update();
}

void ChromeButton::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void ChromeButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    retarget();
    QWidget::enterEvent(e);
}

void ChromeButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    // Stops both follow-ups: the long press timer checks this flag, and so does the release.
    pressed_ = false;
    retarget();
    QWidget::leaveEvent(e);
}

void ChromeButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (secondary_ && enabled()) secondary_();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    longPressed_ = false;
    if (secondary_ && enabled()) {
        longPress_ = tk::Scheduler::current().timer(tk::Millis(500), [this] {
            if (!pressed_) return;
            // Set before the callback so that the release ending a long press does not also count
            // as a tap.
            longPressed_ = true;
            secondary_();
        });
    }
}

void ChromeButton::mouseReleaseEvent(QMouseEvent* e) {
    // Read before pressed_ is cleared below; a tap needs a press that has not already turned into
    // a long press.
    const bool wasPressed = pressed_ && !longPressed_;
    pressed_ = false;
    longPress_ = tk::ScopedTask{};
    if (e->button() != Qt::LeftButton || !wasPressed || !rect().contains(e->position().toPoint())) return;
    press();
}

void ChromeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    // The visible shape without its margins; painting is placed by this box, while the release
    // test uses the whole widget.
    const QRectF box(look_.marginX * s, 0, look_.width * s, look_.height * s);
    // Without a running fade the colours come straight from the current state, so changes made
    // without retarget() show up here too.
    if (!painted_ || fade_->state() != QAbstractAnimation::Running) {
        bg_ = targetBg();
        fg_ = targetFg();
    }
    painted_ = true;
    const QColor bg = bg_;
    if (bg.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        if (look_.circle) {
            p.drawEllipse(box);
        } else {
            p.drawRoundedRect(box, look_.radius * s, look_.radius * s);
        }
    }
    const QColor fg = fg_;
    const double is = look_.iconSize * s;
    const QRectF iconRect(box.center().x() - is / 2, box.center().y() - is / 2, is, is);
    if (!icon_.isNull()) {
        kvPaintIcon(p, icon_, iconRect, fg);
    } else {
        // Without the icon set, the label's first letter keeps the button readable.
        p.setPen(fg);
        QFont f = p.font();
        // Qt requires a pixel size above zero.
        f.setPixelSize(std::max(1, int(is * 0.8)));
        f.setBold(true);
        p.setFont(f);
        p.drawText(iconRect, Qt::AlignCenter, label_.left(1));
    }
    if (look_.cornerTriangle) {
        QColor tc = active_ ? QColor(0x11, 0x11, 0x14) : KvColors::text();
        if (!active_) tc.setAlphaF(0.6);
        // The right angle sits 3 units in from the box's bottom right corner, with legs of 4. For
        // a box ending at 36, 36 at a scale of 1 the points are (33, 33), (29, 33) and (33, 29).
        const double r = box.right() - 3 * s, b = box.bottom() - 3 * s, t = 4 * s;
        QPainterPath tri;
        tri.moveTo(r, b);
        tri.lineTo(r - t, b);
        tri.lineTo(r, b - t);
        tri.closeSubpath();
        p.fillPath(tri, tc);
    }
    if (ringShown_ && hasFocus()) kvPaintFocusRing(p, box, look_.circle ? box.height() / 2 : look_.radius * s);
}

ChromeDivider::ChromeDivider(bool vertical, double length, double margin, QWidget* parent)
    : QWidget(parent), vertical_(vertical), length_(length), margin_(margin) {
    setFixedSize(sizeHint());
    // Clicks on the line go to the widget behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ChromeDivider::sizeHint() const {
    // One unit of line plus a margin on each side: a vertical divider with margin 4 and length 20
    // is 9 by 20 before scaling.
    const int across = KvScale::ipx(1 + 2 * margin_);
    const int along = KvScale::ipx(length_);
    return vertical_ ? QSize(across, along) : QSize(along, across);
}

void ChromeDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = KvColors::text();
    c.setAlphaF(0.18);
    const double s = KvScale::factor();
    if (vertical_) {
        // At least one pixel thick, so the line does not thin out at scales below 1.
        p.fillRect(QRectF(margin_ * s, 0, std::max(1.0, s), height()), c);
    } else {
        p.fillRect(QRectF(0, margin_ * s, width(), std::max(1.0, s)), c);
    }
}

}  // namespace tessaro
