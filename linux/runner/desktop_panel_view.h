// The status panel: mark and name, running jobs, CPU and memory cards, recent projects and
// files, two tiles and three command rows, all painted by hand on an always-dark panel.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "runner/desktop_panel_model.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/channels/encodable_value.h"

namespace runner {

class DesktopPanelView final : public QWidget {
public:
    using Act = std::function<void(const std::string& action, tk::EncodableMap args)>;
    static constexpr int kWidth = 320;

    DesktopPanelView(DesktopPanelModel& model, Act act, QWidget* parent = nullptr);

    // Re-reads the model (its height follows the content).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Control {
        QRectF rect;
        std::string action;
        tk::EncodableMap args;
    };
    // Lays out (and, with a painter, draws) the panel; returns its height.
    int build(QPainter* p);
    void updateSpinner();

    DesktopPanelModel& model_;
    Act act_;
    std::vector<Control> controls_;
    int hovered_ = -1;
    int spinnerPhase_ = 0;
    tk::ScopedTask spinner_;
};

}  // namespace runner
