/*
 * Turns a press on a library tile into a drag with a ghost under the pointer. The tile's events
 * pass through an event filter to the recogniser, whose callbacks run begin(), move the session
 * and run end() with or without a drop position. begin() and end() both reset the shared
 * drop-valid state; in between the ghost listens to it and fades to the matching look. A pointer
 * that leaves the window hands the drag to the system instead.
 */
#include "core/ui/library_draggable.h"

#include "core/theme/kv_text.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "toolkit/input/drag_session.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaro {

namespace library_draggable_impl {
namespace {

constexpr tk::Millis kGhostFade{120};
constexpr double kGhostH = 36;
constexpr double kGhostPad = 6;
constexpr double kPreviewW = 34, kPreviewH = 24;

// Mixes each channel linearly, alpha included, and rounds: from 0 to 255 at t = 0.25 gives 63.75,
// stored as 64.
QColor ghostMix(const QColor& a, const QColor& b, double t) {
    auto m = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()), m(a.alpha(), b.alpha()));
}

}  // namespace
}  // namespace library_draggable_impl

using namespace library_draggable_impl;

std::string libraryGhostLabel(const LibraryDrag& drag) {
    if (const auto* s = std::get_if<SoundDrag>(&drag)) return s->title;
    return dragLabel(drag);
}

std::string libraryGhostIcon(const LibraryDrag& drag) {
    if (const auto* s = std::get_if<SoundDrag>(&drag)) {
        return s->type == "music" ? drag_icons::kMusicNote : drag_icons::kEqualizer;
    }
    return dragIcon(drag);
}

// The unknown and valid looks share a fill and differ in outline; only a refusal changes the fill
// and asks for the no-entry icon.
LibraryGhostLook LibraryGhostLook::of(std::optional<bool> valid) {
    if (!valid) return {QColor::fromRgba(0xF21C1C1E), QColor::fromRgba(0x33FFFFFF), false};
    if (*valid) return {QColor::fromRgba(0xF21C1C1E), QColor::fromRgba(0xFFFFD60A), false};
    return {QColor::fromRgba(0xF2471515), QColor::fromRgba(0xFFFF453A), true};
}

// The icon flag cannot be blended, so it switches to b's value halfway, at t = 0.5.
LibraryGhostLook LibraryGhostLook::lerp(const LibraryGhostLook& a, const LibraryGhostLook& b, double t) {
    return {ghostMix(a.fill, b.fill, t), ghostMix(a.outline, b.outline, t), t >= 0.5 ? b.noEntry : a.noEntry};
}

// ---- ghost ----

LibraryPictureGhost::LibraryPictureGhost(QPixmap picture, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Uses the logical size, so a picture grabbed on a high-density screen keeps the tile's size
    // on screen.
    resize(picture_.deviceIndependentSize().toSize());
}

void LibraryPictureGhost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(0.85);
    p.drawPixmap(0, 0, picture_);
}

