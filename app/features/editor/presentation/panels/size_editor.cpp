/*
 * Two editors mirror a size model into number fields: one for a layer's size and position, one for
 * a clip's crop. Each rebuild replaces model_, hides the widget when no model comes back, and
 * otherwise pushes ranges and values into the fields. Edits travel the other way, through the
 * model or the controller. The layer editor then refreshes from its controller subscription, while
 * the clip editor changes only when setSegmentExtra is called.
 */
#include "features/editor/presentation/panels/size_editor.h"

#include "core/theme/kv_colors.h"
#include "core/ui/kv_label.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "features/editor/presentation/panels/look_editor.h"
#include "core/ui/panel_controls.h"
#include "core/ui/panel_kit.h"
#include "l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tessaro {
namespace size_editor_impl {
namespace {

QLabel* sizeLabel(const QString& text, const KvTextStyle& st, QWidget* parent = nullptr) {
    return kvStyledLabel(text, st, parent);
}

// Both sides are rounded to whole pixels, so 1079.6 by 1920.2 reads "1080 × 1920 px".
QString sizeText(double w, double h) {
    return QString::number(std::llround(w)) + QString::fromUtf8(" × ") + QString::number(std::llround(h)) + " px";
}

// The padlock drawn by hand so the button needs no icon set: a body and a shackle, open or shut.
void paintPadlock(QPainter& p, const QRectF& r, bool closed, const QColor& c) {
    // The parts are fractions of r, so the icon scales with it. In a 14 by 14 box the body starts
    // 2.52 from the left, is 8.96 wide and spans 6.3 to 13.3 in height.
    const double w = r.width();
    QRectF body(r.left() + w * 0.18, r.top() + r.height() * 0.45, w * 0.64, r.height() * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
    QPen pen(c, std::max(1.0, w * 0.12));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double sw = w * 0.42;
    const double left = r.center().x() - sw / 2;
    const double top = r.top() + r.height() * 0.08;
    QPainterPath shackle;
    // An open shackle is raised by 12% of the height and its right leg stops short of the body. In
    // a 14 by 14 box that leg ends at 1.12 + 2.94 - 1.68 + 0.7 = 3.08, well above the body's top
    // at 6.3.
    const double lift = closed ? 0 : r.height() * 0.12;
    shackle.moveTo(left, body.top());
    shackle.lineTo(left, top + sw / 2 - lift);
    // Qt counts angles counter-clockwise from the right, so starting at 180 and sweeping -180 goes
    // from the left leg over the top to the right leg.
    shackle.arcTo(QRectF(left, top - lift, sw, sw), 180, -180);
    shackle.lineTo(left + sw, closed ? body.top() : top + sw / 2 - lift + r.height() * 0.05);
    p.drawPath(shackle);
}

// Holds no lock state of its own: it asks the owner at each paint, so a change of state needs only
// an update(). The owner must outlive it.
class LockFace : public QWidget {
public:
    explicit LockFace(const KvLockButton* owner) : owner_(owner) {
        setFixedSize(KvScale::ipx(28), KvScale::ipx(28));
        // The face is as large as the button's size hint, so mouse events have to pass through it
        // to the button that handles the press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the one pixel outline inside the widget instead of cutting
        // it at the edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = KvScale::px(7);
        const bool locked = owner_->isLocked();
        p.setPen(locked ? Qt::NoPen : QPen(KvColors::stroke(), 1));
        p.setBrush(locked ? KvColors::text() : KvColors::surfaceHigh());
        p.drawRoundedRect(r, radius, radius);
        const double s = KvScale::px(14);
        paintPadlock(p, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), locked,
                     locked ? KvColors::bg() : KvColors::text());
    }

private:
    const KvLockButton* owner_;
};

}  // namespace
}  // namespace size_editor_impl

KvLabelled::KvLabelled(const QString& label, QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(4));
    auto* l = size_editor_impl::sizeLabel(label, KvText::caption(), this);
    // An explicit minimum of 1 lets the layout make the caption narrower than its text, so a long
    // translation can't widen the field's column.
    l->setMinimumWidth(1);
    col->addWidget(l);
    child->setParent(this);
    col->addWidget(child);
}

