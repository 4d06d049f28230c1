// The share button's menu: the three ways to pass a file on here (see ExportShareService).
#pragma once

#include <string>

class QWidget;

namespace tessaro {

class KvContextMenu;

// Opens under `anchor`; null when it has no window.
KvContextMenu* showExportShareMenu(QWidget* anchor, const std::string& path);

}  // namespace tessaro
