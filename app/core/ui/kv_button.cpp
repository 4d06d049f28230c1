/*
 * Measures and paints a text pill and a square icon button on top of the shared pressable base. In
 * the pill, each setter stores its value and calls refresh(), which reapplies the glass
 * registration, size policy and shadow for the current kind and then asks for a new layout and a
 * repaint. The size hint and the painting use the same metrics, label style and icon gap, so these
 * must change together. Both buttons follow scale changes through a connection made in their
 * constructors.
 */
#include "core/ui/kv_button.h"

#include <QHelpEvent>
#include <QToolTip>

#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_geometry.h"
#include "core/ui/kv_paint.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {
// In logical units; counted once in sizeHint() and once in paintEvent(), in both only when there
// is an icon.
constexpr double kIconGap = 8;
KvTextStyle labelStyle(bool compact) { return compact ? KvText::label() : KvText::headline(); }
}  // namespace

KvButton::KvButton(const QString& label, std::function<void()> onTap, KvButtonKind kind, QWidget* parent)
    : KvPressable(parent), label_(label), kind_(kind) {
    setPressedScale(0.94);
    setHoverScale(1.02);
    setOnTap(std::move(onTap));
    setSemanticLabel(label);
    setAttribute(Qt::WA_NoSystemBackground);
    refresh();
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { refresh(); });
}

void KvButton::setLabel(const QString& label) {
    label_ = label;
    setSemanticLabel(label);
    refresh();
}
void KvButton::setIcon(const QIcon& icon) {
    icon_ = icon;
    refresh();
}
void KvButton::setKind(KvButtonKind kind) {
    kind_ = kind;
    refresh();
}
void KvButton::setExpand(bool expand) {
    expand_ = expand;
    refresh();
}
void KvButton::setCompact(bool compact) {
    compact_ = compact;
    refresh();
}

// Runs after every property change, so it must also undo what an earlier kind set up: the glass
// property goes to false and the shadow underlay is removed.
void KvButton::refresh() {
    if (kind_ == KvButtonKind::secondary) KvBackdrop::registerGlass(this);
    else setProperty("kvGlass", false);
    setSizePolicy(expand_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (kind_ == KvButtonKind::primary) {
        const double s = KvScale::factor();
        // Kept unscaled, because the painter callback passes the scale factor itself. The 18 * s
        // extent below is fixed at this moment, which is why a scale change has to run refresh()
        // again.
        const double h = kvButtonMetrics(compact_).height;
        pressEffect()->setUnderlay(
            [this, h](QPainter& p, const QRectF& r) {
                kvPaintShadow(p, r, h / 2, KvShadow{KvColors::strokeStrong(), 18, -6, {}}, KvScale::factor());
            },
            18 * s);
    } else {
        pressEffect()->setUnderlay(nullptr, 0);
    }
    updateGeometry();
    update();
}

QSize KvButton::sizeHint() const {
    const KvButtonMetrics m = kvButtonMetrics(compact_);
    // At factor 1, with padding 14, a 40 px label, an icon of 16 and the gap of 8, the content is
    // 28 + 40 + 24 = 92 px; a minimum width above that would win.
    double content = 2 * m.horizontalPadding * KvScale::factor() + kvTextWidth(labelStyle(compact_), label_);
    if (!icon_.isNull()) content += (m.iconSize + kIconGap) * KvScale::factor();
    const double w = std::max(KvScale::px(m.minWidth), content);
    return QSize(static_cast<int>(std::ceil(w)), KvScale::ipx(m.height));
}

QSize KvButton::minimumSizeHint() const {
    // Never below the minimum width; between it and the natural width the label is cut.
    const KvButtonMetrics m = kvButtonMetrics(compact_);
    return QSize(KvScale::ipx(m.minWidth), KvScale::ipx(m.height));
}

void KvButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = KvScale::factor();
    const KvButtonMetrics m = kvButtonMetrics(compact_);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    QColor content = KvColors::text();
    switch (kind_) {
    case KvButtonKind::primary:
        p.setPen(QPen(KvColors::fg(), 1));
        p.setBrush(KvColors::fg());
        // The one pixel pen is centred on the path, so the half pixel inset keeps the outline
        // inside the widget; the radius shrinks by the same amount.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        content = KvColors::onFg();
        break;
    case KvButtonKind::secondary: kvPaintGlassBase(p, this, r, {m.height / 2, 26, 0.12, false}); break;
    case KvButtonKind::ghost: break;
    }
    // Centred row: icon, gap, then the label cut to the width left.
    const double pad = m.horizontalPadding * s;
    const double iconW = icon_.isNull() ? 0 : (m.iconSize + kIconGap) * s;
    const KvTextStyle style = labelStyle(compact_).withColor(content);
    // With a width of 64, padding 14 and 24 for icon and gap, 12 px are left for the label. The
    // row is then 36 wide and starts at 32 - 18 = 14, exactly the padding. The floor of 0 covers
    // buttons too narrow for even that.
    const double avail = std::max(0.0, r.width() - 2 * pad - iconW);
    const double textW = std::min(avail, kvTextWidth(style, label_));
    double x = r.center().x() - (iconW + textW) / 2;
    if (!icon_.isNull()) {
        const double is = m.iconSize * s;
        kvPaintIcon(p, icon_, QRectF(x, r.center().y() - is / 2, is, is), content);
        x += iconW;
    }
    // The rectangle is a pixel wider than the measured text, leaving room for rounding. The string
    // that comes back is compared with the full label for the tooltip.
    const QString shown = kvDrawText(p, QRectF(x, r.top(), std::max(textW, 1.0) + 1, r.height()), style, label_);
    kvTipWhenElided(this, label_, shown);
    // The rim goes on after the content and must get the same look values as the base above.
    if (kind_ == KvButtonKind::secondary) kvPaintGlassRim(p, r, {m.height / 2, 26, 0.12, false});
}

