/*
 * Draws moving bars and a caption, repainting as little as it can. A looping animation feeds
 * setPhase(), which invalidates only the bars' area, so the paint event for a frame normally stops
 * before the label. The label's elided layout is cached and made again when its text, the size or
 * the scale changes. The animation runs only between the show and hide events.
 */
#include "features/ai/presentation/ai_thinking.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "features/ai/application/gen_views.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tessaro {

namespace ai_thinking_impl {
namespace {
// Logical units, multiplied by the scale factor wherever they meet widget pixels.
constexpr double boxW = 54, boxH = 22, gap = 8;
}  // namespace
}  // namespace ai_thinking_impl

using namespace ai_thinking_impl;

void paintAiThinkingBars(QPainter& p, const QRectF& box, double t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Each bar is computed for a box at the origin and then moved to the box's corner; a radius of
    // half its width gives it round ends.
    for (int i = 0; i < 7; ++i) {
        const QRectF bar = aiThinkingBar(i, t, box.size()).translated(box.topLeft());
        p.setBrush(aiThinkingColor(i));
        p.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    }
    p.restore();
}

AiThinking::AiThinking(std::optional<QString> label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), anim_(new QVariantAnimation(this)) {
    setObjectName("ai-thinking");
    anim_->setStartValue(0.0);
    // The value runs from 0 to 1 in 1100 ms, so it is 0.5 after 550 ms; a loop count of -1 repeats
    // it until stopped.
    anim_->setEndValue(1.0);
    anim_->setDuration(loopMs);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPhase(v.toDouble()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AiThinking::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    text_.reset();
    // The preferred width depends on the label, so the parent layout has to ask for it again.
    updateGeometry();
    update();
}

// The default text is looked up on each call, so it follows a change of language.
QString AiThinking::shownLabel() const { return label_.value_or(L10n::of().aiWorking()); }

QRect AiThinking::barsRect() const {
    const double s = KvScale::factor();
    const double y = (height() - boxH * s) / 2;
    // One extra pixel on each side covers the smoothed edges. At scale 1 in a height of 40, the
    // bars start at y 9 and the result is 56 by 24 at (-1, 8).
    return QRectF(0, y, boxW * s, boxH * s).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void AiThinking::setPhase(double t) {
    phase_ = t;
    // Only the bars move: the label stays as drawn.
    update(barsRect());
}

QSize AiThinking::sizeHint() const {
    const KvTextStyle style = KvText::caption();
    // The 2 extra pixels leave some slack before paintEvent would shorten the text.
    const double w = KvScale::px(boxW + gap) + kvTextWidth(style, shownLabel()) + 2;
    const double h = std::max(KvScale::px(boxH), style.lineHeightPx());
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void AiThinking::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const double s = KvScale::factor();
    const double y = (height() - boxH * s) / 2;
    p.save();
    p.translate(0, y);
    p.scale(s, s);
    paintAiThinkingBars(p, QRectF(0, 0, boxW, boxH), phase_);
    p.restore();
    const QRectF textBox(KvScale::px(boxW + gap), 0, width() - KvScale::px(boxW + gap), height());
    // At scale 1 the bars' update area ends at x 55 and the text starts at 62, so an animation
    // frame returns here.
    if (!e->rect().intersects(textBox.toAlignedRect())) return;
    // The label's font, elision and layout are made again only when the size, the scale or
    // the text change, never per frame.
    if (!text_ || text_->scale != s || text_->width != width() || text_->height != height() ||
        text_->label != shownLabel()) {
        Text t;
        t.scale = s;
        t.width = width();
        t.height = height();
        t.label = shownLabel();
        t.font = KvText::caption().font();
        const QFontMetricsF fm(t.font);
        t.text = QStaticText(fm.elidedText(t.label, Qt::ElideRight, textBox.width()));
        // Set before prepare(), and needed because QStaticText would otherwise guess the format
        // and could read a label as rich text.
        t.text.setTextFormat(Qt::PlainText);
        t.text.prepare(QTransform(), t.font);
        // drawStaticText takes the top left corner, not the baseline, so half the spare height
        // centres the line.
        t.at = QPointF(textBox.left(), (height() - fm.height()) / 2);
        text_ = std::move(t);
    }
    p.setFont(text_->font);
    // The colour is not part of the cache; it is read at each drawing of the label.
    p.setPen(KvColors::textMuted());
    p.drawStaticText(text_->at, text_->text);
}

void AiThinking::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        text_.reset();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

void AiThinking::showEvent(QShowEvent* e) {
    if (anim_->state() != QAbstractAnimation::Running) anim_->start();
    QWidget::showEvent(e);
}

// A hidden indicator uses no timer; the next show event starts the loop again from 0.
void AiThinking::hideEvent(QHideEvent* e) {
    anim_->stop();
    QWidget::hideEvent(e);
}

}  // namespace tessaro
