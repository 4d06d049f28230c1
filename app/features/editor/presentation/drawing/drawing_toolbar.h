// The floating bar of the pen and the brush: size, colour, opacity and
// smoothing, the pen's path buttons and the zoom readout, with the colour
// card that unfolds under it. Every change goes straight into the brush
// settings notifier; the bar updates its controls in place, so a slider
// under the pointer is never replaced while it is dragged.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "model/color_hex.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

class QHBoxLayout;
class QScrollArea;

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessaro {

class Glass;
class KvColorPicker;
class DrawingToolbar : public QWidget {
public:
    DrawingToolbar(CanvasTool tool, std::vector<Argb> palette, QWidget* parent = nullptr);
    ~DrawingToolbar() override;

    void setTool(CanvasTool tool);
    void setPalette(std::vector<Argb> palette);
    // Reads the settings, the draft length and the view again.
    void refresh();

    CanvasTool tool() const { return tool_; }
    bool colorsShown() const { return showColors_; }
    void toggleColors();
    // The shown control with that key ("draw-size", …, "draw-zoom"), else null.
    QWidget* control(const std::string& key) const;
    // The keys of the shown controls, in row order.
    std::vector<std::string> shownKeys() const;
    KvColorPicker* colorPicker() const { return picker_; }
    // Sizes the bar and centres it at the top of its parent, 8 px in from the edges.
    void place();

    QSize sizeHint() const override;

    // The zoom label reset the view: the viewport repaints under it.
    std::function<void()> onViewChanged{};

private:
    void build();
    QWidget* widgetFor(const std::string& key) const;

    CanvasTool tool_;
    std::vector<Argb> palette_;
    bool showColors_ = false;
    Glass* rowCard_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    Glass* colorCard_ = nullptr;
    KvColorPicker* picker_ = nullptr;
    // Every control, made once; the pen's and the brush's size sliders differ in range.
    std::map<std::string, QWidget*> controls_;
    QWidget* penSize_ = nullptr;
    QWidget* brushSize_ = nullptr;
    std::vector<std::string> shown_;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
