#pragma once
// The font families shipped in assets/fonts, registered with Qt once per process.
#include <QString>
#include <QStringList>

namespace tessaro {

class KvFonts {
public:
    // Registers the shipped faces (idempotent). Answers the Qt families registered.
    static QStringList ensureLoaded();
    // Registers the shipped faces of one family only (idempotent): what the kit draws with
    // needs its own family, not the fifty that the font picker offers.
    static void ensureFamily(const QString& family);
    // The folder searched: $TESSARO_ASSETS/fonts when set, else the source tree's assets/fonts.
    static QString fontsDir();
    static bool hasFamily(const QString& family);
    // The registered family that holds `family`'s face of `weight` (rounded to
    // hundreds): packages name some weights as families of their own
    // ("Poppins Medium"); otherwise `family` itself. Not cached.
    static QString familyFor(const QString& family, int weight);
};

}  // namespace tessaro
