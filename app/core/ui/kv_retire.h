#pragma once
// Takes a widget out of the tree at once, so lookups and layouts forget it, and deletes it
// once the events under way are done: one of its own handlers may be what replaced it.
#include <QWidget>

namespace tessaro {

inline void kvRetire(QWidget* w) {
    if (!w) return;
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

}  // namespace tessaro
