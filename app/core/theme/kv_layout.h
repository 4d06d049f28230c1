#pragma once
// Window width classes.
class QWidget;

namespace tessaro {

enum class KvLayout { compact, regular, wide };

// Width in logical units: >= 1200 wide, >= 720 regular, else (and NaN) compact.
KvLayout kvLayoutForWidth(double logicalWidth);

// The logical width the widget's screens are laid out in: the automation viewport when the
// widget sits inside one (it stands for the window), else the widget's window.
double kvLayoutWidth(const QWidget* widget);

// The class of that width, at the current scale.
KvLayout kvLayout(const QWidget* widget);
bool kvIsCompact(const QWidget* widget);

}  // namespace tessaro
