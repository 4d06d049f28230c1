// Seams that build nothing: what a test hands a screen when the parts other features build
// are not what it looks at. Each part stands as its "slot-…" placeholder; the editor's sheets
// other than export do nothing unless the app's commands say otherwise.
#pragma once

#include "core/commands.h"
#include "core/settings_parts.h"
#include "features/editor/application/editor_export_source.h"
#include "features/editor/presentation/editor_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/export/presentation/export_sheet.h"

namespace tessaro_test {

// Both builders ignore the container and the parent they are given and return null, so nothing is
// created here that a caller would have to own or delete. The class holds no state, so one object
// can serve several screens in turn.
class BareSettingsParts : public tessaro::SettingsParts {
public:
    QWidget* accountSection(tk::ProviderContainer&, QWidget*) override { return nullptr; }
    QWidget* shortcutsEditor(tk::ProviderContainer&, QWidget*) override { return nullptr; }
};

// Each method that returns a widget returns null, so code that uses the result has to test it
// first. Only the two export methods and the settings and shortcuts commands do any work. There is
// no state, and every override keeps its signature tied to EditorPanels: a change there stops the
// build here.
class BareEditorPanels : public tessaro::EditorPanels {
public:
    using EditorScreen = tessaro::EditorScreen;
    QWidget* topBar(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* transport(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* toolbar(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* compactToolBar(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* toolRail(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* railOverlay(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* library(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* preview(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* toolPanelRegion(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* inspector(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* toolPanel(tessaro::EditorTool, EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* textInspector(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* imageInspector(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* audioInspector(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* animationEditor(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* layerColorTab(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* replaceElementSection(EditorScreen&, const std::string&, QWidget*) override { return nullptr; }
    QWidget* clipInspector(EditorScreen&, int, QWidget*) override { return nullptr; }
    QWidget* clipDangerActions(EditorScreen&, int, QWidget*) override { return nullptr; }
    QWidget* clipColorTab(EditorScreen&, int, QWidget*) override { return nullptr; }
    QWidget* clipEffectsToolPanel(EditorScreen&, int, QWidget*) override { return nullptr; }
    QWidget* textTemplatesGrid(EditorScreen&, QWidget*) override { return nullptr; }
    QWidget* shapeLibraryGrid(EditorScreen&, QWidget*) override { return nullptr; }
    // The SoundAdded argument is dropped, so a test with these panels never sees it called from
    // here.
    QWidget* soundLibraryPanel(EditorScreen&, const std::string&, int, SoundAdded, QWidget*) override {
        return nullptr;
    }
    // Opens the real export sheet over the page, with false and no options where exportSheetAuto
    // passes true and its options.
    void exportSheet(EditorScreen& page) override {
        tessaro::ExportSheetDeps deps;
        // Only the project source is filled in, from the page's own container and project id; the
        // other members of the deps keep their defaults.
        deps.project = tessaro::editorExportSource(page.container(), page.projectId());
        tessaro::showExportSheet(&page, page.container(), page.projectId(), false, std::nullopt, std::move(deps));
    }
    // The options go on untouched, so an empty optional still opens the sheet with the flag true.
    void exportSheetAuto(EditorScreen& page, const std::optional<tessaro::Json>& options) override {
        tessaro::ExportSheetDeps deps;
        deps.project = tessaro::editorExportSource(page.container(), page.projectId());
        tessaro::showExportSheet(&page, page.container(), page.projectId(), true, options, std::move(deps));
    }
    void packageExport(EditorScreen&) override {}
    void projectInfo(EditorScreen&) override {}
    void relink(EditorScreen&) override {}
    // The command is looked up on each call, not when the panels are made, so a test may set
    // openSettings before or after it builds the screen. When it is unset the call does nothing.
    void settings(EditorScreen&) override {
        if (auto& open = tessaro::AppCommands::instance().openSettings) open();
    }
    // Works as settings does, through showShortcuts.
    void shortcuts(EditorScreen&) override {
        if (auto& show = tessaro::AppCommands::instance().showShortcuts) show();
    }
    void trackGrade(EditorScreen&, const std::string&) override {}
};

}  // namespace tessaro_test
