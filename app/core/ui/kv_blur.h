#pragma once
// Gaussian blur on premultiplied 32-bit images, approximated by three box passes
// (under 3 % from the true kernel), cheap enough to run on every frame.
#include <QImage>

namespace tessaro {

enum class KvBlurEdge { mirror, transparent };

// Blurs in place; sigma in pixels of the image. The image becomes ARGB32_Premultiplied.
void kvGaussianBlur(QImage& image, double sigma, KvBlurEdge edge = KvBlurEdge::mirror);

}  // namespace tessaro
