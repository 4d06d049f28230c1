// The typefaces that caption styles name, registered with Qt once per process
// from the shipped font packages (every weight, so that heavy caption weights
// do not snap to a lighter face).
#pragma once

#include <QStringList>

namespace tessaro {

class CaptionFonts {
public:
    // Idempotent; answers the families registered. Needs a QGuiApplication.
    static QStringList ensureLoaded();
};

}  // namespace tessaro
