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
struct LibSound;

struct PanelSlots {
    using ForLayer = std::function<QWidget*(EditorScreen& page, const std::string& layerId, QWidget* parent)>;
    using ForClip = std::function<QWidget*(EditorScreen& page, int clipIndex, QWidget* parent)>;
    using Plain = std::function<QWidget*(EditorScreen& page, QWidget* parent)>;

    ForLayer textInspector, imageInspector, layerColorTab, animationEditor, replaceElementSection;
    ForClip clipInspector, clipColorTab;
    Plain textTemplatesGrid, shapeLibraryGrid, effectsToolPanel;
    ForClip clipDangerActions;
    // The sound library list: the type it opens on ("sfx" or "music"), the list's height, and
    // what to do with an added sound and its media reference.
    using SoundAdded = std::function<void(const LibSound& sound, const std::string& ref)>;
    std::function<QWidget*(EditorScreen& page, const std::string& type, int listHeight, SoundAdded onAdd,
                           QWidget* parent)>
        soundLibraryPanel;
    // The audio layer inspector (also shown on top of the audio tool panel).
    ForLayer audioInspector;
    // The effects library in clip mode for the clip inspector's clip (its index on the main track).
    ForClip clipEffectsToolPanel;
};

PanelSlots& panelSlots();

// The placeholder an empty slot shows: objectName "slot-<name>".
QWidget* slotPlaceholder(const QString& name, QWidget* parent);

}  // namespace tessaro
