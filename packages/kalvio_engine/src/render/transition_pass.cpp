#include "render/render_passes.h"

namespace kalvio {

Image blendTransition(const Image& a, const Image& b, const std::string& kind, double progress, int width,
                      int height) {
    (void)kind;
    (void)width;
    (void)height;
    return progress < 0.5 ? a : b;
}

}  // namespace kalvio
