#pragma once
// The colour tokens. Each read answers the dark or the light value for the
// effective brightness of that moment; nothing may cache a token.
#include <QColor>

namespace tessaro {

class KvColors {
public:
    static QColor bg();
    static QColor fg();
    static QColor onFg();
    static QColor surface();
    static QColor surfaceHigh();
    static QColor surfaceHigher();
    static QColor stroke();
    static QColor strokeStrong();
    static QColor text();
    static QColor textMuted();
    static QColor textFaint();
    static QColor timelineBg();

    // Fixed colours that do not follow the brightness.
    static QColor danger();  // error colour, destructive rows
    static QColor accent();  // brand accent (dot of the brand mark)
};

// Colour from a 32-bit ARGB literal.
inline QColor kvArgb(unsigned int argb) { return QColor::fromRgba(argb); }

}  // namespace tessaro
