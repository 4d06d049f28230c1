#include "core/theme/kv_layout.h"

#include "core/theme/kv_scale.h"

#include <QWidget>

namespace tessaro {

KvLayout kvLayoutForWidth(double w) {
    if (w >= 1200) return KvLayout::wide;
    if (w >= 720) return KvLayout::regular;
    return KvLayout::compact;
}

KvLayout kvLayout(const QWidget* widget) {
    if (!widget) return KvLayout::compact;
    return kvLayoutForWidth(KvScale::toLogical(widget->window()->width()));
}

bool kvIsCompact(const QWidget* widget) { return kvLayout(widget) == KvLayout::compact; }

}  // namespace tessaro
