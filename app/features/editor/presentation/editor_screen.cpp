/*
 * Puts the editor page together from child widgets and keeps them in step with the project state,
 * the player and the preferences. State and preference changes end in scheduleBuild, which merges
 * pending requests into one build; that build records the page size, lays out full-screen, compact
 * or desktop mode, hands the timeline fresh props and then tells its listeners. News from the
 * player, filmstrip and waveforms goes straight to updateTimeline. The regions are created in the
 * constructor and afterwards only moved, shown or hidden by relayout. The page also filters the
 * application's key events and turns dragged files into drop places. Teardown has a fixed order,
 * because the timeline holds raw pointers into objects the page owns.
 */
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/editor_panels.h"
#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_access.h"
#include "features/editor/application/inspector_choice.h"
#include "core/ui/kv_label.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QTextEdit>
#include <algorithm>

#include "core/live_activity.h"
#include "features/engine/data/engine_providers.h"
#include "core/app_log.h"
#include "core/commands.h"
#include "core/pencil_service.h"
#include "core/qa_hooks.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_spring.h"
#include "core/theme/kv_text.h"
#include "core/theme/kv_theme.h"
#include "core/ui/glass.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_ambient.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_language.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/application/media_bin.h"
#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/editor_page_player.h"
#include "features/editor/application/filmstrip.h"
#include "features/editor/application/native_preview_player.h"
#include "features/editor/application/project_fonts.h"
#include "features/projects/domain/project_repository.h"
#include "features/editor/application/timeline_controllers.h"
#include "features/editor/application/waveforms.h"
#include "model/work_area.h"
#include "features/editor/presentation/editor_drop_overlay.h"
#include "features/editor/presentation/split_handle.h"
#include "features/editor/presentation/widgets/timeline_view.h"
#include "features/export/application/export_queue.h"
#include "features/export/application/export_runner.h"
#include "features/projects/data/tessaro_package.h"
#include "features/settings/application/ui_scale_controller.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"
#include "toolkit/router/router.h"

namespace tessaro {

namespace editor_screen_impl {
namespace {

// A region that another part of the editor builds, until it is given.
class SlotPlaceholder : public QWidget {
public:
    // The slot name goes into the object name and, for ordinary slots, is painted in the box, so a
    // region whose builder returned null can still be found and recognised.
    SlotPlaceholder(const std::string& name, QWidget* parent) : QWidget(parent), name_(QString::fromStdString(name)) {
        setObjectName("slot-" + name_);
        // The rail's overlay lies over the preview: it draws nothing and lets the pointer through.
        overlay_ = name == "rail-overlay";
        if (overlay_) setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (overlay_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 10));
        const double r = KvScale::px(10);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
        KvTextStyle style = KvText::caption();
        p.setFont(style.font());
        p.setPen(QColor(255, 255, 255, 70));
        p.drawText(rect(), Qt::AlignCenter, name_);
    }

private:
    QString name_;
    bool overlay_ = false;
};

// The thin rules inside the cards.
class Rule : public QWidget {
public:
    // A rule is decoration only, so clicks and drags go through it to whatever lies beneath.
    explicit Rule(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The theme is asked at paint time, so a switch between light and dark needs a repaint and
        // no stored colour.
        p.fillRect(rect(), KvTheme::isLight() ? QColor(0, 0, 0, 0x1A) : QColor(255, 255, 255, 31));
    }
};

// The full-screen exit: a dark circle with the exit icon.
class ExitButton : public QWidget {
public:
    ExitButton(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName("editor-exit-fullscreen");
        setAccessibleName(L10n::of().edExitFullscreen());
        setCursor(Qt::PointingHandCursor);
        kvMakePressable(this, {.press = [this] {
                                   // The callback is copied to a local first, so it stays alive
                                   // even if running it destroys this button and its member.
                                   auto tap = onTap_;
                                   if (tap) tap();
                               },
                               .ringRadius = 100});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawEllipse(QRectF(rect()));
        const double side = KvScale::px(22);
        QRectF glyph(0, 0, side, side);
        glyph.moveCenter(QRectF(rect()).center());
        kvPaintIcon(p, kvIcon("fullscreen_exit"), glyph, Qt::white);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        auto tap = onTap_;
        if (tap) tap();
    }

private:
    std::function<void()> onTap_;
};

// Layout code works in logical units and Qt geometry in device pixels. lg goes from pixels to
// logical units, px goes back and rounds to the nearest whole pixel.
double lg(double px) { return KvScale::toLogical(px); }
int px(double logical) { return int(std::lround(KvScale::px(logical))); }
// Both edges are rounded and the size is their difference, so neighbours that share a logical edge
// also share a pixel edge. At a factor of 1.25, x 10 and width 10 give the edges 13 and 25, so the
// width is 12 and the next item starts at 25. Rounding the width by itself would give 13 and an
// overlap of one pixel. Negative sizes become 0.
QRect rectPx(double x, double y, double w, double h) {
    return QRect(px(x), px(y), std::max(0, px(x + w) - px(x)), std::max(0, px(y + h) - px(y)));
}

// Logical units. relayout adds these up by hand, so a region whose height changes needs its
// constant changed here as well.
constexpr double kTopBarH = 48, kCompactTopBarH = 52, kTransportH = 44, kCompactTransportH = 52, kToolbarH = 40,
                 kCompactToolBarH = 64, kRailW = 56, kLibraryH = 112;

}  // namespace
}  // namespace editor_screen_impl

using namespace editor_screen_impl;


// The function-local static makes one factory for the whole process. The constructor reads it
// once, so a replacement has to be set before the page is created. While it is empty the page uses
// EditorNativePlayer.
EditorScreen::PlayerHandleFactory& EditorScreen::playerHandleFactory() {
    static PlayerHandleFactory f;
    return f;
}

// These are the names given to placeRegion in the constructor. The timeline is missing on purpose
// of this list: the page creates it itself and adds it to regions_ directly.
const std::vector<std::string>& EditorScreen::regionNames() {
    static const std::vector<std::string> names = {"topbar",  "transport", "toolbar",    "compact-toolbar",
                                                   "tool-rail", "rail-overlay", "library", "preview",
                                                   "tool-panel", "inspector"};
    return names;
}

