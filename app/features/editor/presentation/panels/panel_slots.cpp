/*
 * Makes a bare child widget findable by its object name: "audio" gives "slot-audio".
 */
#include "features/editor/presentation/panels/panel_slots.h"

#include <QWidget>

namespace tessaro {

QWidget* slotPlaceholder(const QString& name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("slot-" + name);
    return w;
}

}  // namespace tessaro
