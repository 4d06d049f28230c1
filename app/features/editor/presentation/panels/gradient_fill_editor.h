// The fill editor: a solid colour or a gradient of 2 to 5 stops with kind,
// angle, presets and saved gradients. It reports through callbacks; the owner
// writes the layer and passes the new fill back in.
#pragma once

#include "core/ui/gradient_edit.h"
#include "features/editor/application/user_styles.h"
#include "core/ui/color_picker.h"
#include "features/editor/presentation/panels/inspector_kit.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tessaro {

class KvSlider;
class KvNumberField;

struct AngleKit {
    KfState state = KfState::off;
    std::function<void()> onToggle{};
    std::function<void()> onClear{};
    bool active = false;
};

// A gradient chip painted by its true kind over dark grey.
void paintGradientChip(QPainter& p, const QRectF& r, const GradientSpec& g);

class GradientFillEditor : public QWidget {
public:
    struct Options {
        Argb color = 0xFFFFFFFF;
        std::optional<GradientSpec> gradient{};
        std::function<void(Argb)> onColor{};
        std::function<void(std::optional<GradientSpec>)> onGradient{};
        std::function<void()> onStart{};
        std::vector<Argb> swatches{};
        KvColorPicker::Eyedropper onEyedropper{};
        bool showAlpha = true;
        std::optional<AngleKit> angleKit{};
        std::optional<KfDiamondModel> diamond{};
        UserGradients* saved = nullptr;  // the saved list; none hides it
    };
    explicit GradientFillEditor(Options o, QWidget* parent = nullptr);
    // The owner's new fill; values update in place, the layout only when its shape changes.
    void setFill(Argb color, std::optional<GradientSpec> gradient);
    std::size_t selected() const { return selected_; }
    void selectStop(std::size_t i);

    // The edits, as the controls call them.
    void switchMode(bool toGradient);
    void addStop(double p);
    void removeSelectedStop();
    void applyPreset(const GradientSpec& g);
    void saveAs(const QString& typedName);

private:
    void set(const GradientSpec& g, bool start = true);
    void setStop(std::size_t i, const GradientStop& s);
    void rebuild();
    std::string shapeKey() const;
    Options o_;
    std::size_t selected_ = 0;
    std::string shape_;
    QWidget* body_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    // In-place updates.
    std::function<void()> refresh_;
    tk::Subscription savedSub_;
};

}  // namespace tessaro
