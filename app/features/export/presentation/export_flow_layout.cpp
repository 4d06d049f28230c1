/*
 * Places items from left to right and starts a new row when the next one does not fit. One
 * routine, arrange, both measures and places: heightForWidth runs it without moving anything, and
 * setGeometry runs it again to apply the result, so the two agree.
 */
#include "features/export/presentation/export_flow_layout.h"

#include <QWidget>
#include <algorithm>

#include "core/theme/kv_scale.h"

namespace tessaro {

ExportFlowLayout::ExportFlowLayout(double hGap, double vGap, QWidget* parent)
    : QLayout(parent), hGap_(hGap), vGap_(vGap) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but deleting a widget item does not delete the widget. An item handed
// out by takeAt belongs to the caller.
ExportFlowLayout::~ExportFlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void ExportFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* ExportFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ExportFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int ExportFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ExportFlowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
    return s;
}

// The preferred size is one single row without wrapping.
QSize ExportFlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        w += item->sizeHint().width() + (w ? KvScale::ipx(hGap_) : 0);
        h = std::max(h, item->sizeHint().height());
    }
    return {w, h};
}

void ExportFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ExportFlowLayout::arrange(const QRect& rect, bool apply) const {
    const int hGap = KvScale::ipx(hGap_), vGap = KvScale::ipx(vGap_);
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    bool any = false;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // An item wider than the row is narrowed to it, down to 1 pixel at least.
        const int w = std::min(s.width(), std::max(1, rect.width()));
        // QRect::right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 6, items
        // 40 wide start at 0 and 46; a third would end at 132 and wraps.
        if (any && x + w > rect.right() + 1 && x > rect.x()) {
            x = rect.x();
            y += lineHeight + vGap;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(w, s.height())));
        x += w + hGap;
        lineHeight = std::max(lineHeight, s.height());
        any = true;
    }
    return any ? y + lineHeight - rect.y() : 0;
}

}  // namespace tessaro
