/*
 * Paints a new bitmap through a caller's callback, and saves a bitmap as a JPEG. The two functions
 * are independent and share no state: the first reports failure as an empty optional, the second
 * by throwing.
 */
#include "graphics/kv_graphics.h"

#include <algorithm>
#include <cmath>

#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include "media/engine_error.h"

namespace kalvio {

std::optional<QImage> KVGraphics::render(double width, double height,
                                         const std::function<void(QPainter&)>& draw) {
    // Tested before rounding: NaN would pass every comparison below and reach the cast to int.
    if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    const double w = std::round(width), h = std::round(height);
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return std::nullopt;
    QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
    if (img.isNull()) return std::nullopt;
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is returned, so nothing is still
        // painting on it.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (draw) draw(p);
    }
    return img;
}

void KVGraphics::writeJPEG(const QImage& image, const std::string& path, double quality) {
    if (image.isNull()) throw EngineError::readerFailed("jpeg");
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) throw EngineError::readerFailed("jpeg");
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // JPEG has no alpha: flatten onto black as a premultiplied picture would show.
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    // Without commit() QSaveFile discards its temporary file, so a failed write leaves an earlier
    // file at `path` as it was.
    if (!writer.write(flat) || !file.commit()) throw EngineError::readerFailed("jpeg");
}

}  // namespace kalvio
