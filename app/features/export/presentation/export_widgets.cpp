/*
 * Paints one-line texts, wrapped texts and tinted icons for the export screens. The text widgets
 * keep only the string and a style callback, which is called again for each measurement and each
 * paint, so no measured size is stored here that could go stale. When a text really changes, the
 * accessible name is renewed, the layout is asked for a new size and a repaint is scheduled.
 */
#include "features/export/presentation/export_widgets.h"

#include <QPainter>
#include <cmath>

#include "core/theme/kv_scale.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_paint.h"

namespace tessaro {

ExportTextLine::ExportTextLine(const QString& text, std::function<KvTextStyle()> style, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ExportTextLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ExportTextLine::sizeHint() const {
    const KvTextStyle st = style_();
    // Rounding up plus two spare pixels leaves room for the whole text: a measured width of 100.3
    // becomes 101 + 2 = 103.
    return {static_cast<int>(std::ceil(kvTextWidth(st, text_))) + 2, static_cast<int>(std::ceil(st.lineHeightPx()))};
}

// A minimum width of 0 lets a layout squeeze the line below its text, while the height stays one
// full line.
QSize ExportTextLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ExportTextLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kvTipWhenElided(this, text_, kvDrawText(p, QRectF(rect()), style_(), text_));
}

ExportIconView::ExportIconView(const QIcon& icon, double size, std::function<QColor()> color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ExportIconView::sizeHint() const { return {KvScale::ipx(size_), KvScale::ipx(size_)}; }

void ExportIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color_();
    if (!icon_.isNull()) {
        kvPaintIcon(p, icon_, QRectF(rect()), c);
        return;
    }
    // Until the icon set is there: a dot in the colour.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The dot is half the shorter side across, so a 40 by 20 widget gets a diameter of 10.
    const double d = std::min(width(), height()) * 0.5;
    p.drawEllipse(QRectF(rect()).center(), d / 2, d / 2);
}

ExportTextBlock::ExportTextBlock(const QString& text, std::function<KvTextStyle()> style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)), maxLines_(maxLines) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(text);
}

void ExportTextBlock::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int ExportTextBlock::heightForWidth(int w) const {
    const KvTextStyle st = style_();
    const auto lines = kvWrapLines(st, text_, std::max(1, w), maxLines_);
    // A text that wraps to no lines still reserves the height of one.
    return static_cast<int>(std::ceil(st.lineHeightPx() * std::max<qsizetype>(1, lines.size())));
}

QSize ExportTextBlock::sizeHint() const {
    // Without a width yet, the height is estimated for 280 logical units; the hinted width stays
    // at 120 whatever the text is.
    const int w = width() > 0 ? width() : KvScale::ipx(280);
    return {KvScale::ipx(120), heightForWidth(w)};
}

void ExportTextBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KvTextStyle st = style_();
    const auto lines = kvWrapLines(st, text_, width(), maxLines_);
    const double lh = st.lineHeightPx();
    double y = 0;
    for (const QString& line : lines) {
        kvDrawText(p, QRectF(0, y, width(), lh), st, line);
        y += lh;
    }
}

}  // namespace tessaro
