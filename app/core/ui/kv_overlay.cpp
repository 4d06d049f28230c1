/*
 * Draws and runs the layers that float above a window's page: a context menu, a sheet or centred
 * dialog, and a toast. Menu and sheet share a base that covers the window, follows its size and
 * scale, holds Tab inside itself and hands the focus back on closing. In both, one animation value
 * drives opacity and position, and its finished handler reads closing_ to tell the end of the
 * entrance from the end of the exit, when it delivers the result and deletes the layer. Layout is
 * computed in logical units and multiplied by KvScale's factor, so relayout() must run after a
 * change of size or scale. A menu or sheet destroyed early with its window still completes its
 * future; the toast has no result and goes by a timer.
 */
#include "core/ui/kv_overlay.h"

#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_spring.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "toolkit/async/scheduler.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_access.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QEasingCurve>
#include <cmath>

namespace tessaro {

namespace {
// A sheet or menu says through this dynamic property when it has stopped moving: true once its
// entrance has ended (at once when it has none) and again once its exit has, false while it
// moves. Automation and tests wait on it instead of guessing how long the motion takes.
void markSettled(QObject* overlay, bool settled) { overlay->setProperty("kvSettled", settled); }
}  // namespace

// ---- Overlay ----
KvOverlay::KvOverlay(QWidget* window) : QWidget(window), returnFocus_(QApplication::focusWidget()) {
    // The overlay covers the whole window, so Qt must not fill its background, or the page below
    // would vanish. The widget to give the focus back to was noted in the initialiser list, before
    // a subclass takes the focus for itself.
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    // A child widget does not grow with its parent unless a layout manages it, so the overlay
    // watches the window's resize events in eventFilter().
    window->installEventFilter(this);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { relayout(); });
}

// Qt passes a child's Tab up through its parents, so this override catches it for the whole
// overlay. It walks the window's circular focus chain from the focused widget, or from the overlay
// when the focus is elsewhere, and stops at the first visible, enabled Tab stop inside. Coming
// back to the start means there is no other stop.
bool KvOverlay::focusNextPrevChild(bool next) {
    QWidget* start = QApplication::focusWidget();
    if (!start || !(start == this || isAncestorOf(start))) start = this;
    QWidget* w = start;
    // The focus chain runs through the whole window; only this overlay's part of it counts.
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) break;
        if (w == this || !isAncestorOf(w)) continue;
        // A widget with a focus proxy is skipped because setFocus() on it would land on the proxy,
        // which has its own place in the chain.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // True even when no stop was found: Tab then counts as handled and the focus stays put instead
    // of moving to the page under the overlay.
    return true;
}

// Called at the start of closing, while the overlay may still hold the focus. The old widget gets
// it back only if it can still take it.
void KvOverlay::restoreFocus() {
    QWidget* back = returnFocus_;
    if (!back || !back->isVisible() || !back->isEnabled()) return;
    // If the focus has already gone to something outside the overlay, that choice stands and is
    // not overridden. No focused widget at all does not stop the hand-back.
    if (QWidget* f = QApplication::focusWidget(); f && f != this && !isAncestorOf(f)) return;
    back->setFocus(Qt::OtherFocusReason);
}

// Window pixels to logical units: at a factor of 1.5 a window of 1200 x 900 pixels counts as 800 x
// 600.
QSizeF KvOverlay::logicalSize() const { return QSizeF(width(), height()) / KvScale::factor(); }

// Resizes the overlay first and lays out second, since relayout() reads the overlay's own width
// and height. The event is passed on, so the window still handles its resize.
bool KvOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

