#include "render/render_passes.h"

#include "overlay/overlay_provider.h"

namespace kalvio {

namespace {

// App's rasters through the shared provider (the engine channel).
class SharedOverlays : public OverlayPass {
public:
    void apply(Image& frame, int64_t ms) override { frame = OverlayProvider::shared().composite(std::move(frame), ms); }
    void reset() override { OverlayProvider::shared().reset(); }
};

}  // namespace

std::unique_ptr<OverlayPass> makeOverlayPass(int width, int height) {
    (void)width;
    (void)height;
    return std::make_unique<SharedOverlays>();
}

}  // namespace kalvio
