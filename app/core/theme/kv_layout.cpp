/*
 * Sorts a widget's available width into three classes, measured in logical units so that the scale
 * counts: 1000 pixels at factor 0.85 are about 1176 units, still regular.
 */
#include "core/theme/kv_layout.h"

#include "core/theme/kv_scale.h"

#include <QWidget>
#include <cmath>

namespace tessaro {

KvLayout kvLayoutForWidth(double w) {
    if (w >= 1200) return KvLayout::wide;
    if (w >= 720) return KvLayout::regular;
    // NaN fails both comparisons and ends here.
    return KvLayout::compact;
}

double kvLayoutWidth(const QWidget* widget) {
    if (!widget) return std::nan("");
    // The search starts at the widget itself, and the nearest match wins.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("qaRoot")) return KvScale::toLogical(w->width());
    return KvScale::toLogical(widget->window()->width());
}

KvLayout kvLayout(const QWidget* widget) {
    if (!widget) return KvLayout::compact;
    return kvLayoutForWidth(kvLayoutWidth(widget));
}

bool kvIsCompact(const QWidget* widget) { return kvLayout(widget) == KvLayout::compact; }

}  // namespace tessaro