// Breaks the text into at most maxLines lines, with width in pixels. The first maxLines - 1 lines
// come from the text layout; whatever is left becomes one last line, shortened with an ellipsis if
// it is too wide. With maxLines 3, a text of five lines gives two full lines and a third holding
// the start of the rest.
QStringList kvWrapLines(const KvTextStyle& style, const QString& text, double width, int maxLines) {
    QStringList out;
    const QFont font = style.font();
    QTextLayout layout(text, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line is not taken as the layout broke it: only its start is noted, so
        // that the elision below sees all of the remaining text and can tell whether it fits.
        if (out.size() == maxLines - 1) {
            lastStart = line.textStart();
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
        lastStart = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text that ended within the earlier lines leaves lastStart at its end, so no empty last line
    // is added. Line breaks in the rest turn into spaces because it must fit on one line.
    if (out.size() == maxLines - 1 && lastStart < text.size()) {
        QString rest = text.mid(lastStart);
        rest.replace('\n', ' ');
        out << QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    return out;
}

// ---- Context menu ----
KvMenuItem KvMenuItem::separator() {
    KvMenuItem item;
    item.divider = true;
    item.action = [] {};
    item.enabled = false;
    return item;
}

// One line of the menu, with its own copy of the item. It paints from two values: entrance, which
// the menu's animation writes, and hoverLevel_, which its own short animation moves between 0 and
// 1. Choosing goes back to the menu by index, so the index must match the item's place in items_.
class KvContextMenu::Row : public QWidget, public KvAccessible {
public:
    Row(KvContextMenu* menu, int index) : menu_(menu), index_(index), item_(menu->items_[static_cast<std::size_t>(index)]) {
        setAttribute(Qt::WA_Hover);
        setFixedHeight(KvScale::ipx(item_.divider ? KvMenuMetrics::dividerHeight : KvMenuMetrics::rowHeight));
        if (!item_.divider && item_.enabled) setCursor(Qt::PointingHandCursor);
        else setCursor(Qt::ArrowCursor);
        setAccessibleName(item_.label);
        if (item_.mark != KvMenuMark::none) setAccessibleDescription(item_.marked ? "checked" : "unchecked");
        for (const auto& other : menu->items_)
            if (other.mark != KvMenuMark::none) markColumn_ = true;
        hover_ = new QVariantAnimation(this);
        hover_->setDuration(90);
        connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            hoverLevel_ = v.toDouble();
            update();
        });
    }
    double entrance = 0;  // route animation value

    // A menu item: named by its label, checked by its mark, chosen by its action.
    QAccessible::Role accessRole() const override {
        return item_.divider ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QString accessName() const override { return item_.label; }
    bool accessDisabled() const override { return item_.divider || !item_.enabled; }
    std::optional<bool> accessChecked() const override {
        if (item_.mark == KvMenuMark::none) return std::nullopt;
        return item_.marked;
    }
    QStringList accessActions() const override {
        if (accessDisabled()) return {};
        return {QAccessibleActionInterface::pressAction()};
    }
    // Goes through choose() like a click, so a closing menu or a disabled item ignores the request
    // here too.
    void accessDo(const QString&) override { menu_->choose(index_); }
    bool selectable() const { return !item_.divider && item_.enabled; }
    // Used by the mouse and by moveCurrent() for the keyboard. The fade starts from the level
    // reached so far: a row left at 0.4 fades from 0.4 to 0 rather than flashing to full first.
    void setHovered(bool on) {
        if (!item_.enabled || item_.divider) return;
        hover_->stop();
        hover_->setStartValue(hoverLevel_);
        hover_->setEndValue(on ? 1.0 : 0.0);
        hover_->start();
    }

protected:
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    // Chooses on release and only while the pointer is still over the row, so a press can be taken
    // back by dragging away before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) menu_->choose(index_);
    }
    // Accepting the press makes this row the receiver of the matching release; an ignored press
    // would go to the parent, and the release with it.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = KvScale::factor();
        // The panel is dark in both themes, so its rows take the dark tokens.
        KvTheme::DarkScope dark;
        // A separator returns before the entrance maths, so it does not slide or fade by itself.
        // Its index still counts in the stagger of the rows after it.
        if (item_.divider) {
            p.fillRect(QRectF(10 * s, height() / 2.0 - 0.5 * s, width() - 20 * s, 1 * s), KvColors::stroke());
            return;
        }
        const double t = kvMenuRowProgress(index_, entrance);
        p.setOpacity(t);
        // The row rises into place by a quarter of its height: a row 38 pixels high starts 9.5
        // pixels low at t = 0 and sits still at t = 1.
        p.translate(0, (1 - t) * height() / 4.0);
        const QRectF box = QRectF(rect()).adjusted(6 * s, 0, -6 * s, 0);
        if (hoverLevel_ > 0) {
            QColor c = QColor::fromRgba(0x1FFFFFFF);
            // The highlight's colour already has an alpha of 0x1F (31 of 255, about 0.12); the
            // hover level scales that, so half hovered gives about 0.06.
            c.setAlphaF(c.alphaF() * static_cast<float>(hoverLevel_));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(box, 9 * s, 9 * s);
        }
        const QColor color = !item_.enabled ? KvColors::textFaint()
                             : item_.destructive ? KvColors::danger()
                                                 : KvColors::text();
        double x = box.left() + 10 * s;
        const double right = box.right() - 10 * s;
        // Marked rows share one leading column so the labels stay aligned.
        if (markColumn_) {
            if (item_.marked && item_.mark == KvMenuMark::check) {
                kvPaintIcon(p, kvIcon("check"), QRectF(x, box.center().y() - 8 * s, 16 * s, 16 * s), color);
            } else if (item_.marked && item_.mark == KvMenuMark::radio) {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(QPointF(x + 8 * s, box.center().y()), 3.5 * s, 3.5 * s);
            }
            x += 24 * s;
        }
        if (!item_.icon.isNull()) {
            kvPaintIcon(p, item_.icon, QRectF(x, box.center().y() - 8.5 * s, 17 * s, 17 * s), color);
            x += 27 * s;
        }
        double labelRight = right;
        if (item_.shortcut) {
            const KvTextStyle mono = KvText::mono().withColor(KvColors::textFaint());
            const double w = kvTextWidth(mono, *item_.shortcut) + 1;
            kvDrawText(p, QRectF(right - w, box.top(), w, box.height()), mono, *item_.shortcut,
                       Qt::AlignRight | Qt::AlignVCenter, false);
            // The label ends 8 units before the shortcut, so a long label gives way and the
            // shortcut stays whole. The width is held at zero or more below, for the case where
            // the shortcut takes all the room.
            labelRight = right - w - 8 * s;
        }
        kvDrawText(p, QRectF(x, box.top(), std::max(0.0, labelRight - x), box.height()),
                   KvText::body().withColor(color), item_.label);
    }

private:
    KvContextMenu* menu_;
    int index_;
    KvMenuItem item_;
    QVariantAnimation* hover_;
    double hoverLevel_ = 0;
    bool markColumn_ = false;
};

