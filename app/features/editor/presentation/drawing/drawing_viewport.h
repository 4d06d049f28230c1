// Watches the preview's raw input for the drawing viewport's pinch, trackpad
// zoom and three-finger tap, without consuming anything: the canvas below
// still sees every event. The preview paints under DrawingTools::view.
#pragma once

#include "features/editor/application/drawing_viewport_logic.h"
#include "toolkit/input/pointer_event.h"

#include <QObject>

#include <functional>

namespace tessaro {

class DrawingViewport : public QObject {
    Q_OBJECT
public:
    DrawingViewport(QWidget* watched, tk::Scheduler& clock);
    ~DrawingViewport() override;

    DrawingViewportLogic& logic() { return logic_; }
    // The editor undoes here when its stack is not empty.
    std::function<void()> onThreeFingerTap{};
    // The view changed: the preview repaints.
    std::function<void()> onViewChanged{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* watched_;
    DrawingViewportLogic logic_;
    tk::input::PointerEventAdapter adapter_;
};

}  // namespace tessaro
