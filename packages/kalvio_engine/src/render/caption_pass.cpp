#include "render/render_passes.h"

namespace kalvio {

std::unique_ptr<CaptionPass> makeCaptionPass(const tk::EncodableMap& style, int width, int height) {
    (void)style;
    (void)width;
    (void)height;
    return nullptr;
}

}  // namespace kalvio
