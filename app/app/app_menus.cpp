/*
 * Describes the application's menus as plain data and then renders them into a QMenuBar.
 * buildAppMenus combines the command registry, the key bindings and the host callbacks into a list
 * of AppMenu values without touching a widget; MacMenus::rebuild feeds it, retires the previous
 * QMenu objects and lets fillAppMenu turn the new list into actions. An empty Command travels the
 * whole path as the sign for a disabled item. A change in the commands, the bindings, the
 * single-key preference or the updater flag leads back to rebuild, which recreates the menus
 * instead of patching them.
 */
#include "app/app_menus.h"

#include <QAction>
#include <QMenu>

#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"
#include "l10n/settings_strings.h"

namespace tessaro {

// The key is mapped to a Qt key code first and the modifier bits are or-ed on afterwards. With
// meta and shift set and key 0x7A ('z'), the default case gives 0x5A, which is Qt::Key_Z, so the
// result is Ctrl+Shift+Z.
QKeySequence keySequenceOf(const KeyCombo& combo) {
    int key = 0;
    using namespace keys;
    switch (combo.key) {
        case kSpace: key = Qt::Key_Space; break;
        case kBackspace: key = Qt::Key_Backspace; break;
        case kTab: key = Qt::Key_Tab; break;
        // Qt has a separate code for the keypad's Enter, but both keys become Key_Return here, so
        // a binding on either one yields the same shortcut.
        case kEnter: case kNumpadEnter: key = Qt::Key_Return; break;
        case kEscape: key = Qt::Key_Escape; break;
        case kDelete: key = Qt::Key_Delete; break;
        case kArrowDown: key = Qt::Key_Down; break;
        case kArrowLeft: key = Qt::Key_Left; break;
        case kArrowRight: key = Qt::Key_Right; break;
        case kArrowUp: key = Qt::Key_Up; break;
        case kEnd: key = Qt::Key_End; break;
        case kHome: key = Qt::Key_Home; break;
        case kNumpadAdd: key = Qt::Key_Plus; break;
        case kNumpadSubtract: key = Qt::Key_Minus; break;
        default:
            // Qt's codes for Latin letters are those of the capitals, so a small letter has to be
            // raised first: 0x61 becomes 0x41, Qt::Key_A. Values from 0x110000 up are not Unicode
            // code points; those without a case above leave key at 0.
            if (combo.key < 0x110000) key = int(QChar::toUpper(char32_t(combo.key)));
    }
    // An unmapped key gives an empty sequence, meaning no shortcut. Returning before the modifiers
    // are added avoids a sequence made of modifiers alone.
    if (!key) return {};
    int mods = 0;
    if (combo.meta) mods |= Qt::CTRL;
    if (combo.shift) mods |= Qt::SHIFT;
    if (combo.alt) mods |= Qt::ALT;
    if (combo.control) mods |= Qt::META;
    return QKeySequence(key | mods);
}

// Letters are handed out greedily, so earlier titles choose first. With "File" and "Format" and
// nothing reserved, "&File" takes f; "Format" then finds no free word start and gets "F&ormat" in
// the second pass.
QStringList menuMnemonics(const QStringList& titles, const QString& reserved) {
    QString used = reserved.toLower();
    QStringList out;
    for (const QString& title : titles) {
        QString escaped = title;
        // The doubling has to come before the search: pick is an index into the escaped text, and
        // a marker inserted earlier would be doubled too.
        escaped.replace('&', QStringLiteral("&&"));
        // Word starts first, then any letter of the title.
        qsizetype pick = -1;
        for (int pass = 0; pass < 2 && pick < 0; ++pass) {
            for (qsizetype i = 0; i < escaped.size(); ++i) {
                const QChar c = escaped[i];
                if (!c.isLetter() || used.contains(c.toLower())) continue;
                const bool wordStart = i == 0 || !escaped[i - 1].isLetterOrNumber();
                if (pass == 0 && !wordStart) continue;
                pick = i;
                break;
            }
        }
        if (pick >= 0) {
            // The letter is recorded before the insert, because afterwards index pick holds the
            // "&" and the letter has moved one place on.
            used += escaped[pick].toLower();
            escaped.insert(pick, '&');
        }
        out << escaped;
    }
    return out;
}

namespace {

// Holds its inputs by reference and therefore lives only within buildAppMenus. The commands it
// returns outlive it, which is why win and front copy the host callbacks into their closures
// instead of capturing the builder.
struct MenuBuilder {
    const AppMenuInputs& in;
    const L10n& l;

