#include "features/ai/presentation/ai_thinking.h"

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_paint.h"
#include "features/ai/application/gen_views.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tessaro {

namespace ai_thinking_impl {
namespace {
constexpr double boxW = 54, boxH = 22, gap = 8;
}  // namespace
}  // namespace ai_thinking_impl

using namespace ai_thinking_impl;

void paintAiThinkingBars(QPainter& p, const QRectF& box, double t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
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
    anim_->setEndValue(1.0);
    anim_->setDuration(loopMs);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPhase(v.toDouble()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AiThinking::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    updateGeometry();
    update();
}

QString AiThinking::shownLabel() const { return label_.value_or(L10n::of().aiWorking()); }

void AiThinking::setPhase(double t) {
    phase_ = t;
    update();
}

QSize AiThinking::sizeHint() const {
    const KvTextStyle style = KvText::caption();
    const double w = KvScale::px(boxW + gap) + kvTextWidth(style, shownLabel()) + 2;
    const double h = std::max(KvScale::px(boxH), style.lineHeightPx());
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void AiThinking::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double s = KvScale::factor();
    const double y = (height() - boxH * s) / 2;
    p.save();
    p.translate(0, y);
    p.scale(s, s);
    paintAiThinkingBars(p, QRectF(0, 0, boxW, boxH), phase_);
    p.restore();
    const KvTextStyle style = KvText::caption().withColor(KvColors::textMuted());
    p.setFont(style.font());
    p.setPen(style.color);
    const QRectF text(KvScale::px(boxW + gap), 0, width() - KvScale::px(boxW + gap), height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(shownLabel(), Qt::ElideRight, static_cast<int>(text.width())));
}

void AiThinking::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

void AiThinking::showEvent(QShowEvent* e) {
    if (anim_->state() != QAbstractAnimation::Running) anim_->start();
    QWidget::showEvent(e);
}

void AiThinking::hideEvent(QHideEvent* e) {
    anim_->stop();
    QWidget::hideEvent(e);
}

}  // namespace tessaro
