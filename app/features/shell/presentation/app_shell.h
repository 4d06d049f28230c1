// The frame around the screens that are not the editor: a frosted sidebar beside the screen
// on wide windows, or a frosted top bar whose menu button slides the same sidebar in over the
// screen on narrower ones.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

#include "core/ui/kv_tween.h"
#include "features/shell/application/shell_navigation.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class BrandMark;
class Glass;
class KvAmbient;
class KvIconButton;
class KvPressable;

// What every shell reaches: the providers (for the project count) and the router.
struct ShellHost {
    tk::ProviderContainer& container;
    tk::Router& router;
};

// The product name beside its mark.
class AppLogo : public QWidget {
public:
    explicit AppLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The sidebar's contents. Its look follows the width it is given (narrow below 150), not
// the collapsed flag.
class AppSidebar : public QWidget {
public:
    AppSidebar(ShellHost host, AppSection section, std::function<void()> onNewProject, std::function<void()> onCollapse,
               bool overlay, QWidget* parent = nullptr);

    void setProjectCount(int count);
    int projectCount() const { return projectCount_; }
    bool isNarrow() const;
    bool isOverlay() const { return overlay_; }
    KvIconButton* headerButton() const { return headerButton_; }
    // The label of the item "projects", "new", "generate", "account" or "settings".
    QString itemLabel(const QString& key) const;
    void retranslate();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class Item;
    void applyLook();

    bool overlay_;
    QVBoxLayout* column_ = nullptr;
    int projectCount_ = 0;
    std::optional<bool> narrowShown_;
    QWidget* wideHeader_ = nullptr;
    QWidget* narrowHeader_ = nullptr;
    AppLogo* logo_ = nullptr;
    BrandMark* mark_ = nullptr;
    KvIconButton* headerButton_ = nullptr;
    std::vector<Item*> items_;
};

// The bar above the screen in the top-bar layout.
class ShellTopBar : public QWidget {
public:
    ShellTopBar(ShellHost host, std::function<QString()> title, std::function<void()> onMenu, QWidget* parent = nullptr);
    QString shownTitle() const;
    void setTitle(std::function<QString()> title);
    void retranslate();
    KvIconButton* menuButton() const { return menu_; }
    KvIconButton* projectsButton() const { return projects_; }
    KvIconButton* accountButton() const { return account_; }

private:
    class Title;
    void applyMetrics();
    std::function<QString()> title_;
    BrandMark* mark_ = nullptr;
    QWidget* gap1_ = nullptr;
    QWidget* gap2_ = nullptr;
    Glass* glass_ = nullptr;
    Title* titleView_ = nullptr;
    KvIconButton* menu_ = nullptr;
    KvIconButton* projects_ = nullptr;
    KvIconButton* account_ = nullptr;
};

struct AppShellOptions {
    std::function<void()> onNewProject{};  // what the new-project entry does here (none: the app's flow)
    std::function<QString()> title;      // heading of the top bar, read in the current language (none: the product name)
    bool allowTopBar = false;
    bool ambient = false;                // lay the shell over the drifting background
    QString ambientImage{};                // its picture (empty: none)
};

class AppShell : public QWidget {
public:
    // Follows the preference "look.reduceMotion": the shell's motions jump to their end.
    static bool& reduceMotion;

    AppShell(ShellHost host, AppSection section, std::unique_ptr<QWidget> child, AppShellOptions options = {},
             QWidget* parent = nullptr);
    ~AppShell() override;

    AppSection section() const { return section_; }
    // The layout in use: `sidebar` or `topBar`.
    ShellMode layoutMode() const { return mode_; }
    bool isSlideInOpen() const { return open_; }
    void openSlideIn();
    void closeSlideIn();
    QWidget* content() const { return child_; }
    ShellTopBar* topBar() const { return topBar_; }
    AppSidebar* sidebar() const { return sidebar_; }
    AppSidebar* slideInSidebar() const { return slideSidebar_; }
    // The width the collapse animation is at, logical units.
    double sidebarWidth() const { return widthTween_.value(); }
    double scrimOpacity() const { return scrimTween_.value(); }
    double slideInLeft() const { return slideTween_.value(); }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    class Scrim;
    void relayout();
    void setOpen(bool open);

    ShellHost host_;
    AppSection section_;
    AppShellOptions options_;
    ShellMode mode_ = ShellMode::sidebar;
    bool open_ = false;
    KvAmbient* ambient_ = nullptr;
    QWidget* child_ = nullptr;
    Glass* sidePanel_ = nullptr;
    AppSidebar* sidebar_ = nullptr;
    ShellTopBar* topBar_ = nullptr;
    Scrim* scrim_ = nullptr;
    Glass* slidePanel_ = nullptr;
    AppSidebar* slideSidebar_ = nullptr;
    KvTween widthTween_;
    KvTween scrimTween_;
    KvTween slideTween_;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
