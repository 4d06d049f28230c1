// The start screen at "/": the user's projects, the ways in (import, drop, new creation,
// packages) and the way on to the editor or processing.
#pragma once

#include "features/projects/presentation/home_parts.h"
#include "model/project.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace tessaro {

class KvAmbient;
class ProjectGridView;

class HomeScreen : public QWidget {
public:
    // `parts` builds what the screen shows and starts of other features (the tiles ahead of the
    // cards, the montage).
    HomeScreen(tk::ProviderContainer& container, tk::Router& router, HomeParts& parts, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The actions a user meets, in order (public for the shell, commands and tests).
    void importVideos();
    QCoro::Task<> createFrom(std::vector<std::string> paths);
    QCoro::Task<> newCreation();
    // "Auto edit": the montage sheet, then the montage run.
    QCoro::Task<> montage();
    // Files dropped from the file manager, in their order.
    void dropPaths(const std::vector<std::string>& paths);
    void openCardMenu(const ProjectPtr& project, QPoint globalPos);

    ProjectGridView* grid() const { return grid_; }
    bool dragging() const { return dragging_; }
    double dropHintOpacity() const;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    class DropHint;
    void buildContent();
    void applyState();
    void applyLayout();
    void placeGenTiles();
    void setDragging(bool on);
    void registerCommands();
    void runAutomation();
    QCoro::Task<> confirmDelete(ProjectPtr project);

    tk::ProviderContainer& container_;
    tk::Router& router_;
    HomeParts& parts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    KvAmbient* ambient_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* wideHeader_ = nullptr;
    QWidget* compactHeader_ = nullptr;
    QLabel* empty_ = nullptr;
    ProjectGridView* grid_ = nullptr;
    DropHint* hint_ = nullptr;
    QVariantAnimation* hintAnim_ = nullptr;
    bool dragging_ = false;
    std::vector<tk::Subscription> subs_;
    // Sets every shown text again from the catalog of the moment.
    std::vector<std::function<void()>> retext_;
    // The tiles ahead of the cards (the running generations), in their order in the grid.
    std::unique_ptr<HomeLeadingTiles> leading_;
    std::vector<QWidget*> leadingTiles_;
    std::vector<ProjectPtr> shownProjects_;
    std::vector<tk::ScopedTask> automation_;
};

}  // namespace tessaro
