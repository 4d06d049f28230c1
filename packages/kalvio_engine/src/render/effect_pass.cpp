#include "render/render_passes.h"

namespace kalvio {

std::unique_ptr<EffectPass> makeEffectPass(const tk::EncodableMap& spec, int width, int height) {
    (void)spec;
    (void)width;
    (void)height;
    return nullptr;
}

}  // namespace kalvio
