// The placeholder that stands where a panel built elsewhere is not given (a test's panels,
// a layer the panel cannot show).
#pragma once

#include <QString>

class QWidget;

namespace tessaro {

// objectName "slot-<name>".
QWidget* slotPlaceholder(const QString& name, QWidget* parent);

}  // namespace tessaro
