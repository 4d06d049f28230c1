// The drawing tool on the layer canvas: it takes over the canvas's drawing
// hooks while the pen or brush is on, keeps the tool's inputs in step with
// the canvas's, and paints the overlay above the canvas's cached layers.
#pragma once

#include "features/editor/application/drawing_tool.h"
#include "features/editor/presentation/drawing/drawing_painters.h"

#include <QPainter>
#include <QSizeF>

namespace tessaro {

class LayerCanvas;

// The editable path of a canvas: the selected image layer of kind "path" with points,
// unlocked and under the playhead; its box in output pixels.
std::optional<EditablePath> editablePathOf(const LayerCanvasLogic& logic);

class DrawingSurface {
public:
    explicit DrawingSurface(tk::Scheduler& clock);
    ~DrawingSurface();

    // Installs the paint and pointer hooks of `canvas`; the canvas must outlive this.
    void attach(LayerCanvas& canvas);
    DrawingTool& tool() { return tool_; }

    // A key-down while the surface has the focus; false passes it on to the editor's key map.
    bool key(int qtKey) { return tool_.penKey(qtKey); }
    // The canvas's inputs or size changed.
    void sync();
    void paintOverlay(QPainter& p, QSizeF size);
    DrawPainter overlay() const;

private:
    DrawingTool tool_;
    LayerCanvas* canvas_ = nullptr;
    mutable BrushPreview brushPreview_;
};

}  // namespace tessaro
