// How the features are wired. The folders layer as model → core → features → app → host, each
// including only what lies below it. The features in turn, lowest first: engine, captions,
// projects, shell, account, effects, layers, brand, catalog, export, settings, sfx, editor, ai,
// autocut, processing, splash; each includes only those before it (tools/feature_deps.py --check
// fails on any include against this order). What several features share lives below them: the
// document in model/, the panel and settings kits and the colour picker in core/ui/, the web
// service's client, failure texts and the own AI keys in account. A screen that shows another
// feature's widget, or reads a later feature's state, does not include it: it asks a seam it was
// handed. SettingsParts (core/settings_parts.h) gives the settings screen the account section and
// the shortcuts editor; HomeParts (the projects' home_parts.h) gives the home screen the running
// generations' tiles and the automatic edit's montage; EditorPanels (the editor's
// editor_panels.h) gives the editor page its regions, the panel of each tool, the panels shown
// inside others (inspectors, colour tabs, the effects and sound libraries, the AI tool panel) and
// its sheets; ExportSheetDeps gives the export sheet the open editor's project. This file
// implements them, once, knowing every feature (project_store.cpp makes the project store, whose
// loads fetch the sounds); TessaroRoot owns them and hands them to the pages it builds, and its
// buildPage names the page of every route. A panel added to a seam does not compile until it is
// built here; a test builds the seam it needs: these classes, or a double of its own.
#pragma once

#include "core/settings_parts.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/projects/presentation/home_parts.h"

namespace tessaro {

class DesktopHost;

class AppSettingsParts final : public SettingsParts {
public:
    QWidget* accountSection(tk::ProviderContainer& container, QWidget* parent) override;
    QWidget* shortcutsEditor(tk::ProviderContainer& container, QWidget* parent) override;
};

// The home screen's running generations and montage: the automatic edit's sheet and run.
class AppHomeParts final : public HomeParts {
public:
    std::unique_ptr<HomeLeadingTiles> leadingTiles(QWidget* grid, tk::ProviderContainer& container, tk::Router& router,
                                                   std::function<void()> changed) override;
    QCoro::Task<> montage(QWidget* home, tk::ProviderContainer& container, tk::Router& router) override;
    QCoro::Task<> montageSheet(QWidget* home) override;
    QCoro::Task<> montageRun(QWidget* home, tk::ProviderContainer& container, tk::Router& router, Json map) override;
};

// The editor page's regions, tool panels, nested panels and sheets. Not final: a test may
// replace one sheet and keep the rest.
class AppEditorPanels : public EditorPanels {
public:
    // `host` feeds the top bar's resource meter; without one the meter is left out.
    explicit AppEditorPanels(DesktopHost* host) : host_(host) {}

    QWidget* topBar(EditorScreen& page, QWidget* parent) override;
    QWidget* transport(EditorScreen& page, QWidget* parent) override;
    QWidget* toolbar(EditorScreen& page, QWidget* parent) override;
    QWidget* compactToolBar(EditorScreen& page, QWidget* parent) override;
    QWidget* toolRail(EditorScreen& page, QWidget* parent) override;
    QWidget* railOverlay(EditorScreen& page, QWidget* parent) override;
    QWidget* library(EditorScreen& page, QWidget* parent) override;
    QWidget* preview(EditorScreen& page, QWidget* parent) override;
    QWidget* toolPanelRegion(EditorScreen& page, QWidget* parent) override;
    QWidget* inspector(EditorScreen& page, QWidget* parent) override;

    QWidget* toolPanel(EditorTool tool, EditorScreen& page, QWidget* parent) override;

    QWidget* textInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* imageInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* audioInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* animationEditor(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* layerColorTab(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* replaceElementSection(EditorScreen& page, const std::string& layerId, QWidget* parent) override;
    QWidget* clipInspector(EditorScreen& page, int clipIndex, QWidget* parent) override;
    QWidget* clipDangerActions(EditorScreen& page, int clipIndex, QWidget* parent) override;
    QWidget* clipColorTab(EditorScreen& page, int clipIndex, QWidget* parent) override;
    QWidget* clipEffectsToolPanel(EditorScreen& page, int clipIndex, QWidget* parent) override;
    QWidget* textTemplatesGrid(EditorScreen& page, QWidget* parent) override;
    QWidget* shapeLibraryGrid(EditorScreen& page, QWidget* parent) override;
    QWidget* soundLibraryPanel(EditorScreen& page, const std::string& type, int listHeight, SoundAdded onAdd,
                               QWidget* parent) override;

    void exportSheet(EditorScreen& page) override;
    void exportSheetAuto(EditorScreen& page, const std::optional<Json>& options) override;
    void packageExport(EditorScreen& page) override;
    void projectInfo(EditorScreen& page) override;
    void relink(EditorScreen& page) override;
    void settings(EditorScreen& page) override;
    void shortcuts(EditorScreen& page) override;
    void trackGrade(EditorScreen& page, const std::string& trackId) override;

private:
    DesktopHost* host_;
};

}  // namespace tessaro
