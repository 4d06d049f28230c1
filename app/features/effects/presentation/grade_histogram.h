// The tonal distribution drawn behind the levels and curves controls.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QPainter;

namespace tessaro {

struct GradeHistogram {
    using Bins = std::array<std::int64_t, 256>;
    Bins r{}, g{}, b{}, luma{};

    // "r", "g" and "b" name their channel; any other name gives luma.
    const Bins& operator[](std::string_view channel) const;

    // Samples at most 65,536 pixels, evenly strided over the picture; alpha
    // is ignored, luma uses the Rec. 709 weights. Nothing for a null image.
    static std::optional<GradeHistogram> of(const QImage& picture);
    // The stride `of` uses for a picture of `pixels` pixels.
    static std::int64_t strideFor(std::int64_t pixels);
};

// A filled silhouette of the counts in `rect`; heights follow the square
// root of each count relative to the largest, so sparse tones stay visible.
void paintHistogram(QPainter& painter, const QRectF& rect, const std::vector<std::int64_t>& bins,
                    const QColor& colour);
void paintHistogram(QPainter& painter, const QRectF& rect, const GradeHistogram::Bins& bins,
                    const QColor& colour);

}  // namespace tessaro
