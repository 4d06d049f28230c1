#pragma once
// The toolkit-level theme built from the tokens: Qt's palette and application font.
#include <QFont>
#include <QPalette>

namespace tessaro {

// The palette for the effective brightness: window bg, primary fg/onFg, surface,
// text, error 0xFFFF453A as the bright text, the text cursor and selection in fg.
QPalette buildKvTheme();
// Applies buildKvTheme() and the "Poppins" application font to the running app.
void applyKvTheme();

}  // namespace tessaro
