/*
 * Implements the chips and the scrolling strip that holds them, addressing choices by index alone.
 * The typed row in the header turns its values into labels and tooltips and calls rebuild() on
 * every selection change. A rebuild keeps the chips if the labels are unchanged, so that
 * setSelected() can animate them; otherwise it replaces them all. Each chip draws its colours from
 * a single progress value driven by its animation.
 */
#include "core/ui/kv_choice_row.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

namespace tessaro {
namespace {
constexpr double kPadX = 14, kPadY = 9, kGap = 8, kRadius = 12;
}  // namespace

KvChoiceChip::KvChoiceChip(const QString& label, QWidget* leading, QWidget* parent)
    : KvPressable(parent), label_(label), leading_(leading) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSemanticLabel(label);
    setArrowGroup(true);
    if (leading_) {
        leading_->setParent(this);
        // Taps on the leading widget fall through to the chip, so the whole chip acts as one
        // target.
        leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(160);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
}

void KvChoiceChip::setSelected(bool selected, bool animate) {
    if (selected == selected_) return;
    selected_ = selected;
    // Stopping first keeps a running animation from overwriting the progress set directly below.
    anim_->stop();
    if (!animate) {
        progress_ = selected ? 1 : 0;
        update();
        return;
    }
    // Starts from the look currently shown, so a chip deselected at 0.4 fades back from 0.4
    // without a jump.
    anim_->setStartValue(progress_);
    anim_->setEndValue(selected ? 1.0 : 0.0);
    anim_->start();
}

QSize KvChoiceChip::sizeHint() const {
    const double s = KvScale::factor();
    const KvTextStyle st = KvText::label();
    double w = 2 * kPadX * s + kvTextWidth(st, label_);
    double h = st.lineHeightPx();
    if (leading_) {
        const QSize l = leading_->sizeHint();
        w += l.width() + kGap * s;
        h = std::max(h, double(l.height()));
    }
    // The 2 extra pixels make room for the outline. At factor 1, a 40 px label with a 16 px line
    // and no leading widget gives 28 + 40 + 2 = 70 by 16 + 18 + 2 = 36.
    return QSize(static_cast<int>(std::ceil(w)) + 2, static_cast<int>(std::ceil(h + 2 * kPadY * s)) + 2);
}

void KvChoiceChip::resizeEvent(QResizeEvent* e) {
    KvPressable::resizeEvent(e);
    if (!leading_) return;
    const QSize l = leading_->sizeHint();
    // The left offset has to agree with the x that paintEvent() starts from, or the label would
    // sit at the wrong distance from the leading widget.
    leading_->setGeometry(KvScale::ipx(kPadX) + 1, (height() - l.height()) / 2, l.width(), l.height());
}

void KvChoiceChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kvMix(KvColors::stroke(), KvColors::fg(), progress_), 1));
    p.setBrush(kvMix(KvColors::surfaceHigh(), KvColors::fg(), progress_));
    p.drawRoundedRect(r, kRadius * s, kRadius * s);
    double x = kPadX * s + 1;
    if (leading_) x += leading_->sizeHint().width() + kGap * s;
    const KvTextStyle st = KvText::label().withColor(kvMix(KvColors::text(), KvColors::onFg(), progress_));
    // In the 70 px chip without a leading widget, x is 15 and the text gets 70 - 15 - 14 + 1 = 42
    // px for its 40.
    kvDrawText(p, QRectF(x, 0, width() - x - kPadX * s + 1, height()), st, label_);
}

KvChoiceRowBase::KvChoiceRowBase(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // A hidden scroll bar still keeps its range and value, and wheelEvent() scrolls through it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills a wide viewport but does not shrink below its layout's minimum, which is
    // what gives a long row something to scroll.
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("background: transparent;");
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(strip_);
    setWidget(strip_);
    applyMetrics();
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { applyMetrics(); });
}

void KvChoiceRowBase::applyMetrics() {
    // Every chip, the last one too, is followed by the gap.
    layout_->setSpacing(KvScale::ipx(kGap));
    layout_->setContentsMargins(0, 0, KvScale::ipx(kGap), 0);
    // The constructor calls this before there are chips; the height is then left for rebuild() to
    // set.
    if (!chips_.empty()) setFixedHeight(sizeHint().height());
}

void KvChoiceRowBase::wheelEvent(QWheelEvent* e) {
    const QPoint delta = e->angleDelta();
    // A sideways delta wins; a plain vertical wheel is used when there is none.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    // The bar clamps to its range: a step of 120 takes 200 to 80, and 50 to 0. Another such step
    // at 0 changes nothing, which is how the end is detected below.
    bar->setValue(before - step);
    // At either end the wheel goes on to what holds the row.
    if (bar->value() == before) e->ignore();
    else e->accept();
}

QSize KvChoiceRowBase::sizeHint() const {
    int h = 0, w = 0;
    for (auto* c : chips_) {
        h = std::max(h, c->sizeHint().height());
        // Chips of 70 and 90 with a gap of 8 give 70 + 8 + 90 + 8 = 176, matching the right margin
        // set in applyMetrics().
        w += c->sizeHint().width() + KvScale::ipx(kGap);
    }
    return QSize(w, h);
}

void KvChoiceRowBase::rebuild(const std::vector<QString>& labels, int selected,
                              const std::vector<std::optional<QString>>& tooltips,
                              const std::function<QWidget*(int, bool)>& leading, const std::function<void(int)>& onTap) {
    // Chips survive a rebuild with the same labels, so the colour change animates; leading
    // widgets then stay too and draw from what they follow.
    bool same = chips_.size() == labels.size();
    for (std::size_t i = 0; same && i < labels.size(); ++i) same = chips_[i]->label() == labels[i];
    if (!same) {
        while (QLayoutItem* item = layout_->takeAt(0)) {
            // A tap's change action can lead the owner back into this method while that chip is
            // still handling the tap, so the widgets are deleted later. The layout item came out
            // of takeAt() and is owned here, so it goes at once.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        chips_.clear();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const int index = static_cast<int>(i);
            // The leading factory runs only for new chips, so its selected argument tells the
            // state at creation and is not updated later.
            auto* chip = new KvChoiceChip(labels[i], leading ? leading(index, index == selected) : nullptr);
            chip->setPressedScale(0.94);
            chip->setHoverScale(1.02);
            chips_.push_back(chip);
            layout_->addWidget(chip);
        }
        // Takes up the spare width so that a short row stays packed at the left.
        layout_->addStretch(1);
    }
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const int index = static_cast<int>(i);
        KvChoiceChip* chip = chips_[i];
        chip->setOnTap([onTap, index] { onTap(index); });
        // Kept chips animate to the new state, while new ones take it at once. A selected index of
        // -1 matches no chip and leaves all unselected.
        chip->setSelected(index == selected, same);
        // A tooltip only when it says something the label does not.
        const auto& tip = tooltips[i];
        chip->setToolTip(tip && *tip != labels[i] ? *tip : QString());
    }
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

}  // namespace tessaro
