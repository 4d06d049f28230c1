// The parts of the settings screen that other features build: the account section and the
// shortcuts editor. The app's composition root implements every one, so a part nobody builds
// does not compile; a test hands the screen the parts it needs.
#pragma once

class QWidget;

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class SettingsParts {
public:
    virtual ~SettingsParts() = default;
    // Each may answer nullptr (a test's parts): the section then shows a "slot-…" placeholder.
    virtual QWidget* accountSection(tk::ProviderContainer& container, QWidget* parent) = 0;
    virtual QWidget* shortcutsEditor(tk::ProviderContainer& container, QWidget* parent) = 0;
};

}  // namespace tessaro
