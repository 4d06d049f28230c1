#pragma once
// The text styles. Each read builds a new style in the colour of the moment.
#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

namespace tessaro {

struct KvTextStyle {
    QString family = QStringLiteral("Poppins");
    double size = 14;                     // logical units
    int weight = 400;                     // 100..900
    std::optional<double> letterSpacing;  // logical units; none = the font's own
    std::optional<double> height;         // line height as a multiple of the size; none = the font's own
    QColor color;
    // Tabular figures were asked for. Qt 6.4 cannot switch OpenType features on,
    // so the font's default figures are drawn.
    bool tabularFigures = false;

    KvTextStyle withColor(const QColor& c) const;
    KvTextStyle withSize(double s) const;
    KvTextStyle withWeight(int w) const;

    // The Qt font at the current interface and text scale.
    QFont font() const;
    // Line height in Qt pixels at the current scale (the font's own when none).
    double lineHeightPx() const;
};

class KvText {
public:
    static KvTextStyle display();
    static KvTextStyle title();
    static KvTextStyle headline();
    static KvTextStyle body();
    static KvTextStyle bodyMuted();
    static KvTextStyle label();
    static KvTextStyle caption();
    static KvTextStyle mono();
};

}  // namespace tessaro
