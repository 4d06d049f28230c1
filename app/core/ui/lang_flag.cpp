/*
 * Draws a country flag as a small fixed-size widget and builds the language flag on top of it. The
 * constructor resolves the code to a picture path and keeps the renderer only if the picture
 * loads, so painting needs a single null check to choose between flag and plain box. Sizes are
 * stored in logical units and scaled at each use.
 */
#include "core/ui/lang_flag.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_icons.h"
#include "l10n/lang_labels.h"

namespace tessaro {

Flag::Flag(const QString& code, double width, QWidget* parent)
    : QWidget(parent), code_(code.toLower()), width_(width) {
    setObjectName("flag");
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString path = kvFlagPath(code_);
    if (!path.isEmpty()) {
        auto svg = std::make_unique<QSvgRenderer>(path);
        // A file that does not load as SVG leaves svg_ null, just like a code without a path.
        if (svg->isValid()) svg_ = std::move(svg);
    }
    // sizeHint() reads the scale afresh on each call, so a scale change only has to make the
    // layout ask again.
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
}

Flag::~Flag() = default;

bool Flag::hasPicture() const { return svg_ != nullptr; }

QSize Flag::sizeHint() const {
    // At scale 1 a width of 20 gives 20 by 15.
    return QSize(int(std::round(KvScale::px(width_))), int(std::round(KvScale::px(width_ * 0.75))));
}

void Flag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double radius = KvScale::px(3.5);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.save();
    p.setClipPath(clip);
    if (svg_) svg_->render(&p, r);
    else p.fillRect(r, KvColors::surfaceHigher());
    p.restore();
    // The border sits inside the edge.
    const double border = KvScale::px(0.6);
    const QRectF inner = r.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(QColor(0, 0, 0, 51), border));
    p.setBrush(Qt::NoBrush);
    // The stroke's centre line lies half a border inside the edge, so its radius shrinks by the
    // same half.
    p.drawRoundedRect(inner, std::max(0.0, radius - border / 2), std::max(0.0, radius - border / 2));
}

LangFlag::LangFlag(const QString& tag, double width, QWidget* parent) : Flag(langFlagCode(tag), width, parent), tag_(tag) {
    setObjectName("langFlag");
    setToolTip(langFull(tag));
    setAccessibleName(langFull(tag));
}

}  // namespace tessaro
