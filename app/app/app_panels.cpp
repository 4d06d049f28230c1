/*
 * Supplies the settings, home and editor screens with widgets and sheets that belong to other
 * features. Most methods hand the page, or just its container and project id, to one constructor
 * or builder. Where a panel or sheet needs more, small helpers first pack the page's state into an
 * environment or callbacks, some of which read live values at the time they are called. The relink
 * and montage flows are coroutines that wait for a sheet and act on its result, so they must allow
 * for the page or home widget disappearing in the meantime.
 */
#include "app/app_panels.h"

#include <QPointer>

#include "core/commands.h"
#include "features/account/presentation/account_section.h"
#include "features/ai/presentation/ai_tool_panel.h"
#include "features/ai/presentation/generating_tile.h"
#include "features/ai/presentation/replace_element_section.h"
#include "features/autocut/presentation/montage_screens.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/editor_export_source.h"
#include "features/editor/application/editor_page_player.h"
#include "core/ui/library_drag.h"
#include "features/editor/presentation/editor_regions.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/audio_inspector.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "features/editor/presentation/panels/image_inspector.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/media_bin.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/shape_library.h"
#include "features/editor/presentation/panels/stickers_panel.h"
#include "features/editor/presentation/panels/text_tool_panel.h"
#include "features/editor/presentation/panels/tool_panels/tool_panel_host.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/editor/presentation/panels/content_tool_panels.h"
#include "features/editor/presentation/shortcuts_editor.h"
#include "features/editor/presentation/grade_targets.h"
#include "features/export/presentation/export_sheet.h"
#include "features/projects/data/tessaro_package.h"
#include "features/projects/domain/project_repository.h"
#include "features/projects/presentation/package_sheets.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/sfx/data/sound_library_provider.h"
#include "features/sfx/presentation/sound_library_panel.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/router/router.h"

