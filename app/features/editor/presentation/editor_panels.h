// What the editor page shows that is built elsewhere: its regions, the panel of each tool,
// the panels one part shows inside another (an inspector inside a tool panel, a colour tab
// inside an inspector) and the sheets it opens. The app's composition root implements every
// one, so a panel nobody builds does not compile; a test hands the page the panels it needs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/json.h"

class QWidget;

namespace tessaro {

class EditorScreen;
struct LibSound;
enum class EditorTool;

class EditorPanels {
public:
    virtual ~EditorPanels() = default;

    // The page's regions. A null answer (a test's panels) leaves the region's "slot-<name>"
    // placeholder.
    virtual QWidget* topBar(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* transport(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* toolbar(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* compactToolBar(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* toolRail(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* railOverlay(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* library(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* preview(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* toolPanelRegion(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* inspector(EditorScreen& page, QWidget* parent) = 0;

    // The panel the tool-panel region shows for a tool.
    virtual QWidget* toolPanel(EditorTool tool, EditorScreen& page, QWidget* parent) = 0;

    // Panels shown inside others. A null answer leaves a "slot-<name>" placeholder.
    virtual QWidget* textInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    virtual QWidget* imageInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    // The audio layer inspector (also shown on top of the audio tool panel).
    virtual QWidget* audioInspector(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    virtual QWidget* animationEditor(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    virtual QWidget* layerColorTab(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    virtual QWidget* replaceElementSection(EditorScreen& page, const std::string& layerId, QWidget* parent) = 0;
    virtual QWidget* clipInspector(EditorScreen& page, int clipIndex, QWidget* parent) = 0;
    virtual QWidget* clipDangerActions(EditorScreen& page, int clipIndex, QWidget* parent) = 0;
    virtual QWidget* clipColorTab(EditorScreen& page, int clipIndex, QWidget* parent) = 0;
    // The effects library in clip mode for the clip inspector's clip (its index on the main track).
    virtual QWidget* clipEffectsToolPanel(EditorScreen& page, int clipIndex, QWidget* parent) = 0;
    virtual QWidget* textTemplatesGrid(EditorScreen& page, QWidget* parent) = 0;
    virtual QWidget* shapeLibraryGrid(EditorScreen& page, QWidget* parent) = 0;
    // The sound library list: the type it opens on ("sfx" or "music"), the list's height, and
    // what to do with an added sound and its media reference.
    using SoundAdded = std::function<void(const LibSound& sound, const std::string& ref)>;
    virtual QWidget* soundLibraryPanel(EditorScreen& page, const std::string& type, int listHeight, SoundAdded onAdd,
                                       QWidget* parent) = 0;

    // Sheets and dialogs over the page.
    virtual void exportSheet(EditorScreen& page) = 0;
    // The export sheet opened by automation with its settings map.
    virtual void exportSheetAuto(EditorScreen& page, const std::optional<Json>& options) = 0;
    virtual void packageExport(EditorScreen& page) = 0;
    virtual void projectInfo(EditorScreen& page) = 0;
    virtual void relink(EditorScreen& page) = 0;
    virtual void settings(EditorScreen& page) = 0;
    virtual void shortcuts(EditorScreen& page) = 0;
    virtual void trackGrade(EditorScreen& page, const std::string& trackId) = 0;
};

}  // namespace tessaro
