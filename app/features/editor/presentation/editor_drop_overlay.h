// The frame and hint drawn over the editor while a file drag hovers.
#pragma once

#include <QWidget>
#include <optional>

#include "features/editor/domain/drop_plan.h"

namespace tessaro {

class EditorDropOverlay : public QWidget {
public:
    explicit EditorDropOverlay(QWidget* parent = nullptr);
    // `rect` in this widget's coordinates; `point` the pointer (the canvas hint sits there).
    void show(DropZone zone, const QRectF& rect, QPointF point);
    void clear();
    std::optional<DropZone> zone() const { return zone_; }
    // The hint shown now (empty over the timeline and while nothing hovers).
    QString hint() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<DropZone> zone_;
    QRectF rect_;
    QPointF point_;
};

}  // namespace tessaro
