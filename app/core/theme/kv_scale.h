#pragma once
// The interface scale. Every Kv metric, font and icon size is given in logical
// units and multiplied by one factor; text sizes take a second, text-only factor.
// A change relays every window out, because a widget tree cannot be transformed.
#include <QObject>

class QWidget;

namespace tessaro {

class KvScale : public QObject {
    Q_OBJECT
public:
    // The app's default factor (shown to the user as 100 %).
    static constexpr double defaultFactor = 0.85;

    static double factor();
    static double textFactor();
    // Sets both factors; on a change every widget is asked to lay out and paint again.
    static void set(double factor, double textFactor = 1.0);

    // Logical units to Qt's device-independent pixels.
    static double px(double logical) { return logical * factor(); }
    static int ipx(double logical);
    // Font sizes: the scale times the text factor.
    static double fontPx(double logical) { return logical * factor() * textFactor(); }
    // Qt's device-independent pixels back to logical units.
    static double toLogical(double px) { return px / factor(); }

    static KvScale& instance();

signals:
    void changed();
};

}  // namespace tessaro
