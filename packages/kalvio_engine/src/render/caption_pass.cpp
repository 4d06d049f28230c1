#include "render/render_passes.h"

#include "captions/caption_renderer.h"

namespace kalvio {

namespace {

class BurntInCaptions : public CaptionPass {
public:
    BurntInCaptions(const tk::EncodableMap& style, int width, int height)
        : renderer_(CaptionStyleSpec(style), width, height) {}
    Image image(const CaptionLineSpec& line, int lineIndex, double v) override {
        return renderer_.image(line, lineIndex, v);
    }

private:
    CaptionRenderer renderer_;
};

}  // namespace

std::unique_ptr<CaptionPass> makeCaptionPass(const tk::EncodableMap& style, int width, int height) {
    return std::make_unique<BurntInCaptions>(style, width, height);
}

}  // namespace kalvio
