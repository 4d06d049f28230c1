// The small painters of the generation views: a format tile's aspect glyph and the safe-zone
// overlay of a platform over a portrait preview. Pure functions of their inputs.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

#include <string>

class QPainter;

namespace tessaro {

void paintFormatGlyph(QPainter& p, QSizeF canvas, double ratio, const QColor& color, bool dashed);
void paintSafeZones(QPainter& p, QSizeF canvas, const std::string& zone, const QString& label);

// The generating tile's shimmer at phase a (0..1) in colour c. Its glow and sheen are drawn
// from pictures made once per tile size and colour (see prepareGenShimmer), moved each frame.
void paintGenShimmer(QPainter& p, QSizeF canvas, double phase, const QColor& color);
// Makes the shimmer's pictures for this size and colour now rather than in the first frame.
void prepareGenShimmer(QSizeF canvas, const QColor& color);

}  // namespace tessaro