// The menu's background. The radius of 14 and the fill colour stand both in the painter registered
// with KvBackdrop and in paintEvent(); change them together, or the two shapes drift apart.
class KvContextMenu::Panel : public QWidget {
public:
    explicit Panel(QWidget* parent) : QWidget(parent) {
        KvBackdrop::registerGlass(this, [](QPainter& p, const QRectF& r) {
            QPainterPath shape;
            shape.addRoundedRect(r, 14 * KvScale::factor(), 14 * KvScale::factor());
            p.fillPath(shape, QColor::fromRgba(0xE6202022));
        });
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = KvScale::factor();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14 * s, 14 * s);
        // The blurred backdrop is painted for the full rectangle, so the clip is what rounds its
        // corners. It is lifted again before the border, whose edge would otherwise be cut by it.
        p.setClipPath(shape);
        if (!Glass::reduceTransparency) {
            KvBackdrop::paintBehind(p, this, QRectF(rect()), 24 * s);
        }
        p.fillPath(shape, QColor::fromRgba(0xE6202022));
        p.setClipping(false);
        QPainterPath border;
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel keeps
        // the line inside the widget and on whole pixels, and the radius shrinks by the same half
        // to stay concentric with the fill.
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14 * s - 0.5, 14 * s - 0.5);
        KvTheme::DarkScope dark;
        p.strokePath(border, QPen(KvColors::strokeStrong(), 1));
    }
};

// Builds the panel, the scroll area and the rows, then the effect and the animation, and only then
// lays out and shows itself. relayout() uses list_, rows_, panel_ and effect_, so all four must
// exist before the call. The pointer is in window pixels, and the menu belongs to the window as
// its child.
KvContextMenu::KvContextMenu(QWidget* window, QPointF pointer, std::vector<KvMenuItem> items)
    : KvOverlay(window), pointer_(pointer), items_(std::move(items)) {
    setObjectName("kvContextMenu");
    setAccessibleName("menu");
    setFocusPolicy(Qt::StrongFocus);
    kvEnsureAccessibility();
    panel_ = new Panel(this);
    auto* scroll = new QScrollArea(panel_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Without this the scroll area and its viewport would paint their own background over the
    // panel's glass.
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    auto* list = new QWidget;
    list_ = list;
    auto* layout = new QVBoxLayout(list);
    layout->setSpacing(0);
    layout->setContentsMargins(0, KvScale::ipx(KvMenuMetrics::verticalPadding), 0,
                               KvScale::ipx(KvMenuMetrics::verticalPadding));
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        auto* row = new Row(this, i);
        rows_.push_back(row);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(scroll);
    panel_->setFont(KvText::body().font());

    effect_ = new KvTransformEffect(panel_);
    // The shadow falls outside the panel's rectangle, where the panel's own painting is clipped,
    // so the effect draws it underneath instead.
    effect_->setUnderlay(
        [](QPainter& p, const QRectF& r) {
            kvPaintShadow(p, r, 14, KvShadow{QColor::fromRgba(0x66000000), 30, 0, {0, 10}}, KvScale::factor());
        },
        KvScale::px(40));
    panel_->setGraphicsEffect(effect_);
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        // The panel takes the eased value for opacity and scale, growing from 0.88 to 1. The rows
        // get the raw t, because kvMenuRowProgress() works out a separate progress for each index
        // from it.
        const double eased = closing_ ? KvCurves::easeIn(t) : KvCurves::easeOutCubic(t);
        effect_->setOpacity(eased);
        effect_->setScale(0.88 + 0.12 * eased);
        for (QWidget* r : rows_) {
            static_cast<Row*>(r)->entrance = t;
            r->update();
        }
    });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        // Nothing here sets the property to false before the entrance; until this first call it is
        // unset, which reads as false through toBool().
        markSettled(this, true);
        if (!closing_) return;
        // The future completes before the signal is emitted, so a slot on closed() already finds
        // the answer in place. Deletion is deferred because this runs inside a signal of anim_, a
        // child of the menu.
        done_.complete({});
        emit closed();
        deleteLater();
    });
    relayout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    anim_->setDuration(forwardMs);
    anim_->start();
}

// Torn down with its window: whoever waits still hears that it has gone.
KvContextMenu::~KvContextMenu() {
    if (!done_.isCompleted()) done_.complete({});
}

