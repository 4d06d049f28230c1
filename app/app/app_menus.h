// The menu bar built from the command registry and the editor's actions: seven menus, every
// item enabled exactly when it has something to run, the user's first binding as shortcut.
#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "features/editor/shortcuts/shortcut_bindings.h"
#include "toolkit/async/subscription.h"

namespace tessaro {

class L10n;

struct AppMenuItem {
    QString label;
    QKeySequence shortcut;
    Command run;  // empty: shown disabled
    std::optional<EditorAction> action{};
    std::vector<std::vector<AppMenuItem>> submenu{};  // groups of a submenu
    bool enabled() const { return bool(run) || !submenu.empty(); }
};

struct AppMenu {
    QString title;
    std::vector<std::vector<AppMenuItem>> groups;
};

// What the menus send to the host.
struct AppMenuHost {
    std::function<void(const std::string&)> window;  // "about", "hide", "quit", "show"…
    std::function<bool()> visible;                    // the main window is shown
    std::function<void()> checkForUpdates;
};

struct AppMenuInputs {
    const AppCommands* commands = nullptr;
    const ShortcutBindings* bindings = nullptr;
    bool keysSingle = true;
    bool updater = false;
    AppMenuHost host{};
};

// A key combination as a Qt shortcut (the combo's command flag is Ctrl, its control flag Super).
QKeySequence keySequenceOf(const KeyCombo& combo);

std::vector<AppMenu> buildAppMenus(const AppMenuInputs& in, const L10n& l10n);

// The menu titles with an Alt+letter mnemonic each ("&" before it): a word's first letter when
// free, else any free letter, else none; no letter twice and none of `reserved`. A "&" in a
// title is shown as it is.
QStringList menuMnemonics(const QStringList& titles, const QString& reserved);

// Fills `bar` from buildAppMenus and refills it whenever the registry notifies, the bindings
// or "keys.single" change. Shortcuts are window-wide actions of the bar's window.
class MacMenus {
public:
    MacMenus(QMenuBar* bar, tk::ProviderContainer& container, AppMenuHost host);
    void rebuild();
    void setUpdater(bool available);

private:
    QMenuBar* bar_;
    tk::ProviderContainer& container_;
    AppMenuHost host_;
    bool updater_ = false;
    std::vector<QPointer<QMenu>> menus_;
    tk::Subscription commandsSub_, bindingsSub_, singleSub_;
};

}  // namespace tessaro
