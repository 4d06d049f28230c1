/*
 * Maps the edge choice to the toolkit's and blurs in place, passing sigma through unchanged.
 */
#include "core/ui/kv_blur.h"

#include "toolkit/canvas/image_filters.h"

namespace tessaro {

void kvGaussianBlur(QImage& image, double sigma, KvBlurEdge edge) {
    tk::boxGaussianBlur(image, sigma, edge == KvBlurEdge::mirror ? tk::BoxEdge::mirror : tk::BoxEdge::transparent);
}

}  // namespace tessaro