QRect KvContextMenu::panelGeometry() const { return panel_->geometry(); }
QWidget* KvContextMenu::rowAt(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

// Recomputes the whole menu for the present window size and scale. The row heights come first and
// the layout is activated, because the content height read further down depends on both.
void KvContextMenu::relayout() {
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    const int pad = KvScale::ipx(KvMenuMetrics::verticalPadding);
    layout->setContentsMargins(0, pad, 0, pad);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setFixedHeight(
            KvScale::ipx(items_[i].divider ? KvMenuMetrics::dividerHeight : KvMenuMetrics::rowHeight));
    }
    layout->activate();
    std::vector<bool> dividers;
    for (const auto& item : items_) dividers.push_back(item.divider);
    const double s = KvScale::factor();
    // The pointer is kept in window pixels and divided by the factor here, so a scale change
    // places the menu from the same spot on the screen.
    const KvMenuPlacement place = kvPlaceMenu(logicalSize(), 0, 0, pointer_ / s, dividers);
    QRect r = QRectF(place.panel.left() * s, place.panel.top() * s, place.panel.width() * s, place.panel.height() * s)
                  .toRect();
    // Rows are whole pixels; the panel takes their real height so that a list
    // that fits does not scroll by a pixel of rounding.
    const int content = list_->sizeHint().height();
    // Rounded down so that the panel does not pass the permitted height: 300.7 pixels allow 300. A
    // list that is taller scrolls inside.
    const int maxPx = static_cast<int>(std::floor(place.maxHeight * s));
    const int h = std::min(content, maxPx);
    // A menu opened upwards keeps its bottom edge and moves its top. QRect::bottom() is top +
    // height - 1, hence the 1: with a bottom of 299 and h = 200 the top becomes 100 and the height
    // is exactly 200.
    if (place.openedAbove) r.setTop(r.bottom() + 1 - h);
    else r.setHeight(h);
    panel_->setGeometry(r);
    effect_->setOrigin(place.growOrigin() * s);
}

// Starts the exit; calls after the first do nothing. The menu lives on until the animation ends,
// so mouse events are let through to the page at once. Stopping the entrance halfway does not emit
// finished(), so that handler runs for the exit alone.
void KvContextMenu::dismiss() {
    if (closing_) return;
    closing_ = true;
    markSettled(this, false);
    restoreFocus();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_->stop();
    // Read before the start value is replaced. The exit leaves from the point the entrance had
    // reached and lasts in proportion: at 0.5 it takes half of reverseMs, and at least 1 ms so
    // that there is an animation to finish.
    const double at = anim_->currentValue().isValid() ? anim_->currentValue().toDouble() : 1.0;
    anim_->setStartValue(at);
    anim_->setEndValue(0.0);
    anim_->setDuration(std::max(1, static_cast<int>(reverseMs * at)));
    anim_->start();
}

void KvContextMenu::choose(int index) {
    if (closing_) return;
    const KvMenuItem& item = items_[static_cast<std::size_t>(index)];
    if (item.divider || !item.enabled) return;
    Haptics::tap();
    // The action is copied and run after dismiss(). By then closing_ blocks a second choice and
    // the focus has gone back, so an action that moves the focus or opens another overlay is not
    // undone by restoreFocus().
    auto action = item.action;
    dismiss();
    if (action) action();
}

// Moves the keyboard highlight to the next selectable row, wrapping at both ends. With no current
// row it enters at the first row for a positive step and at the last for a negative one. It tries
// n rows at most, so a menu with nothing selectable ends the loop and changes nothing.
void KvContextMenu::moveCurrent(int step) {
    const int n = int(rows_.size());
    if (n == 0) return;
    int i = current_;
    for (int k = 0; k < n; ++k) {
        // Adding n keeps the remainder from going negative: with three rows, going up from row 0
        // gives (0 - 1 + 3) % 3 = 2. Going down from 0 over a separator at 1 takes two rounds and
        // lands on 2.
        i = current_ < 0 && k == 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (static_cast<Row*>(rows_[std::size_t(i)])->selectable()) break;
    }
    if (!static_cast<Row*>(rows_[std::size_t(i)])->selectable() || i == current_) return;
    if (current_ >= 0) static_cast<Row*>(rows_[std::size_t(current_)])->setHovered(false);
    current_ = i;
    auto* row = static_cast<Row*>(rows_[std::size_t(i)]);
    row->setHovered(true);
    if (auto* area = qobject_cast<QScrollArea*>(panel_->findChild<QScrollArea*>())) area->ensureWidgetVisible(row);
    // The keyboard focus stays on the menu widget itself, so a screen reader has to be told
    // separately which row is current.
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&ev);
    }
}

void KvContextMenu::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape: dismiss(); return;
        case Qt::Key_Down: moveCurrent(1); return;
        case Qt::Key_Up: moveCurrent(-1); return;
        case Qt::Key_Home:
            current_ = -1;
            moveCurrent(1);
            return;
        case Qt::Key_End:
            current_ = -1;
            moveCurrent(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_ >= 0) choose(current_);
            return;
        default: break;
    }
    QWidget::keyPressEvent(e);
}

void KvContextMenu::mousePressEvent(QMouseEvent* e) {
    // A click beside the panel closes the menu without choosing.
    if (!panel_->geometry().contains(e->position().toPoint())) dismiss();
}