// The two fields share the spare width equally because only they have a stretch. Bottom alignment
// sets the middle widget beside the field boxes and not beside their captions.
KvFieldPair::KvFieldPair(QWidget* first, QWidget* second, QWidget* middle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(KvScale::ipx(8));
    row->addWidget(first, 1, Qt::AlignBottom);
    auto* mid = new QWidget(this);
    auto* ml = new QVBoxLayout(mid);
    // Lifted one pixel so the lock lines up with the fields' boxes.
    ml->setContentsMargins(0, 0, 0, KvScale::ipx(1));
    if (middle) {
        ml->addWidget(middle);
    } else {
        // An empty middle keeps the lock's width, so a pair without a lock lines up with the pair
        // above it.
        mid->setFixedWidth(KvScale::ipx(28));
    }
    row->addWidget(mid, 0, Qt::AlignBottom);
    row->addWidget(second, 1, Qt::AlignBottom);
}

// A tap never changes locked_ here. The handler changes the setting elsewhere, and the new state
// comes back through setLocked.
KvLockButton::KvLockButton(bool locked, std::function<void()> onTap, QWidget* parent)
    : KvPressable(parent), locked_(locked) {
    setChild(new size_editor_impl::LockFace(this));
    setOnTap(std::move(onTap));
    setPressedScale(0.94);
    setHoverScale(1.0);
    setSemanticLabel(locked ? L10n::of().edRatioLocked() : L10n::of().edRatioFree());
    setToolTip(accessibleName());
}

void KvLockButton::setLocked(bool locked) {
    // The editors call this on each rebuild, so an unchanged state returns before any relabelling
    // or repaint.
    if (locked == locked_) return;
    locked_ = locked;
    setSemanticLabel(locked ? L10n::of().edRatioLocked() : L10n::of().edRatioFree());
    setToolTip(accessibleName());
    if (child()) child()->update();
}

QSize KvLockButton::sizeHint() const { return {KvScale::ipx(28), KvScale::ipx(28)}; }

// ---- SizeEditor ----

SizeEditor::SizeEditor(LayerPanelCtx ctx, LayerPtr layer, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), layer_(std::move(layer)) {
    const L10n& l10n = L10n::of();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto checkpoint = [this] { ctx_.ctl().checkpoint(); };
    auto field = [&](const char* key) {
        // The range of 0 to 1 only holds until the refresh() at the end of the constructor, which
        // sets the real range, value and change handler.
        auto* f = new KvNumberField({.onStart = checkpoint, .min = 0, .max = 1, .unit = "px", .decimals = 0});
        f->setObjectName(key);
        return f;
    };
    w_ = field("size-w-field");
    h_ = field("size-h-field");
    x_ = field("size-x-field");
    y_ = field("size-y-field");
    lock_ = new KvLockButton(false, [this] {
        if (model_) model_->toggleLock();
    });
    lock_->setObjectName("size-lock");
    col->addWidget(new KvFieldPair(new KvLabelled(l10n.edWidth(), w_), new KvLabelled(l10n.edHeight(), h_), lock_));
    col->addSpacing(KvScale::ipx(8));
    col->addWidget(new KvFieldPair(new KvLabelled("X", x_), new KvLabelled("Y", y_)));
    // The gap above the link belongs to this wrapper, so hiding the wrapper removes the gap along
    // with the link.
    auto* resetRow = new QWidget;
    auto* rr = new QVBoxLayout(resetRow);
    rr->setContentsMargins(0, KvScale::ipx(8), 0, 0);
    auto* reset = makeAccentLink(l10n.edResetRatio(), [this] {
        if (model_) model_->setStretch(1, true);
    });
    reset->setObjectName("size-reset-ratio");
    rr->addWidget(reset, 0, Qt::AlignLeft);
    resetRatio_ = resetRow;
    col->addWidget(resetRow);
    col->addSpacing(KvScale::ipx(6));
    col->addWidget(makeKitCaption(l10n.edSizeHint(), 10));
    readout_ = size_editor_impl::sizeLabel("", KvText::mono().withSize(10.5).withColor(KvColors::textMuted()));
    outer->addWidget(new KvSection(l10n.edSize(), body_, readout_, this));
    // The first fill is done directly, and the subscription then serves later state changes.
    refresh();
    sub_ = ctx_.ctl().listen([this](const EditorStatePtr&, const EditorStatePtr&) { refresh(); });
}

