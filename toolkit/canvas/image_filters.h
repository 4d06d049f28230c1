// Image filters the painter lacks, on premultiplied 8-bit images: a Gaussian
// blur with transparent edges, a morphological dilate, painting a colour
// through an image's alpha, and the four blend modes that mix hue,
// saturation and luminosity (the W3C non-separable modes).
#pragma once

#include <QImage>
#include <QPoint>

#include <cstdint>

namespace tk {

// Blurs in place with a Gaussian of `sigma` pixels (kernel cut at 3 sigma);
// pixels outside the image count as transparent. Works on ARGB32_Premultiplied
// and Alpha8 images; other formats are converted to ARGB32_Premultiplied.
void gaussianBlur(QImage& image, double sigma);
// The same with separate horizontal and vertical sigmas (an axis under 0.05 is left alone) and
// a choice of what lies beyond the edges: transparent, or the edge pixels repeated.
enum class BlurEdge { transparent, clamp };
void gaussianBlur(QImage& image, double sigmaX, double sigmaY, BlurEdge edge);

// The cheap approximation for interface backdrops and shadows: three box passes per axis
// (within about 3 % of the Gaussian), each pass rounded to 8 bits. Mirrored edges reflect the
// picture; transparent ones count what lies beyond as transparent at every pass. The image
// becomes ARGB32_Premultiplied; sigmas up to 0.3 leave it alone.
enum class BoxEdge { mirror, transparent };
void boxGaussianBlur(QImage& image, double sigma, BoxEdge edge);

// Grows every pixel into its (2r+1) x (2r+1) neighbourhood: each channel
// becomes the maximum of the square around it. Radius in pixels, rounded.
void dilate(QImage& image, double radius);

// Replaces every pixel by `argb` (unpremultiplied) scaled by the pixel's
// alpha: the solid colour painted "source-in" the image's shape.
void tintThroughAlpha(QImage& image, std::uint32_t argb);

// Fills `dst` with `argb` (unpremultiplied) at the coverage of each pixel of
// the Alpha8 image `alpha` (same size).
void paintAlpha(QImage& dst, const QImage& alpha, std::uint32_t argb);

// Multiplies every pixel of `image` by the alpha of `mask` at the same
// position (by 1 - alpha when `invert`). Both images have the same size.
void multiplyByMask(QImage& image, const QImage& mask, bool invert);

enum class NonSeparableMode { hue, saturation, color, luminosity };

// Composites `src` onto `dst` with its top-left at `at`, with the given mode
// and opacity; the result keeps source-over's alpha.
void blendNonSeparable(QImage& dst, const QImage& src, QPoint at, NonSeparableMode mode, double opacity);

}  // namespace tk