// Returns null when there is nothing to show or nowhere to show it. Otherwise the window owns the
// menu, which deletes itself after closing, so the caller must not keep the pointer beyond that.
KvContextMenu* showKvContextMenu(QWidget* context, QPoint globalPos, std::vector<KvMenuItem> items) {
    if (items.empty() || !context) return nullptr;
    QWidget* window = context->window();
    if (!window) return nullptr;
    Haptics::light();
    return new KvContextMenu(window, window->mapFromGlobal(QPointF(globalPos)), std::move(items));
}

// ---- Sheet frame ----
namespace {
class GrabHandle : public QWidget {
public:
    GrabHandle() { setFixedHeight(KvScale::ipx(5)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = KvScale::factor();
        p.setPen(Qt::NoPen);
        p.setBrush(KvColors::strokeStrong());
        p.drawRoundedRect(QRectF((width() - 36 * s) / 2, 0, 36 * s, 5 * s), 3 * s, 3 * s);
    }
};

// One text in a kit style, either on a single line or wrapped to the width the layout gives it.
// Measuring and painting both go through kvWrapLines() with the same limit, so the height reserved
// matches the lines drawn.
class TextLine : public QWidget {
public:
    TextLine(const QString& text, KvTextStyle style, bool wrap = false)
        : text_(text), style_(std::move(style)), wrap_(wrap) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return wrap_; }
    // The line height may be fractional, so the total is rounded up once rather than per line:
    // three lines of 20.5 need 62 pixels, not 63.
    int heightForWidth(int w) const override {
        const auto lines = kvWrapLines(style_, text_, std::max(1, w), 1000);
        return static_cast<int>(std::ceil(lines.size() * style_.lineHeightPx()));
    }
    QSize sizeHint() const override {
        return QSize(static_cast<int>(std::ceil(kvTextWidth(style_, text_))) + 1,
                     static_cast<int>(std::ceil(style_.lineHeightPx())));
    }
    // A minimum width of zero lets a long text shrink with its container instead of forcing the
    // sheet to grow as wide as the text.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        // A new text can need another width or number of lines; without this the layout would keep
        // the old size and repaint the new text into it.
        updateGeometry();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double lh = style_.lineHeightPx();
        const QStringList lines = wrap_ ? kvWrapLines(style_, text_, width(), 1000) : QStringList{text_};
        for (int i = 0; i < lines.size(); ++i) kvDrawText(p, QRectF(0, i * lh, width(), lh), style_, lines[i]);
    }

private:
    QString text_;
    KvTextStyle style_;
    bool wrap_;
};
}  // namespace

// Builds the glass panel around the content: a grab handle for a bottom sheet, then the title if
// there is one, then the content. With fill the content takes the spare height and the frame
// expands; otherwise the frame stays at the height it asks for.
KvSheetFrame::KvSheetFrame(QWidget* content, const std::optional<QString>& givenTitle, bool dialog, bool fill,
                           double bottomViewPadding, QWidget* parent, std::function<QString()> titleOf)
    : QWidget(parent), dialog_(dialog), content_(content), titleOf_(std::move(titleOf)) {
    // Reads titleOf_, not the parameter, which has been moved from by now. A title function wins
    // over a fixed title.
    const std::optional<QString> title = titleOf_ ? std::optional<QString>(titleOf_()) : givenTitle;
    setObjectName("kvSheetFrame");
    auto* outer = new QVBoxLayout(this);
    const int margin = dialog ? 0 : KvScale::ipx(8);
    outer->setContentsMargins(margin, 0, margin, margin);
    glass_ = new Glass(KvGlassLook{30, 34, 0.13, false});
    const double inset = kvSheetBottomInset(dialog, bottomViewPadding);
    glass_->setPadding(20, dialog ? 18 : 10, 20, inset + 16);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (!dialog) col->addWidget(new GrabHandle);
    if (title) {
        if (!dialog) col->addSpacing(KvScale::ipx(14));
        titleLine_ = new TextLine(*title, KvText::headline());
        col->addWidget(titleLine_);
    }
    col->addSpacing(KvScale::ipx(14));
    if (content_) col->addWidget(content_, fill ? 1 : 0);
    if (!fill) col->addStretch(0);
    inner->setFont(KvText::body().font());
    glass_->setChild(inner);
    outer->addWidget(glass_);
    setSizePolicy(QSizePolicy::Preferred, fill ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

// Re-reads the title when the language changes. A frame built with a fixed title has no titleOf_
// and keeps its text.
void KvSheetFrame::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange && titleOf_ && titleLine_) {
        static_cast<TextLine*>(titleLine_)->setText(titleOf_());
    }
    QWidget::changeEvent(e);
}

