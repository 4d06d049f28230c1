/*
 * Plugs four panel factories into the shared PanelSlots, so code holding the slots can build these
 * panels without including their headers. installInspectorPanels2() has to run before those slots
 * are used.
 */
#include "features/editor/presentation/panels/layer_inspectors.h"

#include "features/editor/presentation/panels/animation_editor.h"
#include "features/editor/presentation/panels/audio_inspector.h"
#include "features/editor/presentation/panels/image_inspector.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/panels/shape_library.h"

namespace tessaro {

void installInspectorPanels2() {
    PanelSlots& s = panelSlots();
    // A factory may return null, and the lambda then hands back a placeholder labelled with the
    // slot's name. The shape library grid below has no such fallback: its result goes to the
    // caller as it is.
    s.animationEditor = [](EditorScreen& page, const std::string& layerId, QWidget* parent) -> QWidget* {
        QWidget* w = makeAnimationEditor(page, layerId, parent);
        return w ? w : slotPlaceholder(QStringLiteral("animationEditor"), parent);
    };
    s.imageInspector = [](EditorScreen& page, const std::string& layerId, QWidget* parent) -> QWidget* {
        QWidget* w = makeImageInspector(page, layerId, parent);
        return w ? w : slotPlaceholder(QStringLiteral("imageInspector"), parent);
    };
    s.audioInspector = [](EditorScreen& page, const std::string& layerId, QWidget* parent) -> QWidget* {
        QWidget* w = makeAudioInspector(page, layerId, parent);
        return w ? w : slotPlaceholder(QStringLiteral("audioInspector"), parent);
    };
    s.shapeLibraryGrid = [](EditorScreen& page, QWidget* parent) -> QWidget* { return makeShapeLibraryGrid(page, parent); };
}

}  // namespace tessaro
