/*
 * Lays two transparent surfaces over a child widget and shows at most one of them, as the shared
 * rail mode says. An event filter on both turns mouse input into work: on the hand surface a
 * horizontal drag seeks the player and a plain click toggles playback, while a left release on the
 * eyedropper surface starts pick(). The mode lives in railModeNotifier(); follow() only mirrors
 * it. pick() is a coroutine that may outlast the overlay, so it checks for that before it touches
 * members again.
 */
#include "features/editor/presentation/chrome/tool_rail_overlay.h"

#include "core/ui/color_picker_model.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_underlay.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/panel_notifiers.h"
#include "features/editor/application/tool_rail.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "l10n/l10n.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

namespace tessaro {
namespace tool_rail_overlay_impl {
namespace {

// Horizontal distance, in widget coordinates, at which a press becomes a drag; a release before
// that counts as a click.
constexpr double kDragSlop = 4;

// The boundary as an image at pixel ratio 1: one pixel a logical pixel.
QImage grabAtRatioOne(QWidget* w) {
    // A null or zero-sized widget gives a null image, so a canvas that has gone away needs no
    // check by the caller.
    if (!w || w->width() <= 0 || w->height() <= 0) return {};
    QImage img;
    {
        const KvCopying copying;
        img = w->grab().toImage();
    }
    if (img.isNull()) return {};
    // On a screen with pixel ratio 2, an 800 x 450 widget is grabbed as 1600 x 900. Scaling it
    // back lets a widget position be used directly as a pixel position.
    if (img.size() != w->size()) {
        img = img.scaled(w->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    img.setDevicePixelRatio(1);
    return img;
}

}  // namespace
}  // namespace tool_rail_overlay_impl

using namespace tool_rail_overlay_impl;

ToolRailOverlay::ToolRailOverlay(ToolRailOverlayProps props, QWidget* child, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), child_(child) {
    setObjectName(QStringLiteral("rail-overlay"));
    if (child_) child_->setParent(this);
    hand_ = new QWidget(this);
    hand_->setObjectName(QStringLiteral("rail-hand-surface"));
    hand_->setCursor(Qt::OpenHandCursor);
    hand_->installEventFilter(this);
    dropper_ = new QWidget(this);
    dropper_->setObjectName(QStringLiteral("rail-eyedropper-surface"));
    dropper_->setCursor(Qt::CrossCursor);
    dropper_->installEventFilter(this);
    for (QWidget* s : {hand_, dropper_}) {
        // Keeps Qt from filling the surfaces with a background, which would hide the child beneath
        // them.
        s->setAttribute(Qt::WA_NoSystemBackground);
        s->hide();
    }
    modeSub_ = railModeNotifier().addListener([this] { follow(); });
    // Takes up a mode that was already set before the overlay existed.
    follow();
}

ToolRailOverlay::~ToolRailOverlay() {
    // The subscription goes first; otherwise clearing the mode would call follow() on an overlay
    // that is being destroyed.
    modeSub_ = {};
    railModeNotifier().setValue(std::nullopt);
}

void ToolRailOverlay::follow() {
    const auto mode = railModeNotifier().value();
    // With no mode set, both comparisons are false and both surfaces are hidden, so the child gets
    // the mouse.
    hand_->setVisible(mode == RailTool::hand);
    dropper_->setVisible(mode == RailTool::eyedropper);
    hand_->raise();
    dropper_->raise();
    // Leaving hand mode in the middle of a drag forgets the press, so that later moves don't go on
    // seeking from it.
    if (mode != RailTool::hand) {
        dragging_ = false;
        pressAt_.reset();
    }
}

void ToolRailOverlay::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
    hand_->setGeometry(rect());
    dropper_->setGeometry(rect());
}

void ToolRailOverlay::scrub(double width) {
    if (!props_.player.duration || !props_.player.seek) return;
    // The target comes from the position at the start of the drag and the whole distance since,
    // not from the player's current position, so a late or rounded seek doesn't shift the ones
    // after it.
    if (auto target = railScrubTarget(dragStart_, dragDistance_, width, props_.player.duration())) {
        props_.player.seek(Millis{*target});
    }
}

bool ToolRailOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hand_) {
        const QEvent::Type type = event->type();
        // Other events, such as painting and cursor changes, must go on to the surface itself.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        // Only now is it known to be a mouse event.
        auto* me = static_cast<QMouseEvent*>(event);
        switch (type) {
            case QEvent::MouseButtonPress:
                if (me->button() == Qt::LeftButton) {
                    pressAt_ = me->position();
                    lastAt_ = me->position();
                }
                return true;
            case QEvent::MouseMove:
                if (!pressAt_) return true;
                if (!dragging_) {
                    if (std::abs(me->position().x() - pressAt_->x()) < kDragSlop) return true;
                    // Pausing comes before the position is read, so that playback doesn't run on
                    // from the drag's starting point.
                    if (props_.player.playing && props_.player.playing() && props_.player.pause) props_.player.pause();
                    dragging_ = true;
                    hand_->setCursor(Qt::ClosedHandCursor);
                    dragStart_ = props_.player.position ? props_.player.position() : 0;
                    dragDistance_ = 0;
                    // Counting from the press keeps the slop in the distance: a press at 100 and a
                    // first accepted move at 105 give 5, and a next move to 110 gives 10.
                    lastAt_ = *pressAt_;
                }
                dragDistance_ += me->position().x() - lastAt_.x();
                lastAt_ = me->position();
                scrub(hand_->width());
                return true;
            case QEvent::MouseButtonRelease:
                if (me->button() != Qt::LeftButton) return true;
                // No drag began since the press, so this was a click.
                if (!dragging_ && pressAt_ && props_.player.toggle) props_.player.toggle();
                dragging_ = false;
                pressAt_.reset();
                hand_->setCursor(Qt::OpenHandCursor);
                return true;
            default: return false;
        }
    }
    if (watched == dropper_) {
        if (event->type() == QEvent::MouseButtonPress) return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The returned task is not awaited, so pick() has to look after its own lifetime.
            if (me->button() == Qt::LeftButton) pick(me->globalPosition().toPoint());
            return true;
        }
    }
    return false;
}