namespace tessaro {

QWidget* AppSettingsParts::accountSection(tk::ProviderContainer& container, QWidget* parent) {
    return new AccountSection(container, parent);
}

QWidget* AppSettingsParts::shortcutsEditor(tk::ProviderContainer& container, QWidget* parent) {
    return new ShortcutsEditor(container, false, parent);
}

namespace {

// The AI panel of one editor page: its project, playhead and router.
AiTabEnv aiTabEnvOf(EditorScreen& page) {
    // The container, project id and router are fixed when the panel is built, while the playhead
    // is asked anew on each call. The container is kept as a plain pointer and has to outlive the
    // panel that uses this environment.
    AiTabEnv env;
    env.container = &page.container();
    env.projectId = page.projectId();
    env.router = page.router();
    // A QPointer turns null only when destruction reaches the QWidget base, after the members of
    // EditorScreen are already gone. The model's alive flag is therefore tested as well, held
    // weakly so that the closure does not prolong its life.
    QPointer<EditorScreen> pg(&page);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    env.playhead = [pg, alive]() -> std::int64_t {
        auto a = alive.lock();
        // An expired flag, a flag set to false and a deleted page all report position 0. The
        // expired case must be tested first, because *a would otherwise dereference null.
        if (!a || !*a || !pg) return 0;
        return pg->playerHandle().position();
    };
    return env;
}

// Saves what a project sheet changed through the page's controller.
std::function<void(ProjectPtr)> saveThrough(EditorScreen& page) {
    // The callback holds the controller, not the page, so it may only be called while that
    // controller exists.
    EditorController* c = &page.controller();
    return [c](ProjectPtr p) {
        // A null project commits nothing.
        if (p) c->commit(p);
    };
}

// The page is taken as a QPointer by value: the copy lives in the coroutine frame and turns null
// if the page is closed while the sheet is open. Everything needed after the wait is fetched
// before it, so the code after the sheet does not touch the page.
QCoro::Task<> relinkProject(QPointer<EditorScreen> page) {
    if (!page) co_return;
    const ProjectPtr project = page->controller().project();
    const auto repo = page->controller().services().repository;
    // With no project loaded or no repository there is nothing to relink, and the flow ends
    // without showing a sheet.
    if (!project || !repo) co_return;
    tk::Router* router = page->router();
    const std::string id = page->projectId();
    auto missing = TessaroPackage::missingMedia(project);
    // Saving goes straight to the repository, not through the controller's commit. The captured
    // repo lives in the closure and not in the frame of the coroutine it starts, so the
    // ProjectSave object must be kept until the returned task has finished.
    ProjectSave save = [repo](ProjectPtr p) -> QCoro::Task<> { co_await repo->save(std::move(p)); };
    const bool opening = false;
    // A null result means there is no relinked project, and the editor then stays on its present
    // route.
    const ProjectPtr relinked =
        co_await showRelinkSheet(page, repo, project, std::move(missing), std::move(save), opening);
    // The page reopens over the saved project so the player loads the new paths.
    if (relinked && router) router->replace("/editor/" + id);
}

}  // namespace

// Only the top bar is given host_; the other regions are built from the page alone.
QWidget* AppEditorPanels::topBar(EditorScreen& page, QWidget* parent) { return buildTopBarRegion(page, host_, parent); }
QWidget* AppEditorPanels::transport(EditorScreen& page, QWidget* parent) { return buildTransportRegion(page, parent); }
QWidget* AppEditorPanels::toolbar(EditorScreen& page, QWidget* parent) { return buildToolbarRegion(page, parent); }
QWidget* AppEditorPanels::compactToolBar(EditorScreen& page, QWidget* parent) {
    return buildCompactToolBarRegion(page, parent);
}
QWidget* AppEditorPanels::toolRail(EditorScreen& page, QWidget* parent) { return buildToolRailRegion(page, parent); }
QWidget* AppEditorPanels::railOverlay(EditorScreen& page, QWidget* parent) {
    return buildRailOverlayRegion(page, parent);
}
QWidget* AppEditorPanels::library(EditorScreen& page, QWidget* parent) { return buildLibraryRegion(page, parent); }
QWidget* AppEditorPanels::preview(EditorScreen& page, QWidget* parent) { return buildPreviewRegion(page, parent); }
QWidget* AppEditorPanels::toolPanelRegion(EditorScreen& page, QWidget* parent) { return new ToolPanel(page, parent); }
QWidget* AppEditorPanels::inspector(EditorScreen& page, QWidget* parent) { return new SelectionInspector(page, parent); }

// There is no default label, so a compiler that warns about unhandled enumerators will point here
// when a tool is added. Panels that don't take the page itself get an environment made from it;
// the AI tool starts on its assistant tab.
QWidget* AppEditorPanels::toolPanel(EditorTool tool, EditorScreen& page, QWidget* parent) {
    switch (tool) {
        case EditorTool::media: return new MediaToolPanel(toolPanelEnvOf(page), parent);
        case EditorTool::ai: return new AiToolPanel(aiTabEnvOf(page), AiTab::assistant, parent);
        case EditorTool::cut: return new CutPanel(page, parent);
        case EditorTool::transitions: return new TransitionsToolPanel(page, parent);
        case EditorTool::captions: return new CaptionsPanel(page, parent);
        case EditorTool::text: return new TextToolPanel(toolPanelEnvOf(page), parent);
        case EditorTool::effects: return buildEffectsToolPanel(page, parent);
        case EditorTool::stickers: return new StickersToolPanel(toolPanelEnvOf(page), parent);
        case EditorTool::audio: return buildAudioToolPanel(page, parent);
        case EditorTool::speed: return new SpeedToolPanel(page, parent);
        case EditorTool::brand: return buildBrandToolPanel(page, parent);
        case EditorTool::format: return new FormatPanel(page, parent);
        case EditorTool::reframe: return new ReframePanel(page, parent);
        case EditorTool::background: return new BackgroundPanel(page, parent);
    }
    // Reached only for a value without a case above, so a caller has to be ready for null.
    return nullptr;
}

QWidget* AppEditorPanels::textInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    return buildTextInspector(page, layerId, parent);
}

QWidget* AppEditorPanels::imageInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    QWidget* w = makeImageInspector(page, layerId, parent);
    // makeImageInspector may return null, for which a placeholder carrying the slot's name takes
    // its place. The audio inspector and the animation editor below follow the same pattern.
    return w ? w : slotPlaceholder(QStringLiteral("imageInspector"), parent);
}

