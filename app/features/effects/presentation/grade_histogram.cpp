/*
 * Counts a picture's red, green, blue and luma values into 256 bins each, and draws such counts as
 * a filled silhouette. Large pictures are sampled with a stride, so the counts are relative
 * weights and not pixel totals; that suits the drawing, which scales to the largest bin. Both
 * paintHistogram overloads forward to one template, so a vector and the fixed array get the same
 * shape.
 */
#include "features/effects/presentation/grade_histogram.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessaro {

const GradeHistogram::Bins& GradeHistogram::operator[](std::string_view channel) const {
    if (channel == "r") return r;
    if (channel == "g") return g;
    if (channel == "b") return b;
    return luma;
}

std::int64_t GradeHistogram::strideFor(std::int64_t pixels) {
    // Rounding up keeps the sample within 65,536: 1920 x 1080 is 2,073,600 pixels, which gives
    // stride 32 and 64,800 samples. The lower clamp keeps the loop in `of` advancing.
    const std::int64_t s = (pixels + 65535) / 65536;
    return std::clamp<std::int64_t>(s, 1, 1048576);
}

std::optional<GradeHistogram> GradeHistogram::of(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) return std::nullopt;
    GradeHistogram h;
    const std::int64_t w = rgba.width(), n = w * rgba.height();
    const std::int64_t stride = strideFor(n);
    for (std::int64_t i = 0; i < n; i += stride) {
        // i counts pixels across rows, so i / w is the row and i % w the column, at four bytes a
        // pixel.
        const uchar* p = rgba.constScanLine(static_cast<int>(i / w)) + 4 * (i % w);
        const int R = p[0], G = p[1], B = p[2];
        ++h.r[R];
        ++h.g[G];
        ++h.b[B];
        // The weights add up to 10000 and the 5000 rounds to nearest, so white gives exactly 255.
        const int y = (2126 * R + 7152 * G + 722 * B + 5000) / 10000;
        ++h.luma[std::clamp(y, 0, 255)];
    }
    return h;
}

namespace {

template <class It>
void paintBins(QPainter& painter, const QRectF& rect, It begin, It end, const QColor& colour) {
    const auto n = static_cast<std::int64_t>(std::distance(begin, end));
    if (n == 0) return;
    // At least 1, so that all-zero bins draw a flat base line and do not divide by zero.
    const double m = static_cast<double>(std::max<std::int64_t>(1, *std::max_element(begin, end)));
    const auto height = [&](std::int64_t count) {
        return std::sqrt(std::min(1.0, static_cast<double>(count) / m)) * rect.height();
    };
    QPainterPath path(QPointF(rect.left(), rect.bottom()));
    if (n == 1) {
        // One bin spans the whole width.
        path.lineTo(rect.left(), rect.bottom() - height(*begin));
        path.lineTo(rect.right(), rect.bottom() - height(*begin));
    } else {
        std::int64_t j = 0;
        for (It it = begin; it != end; ++it, ++j) {
            // Dividing by n - 1 puts the first and last bins exactly on the edges.
            path.lineTo(rect.left() + j * rect.width() / static_cast<double>(n - 1),
                        rect.bottom() - height(*it));
        }
    }
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    painter.fillPath(path, colour);
}

}  // namespace

void paintHistogram(QPainter& painter, const QRectF& rect, const std::vector<std::int64_t>& bins,
                    const QColor& colour) {
    paintBins(painter, rect, bins.begin(), bins.end(), colour);
}

void paintHistogram(QPainter& painter, const QRectF& rect, const GradeHistogram::Bins& bins,
                    const QColor& colour) {
    paintBins(painter, rect, bins.begin(), bins.end(), colour);
}

}  // namespace tessaro
