#include "render/render_passes.h"

namespace kalvio {

std::unique_ptr<OverlayPass> makeOverlayPass(int width, int height) {
    (void)width;
    (void)height;
    return nullptr;
}

}  // namespace kalvio
