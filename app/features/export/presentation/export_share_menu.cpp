/*
 * Builds the menu that passes one exported file's path to the share service, to reveal, copy or
 * open it. Without an anchor no menu is shown and null is returned.
 */
#include "features/export/presentation/export_share_menu.h"

#include <QWidget>

#include "core/ui/kv_overlay.h"
#include "features/export/application/export_share.h"
#include "features/export/presentation/export_icons.h"
#include "l10n/l10n.h"

namespace tessaro {

KvContextMenu* showExportShareMenu(QWidget* anchor, const std::string& path) {
    if (!anchor) return nullptr;
    const L10n& l = L10n::of();
    std::vector<KvMenuItem> items;
    items.push_back({.label = l.exShareReveal(),
                     .action = [path] { ExportShareService::current()->reveal(path); },
                     .icon = exportIcon("folder_open")});
    items.push_back({.label = l.exShareCopy(),
                     .action = [path] { ExportShareService::current()->copyFile(path); },
                     .icon = exportIcon("content_copy")});
    items.push_back({.label = l.exShareOpen(),
                     .action = [path] { ExportShareService::current()->open(path); },
                     .icon = exportIcon("open_in_new")});
    return showKvContextMenu(anchor, anchor->mapToGlobal(QPoint(0, anchor->height())), std::move(items));
}

}  // namespace tessaro