QWidget* AppEditorPanels::audioInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    QWidget* w = makeAudioInspector(page, layerId, parent);
    return w ? w : slotPlaceholder(QStringLiteral("audioInspector"), parent);
}

QWidget* AppEditorPanels::animationEditor(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    QWidget* w = makeAnimationEditor(page, layerId, parent);
    return w ? w : slotPlaceholder(QStringLiteral("animationEditor"), parent);
}

QWidget* AppEditorPanels::layerColorTab(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    // The colour tabs, here and for clips, get the container and project id instead of the page,
    // so they find the project through the container.
    return makeLayerColorTab(page.container(), page.projectId(), layerId, parent);
}

QWidget* AppEditorPanels::replaceElementSection(EditorScreen& page, const std::string& layerId, QWidget* parent) {
    return new ReplaceElementSection(page.container(), page.projectId(), layerId, parent);
}

// Clips are addressed by an integer index where layers have a string id; the index is passed on
// without a range check.
QWidget* AppEditorPanels::clipInspector(EditorScreen& page, int clipIndex, QWidget* parent) {
    return buildClipInspector(page, clipIndex, parent);
}

QWidget* AppEditorPanels::clipDangerActions(EditorScreen& page, int clipIndex, QWidget* parent) {
    return buildClipDangerActions(page, clipIndex, parent);
}

QWidget* AppEditorPanels::clipColorTab(EditorScreen& page, int clipIndex, QWidget* parent) {
    return makeClipColorTab(page.container(), page.projectId(), clipIndex, parent);
}

QWidget* AppEditorPanels::clipEffectsToolPanel(EditorScreen& page, int clipIndex, QWidget* parent) {
    return buildClipEffectsLibrary(page, clipIndex, parent);
}

QWidget* AppEditorPanels::textTemplatesGrid(EditorScreen& page, QWidget* parent) {
    return buildTextTemplatesGrid(page, parent);
}

QWidget* AppEditorPanels::shapeLibraryGrid(EditorScreen& page, QWidget* parent) {
    return makeShapeLibraryGrid(page, parent);
}

QWidget* AppEditorPanels::soundLibraryPanel(EditorScreen& page, const std::string& type, int listHeight,
                                            SoundAdded onAdd, QWidget* parent) {
    // The repository is read once, when the panel is built; a later change of the provider's value
    // is not followed from here.
    auto repo = page.container().read(soundLibraryProvider);
    // This is the address of the notifier the container hands out, not a copy. The panel thus
    // shares the drop-valid state with everything else that uses this provider in the same
    // container, which must outlive the panel.
    auto* valid = &page.container().notifier(libraryDropValidProvider);
    // Designated initializers must keep the order in which Options declares its fields, or the
    // code does not compile.
    SoundLibraryPanel::Options o{.type = type, .listHeight = listHeight, .onAdd = std::move(onAdd)};
    return new SoundLibraryPanel(SoundLibraryPanel::Deps::overRepo(std::move(repo), valid), std::move(o), parent);
}

namespace {

// Shared by the manual and the automatic export sheet, so both take their project from the same
// source.
ExportSheetDeps exportSheetDeps(tk::ProviderContainer& container, const std::string& projectId) {
    ExportSheetDeps deps;
    deps.project = editorExportSource(container, projectId);
    tk::ProviderContainer* c = &container;
    // The setting is read when the sheet asks, so a change made after the sheet was opened still
    // counts. The container is captured as a pointer and must stay alive as long as the callback.
    deps.deviceShare = [c] { return c->read(appSettingsProvider).deviceShare; };
    return deps;
}

}  // namespace

// Makes the same call as exportSheetAuto, but with the flag false and no preset options.
void AppEditorPanels::exportSheet(EditorScreen& page) {
    showExportSheet(&page, page.container(), page.projectId(), false, std::nullopt,
                    exportSheetDeps(page.container(), page.projectId()));
}

