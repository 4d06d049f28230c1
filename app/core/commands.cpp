/*
 * Holds the callbacks that screens offer and tells listeners when to read them again.
 * EditorCommands are announced at once, while the toolbar toggle and the action map are compared
 * with the previous state and announced later, in a microtask.
 */
#include "core/commands.h"

namespace tessaro {

AppCommands& AppCommands::instance() {
    static AppCommands* commands = new AppCommands();
    return *commands;
}

Command AppCommands::operator[](EditorAction a) const {
    auto it = actions_.find(a);
    return it == actions_.end() ? Command{} : it->second;
}

void AppCommands::set(EditorCommands commands) {
    editor_ = std::move(commands);
    notifyListeners();
}

void AppCommands::setToolbar(Command toggle, std::optional<bool> visible) {
    // Callbacks cannot be compared, so only presence counts: replacing one toggle with another is
    // stored without a notification.
    const bool hadToggle = bool(toggleToolbar_);
    const bool hasToggle = bool(toggle);
    const bool changed = hadToggle != hasToggle || visible != toolbarVisible_;
    toggleToolbar_ = std::move(toggle);
    toolbarVisible_ = hasToggle ? visible : std::nullopt;
    if (changed) notifySoon();
}

void AppCommands::setEditorActions(std::map<EditorAction, Command> actions) {
    actions_ = std::move(actions);
    std::vector<EditorAction> bound;
    // Walking the fixed action list gives bound_ a stable order, so the comparison below sees real
    // changes only. Actions with an empty callback are left out.
    for (EditorAction a : allEditorActions()) {
        auto it = actions_.find(a);
        if (it != actions_.end() && it->second) bound.push_back(a);
    }
    if (bound == bound_) return;
    bound_ = std::move(bound);
    notifySoon();
}

void AppCommands::clearEditor() {
    actions_.clear();
    // Emptied along with the map, or the next setEditorActions would compare against stale
    // actions.
    bound_.clear();
    set();
}

void AppCommands::notifySoon() {
    // The editor calls these while it builds; the menu bar must not rebuild in the middle.
    pending_ = tk::Scheduler::current().microtask([this] { notifyListeners(); });
}

void AppCommands::resetForTest() {
    newProject = newCreation = openPackage = openSettings = showShortcuts = nullptr;
    uiBigger = uiSmaller = uiReset = quit = nullptr;
    editor_ = {};
    toggleToolbar_ = nullptr;
    toolbarVisible_.reset();
    actions_.clear();
    bound_.clear();
    pending_.cancel();
}

}  // namespace tessaro
