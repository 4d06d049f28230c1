#include "overlay/rgba_image.h"

#include <opencv2/imgproc.hpp>

namespace kalvio {

Image imageFromRgba8(const uint8_t* data, int width, int height, int stride) {
    if (!data || width <= 0 || height <= 0) return {};
    // The BGRA reader decodes the bytes; reading RGBA through it only swaps red and blue.
    BgraFrame view;
    view.width = width;
    view.height = height;
    view.stride = stride;
    view.data = const_cast<uint8_t*>(data);
    Image img = Image::fromBgra(view);
    cv::cvtColor(img.mat(), img.mat(), cv::COLOR_RGBA2BGRA);
    return img;
}

}  // namespace kalvio
