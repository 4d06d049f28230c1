// Wraps the preview area and does the work of the rail's hand and eyedropper
// modes: a surface over the preview that scrubs, or one that picks a colour.
// Removing the overlay ends either mode.
#pragma once

#include "features/editor/application/tool_rail_color.h"
#include "toolkit/state/listenable.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessaro {

class EditorController;

// The preview player as the overlay uses it.
struct RailOverlayPlayer {
    std::function<Micros()> position;
    std::function<Micros()> duration;
    std::function<bool()> playing;
    std::function<void()> pause;
    std::function<void()> toggle;
    std::function<void(Millis)> seek;
};

struct ToolRailOverlayProps {
    RailOverlayPlayer player;
    // The layer canvas's boundary ("rail-canvas"); null when not laid out.
    std::function<QWidget*()> canvas;
    // The open project's controller; null when the editor has no state.
    std::function<EditorController*()> controller;
    // The video frame's colour at a relative point of the preview.
    std::function<QCoro::Task<std::optional<RailRgba>>(double rx, double ry)> frameColor;
};

class ToolRailOverlay : public QWidget {
    Q_OBJECT
public:
    ToolRailOverlay(ToolRailOverlayProps props, QWidget* child, QWidget* parent = nullptr);
    ~ToolRailOverlay() override;

    QWidget* child() const { return child_; }
    QWidget* handSurface() const { return hand_; }
    QWidget* eyedropperSurface() const { return dropper_; }
    // Picks at a global position; completes once the toast is up.
    QCoro::Task<> pick(QPoint global);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void scrub(double width);
    ToolRailOverlayProps props_;
    QWidget* child_;
    QWidget* hand_;
    QWidget* dropper_;
    tk::Subscription modeSub_;
    // Hand drag.
    Micros dragStart_ = 0;
    double dragDistance_ = 0;
    bool dragging_ = false;
    std::optional<QPointF> pressAt_;
    QPointF lastAt_;
};

}  // namespace tessaro