// The order matters. The model needs the player handle, the menus need the model, and the region
// builders receive this page, so they come after both. Listeners are attached near the end, when
// the widgets they update exist.
EditorScreen::EditorScreen(tk::ProviderContainer& container, EditorPanels& panels, std::string projectId,
                           tk::Router* router, QWidget* parent)
    : QWidget(parent), container_(container), panels_(panels), id_(std::move(projectId)), router_(router),
      panelTween_(0, 380, [](double t) { return kvSpring()(t); }, [this](double) { relayoutFromTween(); }),
      railTween_(0, 180, [](double t) { return kvSpring()(t); }, [this](double) { relayoutFromTween(); }) {
    setObjectName("editor");
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    ctl_ = &container_.notifier(editorProvider(id_));

    // Creation order: player, open tool, filmstrip, waveforms, zoom, dark palette, focus, drop controller.
    player_ = std::make_unique<NativePreviewPlayer>();
    // The factory may also return null; then the next line falls back to the normal handle, so
    // handle_ is set before the model takes a reference to it.
    if (auto& make = playerHandleFactory()) handle_ = make(*player_);
    if (!handle_) handle_ = std::make_unique<EditorNativePlayer>(*player_);
    filmstrip_ = std::make_shared<Filmstrip>();
    waveforms_ = std::make_shared<Waveforms>();
    zoom_ = std::make_unique<TimelineZoomController>();
    // Paired with exitDark in the destructor; one call without the other would leave the dark
    // palette count or state wrong for the rest of the application.
    KvTheme::enterDark();
    drop_ = std::make_unique<TimelineDropController>();

    model_ = std::make_unique<EditorPageModel>(container_, *ctl_, *handle_, makeHost());
    if (const auto& tool = QaHooks::current().tool) model_->view().openTool = editorToolFromName(*tool);
    // Starting with both values equal keeps the first build from taking an initially open tool for
    // a change of tool.
    model_->view().lastTool = model_->view().openTool;
    model_->onPlaying = [this](bool playing) { filmstrip_->setPlaying(playing); };
    model_->pickMediaFiles = [this] { return tessaro::pickMediaFiles(this); };
    model_->runExport = [this](const ProjectPtr& p) {
        return tessaro::runExport(container_.read(mediaEngineProvider), p, ExportQuality::hd1080);
    };
    model_->queueExport = [this](const ProjectPtr& p, const ExportOptions& o) {
        (void)container_.notifier(exportQueueProvider).add(p, o);
    };
    menus_ = std::make_unique<EditorPageMenus>(*model_);
    // The menu hooks ask for the project at call time instead of capturing it, because each edit
    // may bring a new project object. Without a project they answer with zero or an empty map.
    menus_->hooks().missingMedia = [this] {
        const auto p = ctl_->project();
        return p ? TessaroPackage::missingMedia(p).size() : std::size_t(0);
    };
    menus_->hooks().halfSizes = [this] {
        const auto p = ctl_->project();
        return p ? editorHalfSizes(*p, toMs(handle_->position())) : std::map<std::string, HalfSize>{};
    };
    // The lane's own name field stands in for the rename dialog.
    menus_->hooks().renameTrack = [this](const std::string& id, const std::string&) {
        if (timeline_) timeline_->startRename(id);
    };
    menus_->hooks().trackGrade = [this](const std::string& id) {
        panels_.trackGrade(*this, id);
    };
    model_->timelineMenu = [this](QPointF at, std::optional<std::size_t> seg, std::optional<std::string> layer) {
        showMenu(at.toPoint(), menus_->timelineMenu(seg, layer));
    };
    model_->trackMenu = [this](QPointF at, const std::string& id) { showMenu(at.toPoint(), menus_->trackMenu(id)); };
    model_->transitionMenu = [this](QPointF at, std::size_t cut) {
        showMenu(at.toPoint(), menus_->transitionMenu(cut));
    };

    ambient_ = new KvAmbient(this);
    ambient_->setIntensity(0.8);
    body_ = new QWidget(this);
    body_->setObjectName("editor-body");
    // Tab belongs to the editor's keys while the body has the focus, so Tab moving through the
    // controls passes the body by; F6 leads from the body into the controls.
    body_->setFocusPolicy(Qt::ClickFocus);

    leftCard_ = new Glass(body_);
    leftCard_->setObjectName("editor-left-card");
    rightCard_ = new Glass(body_);
    rightCard_->setObjectName("editor-right-card");
    timelineCard_ = new Glass(body_);
    timelineCard_->setObjectName("editor-timeline-card");
    compactTimelineCard_ = new Glass(body_);
    compactPanelCard_ = new Glass(body_);
    compactToolCard_ = new Glass(body_);
    for (Glass* g : {leftCard_, rightCard_, timelineCard_, compactTimelineCard_, compactPanelCard_, compactToolCard_})
        g->setLook(KvGlassLook{.radius = 18});
    divider_ = new Rule(body_);
    timelineLine_ = new Rule(body_);
    auto* empty = new QLabel(L10n::of().insEmpty(), body_);
    empty->setObjectName("editor-empty-inspector");
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(KvText::caption().font());
    empty->setStyleSheet("color: rgba(255,255,255,0.55)");
    emptyText_ = empty;
    // Closing the inspector means clearing the selection. Layer and segment are selected
    // separately, so both are cleared; with either left, relayout would still count a selection
    // and keep the button on show.
    inspectorClose_ = new KvIconButton(
        kvIcon("close"),
        [this] {
            ctl_->selectLayer(std::nullopt);
            ctl_->select(std::nullopt);
        },
        24, false, L10n::of().edCloseInspector(), body_);
    inspectorClose_->setObjectName("editor-inspector-close");
    inspectorTitle_ = kvStyledLabel(QString(), KvText::label().withSize(12.5).withWeight(600), body_);
    inspectorTitle_->setObjectName("editor-inspector-title");

    // A builder may return null, and placeRegion then fills in a placeholder. Every name used here
    // has to be registered before the first relayout, which looks regions up with at() and would
    // throw on a missing one.
    placeRegion("topbar", panels_.topBar(*this, body_));
    placeRegion("transport", panels_.transport(*this, body_));
    placeRegion("toolbar", panels_.toolbar(*this, body_));
    placeRegion("compact-toolbar", panels_.compactToolBar(*this, body_));
    placeRegion("tool-rail", panels_.toolRail(*this, body_));
    placeRegion("library", panels_.library(*this, body_));
    placeRegion("preview", panels_.preview(*this, body_));
    placeRegion("rail-overlay", panels_.railOverlay(*this, body_));
    placeRegion("tool-panel", panels_.toolPanelRegion(*this, body_));
    placeRegion("inspector", panels_.inspector(*this, body_));

    timeline_ = new TimelineView(body_);
    timeline_->setObjectName("timeline");
    regions_["timeline"] = timeline_;

    // One factory serves the four handles, with the split captured by value. The store is passed
    // only when a drag ends or is reset, not for each movement in between.
    auto splitCallbacks = [this](EditorSplit which) {
        return SplitHandle::Callbacks{
            .onDelta = [this, which](double d) { model_->splitDelta(which, d); },
            .onReset = [this, which] { model_->splitReset(which, *KeyValueStore::shared()); },
            .onStart = [this] { model_->splitStart(); },
            .onEnd = [this, which] { model_->splitEnd(which, *KeyValueStore::shared()); },
        };
    };
    // The thickness given to each handle equals the strip relayout leaves for it: 12 above the
    // desktop timeline, 16 above the compact one and 10 beside the columns. Change both places
    // together.
    hDesktop_ = new SplitHandle(SplitHandle::Axis::horizontal, 12, splitCallbacks(EditorSplit::timelineDesktop),
                                L10n::of().edResizeTimeline(), body_);
    hDesktop_->setObjectName("split-timeline-desktop");
    hCompact_ = new SplitHandle(SplitHandle::Axis::horizontal, 16, splitCallbacks(EditorSplit::timelineCompact),
                                L10n::of().edResizeTimeline(), body_);
    hCompact_->setObjectName("split-timeline-compact");
    hLeft_ = new SplitHandle(SplitHandle::Axis::vertical, 10, splitCallbacks(EditorSplit::left),
                             L10n::of().edResizePanel(), body_);
    hLeft_->setObjectName("split-left");
    hRight_ = new SplitHandle(SplitHandle::Axis::vertical, 10, splitCallbacks(EditorSplit::panel),
                              L10n::of().edResizePanel(), body_);
    hRight_->setObjectName("split-panel");
    // Heard by assistive technology: follow the language like the shown texts.
    kvBindText(inspectorClose_, &QWidget::setAccessibleName, [] { return L10n::of().edCloseInspector(); });
    for (QWidget* h : {hDesktop_, hCompact_})
        kvBindText(h, &QWidget::setAccessibleName, [] { return L10n::of().edResizeTimeline(); });
    for (QWidget* h : {hLeft_, hRight_})
        kvBindText(h, &QWidget::setAccessibleName, [] { return L10n::of().edResizePanel(); });

    // The button is a child of the page, not of body_, so the visibility loop at the end of
    // relayout does not reach it and each layout mode shows or hides it by hand. The flag is plain
    // view data that notifies nobody, hence the explicit scheduleBuild.
    exitButton_ = new ExitButton(
        [this] {
            model_->view().fullScreen = false;
            scheduleBuild();
        },
        this);
    dropOverlay_ = new EditorDropOverlay(this);

    // initState: the watcher runs from the model; stylus, drawing tools, stored split sizes.
    std::weak_ptr<bool> alive = model_->aliveFlag();
    // The service is a singleton that outlives the page. The weak flag is checked before model_ is
    // touched, and the destructor removes the handler.
    PencilService::instance().handler = [this, alive](PencilAction a) {
        if (auto on = alive.lock(); on && *on) model_->onPencil(a);
    };
    subs_.push_back(canvasToolNotifier().addListener([this] { scheduleBuild(); }));
    subs_.push_back(brushSettingsNotifier().addListener([this] { scheduleBuild(); }));
    // Thumbnails and waveforms arrive piece by piece and show only in the timeline, so they
    // refresh its props without laying out the whole page.
    subs_.push_back(filmstrip_->addListener([this] { updateTimeline(); }));
    subs_.push_back(waveforms_->addListener([this] { updateTimeline(); }));
    // Stored split sizes are loaded before the first build, so the page opens at those sizes
    // instead of jumping to them.
    model_->loadSplits(*KeyValueStore::shared());
    subs_.push_back(watchPref<std::int64_t>(container_, prefs::editorRowH, [this](const std::int64_t&) { scheduleBuild(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::editorSnap, [this](const bool&) { scheduleBuild(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::editorToolRail, [this](const bool&) { scheduleBuild(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::lookTimelineThumbs, [this](const bool&) { scheduleBuild(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::lookWaveforms, [this](const bool&) { scheduleBuild(); }));
    subs_.push_back(watchPref<bool>(container_, prefs::keysSingle, [this](const bool&) { scheduleBuild(); }));
    subs_.push_back(container_.listen(shortcutBindingsProvider,
                                      [this](const ShortcutBindings&, const ShortcutBindings&) { scheduleBuild(); }));
    subs_.push_back(container_.listen(editorProvider(id_), [this](const EditorStatePtr& prev, const EditorStatePtr& next) {
        onState(prev, next);
    }));
    // The player reports often during playback. Only the timeline is refreshed for it; a full
    // build each time would lay out the page again for a moved playhead.
    subs_.push_back(player_->addListener([this] { updateTimeline(); }));

    // A filter on the application sees a key before the focused child does, which is how the page
    // gets its shortcuts while some control holds the focus.
    qApp->installEventFilter(this);
    // The listener above reports changes, so a state that is already there is passed in by hand,
    // with no previous state to compare. If it holds a project, this starts the page.
    onState(nullptr, ctl_->state());
    // onState returns early without a state, so the first build is requested here too. If onState
    // already asked for one, this request merges with it.
    scheduleBuild();
}

// disposed_ goes up first, so callbacks that arrive during teardown return at once from onState,
// build and updateTimeline.
EditorScreen::~EditorScreen() {
    disposed_ = true;
    qApp->removeEventFilter(this);
    buildTask_ = tk::ScopedTask();
    commandsTask_ = tk::ScopedTask();
    blankTask_ = tk::ScopedTask();
    // dispose, in order: focus, watcher, stylus, dark palette, commands, drawing tools, engine helpers, timers, player.
    auto& pencil = PencilService::instance();
    pencil.handler = nullptr;
    pencil.hoverTime.reset();
    KvTheme::exitDark();
    AppCommands::instance().clearEditor();
    AppCommands::instance().setToolbar(nullptr);
    // The subscriptions go before the helpers are disposed, so a last notification from one of
    // them cannot reach a page that is half gone.
    subs_.clear();
    DrawingTools::activate(CanvasTool::select);
    filmstrip_->dispose();
    waveforms_->dispose();
    model_.reset();  // its watcher, shuttle and tour timers go with it
    // Left to Qt, the children would be deleted in the QWidget base destructor, after this class's
    // members are gone. The timeline holds raw pointers to zoom_, drop_ and the player's position
    // notifier, so the body has to go while those still exist.
    delete body_;
    body_ = nullptr;
    // The player is disposed after the widgets that read its position and duration.
    player_->dispose();
}

// Called while the model is being constructed, before body_ exists. The lambdas capture only this
// and look members up when they run, so nothing here may be called or read early.
EditorPageHost EditorScreen::makeHost() {
    EditorPageHost h;
    h.rebuild = [this] { scheduleBuild(); };
    h.toast = [this](const QString& text, const std::string& icon) { showToast(text, icon); };
    h.isTypingInField = [this] { return isTypingInField(); };
    // Leaves the focus alone if it already rests on the body or a control in it, and takes it back
    // from a text field or from outside. focusBody below moves it in either case.
    h.focusEditor = [this] {
        if (!body_) return;
        QWidget* f = QApplication::focusWidget();
        if (f && (f == body_ || body_->isAncestorOf(f)) && !isTypingInField()) return;
        body_->setFocus(Qt::OtherFocusReason);
    };
    h.focusBody = [this] { focusBody(); };
    h.openExportSheet = [this] { panels_.exportSheet(*this); };
    h.openExportSheetAuto = [this](const std::optional<Json>& o) { panels_.exportSheetAuto(*this, o); };
    h.openSettings = [this] { panels_.settings(*this); };
    h.openShortcuts = [this] { panels_.shortcuts(*this); };
    h.exportPackage = [this] { panels_.packageExport(*this); };
    h.projectInfo = [this] { panels_.projectInfo(*this); };
    h.relink = [this] { panels_.relink(*this); };
    // The model can ask this while its own constructor runs, when model_ is still null; the rail
    // then counts as fitting.
    h.railFits = [this] { return !model_ || !model_->compact(); };
    h.zoomIn = [this] { zoom_->zoomIn(); };
    h.zoomOut = [this] { zoom_->zoomOut(); };
    h.zoomFit = [this] { zoom_->fit(); };
    h.uiScaleBy = [this](double d) {
        auto& c = container_.notifier(uiScaleProvider);
        c.set(c.state() + d);
    };
    h.uiScaleReset = [this] { container_.notifier(uiScaleProvider).set(kUiScaleDefault); };
    h.liveStart = [](const std::string& kind, const QString& label, const QString& detail) {
        LiveActivity::start(kind, label.toStdString(), detail.toStdString());
    };
    h.liveUpdate = [](const QString& label, double v) { LiveActivity::update(label.toStdString(), v); };
    h.liveEnd = [](const QString& label, bool ok) { LiveActivity::end(label.toStdString(), ok); };
    // Asks the window system for the keys held now. keyboardModifiers() would give the state as of
    // the last event Qt handled, which can be stale during a drag.
    h.altHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); };
    return h;
}

// body_ takes ownership of the widget. setParent also hides it, and it becomes visible when
// relayout places it.
QWidget* EditorScreen::placeRegion(const std::string& name, QWidget* built) {
    QWidget* w = built ? built : new SlotPlaceholder(name, body_);
    w->setParent(body_);
    regions_[name] = w;
    return w;
}

// Gives null both for an unknown name and for a region the current layout hides, so callers get
// only what is on screen.
QWidget* EditorScreen::region(const std::string& name) const {
    auto it = regions_.find(name);
    return it != regions_.end() && it->second->isVisible() ? it->second : nullptr;
}

// Compares the old and new project to decide which engine helpers need work, starts the page on
// the first project, and then asks for a build whatever changed.
void EditorScreen::onState(const EditorStatePtr& prev, const EditorStatePtr& next) {
    if (disposed_ || !next) return;
    const ProjectPtr& p = next->project();
    const ProjectPtr old = prev ? prev->project() : nullptr;
    // Projects are compared by pointer: the same object means no edit, and the costlier
    // comparisons below are skipped. Selection changes, for example, can come through with the
    // project untouched.
    if (p && old && p != old) {
        // The engine hears only of main-track and settings changes; layers are drawn by the preview.
        if (!p->timeline().isSameAs(old->timeline()) && !(p->timeline().segments() == old->timeline().segments()))
            player_->update(p);
        else if (!(p->settings() == old->settings()))
            player_->update(p);
        // The main track's grade lives in the extra map and is drawn by the engine too.
        else if (p->extra().value("grade", Json()) != old->extra().value("grade", Json()))
            player_->update(p);
        // Counts audio layers only. Adding or removing one rebuilds the waveforms even if the
        // sources stayed the same; moving or trimming one keeps the count and rebuilds nothing.
        auto audioCount = [](const Project& x) {
            return std::count_if(x.layers().begin(), x.layers().end(),
                                 [](const LayerPtr& l) { return l->kind() == LayerKind::audio; });
        };
        const auto engine = container_.read(mediaEngineProvider);
        // New sources rebuild both thumbnails and waveforms, so the audio layer test is needed
        // only in the other branch.
        if (p->sources() != old->sources()) {
            unawaited(filmstrip_->build(p, engine));
            waveforms_->build(p, engine);
        } else if (audioCount(*p) != audioCount(*old)) {
            waveforms_->build(p, engine);
        }
    }
    // The flag in the view makes this happen once per page, on the first state that carries a
    // project.
    if (p && !model_->view().started) start(p);
    model_->noteSaveError();
    scheduleBuild();
}

void EditorScreen::start(const ProjectPtr& project) {
    // Set before the steps below, so a state change they cause cannot enter start a second time
    // through onState.
    model_->view().started = true;
    std::weak_ptr<bool> alive = model_->aliveFlag();
    // Waits for the next frame, by which time the page may be gone; the flag is checked before the
    // model is used.
    blankTask_ = tk::Scheduler::current().afterNextFrame([this, alive] {
        if (auto on = alive.lock(); on && *on) unawaited(model_->initBlank());
    });
    const auto engine = container_.read(mediaEngineProvider);
    unawaited(filmstrip_->build(project, engine));
    waveforms_->build(project, engine);
    // The coroutine takes its values as parameters and captures nothing. Parameters are kept in
    // the coroutine frame, while captures would live in this local lambda, which is gone once
    // start returns and the coroutine is still waiting.
    auto fonts = [](std::shared_ptr<ProjectRepository> repo, ProjectPtr p, std::string id) -> QCoro::Task<> {
        if (!repo) co_return;
        const std::string dir = co_await repo->importMediaDir(std::move(id));
        co_await ProjectFonts::ensure(std::move(p), dir);
    };
    unawaited(fonts(ctl_->services().repository, project, id_));
    (void)ctl_->ensureGapSource();
    // The player and the model come in as raw pointers, so alive has to be checked after the wait
    // and before the model is touched.
    auto load = [](NativePreviewPlayer* player, ProjectPtr p, std::weak_ptr<bool> alive,
                   EditorPageModel* model) -> QCoro::Task<> {
        try {
            co_await player->load(std::move(p));
        } catch (...) {
            // A failed load is logged and not passed on. afterLoad still runs afterwards, so the
            // page does not stay waiting for a preview that never came.
            AppLog::write("preview load failed: " + AppLog::describe(std::current_exception()));
        }
        if (auto on = alive.lock(); on && *on) model->afterLoad();
    };
    unawaited(load(player_.get(), project, alive, model_.get()));
}

// While a build is pending, further requests return here. Five preference changes in a row lead to
// one build, which reads the newest values.
void EditorScreen::scheduleBuild() {
    if (disposed_ || buildTask_.isActive()) return;
    buildTask_ = tk::Scheduler::current().microtask([this] { build(); });
}

// For callers that need the result at once. The pending task is dropped first, otherwise the same
// build would run again a moment later.
void EditorScreen::buildNow() {
    buildTask_ = tk::ScopedTask();
    build();
}

// Works in a set order: model data and size, then layout, then timeline props, then the listeners.
// Layout reads what the model was just told, and listeners find the page already laid out.
void EditorScreen::build() {
    if (disposed_ || !model_) return;
    const auto state = ctl_->state();
    // Without a project there is nothing to lay out, so the body's direct children are hidden and
    // paintEvent fills the plain background.
    if (!state || !state->project()) {
        for (auto* c : body_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->hide();
        update();
        return;
    }
    model_->refreshCaptionBlocks();
    // Given in logical units, and before compact() is asked below, so the mode is chosen for the
    // current size.
    model_->setSize(lg(width()), lg(height()));
    // The stylus's previous tool follows the open tool.
    auto& v = model_->view();
    // Going from tool A to B stores A as the previous tool. Closing B stores B, and opening C from
    // no tool keeps B, because an empty lastTool does not overwrite it.
    if (v.openTool != v.lastTool) {
        if (v.lastTool) v.previousTool = v.lastTool;
        v.lastTool = v.openTool;
    }
    ambient_->setImagePath(QString::fromStdString(state->project()->thumbnailPath().value_or("")));
    (void)model_->shortcuts();
    const bool fits = !model_->compact();
    const bool railOn = fits && readPref(container_, prefs::editorToolRail);
    // A compact page has no rail, so it registers an empty command and reports the rail as off,
    // even if the preference is on.
    AppCommands::instance().setToolbar(fits ? Command([this] { model_->toggleRail(); }) : Command(),
                                       std::optional<bool>(railOn));
    std::weak_ptr<bool> alive = model_->aliveFlag();
    // Each build replaces the task of the one before, so several builds within a frame register
    // the commands once, for the last of them.
    commandsTask_ = tk::Scheduler::current().afterNextFrame([this, alive] {
        if (auto on = alive.lock(); on && *on) model_->registerCommands();
    });
    relayout();
    updateTimeline();
    // Comes last, so that listeners read positions and props from this build and not from the one
    // before.
    built_.notifyListeners();
}

// Puts together the complete props from the current state on each call, instead of patching the
// old ones. Called by build and also directly on player, filmstrip and waveform news.
void EditorScreen::updateTimeline() {
    if (disposed_ || !timeline_ || !model_) return;
    const auto state = ctl_->state();
    const ProjectPtr p = state ? state->project() : nullptr;
    if (!p) return;
    const auto& v = model_->view();
    // The wiring is a local copy. The lambdas below capture it, or one callback from it, by value,
    // because they are called long after this function has returned.
    const auto w = model_->timelineWiring();
    TimelineView::Props props;
    props.timeline = p->timeline();
    props.layers = p->layers();
    props.tracks = p->trackLayout();
    props.captions = v.captionBlocks;
    props.position = player_->position();
    props.desktop = !model_->compact();
    props.compact = model_->compact();
    // A stored height outside 14 to 44 is pulled to the nearer end, so 60 becomes 44 and 5 becomes
    // 14. The stored preference itself stays as it is.
    props.rowHeight = double(std::clamp<std::int64_t>(readPref(container_, prefs::editorRowH), 14, 44));
    props.snap = readPref(container_, prefs::editorSnap);
    props.showThumbs = readPref(container_, prefs::lookTimelineThumbs);
    // A negative index is left out before the cast; as an unsigned number, -1 would turn into a
    // huge index.
    if (auto s = state->selectedSegment(); s && *s >= 0) props.selectedSegment = std::size_t(*s);
    props.selectedCaption = editorCaptionBlockIndex(*state, *p, v.captionBlocks);
    // An edit can remove the cut a transition sat on. The remembered selection is passed on only
    // while that transition still exists.
    if (v.selectedTransition && model_->hasTransition(*v.selectedTransition))
        props.selectedTransition = v.selectedTransition;
    props.selectedLayer = state->selectedLayer();
    props.selectedLayers = std::set<std::string>(state->multi().begin(), state->multi().end());
    const std::int64_t comp = ProjectWorkArea::compositionMs(*p);
    // An empty composition has no length to mark, so the timeline then gets no work area at all.
    if (comp >= 1) {
        const auto wa = ProjectWorkArea::workArea(*p);
        props.workArea = std::make_pair(wa.in, wa.out);
    }
    props.compositionMs = comp;
    props.markers = WorkAreaSettings::markers(p->settings());
    props.label = w.label;
    props.filmstrip = filmstrip_;
    // With the preference off, the waveforms stay unset in the props and the timeline has none to
    // draw.
    if (readPref(container_, prefs::lookWaveforms)) props.waveforms = waveforms_;
    props.sourcePath = [w](const std::string& id) { return w.sourcePath(id).value_or(""); };
    props.sourceAspect = w.sourceAspect;
    props.zoom = zoom_.get();
    props.drop = drop_.get();
    props.onSelectTransition = [w](std::size_t cut) { w.onSelectTransition(cut); };
    props.onOpenTransition = w.onOpenTransition;
    props.onTransitionEditStart = w.onTransitionCheckpoint;
    props.onTransitionMs = w.onTransitionDuration;
    props.onAddTransition = w.onAddTransition;
    props.onRenameTrack = w.onRenameTrack;
    props.onTrackState = w.onTrackState;
    props.onAddTrack = [w](const std::string& kind) {
        if (w.onAddTrack) (void)w.onAddTrack(kind);
    };
    TimelineCallbacks& cb = props.callbacks;
    cb.onSeek = w.onSeek;
    cb.onHover = w.onHoverTime;
    cb.onSelectSegment = w.onSelectSegment;
    cb.onToggleSegment = w.onToggleSegment;
    cb.onSelectLayer = w.onSelectLayer;
    cb.onToggleLayer = w.onToggleLayer;
    cb.onSelectLayers = w.onSelectLayers;
    cb.onSelectCaption = w.onSelectCaption;
    cb.onEditStart = w.onLayerCheckpoint;
    cb.onCaptionEditStart = w.onCaptionCheckpoint;
    cb.onWorkAreaEditStart = w.onWorkAreaCheckpoint;
    cb.onTrimSegment = w.onTrimSegment;
    cb.onMoveSegment = w.onMoveSegment;
    cb.onMoveLayer = w.onLayerTiming;
    cb.onTrimLayer = w.onTrimLayer;
    cb.onRetimeCaption = w.onRetimeCaption;
    cb.onWorkArea = w.onWorkArea;
    cb.onCompositionMs = w.onCompositionMs;
    cb.onMoveTrack = [f = w.onMoveTrack](const std::string& id, int at) { f(id, at); };
    cb.onRowHeight = w.onRowHeight;
    cb.onClearWorkArea = w.onClearWorkArea;
    cb.onContextMenu = w.onContextMenu;
    cb.onTrackMenu = w.onTrackMenu;
    cb.onCaptionText = w.onCaptionText;
    cb.onTransitionTap = [f = w.onSelectTransition](std::size_t cut) { f(cut); };
    props.previewDuration = player_->duration();
    props.sourceDuration = w.sourceDuration;
    props.libraryDropValid = &container_.notifier(libraryDropValidProvider);
    props.positionSource = &player_->positionNotifier();
    props.onLibraryDrop = w.onLibraryDrop;
    // Files dropped through the timeline's own handler take the same route as in dropEvent: the
    // place is described in the model's terms and handed to dropFiles, with the zone fixed to the
    // timeline.
    props.onFilesDrop = [this](const std::vector<std::string>& files, const TimelineDropInfo& info) {
        EditorPageModel::DropPlace place;
        place.zone = DropZone::timeline;
        place.at = EditorDropAt{.at = info.at, .main = info.main, .track = info.track,
                                .newTrackAt = info.newTrackAt ? std::optional<std::int64_t>(*info.newTrackAt) : std::nullopt,
                                .kind = info.kind};
        unawaited(model_->dropFiles(files, place));
    };
    timeline_->setProps(std::move(props));
}

// A read-only field does not count, so shortcuts still work while the user selects text in it. A
// spin box takes the focus itself in place of its inner line edit, which is why it has its own
// test; it counts even when read-only.
bool EditorScreen::isTypingInField() const {
    QWidget* f = QApplication::focusWidget();
    if (!f) return false;
    if (auto* le = qobject_cast<QLineEdit*>(f)) return !le->isReadOnly();
    if (auto* te = qobject_cast<QTextEdit*>(f)) return !te->isReadOnly();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(f)) return !pe->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(f) != nullptr;
}

void EditorScreen::focusBody() {
    if (body_) body_->setFocus(Qt::OtherFocusReason);
}


void EditorScreen::showToast(const QString& text, const std::string& icon) {
    showKvToast(this, text, kvIcon(QString::fromStdString(icon)));
}

// A window drag sends many resize events, and scheduling merges those that arrive before the
// pending build runs.
void EditorScreen::resizeEvent(QResizeEvent*) { scheduleBuild(); }

void EditorScreen::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The inspector's heading is written while the page lays out.
    if (e->type() != QEvent::LanguageChange) return;
    if (auto* empty = findChild<QLabel*>(QStringLiteral("editor-empty-inspector"))) empty->setText(L10n::of().insEmpty());
    // relayout writes the inspector title, so running it again brings the title into the new
    // language. The guard keeps a change event raised during a layout from starting another inside
    // it.
    if (!inLayout_) relayout();
}

void EditorScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto state = ctl_->state();
    // With a project open, the ambient widget supplies the background. Full-screen mode hides that
    // widget, so the page itself paints black.
    if (!state || !state->project()) {
        p.fillRect(rect(), KvColors::bg());
        return;
    }
    if (model_->view().fullScreen) p.fillRect(rect(), Qt::black);
}

// Returning true consumes the key; returning false lets it go on to the widget. The tests run from
// specific to general: F6, Tab on a control, keys the focused control claims, and last the page's
// own key map.
bool EditorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (disposed_ || !model_) return false;
    const auto type = event->type();
    // Qt sends ShortcutOverride ahead of a possible shortcut. Accepting it makes the key arrive as
    // a normal KeyPress instead of triggering a menu shortcut, so both types are handled side by
    // side below.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter hears the whole application. Only keys for this page, its descendants or the
    // window that holds it are looked at, and none while the page is hidden.
    if (!w || !isVisible() || (w != this && !isAncestorOf(w) && w != window())) return false;
    // Once per event: the filter sees it again on its way up the parents.
    if (w != QApplication::focusWidget() && QApplication::focusWidget() && w != window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // F6 moves between the editor body and its controls, as between the panes of a window.
    if (key->key() == Qt::Key_F6 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        QWidget* f = QApplication::focusWidget();
        // From a control, F6 returns to the body whichever direction was asked for.
        if (f && f != body_ && isAncestorOf(f)) {
            focusBody();
            return true;
        }
        // From the body: the first (or, backwards, the last) control Tab would reach on the page.
        const bool forward = !(key->modifiers() & Qt::ShiftModifier);
        QWidget* w = body_;
        // The focus chain is a ring through the whole window, so the walk ends on returning to the
        // body. The step limit is a second stop, in case the chain does not lead back there.
        for (int guard = 0; w && guard < 100000; ++guard) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == body_) break;
            // Skips widgets of other parts of the window and those Tab could not reach because
            // they are hidden, disabled or without Tab focus.
            if (!isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()) continue;
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
        }
        // F6 is used up even if no control was found; the focus then stays where it was.
        return true;
    }
    // Tab toggles the tools only from the body; anywhere else on the page it moves the focus.
    const bool tab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                     !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Keys sent to the window itself (not to the focused widget) are the page's.
    if (QWidget* f = QApplication::focusWidget(); tab && f == w && f != body_ && isAncestorOf(f)) {
        // Accepting the override keeps a shortcut from taking Tab, and returning false leaves the
        // KeyPress that follows to Qt's own focus movement.
        if (type == QEvent::ShortcutOverride) event->accept();
        return false;
    }
    // A control the keyboard is on takes Space, Enter (and arrows in a group) for itself.
    if (w == QApplication::focusWidget() && kvFocusClaimsKey(w, *key)) {
        // The same pattern as for Tab: the override is claimed so no shortcut fires, and the press
        // itself goes to the control.
        if (type == QEvent::ShortcutOverride) event->accept();
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Keys of the map reach the page before the menus' own shortcuts.
        if (isTypingInField()) return false;
        // The activators are matched against key presses, so the override is copied into one with
        // the same key, modifiers and text.
        QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
        for (const auto& [activator, fn] : model_->keyMap())
            if (activator.accepts(press)) {
                // Nothing is run here, only claimed. The action follows when the KeyPress arrives
                // and reaches onKey below; running it in both places would do it twice.
                event->accept();
                return true;
            }
        return false;
    }
    // A field that cancels on Escape takes the key itself; the page would move the focus away,
    // which the field counts as a commit.
    if (key->key() == Qt::Key_Escape) {
        if (auto* field = dynamic_cast<RenameField*>(QApplication::focusWidget()); field && field->cancels())
            return false;
    }
    // The model's answer decides whether the key is consumed or goes on to the focused widget.
    return model_->onKey(*key);
}

// ---- menus ----

void EditorScreen::showMenu(QPoint global, const EditorMenu& menu) {
    if (menu.empty()) return;
    std::vector<KvMenuItem> items;
    for (const auto& e : menu) {
        if (e.divider) {
            items.push_back(KvMenuItem::separator());
            continue;
        }
        const KvMenuMark mark = e.mark == EditorMenuEntry::Mark::check   ? KvMenuMark::check
                                : e.mark == EditorMenuEntry::Mark::radio ? KvMenuMark::radio
                                                                         : KvMenuMark::none;
        // An entry without an action is shown disabled, even if the menu marked it as enabled.
        items.push_back(KvMenuItem{.label = e.label, .action = e.action, .shortcut = e.hint,
                                   .destructive = e.destructive, .enabled = e.enabled && bool(e.action),
                                   .mark = mark, .marked = e.marked});
    }
    showKvContextMenu(this, global, std::move(items));
}

void EditorScreen::projectMenu(QPoint global) { showMenu(global, menus_->projectMenu()); }

void EditorScreen::wheelEvent(QWheelEvent* e) {
    // Only the short compact column scrolls; views under the pointer take their own wheel first.
    if (compactScrollMax_ <= 0 || !model_->compact()) {
        e->ignore();
        return;
    }
    // Touchpads report pixels, which are divided back to logical units. A plain wheel reports 120
    // per notch, counted here as 48 units: one notch towards the user is -120, so dy is -48 and
    // the column moves on by 48.
    const double dy = !e->pixelDelta().isNull() ? e->pixelDelta().y() / KvScale::factor()
                                                : e->angleDelta().y() / 120.0 * 48.0;
    const double next = std::clamp(compactScroll_ - dy, 0.0, compactScrollMax_);
    // At either end the value no longer changes, and the layout is not repeated for nothing.
    if (next != compactScroll_) {
        compactScroll_ = next;
        relayout();
    }
    // Accepted even at the ends, so a parent does not start to scroll when the column runs out.
    e->accept();
}

// ---- layout ----

double EditorScreen::tweenTo(KvTween& tween, std::optional<bool>& open, bool nowOpen, double target) {
    // Opening and closing move; other changes (a resize) jump, so dragging a window never lags.
    if (!open || (*open == nowOpen && !tween.isRunning())) tween.jumpTo(target);
    else tween.animateTo(target);
    // Stored only now, because the test above needs the old value. On the first layout it is empty
    // and the tween jumps, so a page that opens with the rail on shows it at full width. If the
    // target changes in the middle of an animation, the running tween is steered to the new target
    // instead of jumping.
    open = nowOpen;
    return tween.value();
}

void EditorScreen::relayoutFromTween() {
    // relayout starts or moves the tweens itself, and a tween that calls back at that moment must
    // not begin a second layout inside the first.
    if (!inLayout_) relayout();
}

// Each mode places the widgets it wants, and the loop at the end shows exactly those and hides the
// body's other direct children. Positions are logical units until rectPx converts them.
void EditorScreen::relayout() {
    inLayout_ = true;
    const auto& v = model_->view();
    const double w = v.width, h = v.height;
    ambient_->setGeometry(rect());
    body_->setGeometry(rect());
    dropOverlay_->setGeometry(rect());
    std::set<QWidget*> shown;
    // Sets the geometry and marks the widget as wanted. Calling setGeometry alone on a child of
    // body_ would leave it hidden after the loop at the end.
    auto place = [&](QWidget* wd, QRect r) {
        wd->setGeometry(r);
        shown.insert(wd);
    };
    auto R = [&](const std::string& n) { return regions_.at(n); };
    const auto state = ctl_->state();
    const bool hasSelection = state && (state->selectedLayer() || state->selectedSegment());

    if (v.fullScreen) {
        ambient_->hide();
        // With a height of 900 the preview runs from 12 to 836 and the transport from 848 to 892,
        // which leaves a gap of 12 between them and 8 below.
        place(R("preview"), rectPx(12, 12, w - 24, h - 12 - 64));
        place(R("rail-overlay"), rectPx(12, 12, w - 24, h - 12 - 64));
        place(R("transport"), rectPx(12, h - 8 - kTransportH, w - 24, kTransportH));
        exitButton_->setGeometry(rectPx(w - 12 - 40, 38, 40, 40));
        exitButton_->show();
        exitButton_->raise();
    } else if (model_->compact()) {
        ambient_->show();
        exitButton_->hide();
        const double tlH = v.compactTimeline.pick(v.splits.timelineCompact);
        // The height comes from the tween, so when the tool closes the panel shrinks step by step
        // and the preview above grows by the same amount.
        const double panelH = tweenTo(panelTween_, panelOpen_, bool(v.openTool),
                                      v.openTool ? EditorPageLayout::compactPanelMax(h) : 0);
        const bool shortColumn = EditorPageLayout::shortCompact(h);
        // What stands below the preview. With a timeline of 200 and no panel this is 52 + 16 + 200
        // + 8 = 276. A panel adds its height and a gap of 8.
        const double fixedBelow = kCompactTransportH + 16 + tlH + (panelH > 0 ? panelH + 8 : 0) + 8;
        // The preview takes what is left. With a height of 800 and 276 below, it gets 800 - 12 -
        // 64 - 52 - 12 - 276 = 384, and the column then ends at 724, exactly where the tool bar
        // starts.
        const double previewH = shortColumn ? EditorPageLayout::shortPreviewHeight(h)
                                            : std::max(0.0, h - 12 - kCompactToolBarH - kCompactTopBarH - 12 - fixedBelow);
        // The short column keeps its natural heights and scrolls as one piece.
        const double naturalBar = kCompactTopBarH + previewH + 12 + fixedBelow;
        // On a short page the tool bar follows the content when that needs more room. With a
        // height of 400, a preview of 160 and 276 below it, the bar starts at 500 instead of 324,
        // and the page can scroll by 500 + 64 + 12 - 400 = 176.
        const double barTop = shortColumn ? std::max(h - 12 - kCompactToolBarH, naturalBar) : h - 12 - kCompactToolBarH;
        compactScrollMax_ = shortColumn ? std::max(0.0, barTop + kCompactToolBarH + 12 - h) : 0.0;
        // The limit shrinks when the window grows or the panel closes, so the old offset is pulled
        // back into range. In a column that is not short the limit is 0, which also resets the
        // offset.
        compactScroll_ = std::clamp(compactScroll_, 0.0, compactScrollMax_);
        const double bottom = barTop - compactScroll_;
        double y = -compactScroll_;
        place(R("topbar"), rectPx(0, y, w, kCompactTopBarH));
        y += kCompactTopBarH;
        // The preview starts 6 units down and the step after it adds 12 to its height, so 6 units
        // stay free above and below.
        place(R("preview"), rectPx(16, y + 6, w - 32, previewH));
        place(R("rail-overlay"), rectPx(16, y + 6, w - 32, previewH));
        y += previewH + 12;
        place(R("transport"), rectPx(0, y, w, kCompactTransportH));
        y += kCompactTransportH;
        place(hCompact_, rectPx(0, y, w, 16));
        y += 16;
        place(compactTimelineCard_, rectPx(8, y, w - 16, tlH));
        place(timeline_, rectPx(8, y, w - 16, tlH));
        y += tlH + 8;
        // Below one unit the panel is not placed and so gets hidden. During closing it stays on
        // show until the tween has nearly reached 0.
        if (panelH >= 1) {
            place(compactPanelCard_, rectPx(8, y, w - 16, panelH));
            place(R("tool-panel"), rectPx(8, y, w - 16, panelH));
        }
        place(compactToolCard_, rectPx(8, bottom, w - 16, kCompactToolBarH));
        place(R("compact-toolbar"), rectPx(8, bottom, w - 16, kCompactToolBarH));
    } else {
        ambient_->show();
        exitButton_->hide();
        const bool three = model_->threeColumns();
        const double L = 12, Rt = w - 12, T = 42, B = h - 12;
        const double tlH = v.desktopTimeline.pick(v.splits.timelineDesktop);
        // The timeline card holds the toolbar, a rule of one unit and the timeline. With a
        // timeline of 240 it is 281 high; on a page 900 high it starts at 607, and the row above
        // gets 607 - 12 - 42 = 553.
        const double cardH = kToolbarH + 1 + tlH;
        const double cardTop = B - cardH;
        place(timelineCard_, rectPx(L, cardTop, Rt - L, cardH));
        place(R("toolbar"), rectPx(L, cardTop, Rt - L, kToolbarH));
        place(timelineLine_, rectPx(L, cardTop + kToolbarH, Rt - L, 1));
        place(timeline_, rectPx(L, cardTop + kToolbarH + 1, Rt - L, tlH));
        place(hDesktop_, rectPx(L, cardTop - 12, Rt - L, 12));
        const double rowTop = T, rowH = std::max(0.0, cardTop - 12 - T);
        double x = L;
        const bool railOn = readPref(container_, prefs::editorToolRail);
        const double railW = tweenTo(railTween_, railOn_, railOn, railOn ? kRailW : 0);
        if (railW >= 1) {
            // The rail keeps its width and slides in from the left as its column grows.
            place(R("tool-rail"), rectPx(x + railW - kRailW, rowTop, kRailW, rowH));
            // The gap of 10 grows along with the rail, so the columns do not jump at the end. At
            // half width, 28, they move by 28 * 66 / 56 = 33; at the full 56 they move by 66, the
            // rail and its gap.
            x += railW * (kRailW + 10) / kRailW;
        }
        const double leftW = v.leftWidth;
        place(leftCard_, rectPx(x, rowTop, leftW, rowH));
        // The library strip is as tall as its rows at this width.
        const int natural = R("library")->heightForWidth(px(leftW));
        const double libH = natural > 0 ? natural / KvScale::factor() : kLibraryH;
        place(R("library"), rectPx(x, rowTop, leftW, libH));
        place(divider_, rectPx(x + 12, rowTop + libH + 8, leftW - 24, 1));
        // The 17 units are a gap of 8, the rule of 1 and another gap of 8.
        const QRect panelArea = rectPx(x, rowTop + libH + 17, leftW, std::max(0.0, rowH - libH - 17));
        // One area, three uses, in this order: an open tool wins, then the inspector if there is
        // no right column for it and something is selected, then the hint text.
        if (v.openTool)
            place(R("tool-panel"), panelArea);
        else if (!three && hasSelection)
            place(R("inspector"), panelArea);
        else
            place(emptyText_, panelArea.adjusted(px(16), 0, -px(16), 0));
        x += leftW;
        place(hLeft_, rectPx(x, rowTop, 10, rowH));
        x += 10;
        double centreRight = Rt;
        if (three) {
            const double rightW = v.rightWidth;
            place(rightCard_, rectPx(Rt - rightW, rowTop, rightW, rowH));
            // The header takes 42 units at the top of the card. Unlike in the two-column layout,
            // the inspector is placed here even with nothing selected.
            place(R("inspector"), rectPx(Rt - rightW, rowTop + 36 + 6, rightW, std::max(0.0, rowH - 42)));
            if (hasSelection) place(inspectorClose_, rectPx(Rt - 12 - 24, rowTop + 6, 24, 24));
            // The card's header names what the inspector edits, cut with an ellipsis.
            const double titleW = std::max(0.0, rightW - 14 - (hasSelection ? 12 + 24 + 8 : 12));
            const QString title = state ? inspectorTitle(L10n::of(), *state) : QString();
            // Font metrics measure in device pixels, so the limit is converted before the text is
            // cut.
            inspectorTitle_->setText(QFontMetrics(inspectorTitle_->font()).elidedText(title, Qt::ElideRight, px(titleW)));
            place(inspectorTitle_, rectPx(Rt - rightW + 14, rowTop + 6, titleW, 24));
            place(hRight_, rectPx(Rt - rightW - 10, rowTop, 10, rowH));
            centreRight = Rt - rightW - 10;
        }
        const double cw = std::max(0.0, centreRight - x);
        place(R("topbar"), rectPx(x, rowTop, cw, kTopBarH));
        const double previewTop = rowTop + kTopBarH + 4;
        // The 8 is made of two gaps of 4, above and below the preview. In a row of 553 the preview
        // gets 553 - 48 - 8 - 44 = 453.
        const double previewH = std::max(0.0, rowH - kTopBarH - 8 - kTransportH);
        place(R("preview"), rectPx(x, previewTop, cw, previewH));
        place(R("rail-overlay"), rectPx(x, previewTop, cw, previewH));
        place(R("transport"), rectPx(x, previewTop + previewH + 4, cw, kTransportH));
    }
    // Decides visibility for the body's direct children only; what lies inside a region is its own
    // affair. A new direct child of body_ has to be placed by some mode above, or it stays hidden.
    for (QWidget* c : body_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->setVisible(shown.count(c) > 0);
    // Cards behind, regions above them, handles on top.
    for (Glass* g : {leftCard_, rightCard_, timelineCard_, compactTimelineCard_, compactPanelCard_, compactToolCard_})
        g->lower();
    // Raised so that a handle gets the pointer along its whole strip, even where a neighbouring
    // region touches it.
    for (SplitHandle* s : {hDesktop_, hCompact_, hLeft_, hRight_}) s->raise();
    // Raised last, so the overlay lies above the preview, which has the same rectangle, and above
    // the handles too.
    regions_.at("rail-overlay")->raise();
    inLayout_ = false;
    update();
}

// Regions are listed under their region name, cards and handles under their object name. body_
// fills the page from its top left corner, so its children's geometry and that of the exit button
// share the same coordinates.
std::map<std::string, QRect> EditorScreen::keyedRects() const {
    std::map<std::string, QRect> out;
    for (const auto& [name, w] : regions_)
        if (w->isVisible()) out[name] = w->geometry();
    for (QWidget* w : {static_cast<QWidget*>(hDesktop_), static_cast<QWidget*>(hCompact_), static_cast<QWidget*>(hLeft_),
                       static_cast<QWidget*>(hRight_), static_cast<QWidget*>(leftCard_),
                       static_cast<QWidget*>(rightCard_), static_cast<QWidget*>(timelineCard_), exitButton_})
        if (w && w->isVisible()) out[w->objectName().toStdString()] = w->geometry();
    return out;
}

// ---- drops ----

namespace editor_screen_impl {
namespace {

// Links to web addresses are skipped, so a drag that carries nothing else gives an empty list, and
// the drag handlers turn it away.
std::vector<std::string> localFiles(const QMimeData* mime) {
    std::vector<std::string> out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toStdString());
    return out;
}

}  // namespace
}  // namespace editor_screen_impl

// Used for enter, move and drop alike, so the drop lands where the last hint was shown. It does
// more than look up: it moves the timeline's drop hint, updates the overlay and gives a tap when
// the zone changes.
EditorPageModel::DropPlace EditorScreen::dropPlaceAt(QPointF pos) {
    EditorPageModel::DropPlace place;
    QRectF box = rect();
    DropZone zone = DropZone::other;
    auto inside = [&](QWidget* w) { return w && w->isVisible() && QRectF(w->geometry()).contains(pos); };
    QWidget* canvas = regions_.at("preview");
    if (inside(timeline_)) {
        zone = DropZone::timeline;
        const QPointF local = pos - QPointF(timeline_->geometry().topLeft());
        // The controller expects a position relative to the timeline. If it finds no spot there,
        // the zone is still the timeline but place.at stays empty.
        if (auto info = drop_->resolve(local))
            place.at = EditorDropAt{.at = info->at, .main = info->main, .track = info->track,
                                    .newTrackAt = info->newTrackAt ? std::optional<std::int64_t>(*info->newTrackAt)
                                                                   : std::nullopt,
                                    .kind = info->kind};
        drop_->hover(local);
        box = timeline_->geometry();
    } else {
        // Off the timeline its hint has to be cleared, or it would stay at the last spot the drag
        // passed.
        drop_->hover(std::nullopt);
        if (inside(canvas)) {
            zone = DropZone::canvas;
            const QRectF c = canvas->geometry();
            // A fraction of the preview from 0 to 1, independent of its size on screen: with the
            // left edge at 100 and a width of 400, a drop at 300 gives 0.5. The lower bound of 1
            // avoids dividing by zero for a preview without size.
            place.canvasPoint = std::make_pair(std::clamp((pos.x() - c.left()) / std::max(1.0, c.width()), 0.0, 1.0),
                                               std::clamp((pos.y() - c.top()) / std::max(1.0, c.height()), 0.0, 1.0));
            box = c;
        } else if (inside(leftCard_)) {
            zone = DropZone::library;
            box = leftCard_->geometry();
        }
    }
    // Move events arrive all the time, so the tap is tied to a change of zone. dropZone_ is empty
    // before a drag, which makes the first zone entered count as a change.
    if (zone != dropZone_) Haptics::tap();
    dropZone_ = zone;
    place.zone = zone;
    dropOverlay_->show(zone, box, pos);
    return place;
}

void EditorScreen::dropLeave() {
    drop_->hover(std::nullopt);
    // Nothing is cleared unless a drag was being shown, so a second call has no further effect on
    // the overlay.
    if (dropZone_) {
        dropZone_.reset();
        dropOverlay_->clear();
    }
}

void EditorScreen::dragEnterEvent(QDragEnterEvent* e) {
    // A drag that is not accepted on entering gets no hint here, and Qt then does not offer this
    // page the drop.
    if (model_->view().fullScreen || localFiles(e->mimeData()).empty()) return;
    e->acceptProposedAction();
    (void)dropPlaceAt(e->position());
}

void EditorScreen::dragMoveEvent(QDragMoveEvent* e) {
    if (model_->view().fullScreen || localFiles(e->mimeData()).empty()) return;
    e->acceptProposedAction();
    (void)dropPlaceAt(e->position());
}

void EditorScreen::dragLeaveEvent(QDragLeaveEvent*) { dropLeave(); }

void EditorScreen::dropEvent(QDropEvent* e) {
    auto files = localFiles(e->mimeData());
    if (files.empty() || model_->view().fullScreen) return;
    e->acceptProposedAction();
    const auto place = dropPlaceAt(e->position());
    // Comes after the place has been worked out, because that call shows the overlay and sets the
    // hint again, and before the files are taken in, so neither stays on screen in the meantime.
    dropLeave();
    unawaited(model_->dropFiles(std::move(files), place));
}

}  // namespace tessaro
