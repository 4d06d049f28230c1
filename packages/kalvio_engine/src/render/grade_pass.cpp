#include "render/render_passes.h"

namespace kalvio {

std::unique_ptr<GradePass> makeGradePass(const tk::EncodableValue& grade) {
    (void)grade;
    return nullptr;
}

}  // namespace kalvio
