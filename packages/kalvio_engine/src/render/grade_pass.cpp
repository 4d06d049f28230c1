#include "render/render_passes.h"

#include "grade/color_grade.h"

namespace kalvio {

namespace {

class ColorGradePass : public GradePass {
public:
    explicit ColorGradePass(ColorGradeFx fx) : fx_(std::move(fx)) {}
    void apply(Image& picture, double scale) const override { fx_.apply(picture, scale); }

private:
    ColorGradeFx fx_;
};

}  // namespace

std::unique_ptr<GradePass> makeGradePass(const tk::EncodableValue& grade) {
    std::optional<ColorGradeFx> fx = ColorGradeFx::fromSpec(grade);
    if (!fx) return nullptr;
    return std::make_unique<ColorGradePass>(std::move(*fx));
}

}  // namespace kalvio