    // Builds the item of an editor action. The registry's command for the action wins over
    // fallback; if both are empty the item stays in the menu, disabled. A given label replaces the
    // one looked up from the action's key.
    AppMenuItem act(EditorAction a, Command fallback = {}, std::optional<QString> label = std::nullopt) const {
        AppMenuItem item;
        item.action = a;
        item.label = label ? *label : st(QString::fromStdString(labelKeyOf(a)));
        if (in.bindings) {
            // With single keys switched off, a binding that is a bare character is not installed
            // as a shortcut. Only the shortcut is dropped: the item keeps its command and can
            // still be clicked.
            if (auto combo = in.bindings->primaryOf(a); combo && !(combo->isBareCharacter() && !in.keysSingle))
                item.shortcut = keySequenceOf(*combo);
        }
        Command bound = in.commands ? (*in.commands)[a] : Command{};
        item.run = bound ? bound : fallback;
        return item;
    }
    // Without a window callback the result is an empty Command, so the item shows disabled rather
    // than doing nothing when clicked.
    Command win(std::string command) const {
        auto host = in.host.window;
        if (!host) return {};
        return [host, command] { host(command); };
    }
    // Wraps a command so that a hidden window is shown before it runs. An empty fn is passed on as
    // empty, since a wrapper around it would make the item look enabled.
    Command front(Command fn) const {
        if (!fn) return {};
        auto host = in.host;
        return [host, fn] {
            if (host.visible && !host.visible() && host.window) host.window("show");
            fn();
        };
    }
    static AppMenuItem item(QString label, Command run, QKeySequence shortcut = {}) {
        AppMenuItem i;
        i.label = std::move(label);
        i.run = std::move(run);
        i.shortcut = std::move(shortcut);
        return i;
    }
};

}  // namespace

// The order of the returned menus is their order on the bar, and each inner vector is one group
// between separators. Nothing is cached, so labels and enabled states are those of the moment of
// the call.
std::vector<AppMenu> buildAppMenus(const AppMenuInputs& in, const L10n& l) {
    // Stands in when no registry is given, so the code below can read commands without a null
    // test. It is static because c refers to it.
    static const AppCommands kNone;
    const AppCommands& c = in.commands ? *in.commands : kNone;
    MenuBuilder b{in, l};
    using A = EditorAction;
    std::vector<AppMenu> menus;

    // Application menu. Linux has no call that hides the other programs, so "Hide Others"
    // and "Show All" are not offered.
    {
        AppMenu m{l.appName(), {}};
        std::vector<AppMenuItem> about{MenuBuilder::item(l.deskAbout(), b.front(b.win("about")))};
        // Both conditions are needed: the flag says an updater is available, and the callback is
        // what the item runs.
        if (in.updater && in.host.checkForUpdates) about.push_back(MenuBuilder::item(l.deskCheckUpdates(), in.host.checkForUpdates));
        m.groups.push_back(about);
        AppMenuItem settings = b.act(A::settings, c.openSettings);
        // Wrapping comes after act has chosen between the registered command and c.openSettings,
        // so either one brings the window up first.
        settings.run = b.front(settings.run);
        m.groups.push_back({settings});
        m.groups.push_back({MenuBuilder::item(l.deskHide(), b.win("hide"), QKeySequence(Qt::CTRL | Qt::Key_H))});
        m.groups.push_back({MenuBuilder::item(l.deskQuit(), c.quit ? c.quit : b.win("quit"), QKeySequence(Qt::CTRL | Qt::Key_Q))});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{l.menuFile(), {}};
        // The shortcuts of items made with MenuBuilder::item are fixed here; only those made with
        // act follow the user's bindings.
        m.groups.push_back({MenuBuilder::item(l.menuNewProject(), c.newProject, QKeySequence(Qt::CTRL | Qt::Key_N)),
                            MenuBuilder::item(l.newCreation(), c.newCreation, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
                            MenuBuilder::item(l.pkgOpen(), c.openPackage, QKeySequence(Qt::CTRL | Qt::Key_O))});
        m.groups.push_back({b.act(A::save)});
        m.groups.push_back({b.act(A::export_, {}, l.menuExport()), b.act(A::exportPackage, {}, l.pkgExport())});
        m.groups.push_back({MenuBuilder::item(l.deskCloseWindow(), b.win("close"), QKeySequence(Qt::CTRL | Qt::Key_W))});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{l.menuEdit(), {}};
        m.groups.push_back({b.act(A::undo, {}, l.menuUndo()), b.act(A::redo, {}, l.menuRedo())});
        m.groups.push_back({b.act(A::cut), b.act(A::copy), b.act(A::paste), b.act(A::duplicate), b.act(A::delete_)});
        m.groups.push_back({b.act(A::copyStyle), b.act(A::pasteStyle)});
        m.groups.push_back({b.act(A::split, {}, l.menuSplit()), MenuBuilder::item(l.menuToggleSegment(), c.editor().toggleSegment)});
        m.groups.push_back({b.act(A::addText), b.act(A::snap), b.act(A::ripple)});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{st("menu.selection"), {}};
        m.groups.push_back({b.act(A::selectAll), b.act(A::deselect)});
        m.groups.push_back({b.act(A::nextLayer), b.act(A::prevLayer), b.act(A::edit)});
        m.groups.push_back({b.act(A::group), b.act(A::ungroup)});
        m.groups.push_back({b.act(A::lock), b.act(A::hide)});
        m.groups.push_back({b.act(A::toolSelect), b.act(A::toolHand), b.act(A::toolBrush), b.act(A::toolPen),
                            b.act(A::toolShapes), b.act(A::toolCrop), b.act(A::toolEyedropper)});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{st("menu.view"), {}};
        m.groups.push_back({b.act(A::zoomIn), b.act(A::zoomOut), b.act(A::zoomFit)});
        m.groups.push_back({b.act(A::uiBigger, c.uiBigger), b.act(A::uiSmaller, c.uiSmaller), b.act(A::uiReset, c.uiReset)});
        // An empty optional means the toolbar's state is unknown, and the label stays neutral.
        // Otherwise the label names what a click will do: a visible toolbar gives the "hide" text.
        const auto visible = c.toolbarVisible();
        const QString toolbarLabel = !visible ? l.deskToggleToolbar() : (*visible ? l.deskHideToolbar() : l.deskShowToolbar());
        m.groups.push_back({b.act(A::fullscreen),
                            MenuBuilder::item(toolbarLabel, c.toggleToolbar(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T))});
        m.groups.push_back({b.act(A::shortcuts, c.showShortcuts)});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{l.menuPlayback(), {}};
        m.groups.push_back({b.act(A::playPause, {}, l.menuPlayPause())});
        m.groups.push_back({b.act(A::shuttleBack), b.act(A::shuttleStop), b.act(A::shuttlePlay)});
        m.groups.push_back({b.act(A::stepBack, {}, l.menuStepBack()), b.act(A::stepForward, {}, l.menuStepForward()),
                            b.act(A::stepBack10), b.act(A::stepForward10)});
        m.groups.push_back({b.act(A::goStart), b.act(A::goEnd), b.act(A::prevCut), b.act(A::nextCut)});
        // This item has no command of its own; enabled() is true because its submenu is not empty.
        AppMenuItem inout;
        inout.label = st("menu.inout");
        inout.submenu.push_back({b.act(A::markIn), b.act(A::markOut), b.act(A::goIn), b.act(A::goOut),
                                 b.act(A::clearInOut), b.act(A::loopWorkArea), b.act(A::marker)});
        m.groups.push_back({inout});
        menus.push_back(std::move(m));
    }
    {
        AppMenu m{l.deskWindow(), {}};
        m.groups.push_back({MenuBuilder::item(l.deskMinimize(), b.win("minimize"), QKeySequence(Qt::CTRL | Qt::Key_M)),
                            MenuBuilder::item(l.deskZoom(), b.win("zoom")),
                            MenuBuilder::item(l.deskFullScreen(), b.win("fullscreen"), QKeySequence(Qt::Key_F11))});
        m.groups.push_back({MenuBuilder::item(l.deskShowWindow(), b.win("show"))});
        menus.push_back(std::move(m));
    }
    return menus;
}

namespace {

// Calls itself for submenus, so nesting may go to any depth. A separator goes before every group
// but the first.
void fillAppMenu(QMenu* menu, const std::vector<std::vector<AppMenuItem>>& groups) {
    bool first = true;
    for (const auto& group : groups) {
        if (!first) menu->addSeparator();
        first = false;
        for (const auto& item : group) {
            if (!item.submenu.empty()) {
                fillAppMenu(menu->addMenu(item.label), item.submenu);
                continue;
            }
            QAction* a = menu->addAction(item.label);
            // Only items that stand for an editor action get an object name; the others can't be
            // found by name.
            if (item.action) a->setObjectName(QString::fromStdString("menu." + std::string(nameOf(*item.action))));
            a->setShortcut(item.shortcut);
            // Window-wide, so the shortcut works whatever page has the focus; text fields and
            // the editor's key filter claim their own keys first through ShortcutOverride.
            a->setShortcutContext(Qt::WindowShortcut);
            a->setEnabled(item.enabled());
            // The command is copied into the closure because the item list is a local of rebuild
            // and is gone before the user clicks. With the action as context object, the
            // connection ends when the action is deleted.
            if (item.run) QObject::connect(a, &QAction::triggered, a, [run = item.run] { run(); });
        }
    }
}

}  // namespace

// The listeners capture this, so the object must stay at its address while they are registered.
// The constructor does not call rebuild itself.
MacMenus::MacMenus(QMenuBar* bar, tk::ProviderContainer& container, AppMenuHost host)
    : bar_(bar), container_(container), host_(std::move(host)) {
    commandsSub_ = AppCommands::instance().addListener([this] { rebuild(); });
    bindingsSub_ = container_.listen(shortcutBindingsProvider,
                                     [this](const ShortcutBindings&, const ShortcutBindings&) { rebuild(); });
    singleSub_ = container_.select(prefsProvider, [](const PrefMap& m) { return PrefRead::get(m, prefs::keysSingle); },
                                   std::function<void(const bool&)>([this](const bool&) { rebuild(); }));
}

void MacMenus::setUpdater(bool available) {
    updater_ = available;
    rebuild();
}

void MacMenus::rebuild() {
    if (!bar_) return;
    const ShortcutBindings& bindings = container_.read(shortcutBindingsProvider);
    // The inputs point at the registry and the bindings without copying them, so they serve this
    // call only.
    AppMenuInputs in{&AppCommands::instance(), &bindings, PrefRead::get(container_.read(prefsProvider), prefs::keysSingle),
                     updater_, host_};
    const auto menus = buildAppMenus(in, L10n::of());
    QWidget* window = bar_->window();
    // The old menus go with their actions now (their shortcuts must not stay ambiguous), but
    // are deleted later: this may run from one of their own actions.
    for (QMenu* old : menus_) {
        // The QPointer is null if the menu was already destroyed elsewhere, for instance along
        // with the bar.
        if (!old) continue;
        // findChildren searches recursively, so actions in submenus are covered as well, both here
        // and where the new ones are added to the window.
        for (QAction* a : old->findChildren<QAction*>()) {
            a->setShortcut({});
            a->setEnabled(false);
            if (window) window->removeAction(a);
        }
        old->deleteLater();
    }
    menus_.clear();
    // clear() only takes the entries off the bar and does not delete the menus, hence the
    // deleteLater calls above.
    bar_->clear();
    // Alt+letter opens a menu, as in every Linux program; letters the user's bindings give to
    // Alt alone are left to them.
    QString reserved;
    // All combos of an action count, not just the one shown in the menu. Shift is not tested, so
    // Alt+Shift+F reserves f as well; "File" then becomes "F&ile".
    for (EditorAction a : allEditorActions())
        for (const KeyCombo& k : bindings.of(a))
            if (k.alt && !k.meta && !k.control && k.key < 0x80 && QChar(char16_t(k.key)).isLetter())
                reserved += QChar(char16_t(k.key)).toLower();
    QStringList titles;
    for (const auto& m : menus) titles << m.title;
    // menuMnemonics returns one string per title in the same order, which lets the loop below use
    // one index for both lists.
    const QStringList marked = menuMnemonics(titles, reserved);
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const auto& m = menus[i];
        QMenu* menu = bar_->addMenu(marked[qsizetype(i)]);
        menus_.emplace_back(menu);
        fillAppMenu(menu, m.groups);
        // The bar may be hidden (no menu bar on this desktop); the shortcuts must still fire.
        if (window) {
            for (QAction* a : menu->findChildren<QAction*>()) window->addAction(a);
        }
    }
}

}  // namespace tessaro
