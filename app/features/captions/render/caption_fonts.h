// The typefaces that caption styles name, registered with Qt once per process
// from the shipped font packages (every weight, so that heavy caption weights
// do not snap to a lighter face).
#pragma once

#include <QString>
#include <QStringList>

namespace tessaro {

class CaptionFonts {
public:
    // Idempotent; answers the families registered. Needs a QGuiApplication.
    static QStringList ensureLoaded();
    // Runs `ensureLoaded` on a worker, once per process. Registering the faces takes about a
    // tenth of a second, and each registration drops the font caches: started with the program,
    // the first text or caption drawn does not hold the interface for it.
    static void loadInBackground();
    // The Qt family that holds `family` at `weight`. Shipped faces of weights
    // other than regular and bold register as families of their own
    // ("Poppins Black"); without such a face, `family` itself.
    static QString familyFor(const QString& family, int weight);
    // A family registered at run time under a name Qt does not know it by
    // (Qt cannot rename a family): lookups of `ours` pick `qtFamily` from now on.
    static void addAlias(const QString& ours, const QString& qtFamily);
};

}  // namespace tessaro
