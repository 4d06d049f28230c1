/*
 * Forwards each overlay call to the one shared provider. The passes hold no state of their own, so
 * a reset through one reaches the provider that the others use too.
 */
#include "overlay/overlay_provider.h"
#include "render/render_passes.h"

namespace kalvio {

namespace {

class ProviderOverlayPass final : public OverlayPass {
public:
    Image apply(Image frame, int64_t ms) override {
        return OverlayProvider::shared().composite(std::move(frame), ms);
    }
    std::vector<OverlayImage> rasters(int64_t ms) override { return OverlayProvider::shared().images(ms); }
    void reset() override { OverlayProvider::shared().reset(); }
};

}  // namespace

std::unique_ptr<OverlayPass> makeOverlayPass(int, int) { return std::make_unique<ProviderOverlayPass>(); }

}  // namespace kalvio
