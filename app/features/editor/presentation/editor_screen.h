// The editor page for "/editor/:id": a thin widget over EditorPageModel. It
// owns the engine-side objects of one open project (preview player,
// filmstrip, waveforms, timeline zoom and drop controllers), places the
// regions in the compact, desktop or full-screen layout, routes keys to the
// model's key map and takes file drops. The regions, the panels inside them and
// the sheets come from the EditorPanels it is given.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/kv_tween.h"
#include "features/editor/application/editor_page_menus.h"
#include "features/editor/application/editor_page_model.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/listenable.h"
#include "toolkit/state/provider.h"

namespace tk {
class Router;
}

class QLabel;

namespace tessaro {

class EditorPanels;
class EditorScreen;
class Filmstrip;
class Glass;
class KvAmbient;
class NativePreviewPlayer;
class SplitHandle;
class TimelineDropController;
class TimelineView;
class TimelineZoomController;
class EditorDropOverlay;
class Waveforms;

class EditorScreen : public QWidget {
public:
    // The region names, as their placeholders' "slot-<name>" objectNames say.
    static const std::vector<std::string>& regionNames();
    // Makes the page's player handle over the engine's player (tests give their own clock).
    using PlayerHandleFactory = std::function<std::unique_ptr<EditorPagePlayer>(NativePreviewPlayer&)>;
    static PlayerHandleFactory& playerHandleFactory();

    // `panels` outlives the page.
    EditorScreen(tk::ProviderContainer& container, EditorPanels& panels, std::string projectId,
                 tk::Router* router = nullptr, QWidget* parent = nullptr);
    ~EditorScreen() override;

    const std::string& projectId() const { return id_; }
    EditorPageModel& model() { return *model_; }
    EditorController& controller() { return *ctl_; }
    NativePreviewPlayer& player() { return *player_; }
    EditorPagePlayer& playerHandle() { return *handle_; }
    TimelineView* timeline() const { return timeline_; }
    tk::ProviderContainer& container() { return container_; }
    EditorPanels& panels() { return panels_; }
    tk::Router* router() const { return router_; }
    TimelineZoomController& zoom() { return *zoom_; }
    // Told after each build, once the view state and the layout are current.
    tk::ChangeNotifier& built() { return built_; }
    // The region widget by name ("topbar", "preview", "timeline", …), null when not shown.
    QWidget* region(const std::string& name) const;
    // Shown regions, split handles and cards by key, in page coordinates.
    std::map<std::string, QRect> keyedRects() const;
    EditorPageMenus& menus() { return *menus_; }
    // Shows a menu at a global position.
    void showMenu(QPoint global, const EditorMenu& menu);
    void projectMenu(QPoint global);
    // Runs the pending build now (tests).
    void buildNow();

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    EditorPageHost makeHost();
    void onState(const EditorStatePtr& prev, const EditorStatePtr& next);
    void start(const ProjectPtr& project);
    void scheduleBuild();
    void build();
    void relayout();
    void relayoutFromTween();
    double tweenTo(KvTween& tween, std::optional<bool>& open, bool nowOpen, double target);
    void updateTimeline();
    QWidget* placeRegion(const std::string& name, QWidget* built);
    bool isTypingInField() const;
    void focusBody();
    EditorPageModel::DropPlace dropPlaceAt(QPointF pos);
    void dropLeave();
    void showToast(const QString& text, const std::string& icon);

    tk::ProviderContainer& container_;
    EditorPanels& panels_;
    std::string id_;
    tk::Router* router_;
    EditorController* ctl_;
    std::unique_ptr<NativePreviewPlayer> player_;
    std::unique_ptr<EditorPagePlayer> handle_;
    std::shared_ptr<Filmstrip> filmstrip_;
    std::shared_ptr<Waveforms> waveforms_;
    std::unique_ptr<TimelineZoomController> zoom_;
    std::unique_ptr<TimelineDropController> drop_;
    std::unique_ptr<EditorPageModel> model_;
    std::unique_ptr<EditorPageMenus> menus_;
    std::vector<tk::Subscription> subs_;
    tk::ScopedTask buildTask_, commandsTask_, blankTask_;
    bool disposed_ = false;
    tk::ChangeNotifier built_;

    KvAmbient* ambient_ = nullptr;
    QWidget* body_ = nullptr;
    std::map<std::string, QWidget*> regions_;
    TimelineView* timeline_ = nullptr;
    Glass *leftCard_ = nullptr, *rightCard_ = nullptr, *timelineCard_ = nullptr, *compactTimelineCard_ = nullptr,
          *compactPanelCard_ = nullptr, *compactToolCard_ = nullptr;
    QWidget *divider_ = nullptr, *timelineLine_ = nullptr, *emptyText_ = nullptr, *inspectorClose_ = nullptr,
            *exitButton_ = nullptr;
    QLabel* inspectorTitle_ = nullptr;
    SplitHandle *hDesktop_ = nullptr, *hCompact_ = nullptr, *hLeft_ = nullptr, *hRight_ = nullptr;
    EditorDropOverlay* dropOverlay_ = nullptr;
    std::optional<DropZone> dropZone_;
    double compactScroll_ = 0, compactScrollMax_ = 0;
    // The compact tool panel's height and the rail's column width move when they open or close.
    KvTween panelTween_, railTween_;
    std::optional<bool> panelOpen_, railOn_;
    bool inLayout_ = false;
};

}  // namespace tessaro
