/*
 * Adapts the caption renderer to the caption pass interface: the factory fixes the style and frame
 * size once, and each image call then goes to the one renderer that the pass owns.
 */
#include "captions/caption_renderer.h"
#include "render/render_passes.h"

namespace kalvio {

namespace {

class BurntCaptionPass final : public CaptionPass {
public:
    BurntCaptionPass(const tk::EncodableMap& style, int width, int height)
        : renderer_(CaptionStyleSpec(style), width, height) {}
    Image image(const CaptionLineSpec& line, int lineIndex, double v) override {
        return renderer_.image(line, lineIndex, v);
    }

private:
    CaptionRenderer renderer_;
};

}  // namespace

std::unique_ptr<CaptionPass> makeCaptionPass(const tk::EncodableMap& style, int width, int height) {
    return std::make_unique<BurntCaptionPass>(style, width, height);
}

}  // namespace kalvio
