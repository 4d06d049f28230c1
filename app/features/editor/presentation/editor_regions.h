// The editor page's regions and sheets: the chrome bars, the preview, the
// tool rail and its overlay, the library strip, the export and project
// sheets. Each region is built once per page and takes new props in place
// whenever the page's state, the player or the page build changes.
#pragma once

namespace tessaro {

class DesktopHost;

// Fills EditorScreen's region and sheet factories; call once at start.
// `host` feeds the resource meter; without one the meter is left out.
void installEditorRegions(DesktopHost* host);

}  // namespace tessaro
