#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QImage>

class QPainter;

namespace kalvio {

// Small bitmap helpers shared by the caption renderer and the thumbnails.
struct KVGraphics {
    // A transparent RGBA (premultiplied) bitmap of width x height, each rounded
    // half away from zero, with the origin at the top left and y growing down;
    // `draw` paints into it. None when a side rounds to zero or less.
    static std::optional<QImage> render(double width, double height,
                                        const std::function<void(QPainter&)>& draw);

    // Writes `image` as a single JPEG at `path` with quality 0..1, replacing any
    // file there only once the new one is complete. Throws
    // EngineError::readerFailed("jpeg") when it cannot be written.
    static void writeJPEG(const QImage& image, const std::string& path, double quality);
};

}  // namespace kalvio