// ---- Sheet ----
KvSheet::KvSheet(QWidget* window, const std::function<QWidget*(KvSheet*)>& builder, const KvSheetOptions& options,
                 QColor barrier)
    : KvOverlay(window), options_(options), barrier_(barrier) {
    setObjectName("kvSheet");
    if (options.titleOf)
        kvBindText(this, &QWidget::setAccessibleName, options.titleOf);
    else
        setAccessibleName(options.title.value_or(QString()));
    setFocusPolicy(Qt::StrongFocus);
    bottom_ = kvIsCompact(window);
    // The builder runs before the frame and the animation exist. It gets the sheet so that its
    // callbacks can close it later, as the buttons of the confirm dialog do.
    QWidget* content = builder ? builder(this) : nullptr;
    if (bottom_) {
        frame_ = new KvSheetFrame(content, options.title, false, options.fullScreen, 0, this, options.titleOf);
        box_ = frame_;
    } else {
        box_ = new QWidget(this);
        auto* pad = new QVBoxLayout(box_);
        const int p = KvScale::ipx(24);
        // This margin belongs to box_, so a press in the 24 units around the card does not close
        // the sheet, and options.maxWidth includes it: a maxWidth of 420 leaves 372 for the frame.
        pad->setContentsMargins(p, p, p, p);
        frame_ = new KvSheetFrame(content, options.title, true, options.height > 0, 0, nullptr, options.titleOf);
        pad->addWidget(frame_);
        effect_ = new KvTransformEffect(box_);
        box_->setGraphicsEffect(effect_);
    }
    start();
}

// Makes a bottom sheet without a panel. It stays unstarted until present() supplies one; close()
// before that still delivers its result, at once.
KvSheet::KvSheet(QWidget* window, QColor barrier, const Motion& motion)
    : KvOverlay(window), motion_(motion), barrier_(barrier), bottom_(true) {
    setObjectName("kvSheet");
    setFocusPolicy(Qt::StrongFocus);
}

// Takes one panel; later calls are ignored. The panel is not reparented here, so it must already
// be a child of the sheet, whose coordinates relayout() uses to place it.
void KvSheet::present(QWidget* panel) {
    if (box_ || !panel) return;
    box_ = panel;
    start();
}

// Common end of both ways to build a sheet, run once box_ is set. It lays out before showing, so
// that the first frame painted has its geometry, and takes the focus before it begins to watch for
// focus changes.
void KvSheet::start() {
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(motion_.openMs);
    if (motion_.curve) {
        QEasingCurve curve;
        curve.setCustomType(motion_.curve);
        anim_->setEasingCurve(curve);
    }
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        applyProgress();
    });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        markSettled(this, true);
        if (!closing_) return;
        result_future_.complete(result_);
        emit closed(result_);
        deleteLater();
    });
    relayout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    // A modal sheet holds the keyboard while it is up: focus that leaves for the page below
    // (or for nothing) comes back to it. Other windows (a file dialog) keep theirs.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (closing_ || !isVisible()) return;
        if (now && (now == this || isAncestorOf(now) || now->window() != window())) return;
        // Waits for the current focus change to finish, since setting the focus from inside it
        // would interfere. Everything is tested again in the callback because the sheet may have
        // begun to close, or the focus may have come back, in the meantime.
        QTimer::singleShot(0, this, [this] {
            QWidget* f = QApplication::focusWidget();
            if (closing_ || !isVisible() || (f && (f == this || isAncestorOf(f) || f->window() != window()))) return;
            setFocus(Qt::PopupFocusReason);
        });
    });
    if (motion_.openMs > 0) {
        anim_->start();
    } else {
        // Without an entrance no animation value arrives, so the end state is set by hand.
        progress_ = 1;
        applyProgress();
        markSettled(this, true);
    }
}

KvSheet::~KvSheet() {
    // QWidget's destructor hands the focus on and so emits focusChanged while this object is
    // already gone; the connection itself only ends in QObject's.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Covers a sheet destroyed before it was closed: whoever waits gets an empty QVariant, and
    // closed() is not emitted.
    if (!result_future_.isCompleted()) result_future_.complete(QVariant());
}

