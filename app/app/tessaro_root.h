// The root of the interface: one widget that the main window shows as its central widget.
// It mirrors the account into the sign-in gate, keeps the theme, the interface scale and the
// app-level commands, and shows the routed pages.
#pragma once

#include <QMenuBar>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/router.h"
#include "toolkit/router/router_view.h"
#include "toolkit/state/provider.h"

namespace tessaro {

class DesktopColorScheme;
class DesktopHost;
class FileQueue;
class ProjectLinks;
struct QaHooks;
class DesktopStatusSync;
class EditorPanels;
class HomeParts;
class SettingsParts;
class MacMenus;
class UiScaleBox;

// Shows only its location: the stand-in for a screen that comes later.
class PlaceholderPage : public QWidget {
public:
    // `opaque`: fills its background (not when a shell's backdrop should show through).
    explicit PlaceholderPage(const std::string& location, bool opaque = true, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    QString location_;
    bool opaque_;
};

// Light or dark from "look.theme": "light" is light, "system" follows the desktop, anything
// else is dark.
bool themeIsLight(const std::string& lookTheme, bool desktopLight);

class TessaroRoot : public QWidget {
public:
    // `menuBar`: the main window's bar to fill (none: no menus); `host`: the desktop host
    // (none: no status item, quit without asking).
    TessaroRoot(tk::ProviderContainer& container, QMenuBar* menuBar, DesktopHost* host, QWidget* parent = nullptr);
    ~TessaroRoot() override;

    // The program's one router, made with the root and kept for its whole life.
    tk::Router& appRouter() { return *router_; }
    tk::ProviderContainer& container() { return container_; }
    tk::RouterView& routerView() { return *view_; }
    // What snapshots capture: the routed content, without the menu bar.
    QWidget* snapRoot() const { return content_; }
    DesktopStatusSync* statusSync() const { return sync_.get(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::unique_ptr<QWidget> buildPage(const tk::RouteState& state);
    void startAutomation(const QaHooks& hooks);
    void applyTheme();
    void layoutContent();

    tk::ProviderContainer& container_;
    // Before the router: the pages it shows reach them.
    std::unique_ptr<SettingsParts> settingsParts_;
    std::unique_ptr<EditorPanels> editorPanels_;
    std::unique_ptr<HomeParts> homeParts_;
    std::unique_ptr<tk::Router> router_;
    QWidget* content_ = nullptr;
    tk::RouterView* view_ = nullptr;
    std::optional<QSizeF> viewport_;  // logical points, as the automation file gives it
    DesktopColorScheme* colorScheme_ = nullptr;
    std::unique_ptr<FileQueue> files_;
    std::unique_ptr<UiScaleBox> scaleBox_;
    std::unique_ptr<DesktopStatusSync> sync_;
    std::unique_ptr<ProjectLinks> projectLinks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<MacMenus> menus_;
    std::vector<tk::Subscription> subs_;
    tk::ScopedTask routePush_;
    bool routePushed_ = false;
};

}  // namespace tessaro
