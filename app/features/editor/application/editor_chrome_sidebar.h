// The sidebar's entries, the library strip's rows, the page's open-entry
// switch, the time slot new content takes at the playhead, and the status
// slot of the top bar.
#pragma once

#include "features/editor/application/editor_chrome_tools.h"
#include "toolkit/state/notifier.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace tessaro {

class L10n;

struct SidebarEntry {
    std::string id;
    std::string icon;  // Material icon name
    std::optional<EditorTool> tool{};
    std::optional<std::string> filter{};

    QString label(const L10n& l10n) const;
    bool operator==(const SidebarEntry&) const = default;
};

const std::vector<SidebarEntry>& sidebarLibraryEntries();
const std::vector<SidebarEntry>& sidebarProjectEntries();
// The first library, then project, entry of that id.
std::optional<SidebarEntry> sidebarEntryById(const std::string& id);
// "media" for stickers, "texts" for text, otherwise the tool's name.
std::string sidebarIdOf(EditorTool tool);

// What the page keeps of its open panel.
struct SidebarOpenState {
    std::optional<EditorTool> openTool{};
    std::optional<SidebarEntry> openEntry{};
    bool operator==(const SidebarOpenState&) const = default;
};

// Opens the entry's panel, or closes it when it is already open; sets
// `editorPanelFocus` to the entry's filter (cleared on close).
SidebarOpenState openSidebarEntry(const SidebarOpenState& current, const SidebarEntry& entry);
// The id the strip highlights.
std::optional<std::string> sidebarSelectedId(const SidebarOpenState& state);

struct StripItem {
    std::string id;
    std::string icon;
    QString label;
};
// Library items (entries with a tool) and the six project items.
std::vector<StripItem> stripLibraryItems(const L10n& l10n);
std::vector<StripItem> stripProjectItems(const L10n& l10n);

// Tiles per row for n tiles in width w, rows balanced.
int stripPerRow(int n, double width);
// Tile counts of each row.
std::vector<int> stripRows(int n, double width);

// Start and end (ms) of `lengthMs` of new content at the playhead, kept
// inside the main track.
std::pair<std::int64_t, std::int64_t> contentSlot(std::int64_t lengthMs, std::int64_t timelineMs,
                                                  std::int64_t playheadMs);

// A view another part of the program shows in the editor's top bar.
using StatusViewBuilder = std::function<QWidget*(QWidget* parent)>;
tk::Notifier<std::optional<StatusViewBuilder>>& editorStatusSlot();

}  // namespace tessaro