// A bottom sheet is centred horizontally and stands on the window's lower edge; a card is centred
// both ways. Heights are cut to the window's. A box whose height depends on its width is asked
// with the final width, since its size hint could be wrong for wrapped text.
void KvSheet::relayout() {
    if (!box_) return;
    const double s = KvScale::factor();
    if (bottom_) {
        const int w = motion_.maxWidth > 0 ? std::min(width(), static_cast<int>(std::lround(motion_.maxWidth * s))) : width();
        int h = options_.fullScreen ? height() : std::min(height(), box_->sizeHint().height());
        if (box_->hasHeightForWidth() && !options_.fullScreen) h = std::min(height(), box_->heightForWidth(w));
        box_->setGeometry((width() - w) / 2, height() - h, w, h);
    } else {
        const int w = std::min(width(), static_cast<int>(std::lround(options_.maxWidth * s)));
        int h = box_->hasHeightForWidth() ? box_->heightForWidth(w) : box_->sizeHint().height();
        if (options_.height > 0) h = static_cast<int>(std::lround(options_.height * s));
        h = std::min(h, height());
        box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
    // The geometry set above is that of a fully open sheet; this shifts it back to where the
    // animation or a drag had it.
    applyProgress();
}

// Turns progress_ and drag_ into what is seen: a bottom sheet moves, a card fades and scales. The
// final update() repaints the barrier, whose alpha follows the same progress.
void KvSheet::applyProgress() {
    if (!box_) return;
    const double t = progress_;
    if (bottom_) {
        const QRect g = box_->geometry();
        // Computed from the resting place, not from the present one, so repeated calls do not add
        // up. For a sheet 300 high in a window of 600: t = 0 gives y = 600, just out of view; t =
        // 0.5 gives 450; t = 1 dragged by 30 gives 330.
        const int y = height() - g.height() + static_cast<int>(std::lround((1 - t) * g.height() + drag_));
        box_->move(g.x(), y);
    } else if (effect_) {
        effect_->setOpacity(KvCurves::easeOut(t));
        effect_->setScale(0.9 + 0.1 * kvSpring()(t));
    }
    update();
}

// Keeps the first result and ignores later calls. The focus goes back and the mouse is released
// immediately, while the result is delivered at the end of the exit by the finished handler in
// start().
void KvSheet::close(const QVariant& result) {
    if (closing_) return;
    closing_ = true;
    restoreFocus();
    result_ = result;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (anim_) anim_->stop();
    // Leaves at once when it has no slide out, or never came in (no panel presented yet):
    // either way the result is handed over before it goes.
    if (motion_.closeMs <= 0 || !anim_) {
        markSettled(this, true);
        result_future_.complete(result_);
        emit closed(result_);
        kvRetire(this);
        return;
    }
    markSettled(this, false);
    // Closing during the entrance turns round from the place reached. drag_ is left as it is, so a
    // sheet dismissed by dragging slides on from under the pointer instead of jumping up first.
    anim_->setStartValue(progress_);
    anim_->setEndValue(0.0);
    anim_->setDuration(bottom_ ? motion_.closeMs : openMs);
    anim_->start();
}

void KvSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = barrier_;
    // The animation may carry a custom curve that overshoots, so the progress is clamped here to
    // keep the alpha valid. The movement uses the unclamped value.
    c.setAlphaF(c.alphaF() * static_cast<float>(std::clamp(progress_, 0.0, 1.0)));
    p.fillRect(rect(), c);
}

void KvSheet::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (!box_ || !box_->geometry().contains(pos)) {
        close();
        return;
    }
    // Presses that reach the overlay inside a bottom sheet land on the frame
    // itself (its handle, title, padding): they may drag it down.
    if (bottom_ && motion_.dragToDismiss) dragStart_ = e->position();
}

void KvSheet::mouseMoveEvent(QMouseEvent* e) {
    if (!dragStart_) return;
    // Measured from the press and held at zero, so the sheet follows a pull downwards but cannot
    // be lifted off the lower edge.
    drag_ = std::max(0.0, e->position().y() - dragStart_->y());
    applyProgress();
}

void KvSheet::mouseReleaseEvent(QMouseEvent*) {
    if (!dragStart_) return;
    dragStart_.reset();
    // Dragged down by more than a third of its height: dismissed.
    if (drag_ > box_->height() / 3.0) {
        close();
    } else {
        drag_ = 0;
        applyProgress();
    }
}

void KvSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

KvSheet* showKvSheet(QWidget* context, const std::function<QWidget*(KvSheet*)>& builder,
                     const KvSheetOptions& options) {
    if (!context || !context->window()) return nullptr;
    Haptics::light();
    return new KvSheet(context->window(), builder, options);
}

// Wraps fixed strings as functions for the overload below. Each function holds its own copy of the
// text and returns the same one after a language change.
KvSheet* showKvConfirmDialog(QWidget* context, const QString& title, const QString& message,
                             const QString& cancelLabel, const QString& confirmLabel) {
    auto fixed = [](const QString& t) { return std::function<QString()>([t] { return t; }); };
    return showKvConfirmDialog(context, {fixed(title), fixed(message), fixed(cancelLabel), fixed(confirmLabel)});
}

// The sheet's result is true for confirm and false for cancel. A dialog destroyed unanswered
// yields an empty QVariant, which toBool() also reads as false, so testing for true is enough.
KvSheet* showKvConfirmDialog(QWidget* context, const KvConfirmTexts& texts) {
    if (!context || !context->window()) return nullptr;
    KvSheetOptions options;
    options.maxWidth = 420;
    // Capturing by reference is possible because the KvSheet constructor calls the builder before
    // this function returns. What outlives the call is copied: the sheet pointer in the buttons
    // and the text functions in the bindings.
    auto builder = [&](KvSheet* sheet) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName("kvConfirmDialog");
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(KvScale::ipx(8));
        auto* title = new TextLine(QString(), KvText::title(), true);
        auto* message = new TextLine(QString(), KvText::bodyMuted(), true);
        // The labels are created empty because kvBindText() sets the text at once and again at
        // each language change.
        kvBindText(title, &TextLine::setText, texts.title);
        kvBindText(message, &TextLine::setText, texts.message);
        col->addWidget(title);
        col->addWidget(message);
        col->addSpacing(KvScale::ipx(12));
        auto* row = new QHBoxLayout;
        row->setSpacing(KvScale::ipx(10));
        auto* cancel = new KvButton(QString(), [sheet] { sheet->close(false); }, KvButtonKind::secondary);
        auto* confirm = new KvButton(QString(), [sheet] { sheet->close(true); }, KvButtonKind::primary);
        kvBindText(cancel, &KvButton::setLabel, texts.cancel);
        kvBindText(confirm, &KvButton::setLabel, texts.confirm);
        cancel->setObjectName("kvConfirmCancel");
        confirm->setObjectName("kvConfirmOk");
        // Equal stretch and no minimum width give both buttons the same share of the row, however
        // long their labels are.
        for (KvButton* b : {cancel, confirm}) {
            b->setExpand(true);
            b->setMinimumWidth(0);
            row->addWidget(b, 1);
        }
        col->addLayout(row);
        return body;
    };
    // The dialog is a centred card whatever the window's width.
    auto* sheet = new KvSheet(context->window(), builder, options, QColor::fromRgba(0x88000000));
    // The title is drawn by the body, wrapped, and not passed in the options, so the constructor
    // left the accessible name empty. It is bound here instead.
    kvBindText(sheet, &QWidget::setAccessibleName, texts.title);
    return sheet;
}