// Builds the model afresh from the current state. Without a model the widget hides and the fields
// keep their old contents, which is why the handlers test model_ first.
void SizeEditor::refresh() {
    model_ = SizeModel::build(ctx_, layer_, shift_);
    setVisible(model_.has_value());
    if (!model_) return;
    const SizeModel& m = *model_;
    // The handlers read model_ when they run: the values of the last build.
    auto setup = [this](KvNumberField* f, double value, double lo, double hi, std::function<void(double)> fn) {
        // The range goes first so that the value meets the new limits and not the previous ones,
        // which are 0 to 1 on the first fill.
        f->setRange(lo, hi);
        f->setOnChanged(std::move(fn));
        f->setValue(value);
    };
    setup(w_, m.width, 1, 2 * m.frame.width(), [this](double v) {
        if (model_) model_->setWidth(v);
    });
    setup(h_, m.height, 1, 2 * m.frame.height(), [this](double v) {
        if (model_) model_->setHeight(v);
    });
    // The model keeps the position as a fraction of the frame. With a 1080 wide frame, 0.25 shows
    // as 270 and the range is -1080 to 2160. The axis that isn't edited is passed as nullopt.
    setup(x_, m.t.x * m.frame.width(), -m.frame.width(), 2 * m.frame.width(), [this](double v) {
        if (model_) model_->setPos(v, std::nullopt);
    });
    setup(y_, m.t.y * m.frame.height(), -m.frame.height(), 2 * m.frame.height(), [this](double v) {
        if (model_) model_->setPos(std::nullopt, v);
    });
    lock_->setLocked(m.lock);
    resetRatio_->setVisible(m.showResetRatio());
    readout_->setText(size_editor_impl::sizeText(m.width, m.height));
}

// ---- ClipSizeEditor ----

ClipSizeEditor::ClipSizeEditor(EditorController& controller, std::int64_t index, const Json& segmentExtra,
                               int sourceWidth, int sourceHeight, int rotation, QWidget* parent)
    : QWidget(parent), ctl_(controller), index_(index), sw_(sourceWidth), sh_(sourceHeight), rot_(rotation) {
    const L10n& l10n = L10n::of();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    source_ = size_editor_impl::sizeLabel("", KvText::caption());
    source_->setMinimumWidth(1);
    col->addWidget(source_);
    col->addSpacing(KvScale::ipx(8));
    // The handlers can be set once here because they read model_ when they run. The 1 to 1 ranges
    // are replaced in setSegmentExtra, called last.
    auto checkpoint = [this] { ctl_.checkpoint(); };
    w_ = new KvNumberField({.onStart = checkpoint, .min = 1, .max = 1, .unit = "px", .decimals = 0});
    h_ = new KvNumberField({.onStart = checkpoint, .min = 1, .max = 1, .unit = "px", .decimals = 0});
    w_->setObjectName("clip-w-field");
    h_->setObjectName("clip-h-field");
    w_->setOnChanged([this](double v) {
        if (model_) ctl_.setClipCrop(index_, model_->forWidth(v), false);
    });
    h_->setOnChanged([this](double v) {
        if (model_) ctl_.setClipCrop(index_, model_->forHeight(v), false);
    });
    lock_ = new KvLockButton(true, [this] {
        // Writes the opposite of the last built lock into the segment's extra. The button itself
        // changes when that extra comes back through setSegmentExtra.
        if (model_) ctl_.setSegmentExtra(index_, "ratioLock", !model_->lock);
    });
    lock_->setObjectName("clip-size-lock");
    col->addWidget(new KvFieldPair(new KvLabelled(l10n.edWidth(), w_), new KvLabelled(l10n.edHeight(), h_), lock_));
    outer->addWidget(new KvSection(l10n.edSize(), body_, nullptr, this));
    setSegmentExtra(segmentExtra);
}

void ClipSizeEditor::setSegmentExtra(const Json& extra) {
    // Kept so that setShiftSource can rebuild from the same data. In that case extra is extra_
    // itself, and this assigns it to itself.
    extra_ = extra;
    model_ = ClipSizeModel::build(extra, sw_, sh_, rot_, shift_);
    setVisible(model_.has_value());
    if (!model_) return;
    const auto& m = *model_;
    const QString text = L10n::of().edSourceSize() + " " + size_editor_impl::sizeText(m.sw, m.sh);
    // A label with a width of 1 or less has no usable room yet, so the limit becomes 10000 and the
    // text stays whole instead of shrinking to an ellipsis.
    source_->setText(source_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(source_->width(), 1) > 1
                                                                                 ? source_->width()
                                                                                 : 10000));
    w_->setRange(1, m.sw);
    h_->setRange(1, m.sh);
    w_->setValue(m.cw);
    h_->setValue(m.ch);
    lock_->setLocked(m.lock);
}

}  // namespace tessaro
