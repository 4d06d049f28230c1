// The process-wide command registry: screens put callbacks in, the menu bar, the host's
// desktop actions and the editor's key map take them out. An empty callback means the
// command is not available now.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/shortcuts/editor_actions.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/state/listenable.h"

namespace tessaro {

using Command = std::function<void()>;

struct EditorCommands {
    Command undo{}, redo{}, playPause{}, split{}, toggleSegment{}, exportProject{}, stepBack{}, stepForward{};
};

class AppCommands : public tk::ChangeNotifier {
public:
    static AppCommands& instance();

    // Filled directly; assigning does not notify.
    Command newProject, newCreation, openPackage, openSettings, showShortcuts;
    Command uiBigger, uiSmaller, uiReset, quit;

    const EditorCommands& editor() const { return editor_; }
    const Command& toggleToolbar() const { return toggleToolbar_; }
    std::optional<bool> toolbarVisible() const { return toolbarVisible_; }
    const std::vector<EditorAction>& boundActions() const { return bound_; }
    // The editor's handler for the action, or an empty one.
    Command operator[](EditorAction a) const;

    // Stores the editor's callbacks and notifies at once.
    void set(EditorCommands commands = {});
    // Stores the toolbar toggle; notifies in a microtask when its presence or `visible` changed.
    void setToolbar(Command toggle, std::optional<bool> visible = std::nullopt);
    // Replaces the action map; notifies in a microtask only when the bound list changed.
    void setEditorActions(std::map<EditorAction, Command> actions);
    void clearEditor();

    // Puts the registry back as created (tests).
    void resetForTest();

private:
    void notifySoon();

    EditorCommands editor_;
    Command toggleToolbar_;
    std::optional<bool> toolbarVisible_;
    std::map<EditorAction, Command> actions_;
    std::vector<EditorAction> bound_;
    tk::ScopedTask pending_;
};

}  // namespace tessaro
