/*
 * Two fixed tables of entries feed the sidebar lookups and the strip, and the entry id is the key
 * that labels, lookup and highlighting share. openSidebarEntry returns the next open state for the
 * caller to keep and writes the entry's filter into editorPanelFocus; sidebarSelectedId later
 * derives the highlight from that state. The strip functions turn the same tables into tiles and
 * balanced rows. contentSlot is separate arithmetic on times, and editorStatusSlot hands out one
 * process-wide notifier.
 */
#include "features/editor/application/editor_chrome_sidebar.h"

#include "features/editor/application/panel_notifiers.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// Ids with their own wording come first, so "shapes" is not labelled as stickers, the tool it
// opens. An entry with neither wording nor tool shows its raw id.
QString SidebarEntry::label(const L10n& l10n) const {
    if (id == "projects") return l10n.sidebarProjects();
    if (id == "media") return l10n.sbMedia();
    if (id == "texts") return l10n.sbTexts();
    if (id == "shapes") return l10n.sbShapes();
    if (id == "transitions") return l10n.sbTransitions();
    if (tool) return editorToolLabel(*tool, l10n);
    return QString::fromStdString(id);
}

const std::vector<SidebarEntry>& sidebarLibraryEntries() {
    static const std::vector<SidebarEntry> list = {
        {"projects", "grid_view", std::nullopt, std::nullopt},
        {"media", "photo_library", EditorTool::media, std::nullopt},
        {"texts", "title", EditorTool::text, std::nullopt},
        {"captions", "subtitles", EditorTool::captions, std::nullopt},
        {"shapes", "category", EditorTool::stickers, std::string("shapes")},
        {"effects", "auto_awesome", EditorTool::effects, std::nullopt},
        {"transitions", "compare_arrows", EditorTool::transitions, std::nullopt},
        {"audio", "music_note", EditorTool::audio, std::nullopt},
        {"ai", "auto_awesome", EditorTool::ai, std::nullopt},
    };
    return list;
}

const std::vector<SidebarEntry>& sidebarProjectEntries() {
    static const std::vector<SidebarEntry> list = {
        {"cut", "content_cut", EditorTool::cut, std::nullopt},
        {"speed", "speed", EditorTool::speed, std::nullopt},
        {"format", "crop", EditorTool::format, std::nullopt},
        {"reframe", "center_focus_strong", EditorTool::reframe, std::nullopt},
        {"background", "wallpaper", EditorTool::background, std::nullopt},
        {"brand", "palette", EditorTool::brand, std::nullopt},
    };
    return list;
}

std::optional<SidebarEntry> sidebarEntryById(const std::string& id) {
    for (const auto* list : {&sidebarLibraryEntries(), &sidebarProjectEntries()}) {
        for (const auto& e : *list) {
            if (e.id == id) return e;
        }
    }
    return std::nullopt;
}

std::string sidebarIdOf(EditorTool tool) {
    if (tool == EditorTool::stickers) return "media";
    if (tool == EditorTool::text) return "texts";
    return std::string(editorToolName(tool));
}

SidebarOpenState openSidebarEntry(const SidebarOpenState& current, const SidebarEntry& entry) {
    // The tool is compared too: if the page has switched tools since, the same entry opens again
    // instead of closing.
    const bool alreadyOpen = current.openEntry && current.openEntry->id == entry.id && current.openTool == entry.tool;
    if (alreadyOpen) {
        editorPanelFocus().setState(std::nullopt);
        return SidebarOpenState{};
    }
    // An entry without a filter writes an empty one, which clears what the previous entry left.
    editorPanelFocus().setState(entry.filter);
    return SidebarOpenState{entry.tool, entry};
}

std::optional<std::string> sidebarSelectedId(const SidebarOpenState& state) {
    // An entry without a tool, such as "projects", gives no highlight even while it is the open
    // entry.
    if (!state.openTool) return std::nullopt;
    // The tool alone cannot name its entry: stickers opened from "shapes" gives "shapes", while
    // stickers with no matching entry falls back to "media".
    if (state.openEntry && state.openEntry->tool == state.openTool) return state.openEntry->id;
    return sidebarIdOf(*state.openTool);
}

std::vector<StripItem> stripLibraryItems(const L10n& l10n) {
    std::vector<StripItem> out;
    for (const auto& e : sidebarLibraryEntries()) {
        if (e.tool) out.push_back({e.id, e.icon, e.label(l10n)});
    }
    return out;
}

std::vector<StripItem> stripProjectItems(const L10n& l10n) {
    std::vector<StripItem> out;
    for (const auto& e : sidebarProjectEntries()) out.push_back({e.id, e.icon, e.label(l10n)});
    return out;
}

int stripPerRow(int n, double width) {
    if (n <= 0) return 1;
    const int columns = std::clamp(static_cast<int>(std::floor((width + 4) / 62)), 2, 5);
    // Rows are counted at full width first, then the tiles are spread over them. For 8 tiles in
    // width 320, 324 / 62 gives 5 columns and 2 rows, so 4 per row: 4 and 4 instead of 5 and 3.
    const int rows = (n + columns - 1) / columns;
    return std::clamp((n + rows - 1) / rows, 1, columns);
}

std::vector<int> stripRows(int n, double width) {
    std::vector<int> rows;
    const int per = stripPerRow(n, width);
    // The last row takes what is left, and n of 0 or less gives no rows.
    for (int left = n; left > 0; left -= per) rows.push_back(std::min(per, left));
    return rows;
}

std::pair<std::int64_t, std::int64_t> contentSlot(std::int64_t lengthMs, std::int64_t timelineMs,
                                                  std::int64_t playheadMs) {
    const std::int64_t total = std::max<std::int64_t>(1, timelineMs);
    const std::int64_t len = std::min(lengthMs, total);
    // Near the end the slot moves back to keep its length: 5000 ms at playhead 6000 of an 8000 ms
    // track gives 3000 to 8000. Content longer than the track is cut to it.
    const std::int64_t start = std::max<std::int64_t>(0, std::min(playheadMs, total - len));
    return {start, start + len};
}

tk::Notifier<std::optional<StatusViewBuilder>>& editorStatusSlot() {
    static tk::Notifier<std::optional<StatusViewBuilder>> slot{std::nullopt};
    return slot;
}

}  // namespace tessaro
