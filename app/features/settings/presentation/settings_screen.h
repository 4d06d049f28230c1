// The settings screen: the section navigation with its search, and the chosen section's
// content in a scrolling detail pane.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/settings_parts.h"
#include "features/settings/application/settings_catalog.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tessaro {

class SText;
class KvSheet;
class SChip;

// Moves an open settings screen to another section from anywhere.
class SettingsJump : public tk::Notifier<std::optional<SettingsSection>> {
public:
    SettingsJump() : tk::Notifier<std::optional<SettingsSection>>(std::nullopt) {}
    void to(SettingsSection s) { setState(s); }
    void clear() { setState(std::nullopt); }
};
extern const tk::NotifierProvider<SettingsJump> settingsJumpProvider;


// The content of one section (without its header); nullptr for a section built elsewhere.
QWidget* buildRenderSection(tk::ProviderContainer& container);
// The folder chooser of the platform, titled, without a nested event loop; empty when
// cancelled or when `parent` went away meanwhile.
QCoro::Task<QString> pickFolder(QWidget* parent, QString title);
QWidget* buildSettingsSection(tk::ProviderContainer& container, SettingsParts& parts, SettingsSection section);
QWidget* buildTranscriptionSection(tk::ProviderContainer& container);
QWidget* buildCaptionsSection(tk::ProviderContainer& container);
QWidget* buildAudioSection(tk::ProviderContainer& container);
QWidget* buildAboutSection(tk::ProviderContainer& container);
QWidget* buildAiSection(tk::ProviderContainer& container);

// "Version 0.1.0 · <build id> · Linux".
QString aboutVersionLine(const QString& versionWord);
// The licences shipped with the program: flag-icons first when its text is there, then each
// component whose text the build copied into the assets; names and text.
std::vector<std::pair<QString, QString>> licenceEntries();
// The licences in a dialog over the window.
KvSheet* showLicenses(QWidget* context);

// The settings over the current screen (the editor): a dialog sized from the window.
KvSheet* showSettingsModal(QWidget* context, tk::ProviderContainer& container, SettingsParts& parts);

class SettingsScreen : public QWidget {
public:
    SettingsScreen(tk::ProviderContainer& container, SettingsParts& parts, std::optional<SettingsSection> section,
                   bool modal = false, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsSection current() const { return section_.value_or(SettingsSection::general); }
    void open(SettingsSection s);
    // The compact page (narrow window, not the modal): the section list until a section is chosen.
    bool isCompact() const { return compact_; }
    bool showsList() const { return compact_ && !section_; }
    // Leaving the compact page (its back button and the system back on it); the route owner
    // pops or goes home.
    void setOnLeave(std::function<void()> leave) { onLeave_ = std::move(leave); }
    // The compact page's back: to the list when the section was chosen there, else leave.
    void back();
    void setSearch(const QString& text);
    QString search() const;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // One navigation list, built once: its rows, headings and gaps are shown or hidden by
    // the search, so a language change or a keystroke never replaces a row.
    struct NavSet {
        QVBoxLayout* layout = nullptr;
        bool large = false;
        bool built = false;
        SText* none = nullptr;
        std::vector<QWidget*> gaps, headings;  // by group
        std::vector<QWidget*> rows;            // by section
    };
    void buildNavSet(NavSet& set, QWidget* owner);
    void filterNav(NavSet& set);
    void rebuildNav();
    void nameNav();
    void applyFrame();
    void centreChip();
    void rebuildDetail();
    void setCompact(bool compact);
    void animateIn();
    tk::ProviderContainer& container_;
    SettingsParts& parts_;
    std::optional<SettingsSection> section_;
    std::optional<SettingsSection> openedAt_;
    bool modal_ = false;
    bool compact_ = false;
    std::function<void()> onLeave_;
    QWidget* compactHeader_ = nullptr;
    SText* compactTitle_ = nullptr;
    QScrollArea* compactList_ = nullptr;
    QVBoxLayout* compactListLayout_ = nullptr;
    QVBoxLayout* navBodyLayout_ = nullptr;
    QWidget* right_ = nullptr;
    QPointer<QObject> sectionAnim_;
    QLineEdit* searchField_ = nullptr;
    QWidget* nav_ = nullptr;
    QScrollArea* chipStrip_ = nullptr;
    std::vector<SChip*> chips_;
    QWidget* navList_ = nullptr;
    QVBoxLayout* navLayout_ = nullptr;
    NavSet panelNav_, listNav_;
    QScrollArea* detail_ = nullptr;
    SText* header_ = nullptr;
    SText* headerSub_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    tk::Subscription jumpSub_;
    tk::Subscription themeSub_;
};

}  // namespace tessaro
