/*
 * Turns a window's width into a shell layout and a chosen destination into a router move, and
 * holds the one sidebar state that shells listen to. shellModeFor and shellLayoutFor keep no
 * state, so they can be asked again on each resize. openSection decides from the router's current
 * path alone. The sidebar state is read lazily by loadOnce and written by toggle, and both catch a
 * store that throws.
 */
#include "features/shell/application/shell_navigation.h"

#include <QWidget>
#include <cmath>

#include "core/app_log.h"
#include "core/commands.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/router/router.h"

namespace tessaro {

ShellMode shellModeFor(KvLayout layout, double logicalWidth) {
    if (layout == KvLayout::compact) return ShellMode::none;
    if (!std::isnan(logicalWidth) && logicalWidth >= ShellMetrics::topBarBelow) return ShellMode::sidebar;
    return ShellMode::topBar;
}

ShellMode shellModeOf(const QWidget* widget) {
    const double width = kvLayoutWidth(widget);
    return shellModeFor(kvLayoutForWidth(width), width);
}

ShellMode shellLayoutFor(ShellMode mode, bool allowTopBar) {
    if (!allowTopBar) return ShellMode::sidebar;
    return mode == ShellMode::sidebar ? ShellMode::sidebar : mode;
}

void openSection(tk::Router& router, AppSection section) {
    const std::string path = router.current().path;
    switch (section) {
        case AppSection::projects:
            if (path != "/") router.go("/");
            return;
        case AppSection::generate:
            if (path == "/generate") return;
            // From home the page is pushed, so going back returns there; from "/settings", say, it
            // takes that page's place and the stack does not grow.
            if (path == "/") (void)router.push("/generate");
            else router.replace("/generate");
            return;
        case AppSection::account:
            if (path == "/account") return;
            if (path == "/settings") router.replace("/account");
            else (void)router.push("/account");
            return;
        case AppSection::settings:
            if (path == "/settings") return;
            if (path == "/account") router.replace("/settings");
            else (void)router.push("/settings");
            return;
    }
}

void newProjectFrom(tk::Router& router, const std::function<void()>& callback) {
    if (callback) {
        callback();
        return;
    }
    router.go("/");
    (void)tk::Scheduler::current().afterNextFrame([] {
        // Looked up after the frame rather than captured earlier, so it is whatever is registered
        // by then.
        if (const Command& run = AppCommands::instance().newProject) run();
    });
}

SidebarCollapsed& SidebarCollapsed::instance() {
    // Never deleted, so it outlasts static destruction and listeners that unsubscribe late in the
    // exit.
    static SidebarCollapsed* state = new SidebarCollapsed();
    return *state;
}

std::shared_ptr<KeyValueStore> SidebarCollapsed::store() const { return store_ ? store_ : KeyValueStore::shared(); }

void SidebarCollapsed::loadOnce() {
    if (loaded_) return;
    // Set before the read, so a store that throws is logged once and not tried again.
    loaded_ = true;
    bool stored = false;
    try {
        stored = store()->getBool(key).value_or(false);
    } catch (...) {
        AppLog::write("sidebar state unreadable: " + AppLog::describe(std::current_exception()));
    }
    if (stored == value_) return;
    value_ = stored;
    notifyListeners();
}

void SidebarCollapsed::toggle() {
    value_ = !value_;
    // Counts as loaded from here on, so a later loadOnce cannot replace the user's choice with the
    // stored value.
    loaded_ = true;
    notifyListeners();
    try {
        store()->setBool(key, value_);
    } catch (...) {
        // The shown state stays as toggled; the next run starts from the old value.
    }
}

void SidebarCollapsed::resetForTest(std::shared_ptr<KeyValueStore> store) {
    store_ = std::move(store);
    value_ = false;
    loaded_ = false;
}

}  // namespace tessaro
