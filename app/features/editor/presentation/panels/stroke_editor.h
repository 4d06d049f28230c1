// The stroke editor: width (slider, field and keyframe diamond) and, above
// width 0, position, opacity and fill of a text's or shape's outline. It hands
// every new stroke to its owner, who passes the written one back in.
#pragma once

#include "features/editor/application/prop_kit.h"
#include "core/ui/color_picker.h"
#include "model/text_style.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace tessaro {

class KvSlider;
class KvNumberField;
class KfDiamond;
class KvTabsBar;
class GradientFillEditor;

class StrokeEditor : public QWidget {
public:
    struct Options {
        TextStroke stroke;
        std::function<void(const TextStroke&, bool history)> onChanged{};
        std::function<void()> onStart{};
        std::vector<Argb> swatches{};
        KvColorPicker::Eyedropper onEyedropper{};
        KfDiamondModel widthKit{};
        double maxWidth = 24;
    };
    explicit StrokeEditor(Options o, QWidget* parent = nullptr);
    // The owner's new stroke; in place unless the width crosses 0.
    void setStroke(const TextStroke& stroke, KfDiamondModel widthKit);

    KvSlider* widthSlider() const { return width_; }
    KvNumberField* widthField() const { return field_; }
    KvTabsBar* positionTabs() const { return tabs_; }
    KvSlider* opacitySlider() const { return opacity_; }
    GradientFillEditor* fill() const { return fill_; }
    // The edits, as the controls call them.
    void setWidth(double v);
    void choosePosition(const std::string& position);
    void setOpacity(double v);

private:
    void rebuild();
    Options o_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    KvSlider* width_ = nullptr;
    KvNumberField* field_ = nullptr;
    KfDiamond* diamond_ = nullptr;
    KvTabsBar* tabs_ = nullptr;
    KvSlider* opacity_ = nullptr;
    GradientFillEditor* fill_ = nullptr;
    bool open_ = false;
};

}  // namespace tessaro
