/*
 * Wraps an effect stack as the renderer's effect pass, and yields no pass when the stack is empty,
 * so that frames without effects skip both calls.
 */
#include "effects/effect_stack.h"
#include "render/render_passes.h"

namespace kalvio {

namespace {

class StackPass final : public EffectPass {
public:
    StackPass(const tk::EncodableMap& spec, int width, int height) : stack_(spec, width, height) {}
    bool empty() const { return stack_.empty(); }
    // Effects never fail a frame: a picture of another size passes as it is.
    Image motion(const Image& frame, double t) override {
        return fits(frame) ? stack_.withMotion(frame, t) : frame;
    }
    Image look(const Image& frame, double t) override { return fits(frame) ? stack_.withLook(frame, t) : frame; }

private:
    // Compares with the size the stack was built for, in pixels.
    bool fits(const Image& frame) const {
        return frame.width() == stack_.width() && frame.height() == stack_.height();
    }
    EffectStack stack_;
};

}  // namespace

std::unique_ptr<EffectPass> makeEffectPass(const tk::EncodableMap& spec, int width, int height) {
    auto pass = std::make_unique<StackPass>(spec, width, height);
    // Asked while the pointer still has the concrete type, because the interface has no empty().
    if (pass->empty()) return nullptr;
    return pass;
}

}  // namespace kalvio
