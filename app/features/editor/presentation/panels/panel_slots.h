// Panels one part of the editor shows inside another's (an inspector inside a
// tool panel, a colour tab inside an inspector). Each is filled by the feature
// that builds it; an empty one shows a "slot-<Name>" placeholder.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace tessaro {

class EditorScreen;

struct PanelSlots {
    using ForLayer = std::function<QWidget*(EditorScreen& page, const std::string& layerId, QWidget* parent)>;
    using ForClip = std::function<QWidget*(EditorScreen& page, int clipIndex, QWidget* parent)>;
    using Plain = std::function<QWidget*(EditorScreen& page, QWidget* parent)>;

    ForLayer textInspector, imageInspector, layerColorTab, animationEditor, replaceElementSection;
    ForClip clipInspector, clipColorTab;
    Plain textTemplatesGrid, shapeLibraryGrid, effectsToolPanel;
    ForClip clipDangerActions;
};

PanelSlots& panelSlots();

// The placeholder an empty slot shows: objectName "slot-<name>".
QWidget* slotPlaceholder(const QString& name, QWidget* parent);

}  // namespace tessaro
