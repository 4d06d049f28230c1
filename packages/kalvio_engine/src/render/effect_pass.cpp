#include "render/render_passes.h"

#include "effects/effect_stack.h"

namespace kalvio {

namespace {

class EffectStackPass : public EffectPass {
public:
    explicit EffectStackPass(std::unique_ptr<EffectStack> stack) : stack_(std::move(stack)) {}
    void motion(Image& frame, double t) override { stack_->motion(frame, t); }
    void look(Image& frame, double t) override { stack_->look(frame, t); }

private:
    std::unique_ptr<EffectStack> stack_;
};

}  // namespace

std::unique_ptr<EffectPass> makeEffectPass(const tk::EncodableMap& spec, int width, int height) {
    auto stack = std::make_unique<EffectStack>(tk::EncodableValue(spec), width, height);
    if (stack->empty()) return nullptr;
    return std::make_unique<EffectStackPass>(std::move(stack));
}

}  // namespace kalvio