void AppEditorPanels::exportSheetAuto(EditorScreen& page, const std::optional<Json>& options) {
    showExportSheet(&page, page.container(), page.projectId(), true, options,
                    exportSheetDeps(page.container(), page.projectId()));
}

// Nothing opens while no project is loaded. The sheet works on the project as it is now, and what
// it changes goes back through the controller's commit.
void AppEditorPanels::packageExport(EditorScreen& page) {
    if (const ProjectPtr p = page.controller().project()) showPackageExportSheet(&page, p, saveThrough(page));
}

void AppEditorPanels::projectInfo(EditorScreen& page) {
    if (const ProjectPtr p = page.controller().project()) showProjectInfoSheet(&page, p, saveThrough(page));
}

// Starts the relink flow and returns without waiting for it, so the caller learns nothing of its
// outcome.
void AppEditorPanels::relink(EditorScreen& page) { unawaited(relinkProject(QPointer<EditorScreen>(&page))); }

// The page is not needed, as the request goes through the application-wide registry. If no
// openSettings command is registered, the call does nothing.
void AppEditorPanels::settings(EditorScreen&) {
    // The root decides between the dialog over the editor and the pushed page.
    if (auto& open = AppCommands::instance().openSettings) open();
}

void AppEditorPanels::shortcuts(EditorScreen& page) { showShortcutsSheet(&page, page.container()); }

void AppEditorPanels::trackGrade(EditorScreen& page, const std::string& trackId) {
    showTrackGradeSheet(&page, page.container(), page.projectId(), trackId);
}

// --- HomeParts ------------------------------------------------------------

std::unique_ptr<HomeLeadingTiles> AppHomeParts::leadingTiles(QWidget* grid, tk::ProviderContainer& container,
                                                             tk::Router& router, std::function<void()> changed) {
    // The unique_ptr makes the caller the owner of the tiles object; the grid is only passed in.
    return std::make_unique<GenerationTiles>(grid, container, router, std::move(changed));
}

// The coroutine keeps the container and router as references, so both must outlive the wait for
// the sheet and the montage after it.
QCoro::Task<> AppHomeParts::montage(QWidget* home, tk::ProviderContainer& container, tk::Router& router) {
    // The home widget can be destroyed while the sheet is open, and the plain pointer would not
    // show it.
    QPointer<QWidget> alive(home);
    auto showing = showMontageSheet(home);
    std::optional<MontageSheetResult> picked = co_await std::move(showing);
    // Ends without starting a montage if the sheet gave no result or the home widget is gone. This
    // test must come before home is used again.
    if (!picked || !alive) co_return;
    // The sheet's result is a pair: first is the montage request, second the chosen media.
    auto starting = startMontage(home, container, router, std::move(picked->first), std::move(picked->second));
    co_await std::move(starting);
}

// Only shows the sheet: the choice is discarded and no montage starts.
QCoro::Task<> AppHomeParts::montageSheet(QWidget* home) {
    auto showing = showMontageSheet(home);
    (void)co_await std::move(showing);
}

// Runs a montage without the sheet, taking its choices from JSON and replacing unusable values by
// defaults. For {"t": 5, "cutout": "yes", "media": ["a.mp4", 3]} the template is "vlog", cutout is
// false and the media are "a.mp4" and "3".
QCoro::Task<> AppHomeParts::montageRun(QWidget* home, tk::ProviderContainer& container, tk::Router& router,
                                       Json map) {
    MontageRequest request;
    // contains() is tested first because operator[] on a non-const object would insert a missing
    // key. It is also false for JSON that is not an object, which then gets the defaults.
    request.templateId = map.contains("t") && map["t"].is_string() ? map["t"].get<std::string>() : "vlog";
    request.cutout = map.contains("cutout") && map["cutout"].is_boolean() && map["cutout"].get<bool>();
    std::vector<std::string> media;
    // A missing "media" or one that is not an array leaves the list empty, and startMontage is
    // still called. Entries that are not strings are kept as their JSON text.
    if (auto it = map.find("media"); it != map.end() && it->is_array())
        for (const auto& item : *it) media.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    auto starting = startMontage(home, container, router, std::move(request), std::move(media));
    co_await std::move(starting);
}

}  // namespace tessaro
