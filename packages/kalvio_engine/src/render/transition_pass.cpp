#include "render/render_passes.h"

#include "transitions/transitions.h"

namespace kalvio {

Image blendTransition(const Image& a, const Image& b, const std::string& kind, double progress, int width,
                      int height) {
    (void)width;
    (void)height;
    Image out;
    renderTransition(kind, a, b, progress, out);
    return out;
}

}  // namespace kalvio
