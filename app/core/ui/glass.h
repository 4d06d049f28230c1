#pragma once
// A frosted panel: the blurred backdrop, a white gradient fill, its content, then
// a rim and a sheen on top.
#include "core/ui/kv_paint.h"

#include <QMargins>
#include <QWidget>

class QVBoxLayout;

namespace tessaro {

class Glass : public QWidget {
    Q_OBJECT
public:
    // Follows the preference "look.reduceTransparency": solid bg backing, stronger
    // fill and no backdrop blur.
    static bool reduceTransparency;

    explicit Glass(QWidget* parent = nullptr);
    Glass(const KvGlassLook& look, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setLook(const KvGlassLook& look);
    const KvGlassLook& look() const { return look_; }
    // Padding in logical units.
    void setPadding(double left, double top, double right, double bottom);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    class RimOverlay;
    void applyPadding();
    KvGlassLook look_;
    double pad_[4] = {0, 0, 0, 0};
    QVBoxLayout* layout_ = nullptr;
    QWidget* child_ = nullptr;
    RimOverlay* rim_ = nullptr;
};

}  // namespace tessaro
