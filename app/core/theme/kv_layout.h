#pragma once
// Window width classes.
class QWidget;

namespace tessaro {

enum class KvLayout { compact, regular, wide };

// Width in logical units: >= 1200 wide, >= 720 regular, else (and NaN) compact.
KvLayout kvLayoutForWidth(double logicalWidth);

// The class of the widget's window, measured in logical units at the current scale.
KvLayout kvLayout(const QWidget* widget);
bool kvIsCompact(const QWidget* widget);

}  // namespace tessaro
