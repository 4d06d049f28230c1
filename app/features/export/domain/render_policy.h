// Where an export is rendered. Every render runs on this machine; the setting is kept for
// the day another target exists.
#pragma once

#include "features/export/domain/export_format.h"

namespace tessaro {

struct RenderDecision {
    RenderTarget target = RenderTarget::device;
    bool operator==(const RenderDecision&) const = default;
};

// `deviceShare`: the "render.share" setting, the share of renders wanted on this device.
RenderDecision decideRender(double deviceShare);

}  // namespace tessaro