namespace {

// An icon alone says nothing on hover: without a tooltip of its own, an icon button's
// accessible name is its tooltip.
class IconTooltip final : public QObject {
public:
    using QObject::QObject;
    // Steps in only for a tooltip request on a widget that has an accessible name and no tooltip;
    // returning false leaves all other events to normal handling. The cast to QHelpEvent relies on
    // the type check before it.
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || e->type() != QEvent::ToolTip || !w->toolTip().isEmpty() || w->accessibleName().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), w->accessibleName(), w);
        return true;
    }
};

}  // namespace

KvIconButton::KvIconButton(const QIcon& icon, std::function<void()> onTap, double size, bool glass,
                           const QString& semanticLabel, QWidget* parent)
    : KvPressable(parent), icon_(icon), size_(size), glass_(glass) {
    setPressedScale(0.94);
    setHoverScale(1.02);
    setOnTap(std::move(onTap));
    setSemanticLabel(semanticLabel);
    setAttribute(Qt::WA_NoSystemBackground);
    if (glass_) KvBackdrop::registerGlass(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Nothing here caches a scaled value, as the pill's shadow does, so a new layout is enough.
    connect(&KvScale::instance(), &KvScale::changed, this, [this] { updateGeometry(); });
    // The filter is a child of the button it watches and is destroyed with it.
    installEventFilter(new IconTooltip(this));
}


void KvIconButton::setIcon(const QIcon& icon) {
    icon_ = icon;
    // The size hint depends on size_ alone, so a new icon needs a repaint but no new layout.
    update();
}

QSize KvIconButton::sizeHint() const { return QSize(KvScale::ipx(size_), KvScale::ipx(size_)); }

void KvIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const KvGlassLook look{size_ / 2, 26, 0.12, true};
    if (glass_) kvPaintGlassBase(p, this, r, look);
    // For a size of 36 the icon side is 16.56 units on glass and 17.28 without, before scaling.
    const double is = KvScale::px(iconSize());
    kvPaintIcon(p, icon_, QRectF(r.center().x() - is / 2, r.center().y() - is / 2, is, is), KvColors::text());
    if (glass_) kvPaintGlassRim(p, r, look);
}

}  // namespace tessaro
