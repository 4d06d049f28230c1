// Fills the panel slots of the animation editor, the image and audio
// inspectors and the shape library grid.
#pragma once

namespace tessaro {

void installInspectorPanels2();

}  // namespace tessaro
