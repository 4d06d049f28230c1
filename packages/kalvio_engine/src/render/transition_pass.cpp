#include "render/render_passes.h"

#include "transitions/transitions.h"

namespace kalvio {

Image blendTransition(const Image& a, const Image& b, const std::string& kind, double progress, int width,
                      int height) {
    // The picture of the previous frame is drawn over again once its holders
    // have let it go, so a window allocates no new frame each time.
    thread_local Image picture;
    const cv::Mat& m = picture.mat();
    if (m.u && m.u->refcount > 1) picture = Image();
    if (a.width() == width && a.height() == height) {
        renderTransition(kind, a, b, progress, picture);
    } else {
        renderTransition(kind, a.cropped(0, 0, width, height), b, progress, picture);
    }
    return picture;
}

}  // namespace kalvio
