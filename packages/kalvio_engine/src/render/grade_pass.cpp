/*
 * Wraps a parsed colour grade as a pass that changes the picture's own pixels when it may, and
 * otherwise returns a new picture.
 */
#include "grade/color_grade.h"
#include "render/render_passes.h"

namespace kalvio {

namespace {

class GradeFxPass final : public GradePass {
public:
    explicit GradeFxPass(ColorGradeFx fx) : fx_(std::move(fx)) {}
    Image apply(Image picture, double scale) const override {
        const cv::Mat& m = picture.mat();
        // OpenCV counts the holders of a pixel buffer in u. A null u means the matrix has no
        // counted buffer, so sole ownership cannot be shown.
        if (!m.u || m.u->refcount > 1) return fx_.graded(picture, scale);
        fx_.apply(picture, scale);
        return picture;
    }
    const ColorGradeFx* pointwise() const override { return fx_.pointwise() ? &fx_ : nullptr; }

private:
    ColorGradeFx fx_;
};

}  // namespace

std::unique_ptr<GradePass> makeGradePass(const tk::EncodableValue& grade) {
    auto fx = ColorGradeFx::fromSpec(grade);
    if (!fx) return nullptr;
    return std::make_unique<GradeFxPass>(std::move(*fx));
}

}  // namespace kalvio
