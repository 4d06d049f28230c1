#include "overlay/rgba_image.h"

#include <utility>

#include <opencv2/core.hpp>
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
    // Swapped in place: a full-frame float raster is 33 MB at 1080p, and
    // cvtColor would hold a second one while it works.
    cv::Mat& m = img.mat();
    cv::parallel_for_(cv::Range(0, m.rows), [&m](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* p = m.ptr<float>(y);
            for (int x = 0; x < m.cols; ++x, p += 4) std::swap(p[0], p[2]);
        }
    });
    return img;
}

}  // namespace kalvio
