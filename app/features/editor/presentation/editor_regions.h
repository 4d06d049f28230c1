// The editor page's own regions: the chrome bars, the preview, the tool rail
// and its overlay, the library strip. Each is built once per page and takes new
// props in place whenever the page's state, the player or the page build changes.
#pragma once

class QWidget;

namespace tessaro {

class DesktopHost;
class EditorScreen;

// `host` feeds the resource meter; without one the meter is left out.
QWidget* buildTopBarRegion(EditorScreen& page, DesktopHost* host, QWidget* parent);
QWidget* buildTransportRegion(EditorScreen& page, QWidget* parent);
QWidget* buildToolbarRegion(EditorScreen& page, QWidget* parent);
QWidget* buildCompactToolBarRegion(EditorScreen& page, QWidget* parent);
QWidget* buildToolRailRegion(EditorScreen& page, QWidget* parent);
QWidget* buildRailOverlayRegion(EditorScreen& page, QWidget* parent);
QWidget* buildLibraryRegion(EditorScreen& page, QWidget* parent);
QWidget* buildPreviewRegion(EditorScreen& page, QWidget* parent);

}  // namespace tessaro