LibraryDragGhost::LibraryDragGhost(std::string label, QIcon icon, std::optional<QPixmap> preview,
                                   LibraryDropValidNotifier* valid, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), icon_(std::move(icon)), preview_(std::move(preview)) {
    setObjectName(QStringLiteral("library-drag-ghost"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    target_ = valid ? valid->state() : std::nullopt;
    // The first look is set without a fade; only later changes of the state animate.
    look_ = from_ = LibraryGhostLook::of(target_);
    QFontMetricsF fm(KvText::label().font());
    // The spare pixel absorbs rounding of the measured text; the same cap and spare are used when
    // the label is painted.
    const double labelW = std::min(kMaxLabelW, fm.horizontalAdvance(QString::fromStdString(label_)) + 1);
    // Room for the no-entry icon is kept so the chip does not jump when the look changes.
    const double w = kGhostPad + kPreviewW + 8 + labelW + 6 + 14 + 10;
    // The extra 8 leaves a margin for the shadow around the chip. A label 100 wide gives a chip of
    // 178 and a widget of 186 by 44.
    resize(int(std::ceil(w + 8)), int(kGhostH + 8));
    if (valid) {
        sub_ = valid->listen([this](const std::optional<bool>&, const std::optional<bool>& next) { animateTo(next); });
    }
}

void LibraryDragGhost::animateTo(std::optional<bool> valid) {
    // Starts from the look now on screen, so a change in the middle of a fade continues from there
    // without a jump.
    from_ = look_;
    target_ = valid;
    auto& s = tk::Scheduler::current();
    started_ = s.now();
    tick_ = s.periodic(tk::Millis(16), [this, &s] {
        // Progress comes from elapsed time, not from counted ticks, so late ticks do not lengthen
        // the fade: 48 ms after the start t is 0.4. The cap at 1 makes the last step land exactly
        // on the target look.
        const double t = std::min(1.0, double((s.now() - started_).count()) / double(kGhostFade.count()));
        look_ = LibraryGhostLook::lerp(from_, LibraryGhostLook::of(target_), t);
        update();
        // Stops only after the final look is stored, so a settled ghost no longer repaints.
        if (t >= 1) tick_.cancel();
    });
    update();
}

void LibraryDragGhost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF chip(4, 2, width() - 8, kGhostH);
    // Soft shadow.
    for (int i = 3; i >= 1; --i) {
        QPainterPath sh;
        // The layers are shifted 2 down and overlap to darken towards the chip. The widest spans 1
        // to 43 vertically, inside the widget's 44.
        sh.addRoundedRect(chip.adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
        p.fillPath(sh, QColor(0, 0, 0, 18));
    }
    QPainterPath path;
    path.addRoundedRect(chip, 10, 10);
    p.fillPath(path, look_.fill);
    p.setPen(QPen(look_.outline, 1.2));
    p.drawPath(path);
    const QRectF box(chip.left() + kGhostPad, chip.center().y() - kPreviewH / 2, kPreviewW, kPreviewH);
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 6, 6);
    p.fillPath(boxPath, QColor(255, 255, 255, 20));
    p.save();
    p.setClipPath(boxPath);
    // A preview takes precedence over the icon; a null pixmap counts as no preview. The clip
    // rounds the corners of either.
    if (preview_ && !preview_->isNull()) {
        p.drawPixmap(box, *preview_, QRectF(preview_->rect()));
    } else if (!icon_.isNull()) {
        kvPaintIcon(p, icon_, QRectF(box.center().x() - 7.5, box.center().y() - 7.5, 15, 15), Qt::white);
    }
    p.restore();
    p.setFont(KvText::label().font());
    p.setPen(Qt::white);
    QFontMetricsF fm(p.font());
    const QString text = fm.elidedText(QString::fromStdString(label_), Qt::ElideRight, kMaxLabelW);
    const QRectF labelBox(box.right() + 8, chip.top(), std::min(kMaxLabelW, fm.horizontalAdvance(text) + 1), chip.height());
    p.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    if (look_.noEntry) {
        // Placed after the painted label, in the room the constructor reserved for it.
        const QRectF icon(labelBox.right() + 6, chip.center().y() - 7, 14, 14);
        kvPaintIcon(p, kvIcon(QStringLiteral("block")), icon, QColor::fromRgba(0xFFFF453A));
    }
}

// ---- draggable ----

LibraryDraggable::LibraryDraggable(LibraryDrag drag, QWidget* child, LibraryDropValidNotifier* valid, bool enabled,
                                   std::optional<QPixmap> preview, QWidget* parent)
    : QWidget(parent), drag_(std::move(drag)), child_(child), valid_(valid), enabled_(enabled),
      preview_(std::move(preview)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    // Without the filter and recogniser the wrapper only lays out its child, and eventFilter() has
    // nothing to feed.
    if (!enabled_ || !child) return;
    child->setAttribute(Qt::WA_AcceptTouchEvents, true);
    child->installEventFilter(this);
    tk::input::DragHandlers h;
    h.onStart = [this](const tk::input::PointerEvent& e) { begin(e.globalPosition.toPoint()); };
    h.onUpdate = [this](const tk::input::PointerEvent& e) {
        // The session is looked up on each move because it may already be over.
        auto* s = tk::input::DragSession::current();
        if (!s) return;
        const QPoint global = e.globalPosition.toPoint();
        QWidget* win = s->window();
        if (win && !win->rect().contains(win->mapFromGlobal(global))) {
            // Out of the window: the system's drag carries it on (another window, another program).
            const QPixmap picture = s->ghost() ? s->ghost()->grab() : QPixmap();
            tk::input::handOffToSystemDrag(this, std::any(drag_), picture);
            // The in-process drag must stop once the system's has taken over; the cancel callback
            // below finishes without a drop.
            if (recognizer_) recognizer_->cancel();
            return;
        }
        s->moveTo(global);
    };
    h.onEnd = [this](const tk::input::PointerEvent& e, QPointF) { end(e.globalPosition.toPoint()); };
    h.onCancel = [this] { end(std::nullopt); };
    recognizer_ = std::make_unique<tk::input::DelayedDragRecognizer>(std::move(h));
}

LibraryDraggable::~LibraryDraggable() {
    // A tile can be destroyed in mid-drag, for instance when its panel is rebuilt. The session
    // must not outlive its source, and the shared state must not keep a stale answer.
    if (dragging_) {
        if (auto* s = tk::input::DragSession::current()) s->cancel();
        if (valid_) valid_->setState(std::nullopt);
    }
}

bool LibraryDraggable::eventFilter(QObject* watched, QEvent* e) {
    if (watched != child_ || !recognizer_) return QWidget::eventFilter(watched, e);
    const auto in = adapter_.adapt(e);
    bool claimed = false;
    for (const auto& pe : in.pointers) {
        // The event is claimed only when the recogniser took the pointer and a drag is really
        // running; a press still waiting is passed on.
        if (recognizer_->handle(pe) && recognizer_->dragging()) claimed = true;
    }
    // Taking the touch sequence is what makes Qt deliver its updates here at all.
    if (e->type() == QEvent::TouchBegin) {
        e->accept();
        return true;
    }
    // While waiting the tile and its panel still see the pointer; a running drag keeps it.
    if (claimed || (dragging_ && (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::TouchEnd))) {
        e->accept();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void LibraryDraggable::begin(QPoint global) {
    dragging_ = true;
    // Reset before the ghost is made, because the ghost reads its first look from this state.
    if (valid_) valid_->setState(std::nullopt);
    Haptics::medium();
    if (child_) {
        auto* dim = new QGraphicsOpacityEffect(child_);
        dim->setOpacity(0.45);
        child_->setGraphicsEffect(dim);
    }
    const std::string label = libraryGhostLabel(drag_);
    const QIcon icon = kvIcon(QString::fromStdString(libraryGhostIcon(drag_)));
    // The factory captures copies and the notifier pointer, not this, so building the ghost does
    // not depend on the tile's members.
    auto* valid = valid_;
    auto preview = preview_;
    auto& session = tk::input::DragSession::start(
        this, std::any(drag_),
        [label, icon, preview, valid](QWidget* window) {
            return new LibraryDragGhost(label, icon, preview, valid, window);
        });
    // Puts the ghost under the pointer at once instead of at the first move.
    session.moveTo(global);
}

void LibraryDraggable::end(std::optional<QPoint> dropAt) {
    // The flag is cleared before the session is told, so a cancel arriving while the drag is
    // ending returns here and cannot finish it twice.
    if (!dragging_) return;
    dragging_ = false;
    // Removing the effect also deletes it, and the tile returns to full opacity.
    if (child_) child_->setGraphicsEffect(nullptr);
    if (auto* s = tk::input::DragSession::current()) {
        if (dropAt) {
            s->drop(*dropAt);
        } else {
            s->cancel();
        }
    }
    // Reset last, after the drop target has had its chance to handle the drop.
    if (valid_) valid_->setState(std::nullopt);
}

}  // namespace tessaro
