// The shell's decisions, apart from its widgets: which layout a window gets, where each
// destination goes in the page stack, the new-project flow and the shared collapsed state.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/state/listenable.h"

class QWidget;

namespace tk {
class Router;
}

namespace tessaro {

class KeyValueStore;
enum class KvLayout;

// The destinations, in the sidebar's order.
enum class AppSection { projects, generate, account, settings };

enum class ShellMode { none, sidebar, topBar };

// Logical sizes of the shell.
struct ShellMetrics {
    static constexpr double topBarBelow = 900;  // windows narrower than this get the top bar
    static constexpr double sidebarWide = 210;
    static constexpr double sidebarCollapsed = 50;
    static constexpr double narrowBelow = 150;  // a sidebar narrower than this drops its labels
    static constexpr double windowTop = 30;     // space above the shell for the title bar
    static constexpr double outer = 12;
    static constexpr double slideClosedLeft = -280;
    static constexpr int scrimMs = 180;
    static constexpr int springMs = 380;
    static constexpr unsigned scrimArgb = 0x99000000u;
    static constexpr unsigned brandAccent = 0xFFFF5A1Fu;
};

// `none` for a compact layout; else `sidebar` from 900 logical pixels up, `topBar` below
// (and for a width that is not a number).
ShellMode shellModeFor(KvLayout layout, double logicalWidth);
// The mode of the window (or automation viewport) that `widget` sits in, at the current
// interface scale.
ShellMode shellModeOf(const QWidget* widget);
// What a shell lays out. A screen that allows the top bar (generate, settings) builds its
// own compact page, so in `none` it gets no chrome at all (`none`); the others keep the
// sidebar at every width, the top bar included.
ShellMode shellLayoutFor(ShellMode mode, bool allowTopBar);
// The sidebar's look follows the width it is given, so it switches halfway through the
// collapse animation.
inline bool sidebarLooksNarrow(double logicalWidth) { return logicalWidth < ShellMetrics::narrowBelow; }

// Goes to a destination from the router's current location. Moving between the two
// settings destinations, or from one shell screen to generate, never stacks pages; leaving
// home keeps it below for going back.
void openSection(tk::Router& router, AppSection section);

// Runs `callback` when given; otherwise goes home and, after the next frame (once home has
// registered its commands), runs the registered new-project command if there is one.
void newProjectFrom(tk::Router& router, const std::function<void()>& callback);

// The collapsed state of the sidebar, shared by every shell of the process and kept in the
// plain preference "ui.sidebarCollapsed".
class SidebarCollapsed : public tk::ChangeNotifier {
public:
    static constexpr const char* key = "ui.sidebarCollapsed";
    static SidebarCollapsed& instance();

    bool value() const { return value_; }
    // Reads the stored value, once per run (false when absent or unreadable).
    void loadOnce();
    // Flips the value at once, then stores it; a failed write keeps the flipped value.
    void toggle();

    // The store to use (none: the process's shared one); forgets the loaded value (tests).
    void resetForTest(std::shared_ptr<KeyValueStore> store = nullptr);

private:
    std::shared_ptr<KeyValueStore> store() const;
    std::shared_ptr<KeyValueStore> store_;
    bool value_ = false;
    bool loaded_ = false;
};

// Flips and stores the shared collapsed state.
inline void toggleSidebar() { SidebarCollapsed::instance().toggle(); }

}  // namespace tessaro
