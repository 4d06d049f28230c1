// The pen and the brush on the editor page's preview: the drawing surface on
// the preview's layer canvas, the viewport that zooms and pans the preview,
// the floating toolbar, the keyboard focus "canvas-draw" whose pen keys come
// before the editor's shortcuts, and the pen's menu.
#pragma once

#include "features/editor/presentation/drawing/drawing_surface.h"
#include "features/editor/presentation/drawing/drawing_toolbar.h"
#include "toolkit/async/subscription.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace tessaro {

class DrawingViewport;
class EditorScreen;
class PreviewView;

class DrawingHookup : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `preview`; `page` holds the preview.
    DrawingHookup(EditorScreen& page, PreviewView& preview);
    ~DrawingHookup() override;

    DrawingSurface& surface() { return surface_; }
    DrawingViewport& viewport() { return *viewport_; }
    // Null while the select tool is on.
    DrawingToolbar* toolbar() const { return toolbar_; }
    QWidget* focusTarget() const { return focus_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toolChanged();
    void applyView();
    void placeToolbar();
    std::vector<Argb> palette() const;
    bool pageAlive() const;

    EditorScreen& page_;
    PreviewView& preview_;
    DrawingSurface surface_;
    DrawingViewport* viewport_ = nullptr;
    QPointer<DrawingToolbar> toolbar_;
    QWidget* focus_ = nullptr;
    std::weak_ptr<bool> pageAlive_;
    std::vector<tk::Subscription> subs_;
};

// Called once the preview region is built.
DrawingHookup* attachDrawing(EditorScreen& page, PreviewView& preview);
// The hook-up of a preview, null when it has none.
DrawingHookup* drawingHookupOf(const QWidget* preview);

}  // namespace tessaro