QCoro::Task<> ToolRailOverlay::pick(QPoint global) {
    QPointer<ToolRailOverlay> self = this;
    QWidget* canvas = props_.canvas ? props_.canvas() : nullptr;
    std::optional<Argb> colour;
    if (canvas && canvas->isVisible()) {
        const QPointF local = canvas->mapFromGlobal(QPointF(global));
        // The layers callback may run after the canvas is deleted; the guarded pointer is then
        // null and the grab gives a null image.
        QPointer<QWidget> boundary = canvas;
        RailColorSources sources;
        sources.layers = [boundary] { return grabAtRatioOne(boundary.data()); };
        sources.frame = props_.frameColor;
        auto task = railColorAt(local, QSizeF(canvas->size()), std::move(sources));
        colour = co_await std::move(task);
    }
    // The overlay may have been destroyed during the wait. From here on members and this are used,
    // so the check has to come first.
    if (!self) co_return;
    const L10n& l10n = L10n::of();
    // Reached when the canvas is missing or hidden, as well as when the lookup finds no colour.
    if (!colour) {
        showKvToast(this, l10n.railColorFailed(), chromeIcon("colorize"));
        co_return;
    }
    const QString hex = QString::fromStdString(hexColor(*colour));
    // Fetched after the wait, so that the colour goes to the project open now and not to one open
    // at the time of the click.
    EditorController* controller = props_.controller ? props_.controller() : nullptr;
    if (controller && controller->state() && applyRailColor(*controller, *controller->state(), *colour)) {
        Haptics::tap();
        showKvToast(this, l10n.railColorApplied(hex), chromeIcon("colorize"));
        co_return;
    }
    // With nothing to apply the colour to, it is published through the notifier and its hex text
    // goes to the clipboard.
    pickedColorNotifier().setState(*colour);
    if (auto* cb = QGuiApplication::clipboard()) cb->setText(hex);
    showKvToast(this, l10n.railColorCopied(hex), chromeIcon("content_copy"));
}

}  // namespace tessaro