// ---- Toast ----
namespace {
constexpr double kToastPadX = 16, kToastPadY = 11, kToastIcon = 16, kToastGap = 8, kToastRadius = 14;
}

// Like an overlay, the toast spans the whole window, which leaves room to paint the shadow around
// the pill. It therefore has to let mouse events through, or the page would be blocked while it
// shows.
KvToast::KvToast(QWidget* window, const QString& message, const QIcon& icon)
    : QWidget(window), message_(message), icon_(icon) {
    setObjectName("kvToast");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    window->installEventFilter(this);
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { relayout(); });
    relayout();
    show();
    raise();
}

// Wraps the message and works out the pill's rectangle; paintEvent() uses the stored lines_ and
// pill_, so this must run first. Text is measured in pixels and divided by the factor for
// kvToastRect(), whose answer is scaled back to pixels.
void KvToast::relayout() {
    QWidget* window = parentWidget();
    setGeometry(window->rect());
    const double s = KvScale::factor();
    const QSizeF logical = QSizeF(window->size()) / s;
    const KvTextStyle style = KvText::body();
    const double iconW = icon_.isNull() ? 0 : kToastIcon + kToastGap;
    // Room for text after 24 per side outside the pill, 16 per side inside and the icon with its
    // gap: a window 400 units wide leaves 400 - 48 - 32 - 24 = 296 with an icon and 320 without.
    // At least one pixel remains in a very narrow window.
    const double maxText = std::max(1.0, (logical.width() - 48 - 2 * kToastPadX - iconW) * s);
    lines_ = kvWrapLines(style, message_, maxText, 3);
    double textW = 0;
    for (const QString& l : lines_) textW = std::max(textW, kvTextWidth(style, l));
    const double textH = lines_.size() * style.lineHeightPx();
    const QSizeF pill((textW / s) + iconW + 2 * kToastPadX + 1, textH / s + 2 * kToastPadY);
    const QRectF r = kvToastRect(logical, 0, pill);
    pill_ = QRectF(r.left() * s, r.top() * s, r.width() * s, r.height() * s);
    update();
}

bool KvToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void KvToast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    kvPaintShadow(p, pill_, kToastRadius, KvShadow{QColor::fromRgba(0x55000000), 24, 0, {0, 8}}, s);
    p.setPen(Qt::NoPen);
    p.setBrush(KvColors::fg());
    p.drawRoundedRect(pill_, kToastRadius * s, kToastRadius * s);
    const KvTextStyle style = KvText::body().withColor(KvColors::onFg());
    const double lh = style.lineHeightPx();
    double x = pill_.left() + kToastPadX * s;
    const double top = pill_.top() + kToastPadY * s;
    const double textH = lines_.size() * lh;
    if (!icon_.isNull()) {
        // The icon is centred against the whole block of text, not against its first line.
        kvPaintIcon(p, icon_, QRectF(x, top + (textH - kToastIcon * s) / 2, kToastIcon * s, kToastIcon * s),
                    KvColors::onFg());
        x += (kToastIcon + kToastGap) * s;
    }
    const double w = pill_.right() - kToastPadX * s - x + 1;
    for (int i = 0; i < lines_.size(); ++i) kvDrawText(p, QRectF(x, top + i * lh, w, lh), style, lines_[i], Qt::AlignLeft | Qt::AlignVCenter, false);
}

KvToast* showKvToast(QWidget* context, const QString& message, const QIcon& icon) {
    if (!context || !context->window()) return nullptr;
    auto* toast = new KvToast(context->window(), message, icon);
    // The window may take the toast with it before the timer fires; the guarded pointer is then
    // null and nothing is deleted twice. The pointer returned to the caller has no such guard and
    // is good for the toast's lifetime at most.
    QPointer<KvToast> guard(toast);
    tk::Scheduler::current().timer(KvToast::lifetime, [guard] {
        if (guard) delete guard.data();
    });
    return toast;
}

}  // namespace tessaro
