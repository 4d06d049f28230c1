/*
 * Picks the device as render target, whatever share is passed in.
 */
#include "features/export/domain/render_policy.h"

namespace tessaro {

RenderDecision decideRender(double /*deviceShare*/) { return RenderDecision{RenderTarget::device}; }

}  // namespace tessaro
