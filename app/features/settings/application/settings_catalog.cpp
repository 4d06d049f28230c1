/*
 * Holds the fixed table of settings sections and derives from it the search results, the
 * navigation list and the layout measures. A query goes through visibleSections, whose result
 * navEntries turns into headings, gaps and rows. The frame functions are separate: they choose a
 * layout from widths alone. The table's order matters to both the lookup by index and the
 * grouping.
 */
#include "features/settings/application/settings_catalog.h"

#include <algorithm>

#include "l10n/settings_strings.h"

namespace tessaro {

const std::vector<SettingsSectionInfo>& settingsSections() {
    // Rows must stand in the order of the SettingsSection enumeration, because sectionInfo uses
    // the enumeration value as an index. Rows of one group must also stay together, or navEntries
    // would repeat that group's heading.
    static const std::vector<SettingsSectionInfo> all = {
        {SettingsSection::account, "account", "sec.account", "kw.account", "person_outline", 0},
        {SettingsSection::general, "general", "sec.general", "kw.general", "tune", 1},
        {SettingsSection::ai, "ai", "sec.ai", "kw.ai", "auto_awesome", 1},
        {SettingsSection::language, "language", "sec.language", "kw.language", "translate", 1},
        {SettingsSection::appearance, "appearance", "sec.appearance", "kw.appearance", "palette", 1},
        {SettingsSection::render, "render", "sec.render", "kw.render", "memory", 1},
        {SettingsSection::transcription, "transcription", "sec.transcription", "kw.transcription", "mic_none", 1},
        {SettingsSection::captions, "captions", "sec.captions", "kw.captions", "subtitles", 1},
        {SettingsSection::audio, "audio", "sec.audio", "kw.audio", "graphic_eq", 1},
        {SettingsSection::notifications, "notifications", "sec.notifications", "kw.notifications",
         "notifications_none", 1},
        {SettingsSection::shortcuts, "shortcuts", "sec.shortcuts", "kw.shortcuts", "keyboard", 2},
        {SettingsSection::privacy, "privacy", "sec.privacy", "kw.privacy", "lock", 2},
        {SettingsSection::about, "about", "sec.about", "kw.about", "info", 2},
    };
    return all;
}

const SettingsSectionInfo& sectionInfo(SettingsSection s) { return settingsSections()[static_cast<size_t>(s)]; }

std::optional<SettingsSection> sectionByName(const std::optional<QString>& name) {
    // Names are compared exactly, case included.
    if (!name) return std::nullopt;
    for (const auto& info : settingsSections())
        if (*name == QLatin1String(info.name)) return info.section;
    return std::nullopt;
}

std::vector<SettingsSection> visibleSections(const QString& query, const QString& language) {
    const QString q = query.trimmed().toLower();
    std::vector<SettingsSection> out;
    for (const auto& info : settingsSections()) {
        if (q.isEmpty()) {
            out.push_back(info.section);
            continue;
        }
        // The query is matched as one substring, not word by word, so a query of two words needs
        // them side by side in this text.
        const QString hay = (st(language, info.labelKey) + " " + st(language, info.keywordsKey)).toLower();
        if (hay.contains(q)) out.push_back(info.section);
    }
    return out;
}

std::vector<NavEntry> navEntries(const std::vector<SettingsSection>& visible, bool large) {
    std::vector<NavEntry> out;
    int lastGroup = -1;
    for (SettingsSection s : visible) {
        const int g = sectionInfo(s).group;
        // A change of group is noticed only against the previous section. Sections of groups 0, 1,
        // 1 in the small size give heading, row, gap 10, heading, row, row.
        if (g != lastGroup) {
            // The gap already carries the group and section that follow it, not those it closes.
            if (lastGroup != -1) out.push_back({NavEntry::gap, g, s, large ? 14.0 : 10.0});
            out.push_back({NavEntry::heading, g, s, 0});
            lastGroup = g;
        }
        out.push_back({NavEntry::row, g, s, large ? 48.0 : 38.0});
    }
    return out;
}

SettingsFrame settingsFrame(bool compactShell, bool sidebarShell, double availableWidth) {
    const double right = availableWidth >= 1000 ? 32 : 20;
    // The compact shell wins over the sidebar and over any width. Otherwise a sidebar shell of 900
    // gets a 220 panel with inset 20, and one of 1100 gets 250 with inset 32.
    if (compactShell) return {SettingsLayout::compact, 0, right};
    if (sidebarShell && availableWidth >= 720)
        return {SettingsLayout::navPanel, availableWidth >= 1100 ? 250.0 : 220.0, right};
    return {SettingsLayout::chipStrip, 0, right};
}

SettingsFrame modalFrame(double dialogWidth) {
    const double right = dialogWidth >= 1000 ? 32 : 20;
    if (dialogWidth >= 720) return {SettingsLayout::navPanel, dialogWidth >= 1100 ? 240.0 : 212.0, right};
    return {SettingsLayout::chipStrip, 0, right};
}

QSize settingsModalSize(QSize window) {
    // A window of 800 × 600 gives 752 × 552. The lower bounds win in a small window: a width of
    // 500 still gives 560, wider than the window itself.
    return {std::clamp(window.width() - 48, 560, 1180), std::clamp(window.height() - 48, 420, 820)};
}

}  // namespace tessaro
