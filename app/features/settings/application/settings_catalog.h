// The settings screen's catalogue of sections, its search, and the sizes of its layouts.
#pragma once

#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace tessaro {

// Navigation order.
enum class SettingsSection {
    account,
    general,
    ai,
    language,
    appearance,
    render,
    transcription,
    captions,
    audio,
    notifications,
    shortcuts,
    privacy,
    about,
};

struct SettingsSectionInfo {
    SettingsSection section;
    const char* name;         // the enumeration name ("render"), also the "section" query value
    const char* labelKey;     // `st` key of the label; + ".sub" gives the subtitle
    const char* keywordsKey;  // `st` key of the search words
    const char* icon;         // Material icon name
    int group;                // heading "group.<n>"
};

const std::vector<SettingsSectionInfo>& settingsSections();
const SettingsSectionInfo& sectionInfo(SettingsSection s);

// The section whose name is `name`; none for none or an unknown name.
std::optional<SettingsSection> sectionByName(const std::optional<QString>& name);

// The sections whose label + " " + keywords, in `language`, contain the trimmed lower-cased
// query; every section for a blank query. Enumeration order.
std::vector<SettingsSection> visibleSections(const QString& query, const QString& language);

// One line of the navigation list: a group heading or a section row.
struct NavEntry {
    enum Kind { gap, heading, row } kind;
    int group = 0;
    SettingsSection section = SettingsSection::general;
    double height = 0;  // the gap's height, or the row's
    bool operator==(const NavEntry&) const = default;
};
// Headings before the first section of each group, a gap before every heading but the first
// (14 large, 10 small), rows 48 large and 38 small. Empty when nothing is visible.
std::vector<NavEntry> navEntries(const std::vector<SettingsSection>& visible, bool large);

// Which frame the routed screen shows.
enum class SettingsLayout { compact, navPanel, chipStrip };
// `shellMode` none = compact; the navigation panel needs the sidebar and 720 of width.
struct SettingsFrame {
    SettingsLayout layout;
    double navWidth;     // 0 without the panel
    double detailRight;  // right inset of the detail pane
};
SettingsFrame settingsFrame(bool compactShell, bool sidebarShell, double availableWidth);
// Inside the modal dialog: panel from 720, 240 wide from 1100, else 212; chips below 720.
SettingsFrame modalFrame(double dialogWidth);

// The modal dialog: window minus 48 each way, clamped to 560..1180 × 420..820.
QSize settingsModalSize(QSize window);

}  // namespace tessaro
